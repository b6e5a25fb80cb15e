# Every tools/<name>.cpp is one console tool named <name>.
file(GLOB ZEP_TOOL_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tools/*.cpp")
foreach(source IN LISTS ZEP_TOOL_SOURCES)
    get_filename_component(tool_name "${source}" NAME_WE)
    add_executable(${tool_name} "${source}")
    target_link_libraries(${tool_name} PRIVATE zep_core)
    zep_use_project_warnings(${tool_name})
endforeach()
