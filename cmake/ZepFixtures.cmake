# Small fixtures built in code (a processor that owns the parameter tree, banks and songs made
# in code), shared by the tests and the benchmarks: tests/fixtures/*.cpp.
file(GLOB ZEP_FIXTURE_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/fixtures/*.cpp")
add_library(zep_test_fixtures STATIC ${ZEP_FIXTURE_SOURCES})
target_include_directories(zep_test_fixtures PUBLIC "${CMAKE_SOURCE_DIR}/tests")
target_link_libraries(zep_test_fixtures PUBLIC zep_core)
zep_use_project_warnings(zep_test_fixtures)
