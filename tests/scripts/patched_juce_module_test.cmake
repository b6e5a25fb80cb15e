# The mend of the framework's VST3 client applies to the framework's own sources and to nothing
# else: on another version's client (one that holds the mend already, one whose code around it
# differs) the configure stops, says why, and leaves no copy of the module to build from.
#
#   cmake -DZEP_SOURCE_DIR=<project> -DZEP_CLIENT_MODULE=<juce_audio_plugin_client folder> -DZEP_WORK=<empty folder> -P patched_juce_module_test.cmake

set(script "${ZEP_SOURCE_DIR}/cmake/ZepPatchedJuceModule.cmake")
set(patch "${ZEP_SOURCE_DIR}/cmake/patches/juce-7.0.5-vst3-editor-run-loop.patch")
set(wrapper "VST3/juce_VST3_Wrapper.cpp")
set(failures "")

file(REMOVE_RECURSE "${ZEP_WORK}")
file(MAKE_DIRECTORY "${ZEP_WORK}")

# Patches a module folder into a destination as the configure does; sets <prefix>_result and
# <prefix>_output.
function(patch_module module destination prefix)
    execute_process(
        COMMAND "${CMAKE_COMMAND}" "-DZEP_MODULE=${module}" "-DZEP_PATCHES=${patch}" "-DZEP_DESTINATION=${destination}"
                -P "${script}"
        RESULT_VARIABLE result
        OUTPUT_VARIABLE output
        ERROR_VARIABLE output)
    set(${prefix}_result "${result}" PARENT_SCOPE)
    set(${prefix}_output "${output}" PARENT_SCOPE)
endfunction()

function(fail message)
    set(failures "${failures}\n  ${message}" PARENT_SCOPE)
endfunction()

# A copy of the framework's client whose wrapper's text is changed as given (lines end in "\n" in
# <from> and <to>), its line endings kept.
function(make_other_version name from to)
    set(module "${ZEP_WORK}/${name}/juce_audio_plugin_client")
    file(COPY "${ZEP_CLIENT_MODULE}" DESTINATION "${ZEP_WORK}/${name}")
    file(READ "${module}/${wrapper}" text)
    # The reader drops the carriage return of a CRLF line ending; a file that had them (every line
    # of the framework's files that have any) gets them back below, or the patch would be refused
    # for its line endings alone.
    file(SIZE "${module}/${wrapper}" bytes)
    string(LENGTH "${text}" read)
    string(FIND "${text}" "${from}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "the framework's client holds no \"${from}\" to change")
    endif()
    string(REPLACE "${from}" "${to}" text "${text}")
    if(bytes GREATER read)
        string(REPLACE "\n" "\r\n" text "${text}")
    endif()
    file(WRITE "${module}/${wrapper}" "${text}")
endfunction()

# The framework's own client: patched, the rest of the module as it is.
set(destination "${ZEP_WORK}/patched")
patch_module("${ZEP_CLIENT_MODULE}" "${destination}" own)
if(NOT own_result EQUAL 0)
    fail("the patch does not apply to the framework's client: ${own_output}")
else()
    file(READ "${destination}/juce_audio_plugin_client/${wrapper}" patched)
    file(READ "${ZEP_CLIENT_MODULE}/${wrapper}" original)
    string(FIND "${patched}" "hostRunLoops.find (runLoop)" mended)
    string(FIND "${patched}" "hostRunLoops.erase (runLoop)" faulty)
    if(mended EQUAL -1 OR NOT faulty EQUAL -1)
        fail("the patched wrapper does not remove one entry of the run loop only")
    endif()
    if(patched STREQUAL original)
        fail("the patched wrapper is the framework's own")
    endif()

    file(GLOB_RECURSE module_files RELATIVE "${ZEP_CLIENT_MODULE}" "${ZEP_CLIENT_MODULE}/*")
    foreach(relative IN LISTS module_files)
        if(NOT relative STREQUAL wrapper)
            execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${ZEP_CLIENT_MODULE}/${relative}"
                                    "${destination}/juce_audio_plugin_client/${relative}"
                            RESULT_VARIABLE different)
            if(NOT different EQUAL 0)
                fail("the copy's ${relative} is not the framework's")
            endif()
        endif()
    endforeach()

    # A second configure rewrites nothing, so the VST3 is not rebuilt; a file the system's module
    # does not have (one an earlier version had) leaves the copy.
    file(TIMESTAMP "${destination}/juce_audio_plugin_client/${wrapper}" before "%s")
    file(WRITE "${destination}/juce_audio_plugin_client/utility/juce_Gone.h" "")
    execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 1.1)
    patch_module("${ZEP_CLIENT_MODULE}" "${destination}" again)
    file(TIMESTAMP "${destination}/juce_audio_plugin_client/${wrapper}" after "%s")
    if(NOT again_result EQUAL 0 OR NOT before STREQUAL after)
        fail("a second configure rewrote the patched wrapper (or failed: ${again_output})")
    endif()
    if(EXISTS "${destination}/juce_audio_plugin_client/utility/juce_Gone.h")
        fail("a file the framework's client does not have stayed in the copy")
    endif()
endif()

# Other versions of the client: the configure stops, naming the patch and why, and leaves nothing
# to build from.
# One that holds this very mend (the copy made above), one mended otherwise, one whose code
# around the mend differs. A copy made as they are but with nothing changed still takes the
# patch: they are refused for their change alone.
make_other_version(unchanged "hostRunLoops" "hostRunLoops")
patch_module("${ZEP_WORK}/unchanged/juce_audio_plugin_client" "${ZEP_WORK}/unchanged-patched" unchanged)
if(NOT unchanged_result EQUAL 0)
    fail("the patch does not apply to a copy of the framework's client made as the other versions are: ${unchanged_output}")
endif()
set(version_mended_here "${ZEP_WORK}/patched/juce_audio_plugin_client")
make_other_version(mended_otherwise "{ hostRunLoops.erase (runLoop); }"
                   "{ if (auto e = hostRunLoops.find (runLoop); e != hostRunLoops.end()) hostRunLoops.erase (e); }")
make_other_version(renamed "hostRunLoops" "knownRunLoops")
set(version_mended_otherwise "${ZEP_WORK}/mended_otherwise/juce_audio_plugin_client")
set(version_renamed "${ZEP_WORK}/renamed/juce_audio_plugin_client")
foreach(version IN ITEMS mended_here mended_otherwise renamed)
    set(destination "${ZEP_WORK}/${version}-patched")
    patch_module("${version_${version}}" "${destination}" other)
    if(other_result EQUAL 0)
        fail("the configure went on with the ${version} client")
    endif()
    # CMake breaks the lines of a message where it likes.
    string(REGEX REPLACE "[ \t\r\n]+" " " said_in_one_line "${other_output}")
    foreach(expected IN ITEMS "juce-7.0.5-vst3-editor-run-loop.patch does not apply" "not built unpatched")
        string(FIND "${said_in_one_line}" "${expected}" said)
        if(said EQUAL -1)
            fail("on the ${version} client the configure did not say \"${expected}\": ${other_output}")
        endif()
    endforeach()
    if(EXISTS "${destination}/juce_audio_plugin_client")
        fail("on the ${version} client a copy of the module was left to build from")
    endif()
endforeach()

file(REMOVE_RECURSE "${ZEP_WORK}")

if(failures)
    message(FATAL_ERROR "The framework's patched client:${failures}")
endif()
