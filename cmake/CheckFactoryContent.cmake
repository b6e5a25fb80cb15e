# Regenerates the factory content into a scratch folder and compares it byte for byte with the
# committed files. Run by ctest as: cmake -DGENERATOR=... -DSOURCE_DIR=... -DWORK_DIR=... -P this
file(REMOVE_RECURSE "${WORK_DIR}")
file(MAKE_DIRECTORY "${WORK_DIR}")

set(arguments --description "${SOURCE_DIR}/resources/factory/FactoryDescription.json"
              --translations "${WORK_DIR}/PresetTranslations.json")
set(pairs "resources/ui/PresetTranslations.json=PresetTranslations.json")

if(EXISTS "${SOURCE_DIR}/resources/factory/dorvik_first_release.zepproj")
    list(APPEND arguments --project "${WORK_DIR}/dorvik_first_release.zepproj")
    list(APPEND pairs "resources/factory/dorvik_first_release.zepproj=dorvik_first_release.zepproj")
endif()

execute_process(COMMAND "${GENERATOR}" ${arguments} RESULT_VARIABLE status)

if(NOT status EQUAL 0)
    message(FATAL_ERROR "the factory generator failed (${status})")
endif()

foreach(pair IN LISTS pairs)
    string(REPLACE "=" ";" pair "${pair}")
    list(GET pair 0 committed)
    list(GET pair 1 regenerated)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${SOURCE_DIR}/${committed}" "${WORK_DIR}/${regenerated}"
                    RESULT_VARIABLE different)

    if(NOT different EQUAL 0)
        message(FATAL_ERROR "${committed} is not what its description gives; run make_factory_project")
    endif()
endforeach()

file(REMOVE_RECURSE "${WORK_DIR}")
