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

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
    zep_patch_juce_module("${ZEP_MODULE}" "${ZEP_PATCHES}" "${ZEP_DESTINATION}")
endif()
