# The instrument as a standalone application and a VST3. Its shared-code target holds only
# the plug-in entry; everything else comes from zep_core.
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
    FORMATS Standalone VST3)

target_sources(VelmoraPlinkett PRIVATE "${ZEP_PLUGIN_ENTRY_SOURCE}")
set_source_files_properties("${ZEP_PLUGIN_ENTRY_SOURCE}" PROPERTIES COMPILE_OPTIONS "${ZEP_WARNING_FLAGS}")
target_link_libraries(VelmoraPlinkett PUBLIC zep_core)
