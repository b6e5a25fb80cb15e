# Sanitizer flags are set globally so that JUCE, the project code and the tests agree.
#
# The libFuzzer coverage instrumentation is not: ZEP_FUZZ_COVERAGE_FLAGS holds it, and only the
# code that fuzzing steers by gets it (the system's own sources in zep_core, the JUCE modules that
# parse fuzzed bytes themselves, and the fuzz targets; see ZepCore.cmake and ZepFuzz.cmake).
# Everywhere else it only cost compile time and, in every fuzz target, a scan of its counters
# after every input.
set(ZEP_FUZZ_COVERAGE_FLAGS "")
if(ZEP_SANITIZER STREQUAL "address")
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "The address sanitizer build uses clang (it also builds the libFuzzer targets)")
    endif()
    set(zep_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
    set(ZEP_FUZZ_COVERAGE_FLAGS -fsanitize=fuzzer-no-link)
    # The fuzzers' coverage tables hold millions of code addresses; in a position-independent
    # executable each is relocated at start-up, which made every test process start slowly.
    add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
elseif(ZEP_SANITIZER STREQUAL "thread")
    set(zep_sanitizer_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT ZEP_SANITIZER STREQUAL "")
    message(FATAL_ERROR "ZEP_SANITIZER must be empty, address or thread")
endif()

if(zep_sanitizer_flags)
    # Line tables are all the sanitizers' stack traces need; full debug information would make
    # every compile and link of these builds slower.
    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        set(zep_sanitizer_debug_flags -gline-tables-only)
    else()
        set(zep_sanitizer_debug_flags -g1)
    endif()
    add_compile_options(${zep_sanitizer_flags} ${zep_sanitizer_debug_flags} -O1)
    list(REMOVE_ITEM zep_sanitizer_flags -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(${zep_sanitizer_flags})
endif()
