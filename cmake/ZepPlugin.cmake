# The instrument as a standalone application and a VST3. Its shared-code target holds only
# the plug-in entry and the standalone target only our application object and window; everything
# else comes from zep_core. The sanitizer build needs the standalone application only.
if(ZEP_SANITIZER STREQUAL "")
    set(zep_plugin_formats Standalone VST3)
else()
    set(zep_plugin_formats Standalone)
endif()

# The VST3 compiles the framework's plug-in client from a copy mended by our patches (see
# cmake/ZepPatchedJuceModule.cmake and the patches' own descriptions); the standalone application,
# the tests and the rest of the framework keep the system's sources. The client's VST3 target is
# the framework's interface target that only the VST3 links.
if("VST3" IN_LIST zep_plugin_formats)
    include(cmake/ZepPatchedJuceModule.cmake)
    set(ZEP_VST3_CLIENT_PATCHES "${CMAKE_SOURCE_DIR}/cmake/patches/juce-7.0.5-vst3-editor-run-loop.patch")
    get_target_property(zep_juce_modules_folder juce_audio_plugin_client INTERFACE_JUCE_MODULE_PATH)
    set(zep_client_folder "${zep_juce_modules_folder}/juce_audio_plugin_client")
    set(zep_patched_modules_folder "${CMAKE_BINARY_DIR}/patched-juce-modules")
    zep_patch_juce_module("${zep_client_folder}" "${ZEP_VST3_CLIENT_PATCHES}" "${zep_patched_modules_folder}")

    set(zep_system_vst3_client "${zep_client_folder}/juce_audio_plugin_client_VST3.cpp")
    get_target_property(zep_vst3_client_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
    if(NOT zep_system_vst3_client IN_LIST zep_vst3_client_sources)
        message(FATAL_ERROR "The framework's VST3 client target does not compile ${zep_system_vst3_client}: "
                            "the patched copy cannot take its place.")
    endif()
    list(TRANSFORM zep_vst3_client_sources REPLACE "^.*/juce_audio_plugin_client_VST3\\.cpp$"
         "${zep_patched_modules_folder}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
    set_property(TARGET juce_audio_plugin_client_VST3 PROPERTY INTERFACE_SOURCES ${zep_vst3_client_sources})
endif()

juce_add_plugin(VelmoraPlinkett
    PRODUCT_NAME "Velmora Plinkett"
    COMPANY_NAME "ORBELIN Tonmere"
    BUNDLE_ID "com.orbelintonmere.velmoraplinkett"
    VERSION ${PROJECT_VERSION}
    PLUGIN_MANUFACTURER_CODE Orbt
    PLUGIN_CODE Vplk
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    VST3_CATEGORIES Instrument Synth
    FORMATS ${zep_plugin_formats})

# The patched client's headers, included by their module path too, come from the copy: one
# definition of each, as with the system's module.
if("VST3" IN_LIST zep_plugin_formats)
    target_include_directories(VelmoraPlinkett_VST3 BEFORE PRIVATE "${zep_patched_modules_folder}")
endif()

target_sources(VelmoraPlinkett PRIVATE "${ZEP_PLUGIN_ENTRY_SOURCE}")
set_source_files_properties("${ZEP_PLUGIN_ENTRY_SOURCE}" PROPERTIES COMPILE_OPTIONS "${ZEP_WARNING_FLAGS}")
target_link_libraries(VelmoraPlinkett PUBLIC zep_core)

# The standalone application is our own (application object, window, one instance per user); the
# plug-in client still provides main() and creates the processor as a standalone one.
target_sources(VelmoraPlinkett_Standalone PRIVATE ${ZEP_STANDALONE_APP_SOURCES})
set_source_files_properties(${ZEP_STANDALONE_APP_SOURCES} PROPERTIES COMPILE_OPTIONS "${ZEP_WARNING_FLAGS}")
target_compile_definitions(VelmoraPlinkett_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
