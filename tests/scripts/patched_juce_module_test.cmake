# Each mend of a framework module applies to the framework's own sources and to nothing else: on
# another version of the module (one that holds the mend already, one mended otherwise, one whose
# code around the mend differs) the configure stops, says why, and leaves no copy of the module to
# build from.
#
#   cmake -DZEP_SOURCE_DIR=<project> -DZEP_JUCE_MODULES=<the framework's modules folder> -DZEP_WORK=<empty folder> -P patched_juce_module_test.cmake

set(script "${ZEP_SOURCE_DIR}/cmake/ZepPatchedJuceModule.cmake")
set(failures "")

# The modules we mend, each with its patch, the one file the patch changes, what tells the mended
# file from the framework's (regular expressions: the mended file matches the first and not the
# second) and the changes to that file that make the two other versions (from, to).
set(patched_modules juce_audio_plugin_client juce_audio_devices)

set(juce_audio_plugin_client_patch juce-7.0.5-vst3-editor-run-loop.patch)
set(juce_audio_plugin_client_file VST3/juce_VST3_Wrapper.cpp)
set(juce_audio_plugin_client_mended "hostRunLoops\\.find \\(runLoop\\)")
set(juce_audio_plugin_client_faulty "hostRunLoops\\.erase \\(runLoop\\)")
set(juce_audio_plugin_client_mended_otherwise_from "{ hostRunLoops.erase (runLoop); }")
set(juce_audio_plugin_client_mended_otherwise_to
    "{ if (auto e = hostRunLoops.find (runLoop); e != hostRunLoops.end()) hostRunLoops.erase (e); }")
set(juce_audio_plugin_client_renamed_from "hostRunLoops")
set(juce_audio_plugin_client_renamed_to "knownRunLoops")

# The MIDI inputs of the settings are read before the device is set up, and not after it.
set(juce_audio_devices_patch juce-7.0.5-audio-device-manager-midi-inputs.patch)
set(juce_audio_devices_file audio_io/juce_AudioDeviceManager.cpp)
set(juce_audio_devices_mended "midiDeviceInfosFromXml\\.add [^\n]*\n[ \t\r\n]*error = setAudioDeviceSetup \\(setup, true\\);")
set(juce_audio_devices_faulty "error = setAudioDeviceSetup \\(setup, true\\);.*midiDeviceInfosFromXml\\.add ")
set(juce_audio_devices_mended_otherwise_from "c->getStringAttribute (\"identifier\") });\n")
set(juce_audio_devices_mended_otherwise_to "c->getStringAttribute (\"identifier\") });\n    updateXml();\n")
set(juce_audio_devices_renamed_from "midiDeviceInfosFromXml")
set(juce_audio_devices_renamed_to "midiInputsFromXml")

file(REMOVE_RECURSE "${ZEP_WORK}")
file(MAKE_DIRECTORY "${ZEP_WORK}")

# Patches a module folder into a destination as the configure does; sets <prefix>_result and
# <prefix>_output.
function(patch_module module patch destination prefix)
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

# A copy of the framework's module in <ZEP_WORK>/<name> whose file the patch mends is changed as
# given (lines end in "\n" in <from> and <to>), its line endings kept.
function(make_other_version module relative name from to)
    file(COPY "${ZEP_JUCE_MODULES}/${module}" DESTINATION "${ZEP_WORK}/${name}")
    set(changed "${ZEP_WORK}/${name}/${module}/${relative}")
    file(READ "${changed}" text)
    # The reader drops the carriage return of a CRLF line ending; a file that had them (every line
    # of the framework's files that have any) gets them back below, or the patch would be refused
    # for its line endings alone.
    file(SIZE "${changed}" bytes)
    string(LENGTH "${text}" read)
    string(FIND "${text}" "${from}" found)
    if(found EQUAL -1)
        message(FATAL_ERROR "the framework's ${module} holds no \"${from}\" to change")
    endif()
    string(REPLACE "${from}" "${to}" text "${text}")
    if(bytes GREATER read)
        string(REPLACE "\n" "\r\n" text "${text}")
    endif()
    file(WRITE "${changed}" "${text}")
endfunction()

foreach(module IN LISTS patched_modules)
    set(system "${ZEP_JUCE_MODULES}/${module}")
    set(patch "${ZEP_SOURCE_DIR}/cmake/patches/${${module}_patch}")
    set(mended_file "${${module}_file}")

    # The framework's own module: patched, the rest of the module as it is.
    set(destination "${ZEP_WORK}/${module}-patched")
    patch_module("${system}" "${patch}" "${destination}" own)
    if(NOT own_result EQUAL 0)
        fail("${${module}_patch} does not apply to the framework's ${module}: ${own_output}")
    else()
        file(READ "${destination}/${module}/${mended_file}" patched)
        file(READ "${system}/${mended_file}" original)
        if(NOT patched MATCHES "${${module}_mended}" OR patched MATCHES "${${module}_faulty}")
            fail("the patched ${mended_file} does not hold the mend of ${${module}_patch}")
        endif()
        if(patched STREQUAL original)
            fail("the patched ${mended_file} is the framework's own")
        endif()

        file(GLOB_RECURSE module_files RELATIVE "${system}" "${system}/*")
        foreach(relative IN LISTS module_files)
            if(NOT relative STREQUAL mended_file)
                execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${system}/${relative}"
                                        "${destination}/${module}/${relative}"
                                RESULT_VARIABLE different)
                if(NOT different EQUAL 0)
                    fail("the copy's ${module}/${relative} is not the framework's")
                endif()
            endif()
        endforeach()

        # A second configure rewrites nothing, so nothing compiled from the copy is rebuilt; a file
        # the system's module does not have (one an earlier version had) leaves the copy.
        file(TIMESTAMP "${destination}/${module}/${mended_file}" before "%s")
        file(WRITE "${destination}/${module}/juce_Gone.h" "")
        execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 1.1)
        patch_module("${system}" "${patch}" "${destination}" again)
        file(TIMESTAMP "${destination}/${module}/${mended_file}" after "%s")
        if(NOT again_result EQUAL 0 OR NOT before STREQUAL after)
            fail("a second configure rewrote the patched ${mended_file} (or failed: ${again_output})")
        endif()
        if(EXISTS "${destination}/${module}/juce_Gone.h")
            fail("a file the framework's ${module} does not have stayed in the copy")
        endif()
    endif()

    # Other versions of the module: the configure stops, naming the patch and why, and leaves
    # nothing to build from. One that holds this very mend (the copy made above), one mended
    # otherwise, one whose code around the mend differs. A copy made as they are but with nothing
    # changed still takes the patch: they are refused for their change alone.
    make_other_version(${module} "${mended_file}" "${module}-unchanged" "${${module}_renamed_from}"
                       "${${module}_renamed_from}")
    patch_module("${ZEP_WORK}/${module}-unchanged/${module}" "${patch}" "${ZEP_WORK}/${module}-unchanged-patched" unchanged)
    if(NOT unchanged_result EQUAL 0)
        fail("${${module}_patch} does not apply to a copy of the framework's ${module} made as the other versions are: ${unchanged_output}")
    endif()
    set(version_mended_here "${ZEP_WORK}/${module}-patched/${module}")
    foreach(version IN ITEMS mended_otherwise renamed)
        make_other_version(${module} "${mended_file}" "${module}-${version}" "${${module}_${version}_from}"
                           "${${module}_${version}_to}")
        set(version_${version} "${ZEP_WORK}/${module}-${version}/${module}")
    endforeach()
    foreach(version IN ITEMS mended_here mended_otherwise renamed)
        set(destination "${ZEP_WORK}/${module}-${version}-patched")
        patch_module("${version_${version}}" "${patch}" "${destination}" other)
        if(other_result EQUAL 0)
            fail("the configure went on with the ${version} ${module}")
        endif()
        # CMake breaks the lines of a message where it likes.
        string(REGEX REPLACE "[ \t\r\n]+" " " said_in_one_line "${other_output}")
        foreach(expected IN ITEMS "${${module}_patch} does not apply" "not built unpatched")
            string(FIND "${said_in_one_line}" "${expected}" said)
            if(said EQUAL -1)
                fail("on the ${version} ${module} the configure did not say \"${expected}\": ${other_output}")
            endif()
        endforeach()
        if(EXISTS "${destination}/${module}")
            fail("on the ${version} ${module} a copy of the module was left to build from")
        endif()
    endforeach()
endforeach()

file(REMOVE_RECURSE "${ZEP_WORK}")

if(failures)
    message(FATAL_ERROR "The framework's patched modules:${failures}")
endif()
