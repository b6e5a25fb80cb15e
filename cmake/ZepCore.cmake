# zep_core: the JUCE modules and every source of the system except the plug-in entry,
# compiled once and linked by the plug-in, the tests, the tools and the benchmarks.

set(ZEP_JUCE_MODULES
    juce_core juce_events juce_data_structures juce_graphics juce_gui_basics juce_gui_extra
    juce_audio_basics juce_audio_formats juce_audio_processors juce_audio_devices
    juce_audio_utils juce_dsp)

# Settings that change what the JUCE headers declare: every consumer must see the same ones.
set(ZEP_JUCE_PUBLIC_DEFINITIONS
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0
    JUCE_JACK=1
    JUCE_VST3_CAN_REPLACE_VST2=0
    JUCE_STRICT_REFCOUNTEDPOINTER=1
    # The framework's debug builds warn of parameter ids longer than one plug-in format (not built
    # here) allows; the ids are the instrument's own and stay as they are.
    JUCE_DISABLE_CAUTIOUS_PARAMETER_ID_CHECKING=1
    ZEP_CONTAINER_SEED=${ZEP_CONTAINER_SEED}ULL)

# The warning flags the project's own code is held to; JUCE's sources are not.
set(ZEP_WARNING_FLAGS -Wall -Wextra -Werror)

file(GLOB_RECURSE ZEP_CORE_SOURCES CONFIGURE_DEPENDS
     "${CMAKE_SOURCE_DIR}/src/*.cpp" "${CMAKE_SOURCE_DIR}/src/*.h")
set(ZEP_PLUGIN_ENTRY_SOURCE "${CMAKE_SOURCE_DIR}/src/app/PluginEntry.cpp")
# The standalone application's object and window need the plug-in client's standalone holder,
# which only the standalone target builds; its display check and the keeper of its window's size
# hints need the X headers, which the precompiled headers leave out.
set(ZEP_STANDALONE_APP_SOURCES
    "${CMAKE_SOURCE_DIR}/src/app/InstrumentApplication.cpp"
    "${CMAKE_SOURCE_DIR}/src/app/GraphicalDisplay.cpp"
    "${CMAKE_SOURCE_DIR}/src/app/WindowSizeHintsKeeper.cpp")
list(REMOVE_ITEM ZEP_CORE_SOURCES "${ZEP_PLUGIN_ENTRY_SOURCE}" ${ZEP_STANDALONE_APP_SOURCES})

list(TRANSFORM ZEP_JUCE_MODULES PREPEND "juce::" OUTPUT_VARIABLE zep_juce_module_targets)

# The framework's audio and MIDI device module compiles from a copy mended by our patch (see
# cmake/ZepPatchedJuceModule.cmake and the patch's own description): the device manager of 7.0.5
# forgot the MIDI inputs the saved settings list at a start where none of them was connected. The
# module's own target names the copy's source, so the standalone application, the VST3, the tests
# and the tools all compile it, here only, and the flags set on the module's sources below apply.
include(cmake/ZepPatchedJuceModule.cmake)
zep_compile_juce_module_from_patched_copy(juce_audio_devices
    PATCHES "${CMAKE_SOURCE_DIR}/cmake/patches/juce-7.0.5-audio-device-manager-midi-inputs.patch"
    TARGET juce_audio_devices
    SOURCES juce_audio_devices.cpp)

# What code that includes the JUCE headers needs: the headers as system includes (so the
# project's warning flags do not apply to them), the module flags and the project's own root.
add_library(zep_juce_headers INTERFACE)
foreach(module_target IN LISTS zep_juce_module_targets)
    target_include_directories(zep_juce_headers SYSTEM INTERFACE
        $<TARGET_PROPERTY:${module_target},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(zep_juce_headers INTERFACE
        $<TARGET_PROPERTY:${module_target},INTERFACE_COMPILE_DEFINITIONS>)
endforeach()
target_include_directories(zep_juce_headers SYSTEM INTERFACE
    $<TARGET_PROPERTY:juce_vst3_headers,INTERFACE_INCLUDE_DIRECTORIES>)
target_include_directories(zep_juce_headers INTERFACE "${CMAKE_SOURCE_DIR}/src")
target_compile_definitions(zep_juce_headers INTERFACE ${ZEP_JUCE_PUBLIC_DEFINITIONS})
# The optimisation level is the build type's (Release: -O3) and the sanitizer builds' -O1. JUCE's
# recommended configuration flags are left out: they repeat -O3 and append -O0 to every debug
# compile, the sanitizer builds' included, which made those run unoptimised.

# Most of a translation unit's compile time is spent in these headers: targets of many sources
# precompile them once.
set(ZEP_PRECOMPILED_HEADERS
    <juce_audio_processors/juce_audio_processors.h>
    <juce_audio_formats/juce_audio_formats.h>
    <juce_dsp/juce_dsp.h>
    <algorithm> <atomic> <cmath> <cstdint> <functional> <memory> <optional> <vector>)

# GCC reads the whole precompiled header (hundreds of megabytes) into every translation unit that
# uses it, seconds each; a source that needs none of the large JUCE modules below, directly or
# through the project's own headers, compiles faster without it. Clang reads only what is used.
set(ZEP_LARGE_JUCE_MODULE_INCLUDE
    "#[ \t]*include[ \t]*<(juce_audio_processors|juce_audio_formats|juce_audio_utils|juce_audio_devices|juce_dsp|juce_graphics|juce_gui_basics|juce_gui_extra)/")

function(zep_includes_large_juce_modules source result)
    set(pending "${source}")
    set(seen "")
    while(pending)
        list(POP_FRONT pending current)
        if(current IN_LIST seen)
            continue()
        endif()
        list(APPEND seen "${current}")
        file(STRINGS "${current}" includes REGEX "^[ \t]*#[ \t]*include")
        foreach(line IN LISTS includes)
            if(line MATCHES "${ZEP_LARGE_JUCE_MODULE_INCLUDE}")
                set(${result} TRUE PARENT_SCOPE)
                return()
            endif()
            if(line MATCHES "include[ \t]*\"([^\"]+)\"")
                get_filename_component(folder "${current}" DIRECTORY)
                foreach(root "${folder}" "${CMAKE_SOURCE_DIR}/src" "${CMAKE_SOURCE_DIR}/tests")
                    if(EXISTS "${root}/${CMAKE_MATCH_1}")
                        list(APPEND pending "${root}/${CMAKE_MATCH_1}")
                        break()
                    endif()
                endforeach()
            endif()
        endforeach()
    endwhile()
    set(${result} FALSE PARENT_SCOPE)
endfunction()

# Precompiles the given headers for a target of the project's own sources (see above for GCC).
function(zep_use_precompiled_headers target)
    target_precompile_headers(${target} PRIVATE ${ARGN})
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        get_target_property(sources ${target} SOURCES)
        foreach(source IN LISTS sources)
            if(source MATCHES "\\.cpp$")
                zep_includes_large_juce_modules("${source}" large)
                if(NOT large)
                    set_source_files_properties("${source}" PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
                endif()
            endif()
        endforeach()
    endif()
endfunction()

# Compiles a target's sources matching a pattern in batches (CMake's unity build): the sources of
# one folder, in name order, batch_size to one translation unit, which reads the JUCE headers (and
# the precompiled header) once per batch instead of once per file. Sources that skip the
# precompiled header compile on their own. Files of one batch share one translation unit, so two
# helpers of the same name in the anonymous namespaces of two files of a folder clash
# ("redefinition of ..." when the batch compiles): give them names of their own.
function(zep_batch_sources_by_folder target pattern batch_size)
    get_target_property(sources ${target} SOURCES)
    list(SORT sources)
    set(previous_folder "")
    foreach(source IN LISTS sources)
        get_source_file_property(own_header_choice "${source}" SKIP_PRECOMPILE_HEADERS)
        if(NOT source MATCHES "${pattern}" OR own_header_choice)
            set_source_files_properties("${source}" PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
            continue()
        endif()
        get_filename_component(folder "${source}" DIRECTORY)
        if(NOT folder STREQUAL previous_folder)
            set(previous_folder "${folder}")
            set(position 0)
        endif()
        math(EXPR batch "${position} / ${batch_size}")
        math(EXPR position "${position} + 1")
        file(RELATIVE_PATH group "${CMAKE_SOURCE_DIR}" "${folder}")
        string(MAKE_C_IDENTIFIER "${group}_${batch}" group)
        set_source_files_properties("${source}" PROPERTIES UNITY_GROUP "${group}")
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
    # GCC takes every file of a batch for a header and warns that a test fixture in a file's
    # anonymous namespace gives the generated test class internal linkage, as it would in a header.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set_target_properties(${target} PROPERTIES
            UNITY_BUILD_CODE_BEFORE_INCLUDE "#pragma GCC diagnostic ignored \"-Wsubobject-linkage\"")
    endif()
endfunction()

# The system's own sources, compiled with its warning flags and the precompiled headers.
add_library(zep_core_objects OBJECT ${ZEP_CORE_SOURCES})
target_link_libraries(zep_core_objects PUBLIC zep_juce_headers)
# The look-and-feel asks fontconfig which installed font has a character the embedded fonts lack.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ZEP_FONTCONFIG REQUIRED IMPORTED_TARGET fontconfig)
target_link_libraries(zep_core_objects PRIVATE PkgConfig::ZEP_FONTCONFIG)
target_compile_options(zep_core_objects PRIVATE ${ZEP_WARNING_FLAGS})
zep_use_precompiled_headers(zep_core_objects ${ZEP_PRECOMPILED_HEADERS})
# The editor's hand-out of queued window events and the count of window-state changes need the X
# headers too.
set_source_files_properties("${CMAKE_SOURCE_DIR}/src/ui/foundation/QueuedWindowEvents.cpp"
                            "${CMAKE_SOURCE_DIR}/src/ui/foundation/WindowStateNotices.cpp"
                            PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
option(ZEP_UNITY_CORE "Compile the system's own sources in batches per folder" ON)
set(ZEP_UNITY_CORE_BATCH_SIZE 8 CACHE STRING "Sources of one folder per translation unit")
if(ZEP_UNITY_CORE)
    zep_batch_sources_by_folder(zep_core_objects "\\.cpp$" ${ZEP_UNITY_CORE_BATCH_SIZE})
endif()

add_library(zep_core STATIC $<TARGET_OBJECTS:zep_core_objects>)
# The patched module's headers, included by their module path too, come from the copy.
target_include_directories(zep_core BEFORE PRIVATE "${ZEP_PATCHED_JUCE_MODULES_FOLDER}")

# The address-sanitizer build's coverage instrumentation (ZepSanitizers.cmake) for the code the
# fuzz targets steer by: the system's own sources, and the JUCE modules whose own code reads the
# fuzzed bytes. juce_core parses them (the gzip stream under the vector document loader, var's
# binary form, strings and identifiers from every reader) and
# juce_data_structures reads value trees from host state and preset files. The other modules
# only act on what the system's code made of the input (drawing, audio, windows), so their
# coverage would not lead the fuzzer anywhere new.
#
# The framework's modules get edge coverage only, no comparison tracing. Its comparisons are
# character against character (strings, the identifier pool's search, UTF-8 decoding), which
# give the fuzzer nothing to splice into an input (libFuzzer keeps only 4- and 8-byte operands
# and whole memory compares for that), and their callbacks took a quarter to a third of the
# time of the targets that read JSON and value trees. The keys and values to look for come from
# the system's own comparisons, still traced, and from the dictionaries.
target_compile_options(zep_core_objects PRIVATE ${ZEP_FUZZ_COVERAGE_FLAGS})
set(ZEP_FUZZED_JUCE_MODULES juce_core juce_data_structures)
if(ZEP_FUZZ_COVERAGE_FLAGS)
    foreach(module IN LISTS ZEP_FUZZED_JUCE_MODULES)
        get_target_property(module_sources juce::${module} INTERFACE_JUCE_MODULE_SOURCES)
        set_property(SOURCE ${module_sources} APPEND PROPERTY COMPILE_OPTIONS ${ZEP_FUZZ_COVERAGE_FLAGS}
                                                                              -fno-sanitize-coverage=trace-cmp)
    endforeach()
endif()

# In the sanitizer builds the JUCE modules that only carry windows, components and devices around
# the system's code compile unoptimised: the tests spend little time in them, and at -O1 with the
# sanitizers' instrumentation they were the longest compiles of those builds (the windowing module
# alone took three minutes). The modules the tests compute with (strings, value trees, graphics,
# audio buffers, transforms) keep the sanitizer builds' -O1.
set(ZEP_SANITIZER_UNOPTIMISED_JUCE_MODULES juce_gui_basics juce_gui_extra juce_audio_utils juce_audio_devices)
if(ZEP_SANITIZER)
    foreach(module IN LISTS ZEP_SANITIZER_UNOPTIMISED_JUCE_MODULES)
        get_target_property(module_sources juce::${module} INTERFACE_JUCE_MODULE_SOURCES)
        set_property(SOURCE ${module_sources} APPEND PROPERTY COMPILE_OPTIONS -O0)
    endforeach()
endif()

# The module targets carry their sources; linking them privately compiles JUCE here only.
target_link_libraries(zep_core
    PRIVATE
        ${zep_juce_module_targets}
    PUBLIC
        zep_juce_headers
        # Debian's JUCE decodes images with the system's libpng and libjpeg.
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS
        PkgConfig::ZEP_FONTCONFIG)

# The project is GPL v3 like the framework it links, whose terms then let it leave out the
# framework's splash badge (it covered the lower right corner of every newly opened editor).
target_compile_definitions(zep_core
    PRIVATE
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JucePlugin_Name="Velmora Plinkett"
        JucePlugin_Build_Standalone=1
        JucePlugin_Enable_ARA=0)

# Applies the project's warning flags to a target made of the project's own sources.
function(zep_use_project_warnings target)
    target_compile_options(${target} PRIVATE ${ZEP_WARNING_FLAGS})
endfunction()
