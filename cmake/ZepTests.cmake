# Unit tests: every tests/**/<Name>Tests.cpp. Files named <Name>ConcurrencyTests.cpp also form
# zep_concurrency_tests, the executable of the thread-sanitizer build.
find_package(GTest REQUIRED)
include(cmake/ZepToolSupport.cmake)
include(GoogleTest)

file(GLOB ZEP_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/support/*.cpp")
list(FILTER ZEP_TEST_SUPPORT_SOURCES EXCLUDE REGEX "Tests\\.cpp$")
# The source of queued window events and the window manager's stand-in need the X headers, which
# the precompiled headers leave out.
set_source_files_properties("${CMAKE_SOURCE_DIR}/tests/support/QueuedWindowEventSource.cpp"
                            "${CMAKE_SOURCE_DIR}/tests/support/WindowManagerStandIn.cpp"
                            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
file(GLOB_RECURSE ZEP_TEST_SOURCES CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/*Tests.cpp")
set(ZEP_CONCURRENCY_TEST_SOURCES ${ZEP_TEST_SOURCES})
list(FILTER ZEP_CONCURRENCY_TEST_SOURCES INCLUDE REGEX "ConcurrencyTests\\.cpp$")

# The user-interface suites open windows, take focus and query the window tree on the one X
# display the test command provides; processes doing that at once disturb each other. They form
# zep_ui_tests, whose cases run one at a time (next to every other suite).
set(ZEP_UI_TEST_SOURCES ${ZEP_TEST_SOURCES})
list(FILTER ZEP_UI_TEST_SOURCES INCLUDE REGEX "/tests/ui/")
list(FILTER ZEP_TEST_SOURCES EXCLUDE REGEX "/tests/ui/")

# The test sources compile in batches: the sources of one folder, in name order, a few to one
# translation unit (CMake's unity build), which reads the JUCE and GoogleTest headers once per
# batch instead of once per file. Files of one batch share one translation unit, so two helpers of
# the same name in the anonymous namespaces of two files of a folder clash ("redefinition of ..."
# when the batch compiles): give them names of their own. ZEP_UNITY_TESTS=OFF compiles file by file.
option(ZEP_UNITY_TESTS "Compile the test sources in batches per folder" ON)
set(ZEP_UNITY_TEST_BATCH_SIZE 8 CACHE STRING "Test sources of one folder per translation unit")
# The executables built this way (and, in the release build, at -O1).
set(ZEP_UNITY_TEST_TARGETS zep_tests zep_ui_tests zep_concurrency_tests)


# ctest runs each GoogleTest suite in a process of its own (its cases one after another), or with
# ZEP_TEST_PER_CASE=ON each case: finer reports, but a process start per case.
option(ZEP_TEST_PER_CASE "One ctest test per test case instead of per suite" OFF)

function(zep_add_test_executable target resource_lock)
    add_executable(${target} ${ARGN} ${ZEP_TEST_SUPPORT_SOURCES})
    target_include_directories(${target} PRIVATE "${CMAKE_SOURCE_DIR}/tests")
    target_compile_definitions(${target} PRIVATE
        ZEP_REFERENCE_PICTURE_FOLDER="${CMAKE_SOURCE_DIR}/tests/ui/references"
        ZEP_SETTINGS_CORPUS_FOLDER="${CMAKE_SOURCE_DIR}/tests/fixtures/settings-corpus")
    target_link_libraries(${target} PRIVATE zep_core zep_test_fixtures zep_render_support GTest::gtest GTest::gmock ${CMAKE_DL_LIBS})
    zep_use_project_warnings(${target})
    # The tests' own code needs no more than -O1 (the numbers under test come from zep_core, which
    # keeps the build type's optimisation); -O3 made every test source compile a quarter slower.
    if(target IN_LIST ZEP_UNITY_TEST_TARGETS)
        if(CMAKE_BUILD_TYPE STREQUAL "Release")
            target_compile_options(${target} PRIVATE -O1)
        endif()
        if(ZEP_UNITY_TESTS)
            zep_batch_sources_by_folder(${target} "Tests\\.cpp$" ${ZEP_UNITY_TEST_BATCH_SIZE})
        endif()
    endif()
    # Precompiling the headers costs about as much as compiling a few sources with them: worth it
    # for the whole suite, not for the handful of concurrency tests.
    list(LENGTH ARGN source_count)
    if(source_count GREATER_EQUAL 8)
        if(ZEP_UNITY_TESTS AND target IN_LIST ZEP_UNITY_TEST_TARGETS)
            # A batch reads the precompiled header once for all its files.
            target_precompile_headers(${target} PRIVATE ${ZEP_PRECOMPILED_HEADERS} <gtest/gtest.h>)
        else()
            zep_use_precompiled_headers(${target} ${ZEP_PRECOMPILED_HEADERS} <gtest/gtest.h>)
        endif()
    endif()
    set(test_properties TIMEOUT 600)
    if(resource_lock)
        list(APPEND test_properties RESOURCE_LOCK ${resource_lock})
    endif()
    if(ZEP_TEST_PER_CASE)
        gtest_discover_tests(${target}
            DISCOVERY_MODE PRE_TEST
            DISCOVERY_TIMEOUT 60
            PROPERTIES ${test_properties})
    else()
        # One ctest test per suite, listed when ctest runs (the executable's suites as built).
        set(suites_file "${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake")
        file(GENERATE OUTPUT "${suites_file}" CONTENT
"set(zep_suite_executable \"$<TARGET_FILE:${target}>\")
set(zep_suite_properties \"${test_properties}\")
include(\"${CMAKE_SOURCE_DIR}/cmake/ZepTestSuites.cmake\")
")
        set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${suites_file}")
    endif()
endfunction()

if(ZEP_SANITIZER STREQUAL "thread")
    if(ZEP_CONCURRENCY_TEST_SOURCES)
        zep_add_test_executable(zep_concurrency_tests "" ${ZEP_CONCURRENCY_TEST_SOURCES})
    endif()
else()
    zep_add_test_executable(zep_tests "" ${ZEP_TEST_SOURCES})
    zep_add_test_executable(zep_ui_tests x11_display ${ZEP_UI_TEST_SOURCES})
    # The render tool's tests also run the tool itself, when it is built.
    if(TARGET zep_render)
        add_dependencies(zep_tests zep_render)
        set_source_files_properties("${CMAKE_SOURCE_DIR}/tests/tools/ZepRenderToolTests.cpp" PROPERTIES
            COMPILE_DEFINITIONS ZEP_RENDER_TOOL="$<TARGET_FILE:zep_render>"
            SKIP_PRECOMPILE_HEADERS ON)
    endif()
endif()

# The enciphering's known-answer vectors are what the independent reference script prints.
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND AND NOT ZEP_SANITIZER STREQUAL "thread")
    add_test(NAME EwmcReference.VectorsRegeneratedByteForByte
             COMMAND sh -c "\"$1\" tools/ewmc_reference.py | cmp - tests/content/EwmcReferenceVectors.h"
                     sh $<TARGET_FILE:Python3::Interpreter>
             WORKING_DIRECTORY "${CMAKE_SOURCE_DIR}")
endif()

# The formatting check passes on formatted sources and fails, saying why, when it has nothing to
# look at: no git, not a git checkout, no source file.
if(ZEP_SANITIZER STREQUAL "")
    add_test(NAME CheckFormat.FailsWhenItHasNothingToCheck
             COMMAND bash "${CMAKE_SOURCE_DIR}/tests/scripts/check_format_test.sh")
    # The fuzzing script, on stand-in targets: a second run in the same folder, a failing target.
    add_test(NAME RunFuzzers.RunsEveryTargetAgainAndFailsOnAFailingOne
             COMMAND bash "${CMAKE_SOURCE_DIR}/tests/scripts/run_fuzzers_test.sh")
    # The framework's VST3 client and its device module are built from copies mended by our
    # patches, each of which applies to the framework's own sources only.
    get_target_property(zep_juce_modules_folder juce_audio_devices INTERFACE_JUCE_MODULE_PATH)
    add_test(NAME PatchedJuceModule.MendsTheFrameworksModulesAndStopsOnOthers
             COMMAND "${CMAKE_COMMAND}" "-DZEP_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
                     "-DZEP_JUCE_MODULES=${zep_juce_modules_folder}"
                     "-DZEP_WORK=${CMAKE_BINARY_DIR}/patched-juce-module-test"
                     -P "${CMAKE_SOURCE_DIR}/tests/scripts/patched_juce_module_test.cmake")
    # Every program the scripts call comes from a package the set-up script installs (a new
    # machine has nothing else), and the check itself finds such a program on small projects.
    if(Python3_Interpreter_FOUND)
        add_test(NAME SetupPackages.ProvideEveryProgramTheScriptsCall
                 COMMAND Python3::Interpreter "${CMAKE_SOURCE_DIR}/tests/scripts/setup_packages_test.py")
        add_test(NAME SetupPackages.CheckFindsAProgramNoListedPackageProvides
                 COMMAND Python3::Interpreter "${CMAKE_SOURCE_DIR}/tests/scripts/setup_packages_test.py" --self-test)
    endif()
endif()

# The whole standalone application as a person meets it, under its own X display with a window
# manager and a JACK server: see tests/scripts/standalone_app_test.sh. The address-sanitizer build
# runs it too. The helper compares screenshots and reads the saved state.
if(TARGET VelmoraPlinkett_Standalone AND NOT ZEP_SANITIZER STREQUAL "thread")
    add_executable(zep_app_check
        "${CMAKE_SOURCE_DIR}/tests/app/AppCheck.cpp"
        "${CMAKE_SOURCE_DIR}/tests/support/ReferencePictures.cpp")
    target_include_directories(zep_app_check PRIVATE "${CMAKE_SOURCE_DIR}/tests")
    target_compile_definitions(zep_app_check PRIVATE
        ZEP_REFERENCE_PICTURE_FOLDER="${CMAKE_SOURCE_DIR}/tests/ui/references")
    target_link_libraries(zep_app_check PRIVATE zep_core zep_test_fixtures GTest::gtest)
    zep_use_project_warnings(zep_app_check)

    add_test(NAME StandaloneApp.WholeApplication
             COMMAND bash "${CMAKE_SOURCE_DIR}/tests/scripts/standalone_app_test.sh"
                     "$<TARGET_FILE:VelmoraPlinkett_Standalone>" "$<TARGET_FILE:zep_app_check>")
    set_tests_properties(StandaloneApp.WholeApplication PROPERTIES TIMEOUT 600 PROCESSORS 2)
    if(ZEP_SANITIZER)
        # The idle processor time of a sanitizer build says nothing of the instrument's.
        set_tests_properties(StandaloneApp.WholeApplication PROPERTIES ENVIRONMENT "ZEP_APP_TEST_IDLE_SECONDS=0")
    endif()
endif()
