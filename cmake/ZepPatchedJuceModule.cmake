# Copies of framework modules with our own small patches, made at configure time in the build tree.
# A fault of the framework version the system builds with (Debian's) that users meet is mended by a
# patch kept in cmake/patches, applied to a copy of the one module it touches; the targets that
# need the mend compile from the copy, everything else from the system's sources. A patch that does
# not apply exactly (another framework version, whose sources differ or already hold the mend)
# stops the configure: the unpatched module is never built in its place.
#
# Also a script, which the tests run on modules of their own:
#   cmake -DZEP_MODULE=<module folder> -DZEP_PATCHES=<patch;...> -DZEP_DESTINATION=<folder> -P ZepPatchedJuceModule.cmake

# Makes <destination>/<module name> a copy of the module folder with the patches applied, in order.
# A patch names files relative to the module folder (a/ and b/ prefixes, as diff -u writes them).
# Files whose content is unchanged since the last configure keep their time stamps, so that the
# targets compiled from them are not rebuilt.
function(zep_patch_juce_module module_folder patches destination)
    find_program(ZEP_PATCH_PROGRAM patch)
    if(NOT ZEP_PATCH_PROGRAM)
        message(FATAL_ERROR "The program 'patch' is needed to mend the framework's sources (scripts/setup-debian.sh installs it).")
    endif()

    get_filename_component(module_name "${module_folder}" NAME)
    set(staging "${destination}/.staging")
    file(REMOVE_RECURSE "${staging}")
    file(COPY "${module_folder}" DESTINATION "${staging}")

    foreach(patch_file IN LISTS patches)
        execute_process(
            COMMAND "${ZEP_PATCH_PROGRAM}" --batch --forward --fuzz=0 --no-backup-if-mismatch --reject-file=-
                    -p1 -d "${staging}/${module_name}" -i "${patch_file}"
            RESULT_VARIABLE result
            OUTPUT_VARIABLE output
            ERROR_VARIABLE output)

        if(NOT result EQUAL 0)
            # Nothing of an earlier configure's copy is left to build from either.
            file(REMOVE_RECURSE "${staging}" "${destination}/${module_name}")
            message(FATAL_ERROR
                "The patch ${patch_file} does not apply to the framework module ${module_folder}:\n${output}\n"
                "It mends the framework's version 7.0.5 (Debian 12's juce-modules-source). Another version's "
                "sources differ from it, or hold the mend already: check whether that version still has the "
                "fault the patch describes, then remove the patch or remake it for that version. The module is "
                "not built unpatched.")
        endif()
    endforeach()

    file(GLOB_RECURSE staged RELATIVE "${staging}" "${staging}/*")
    foreach(relative IN LISTS staged)
        get_filename_component(folder "${destination}/${relative}" DIRECTORY)
        file(MAKE_DIRECTORY "${folder}")
        file(COPY_FILE "${staging}/${relative}" "${destination}/${relative}" ONLY_IF_DIFFERENT)
    endforeach()

    # A file the system's module no longer has is no longer in the copy either.
    file(GLOB_RECURSE copied RELATIVE "${destination}" "${destination}/${module_name}/*")
    list(REMOVE_ITEM copied ${staged})
    foreach(relative IN LISTS copied)
        file(REMOVE "${destination}/${relative}")
    endforeach()

    file(REMOVE_RECURSE "${staging}")

    # The copy is made again whenever a patch or any file of the system's module changes.
    if(NOT CMAKE_SCRIPT_MODE_FILE)
        file(GLOB_RECURSE module_files "${module_folder}/*")
        set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches} ${module_files})
    endif()
endfunction()

# Where the configure makes the patched copies, one folder per module. A target that compiles a
# copy puts this folder first on its include path, so that the module's headers, included by their
# module path too, come from the copy: one definition of each, as with the system's module.
set(ZEP_PATCHED_JUCE_MODULES_FOLDER "${CMAKE_BINARY_DIR}/patched-juce-modules")

# Patches the framework module <module> (a module target, e.g. juce_audio_devices) into
# ZEP_PATCHED_JUCE_MODULES_FOLDER and has the framework's interface target that compiles the given
# sources of the module (the module's own target, or one of the plug-in client's wrapper targets)
# compile the copy's instead, so every target linking it does. The sources are named relative to
# the module folder. They are replaced in the target's INTERFACE_SOURCES and, on a module's own
# target, in INTERFACE_JUCE_MODULE_SOURCES, so that whatever the build sets on the module's
# sources (cmake/ZepCore.cmake) applies to the copy's. A target that does not compile one of the
# system's sources stops the configure: the copy could not take its place.
#
#   zep_compile_juce_module_from_patched_copy(<module> PATCHES <patch>... TARGET <target> SOURCES <source>...)
function(zep_compile_juce_module_from_patched_copy module)
    cmake_parse_arguments(PARSE_ARGV 1 ARG "" "TARGET" "PATCHES;SOURCES")
    get_target_property(modules_folder ${module} INTERFACE_JUCE_MODULE_PATH)
    zep_patch_juce_module("${modules_folder}/${module}" "${ARG_PATCHES}" "${ZEP_PATCHED_JUCE_MODULES_FOLDER}")

    foreach(property IN ITEMS INTERFACE_SOURCES INTERFACE_JUCE_MODULE_SOURCES)
        get_target_property(listed ${ARG_TARGET} ${property})
        if(NOT listed AND property STREQUAL "INTERFACE_JUCE_MODULE_SOURCES")
            continue() # only a module's own target keeps them
        endif()
        foreach(source IN LISTS ARG_SOURCES)
            list(FIND listed "${modules_folder}/${module}/${source}" position)
            if(position EQUAL -1)
                message(FATAL_ERROR "The framework's target ${ARG_TARGET} does not compile "
                                    "${modules_folder}/${module}/${source} (${property}): the patched copy cannot "
                                    "take its place.")
            endif()
            list(REMOVE_AT listed ${position})
            list(INSERT listed ${position} "${ZEP_PATCHED_JUCE_MODULES_FOLDER}/${module}/${source}")
        endforeach()
        set_property(TARGET ${ARG_TARGET} PROPERTY ${property} ${listed})
    endforeach()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    zep_patch_juce_module("${ZEP_MODULE}" "${ZEP_PATCHES}" "${ZEP_DESTINATION}")
endif()
