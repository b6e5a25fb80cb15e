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
    ZEP_CONTAINER_SEED=${ZEP_CONTAINER_SEED}ULL)

# The warning flags the project's own code is held to; JUCE's sources are not.
set(ZEP_WARNING_FLAGS -Wall -Wextra -Werror)

file(GLOB_RECURSE ZEP_CORE_SOURCES CONFIGURE_DEPENDS
     "${CMAKE_SOURCE_DIR}/src/*.cpp" "${CMAKE_SOURCE_DIR}/src/*.h")
set(ZEP_PLUGIN_ENTRY_SOURCE "${CMAKE_SOURCE_DIR}/src/app/PluginEntry.cpp")
list(REMOVE_ITEM ZEP_CORE_SOURCES "${ZEP_PLUGIN_ENTRY_SOURCE}")

add_library(zep_core STATIC ${ZEP_CORE_SOURCES})
set_source_files_properties(${ZEP_CORE_SOURCES} PROPERTIES COMPILE_OPTIONS "${ZEP_WARNING_FLAGS}")

target_include_directories(zep_core PUBLIC "${CMAKE_SOURCE_DIR}/src")

list(TRANSFORM ZEP_JUCE_MODULES PREPEND "juce::" OUTPUT_VARIABLE zep_juce_module_targets)

# The module targets carry their sources; linking them privately compiles JUCE here only.
target_link_libraries(zep_core
    PRIVATE
        ${zep_juce_module_targets}
    PUBLIC
        juce::juce_recommended_config_flags
        # Debian's JUCE decodes images with the system's libpng and libjpeg.
        juce::pkgconfig_JUCE_IMG_LINUX_DEPS)

# Consumers still need the module headers and the module availability flags.
foreach(module_target IN LISTS zep_juce_module_targets)
    target_include_directories(zep_core SYSTEM PUBLIC
        $<TARGET_PROPERTY:${module_target},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(zep_core PUBLIC
        $<TARGET_PROPERTY:${module_target},INTERFACE_COMPILE_DEFINITIONS>)
endforeach()
target_include_directories(zep_core SYSTEM PUBLIC
    $<TARGET_PROPERTY:juce_vst3_headers,INTERFACE_INCLUDE_DIRECTORIES>)

target_compile_definitions(zep_core
    PUBLIC
        ${ZEP_JUCE_PUBLIC_DEFINITIONS}
    PRIVATE
        JucePlugin_Name="Velmora Plinkett"
        JucePlugin_Build_Standalone=1
        JucePlugin_Enable_ARA=0)

# Applies the project's warning flags to a target made of the project's own sources.
function(zep_use_project_warnings target)
    target_compile_options(${target} PRIVATE ${ZEP_WARNING_FLAGS})
endfunction()
