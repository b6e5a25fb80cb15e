# Read by ctest (a test include file of the build folder): registers one test per GoogleTest suite
# of an executable, so that a process starts once per suite rather than once per case (start-up is
# most of a short case's time in the sanitizer builds). Set by zep_add_test_suites() in
# ZepTests.cmake: zep_suite_executable, zep_suite_properties.
execute_process(
    COMMAND "${zep_suite_executable}" --gtest_list_tests
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE listing_errors
    RESULT_VARIABLE listing_result
    TIMEOUT 60)

get_filename_component(zep_suite_executable_name "${zep_suite_executable}" NAME)

if(NOT listing_result EQUAL 0)
    # A test that fails and says why, rather than silently running nothing.
    add_test("${zep_suite_executable_name}.ListsItsTests" "${zep_suite_executable}" --gtest_list_tests)
    return()
endif()

string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")

foreach(line IN LISTS lines)
    # Suite lines start in the first column ("Suite." or "Prefix/Suite/0.  # TypeParam = ..."),
    # cases are indented below them.
    if(line MATCHES "^([^ #][^ ]*)\\.")
        list(APPEND suites "${CMAKE_MATCH_1}")
    endif()
endforeach()

list(REMOVE_DUPLICATES suites)

foreach(suite IN LISTS suites)
    add_test("${suite}" "${zep_suite_executable}" "--gtest_filter=${suite}.*")
    set_tests_properties("${suite}" PROPERTIES ${zep_suite_properties})
endforeach()
