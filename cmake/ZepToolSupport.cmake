# The testable pieces of the console tools: tools/<tool>/*.cpp form a static library
# zep_<tool>_support, linked by the tool, its tests and its benchmarks.
include_guard(GLOBAL)

file(GLOB ZEP_RENDER_SUPPORT_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tools/render/*.cpp")
add_library(zep_render_support STATIC ${ZEP_RENDER_SUPPORT_SOURCES})
target_link_libraries(zep_render_support PUBLIC zep_core)
# The listening report measures loudness with Debian's libebur128 (EBU R128).
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZEP_EBUR128 REQUIRED IMPORTED_TARGET libebur128)
target_link_libraries(zep_render_support PRIVATE PkgConfig::ZEP_EBUR128)

# Whoever links the support library includes its headers as "render/...".
target_include_directories(zep_render_support PUBLIC "${CMAKE_SOURCE_DIR}/tools")
zep_use_project_warnings(zep_render_support)
