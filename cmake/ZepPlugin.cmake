# The instrument as a standalone application and a VST3. Its shared-code target holds only
# the plug-in entry and the standalone target only our application object and window; everything
# else comes from zep_core. The sanitizer build needs the standalone application only.
if(ZEP_SANITIZER STREQUAL "")
    set(zep_plugin_formats Standalone VST3)
else()
    set(zep_plugin_formats Standalone)
endif()

# The VST3 compiles the framework's plug-in client from a copy mended by our patches (see
# cmake/ZepPatchedJuceModule.cmake and the patches' own descriptions); the standalone application
# and the tests keep the system's client. The client's VST3 target is the framework's interface
# target that only the VST3 links.
if("VST3" IN_LIST zep_plugin_formats)
    zep_compile_juce_module_from_patched_copy(juce_audio_plugin_client
        PATCHES "${CMAKE_SOURCE_DIR}/cmake/patches/juce-7.0.5-vst3-editor-run-loop.patch"
        TARGET juce_audio_plugin_client_VST3
        SOURCES juce_audio_plugin_client_VST3.cpp)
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

# The patched client's headers, included by their module path too, come from the copy.
if("VST3" IN_LIST zep_plugin_formats)
    target_include_directories(VelmoraPlinkett_VST3 BEFORE PRIVATE "${ZEP_PATCHED_JUCE_MODULES_FOLDER}")
endif()

target_sources(VelmoraPlinkett PRIVATE "${ZEP_PLUGIN_ENTRY_SOURCE}")
set_source_files_properties("${ZEP_PLUGIN_ENTRY_SOURCE}" PROPERTIES COMPILE_OPTIONS "${ZEP_WARNING_FLAGS}")
target_link_libraries(VelmoraPlinkett PUBLIC zep_core)

# The standalone application is our own (application object, window, one instance per user); the
# plug-in client still provides main() and creates the processor as a standalone one.
target_sources(VelmoraPlinkett_Standalone PRIVATE ${ZEP_STANDALONE_APP_SOURCES})
set_source_files_properties(${ZEP_STANDALONE_APP_SOURCES} PROPERTIES COMPILE_OPTIONS "${ZEP_WARNING_FLAGS}")
target_compile_definitions(VelmoraPlinkett_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
