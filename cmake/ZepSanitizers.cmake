# Sanitizer flags are set globally so that JUCE, the project code and the tests agree.
if(ZEP_SANITIZER STREQUAL "address")
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "The address sanitizer build uses clang (it also builds the libFuzzer targets)")
    endif()
    set(zep_sanitizer_flags -fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined
                            -fno-omit-frame-pointer)
elseif(ZEP_SANITIZER STREQUAL "thread")
    set(zep_sanitizer_flags -fsanitize=thread -fno-omit-frame-pointer)
elseif(NOT ZEP_SANITIZER STREQUAL "")
    message(FATAL_ERROR "ZEP_SANITIZER must be empty, address or thread")
endif()

if(zep_sanitizer_flags)
    add_compile_options(${zep_sanitizer_flags} -g -O1)
    list(REMOVE_ITEM zep_sanitizer_flags -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    string(REPLACE ",fuzzer-no-link" "" zep_sanitizer_link_flags "${zep_sanitizer_flags}")
    add_link_options(${zep_sanitizer_link_flags})
endif()
