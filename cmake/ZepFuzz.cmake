# libFuzzer targets of the address-sanitizer build: every fuzz/<Name>Fuzzer.cpp becomes
# zep_fuzz_<name>. They may use the fixtures built in code (tests/fixtures).
file(GLOB ZEP_FUZZ_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/fuzz/*Fuzzer.cpp")
set(ZEP_FUZZ_TARGETS "")
foreach(source IN LISTS ZEP_FUZZ_SOURCES)
    get_filename_component(stem "${source}" NAME_WE)
    string(REGEX REPLACE "Fuzzer$" "" stem "${stem}")
    string(TOLOWER "${stem}" stem)
    set(target zep_fuzz_${stem})
    add_executable(${target} "${source}")
    target_link_libraries(${target} PRIVATE zep_core zep_test_fixtures)
    target_compile_options(${target} PRIVATE ${ZEP_FUZZ_COVERAGE_FLAGS})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    # Settings files people and programs leave, which seed the settings fuzzer.
    target_compile_definitions(${target} PRIVATE
        ZEP_SETTINGS_CORPUS_FOLDER="${CMAKE_SOURCE_DIR}/tests/fixtures/settings-corpus")
    zep_use_project_warnings(${target})
    list(APPEND ZEP_FUZZ_TARGETS ${target})
endforeach()
