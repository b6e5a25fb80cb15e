# A small plug-in host, the only program built with JUCE's VST3 hosting (never zep_core): it loads
# the built VST3 as a host does, plays MIDI into it and checks the output.
juce_add_console_app(zep_vst3_host_check PRODUCT_NAME "zep_vst3_host_check")
target_sources(zep_vst3_host_check PRIVATE
    "${CMAKE_SOURCE_DIR}/tests/app/Vst3HostCheck.cpp"
    "${CMAKE_SOURCE_DIR}/tests/app/Vst3EditorRunLoopCheck.cpp"
    "${CMAKE_SOURCE_DIR}/tests/support/DisplayAtoms.cpp")
target_include_directories(zep_vst3_host_check PRIVATE "${CMAKE_SOURCE_DIR}/tests")
target_compile_definitions(zep_vst3_host_check PRIVATE
    JUCE_PLUGINHOST_VST3=1
    JUCE_MODAL_LOOPS_PERMITTED=1
    JUCE_DISPLAY_SPLASH_SCREEN=0
    JUCE_WEB_BROWSER=0
    JUCE_USE_CURL=0
    JUCE_USE_FLAC=0
    JUCE_USE_OGGVORBIS=0)
target_link_libraries(zep_vst3_host_check PRIVATE
    juce::juce_audio_processors
    juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
# Its own copy of the JUCE modules (hosting changes what they compile) only loads the plug-in and
# feeds it: unoptimised, it compiles in a fraction of the time the build type's -O3 takes.
target_compile_options(zep_vst3_host_check PRIVATE -O0)
set_source_files_properties("${CMAKE_SOURCE_DIR}/tests/app/Vst3HostCheck.cpp"
                            "${CMAKE_SOURCE_DIR}/tests/app/Vst3EditorRunLoopCheck.cpp"
                            PROPERTIES COMPILE_OPTIONS "${ZEP_WARNING_FLAGS}")
add_dependencies(zep_vst3_host_check VelmoraPlinkett_VST3)

add_test(NAME PluginHost.Vst3LoadsAndPlaysMidi
         COMMAND zep_vst3_host_check "$<GENEX_EVAL:$<TARGET_PROPERTY:VelmoraPlinkett_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>" --require-sound)
# It opens the editor in a window on the display the user-interface tests share: one at a time, or
# another test's windows vanish under its window queries (BadWindow).
set_tests_properties(PluginHost.Vst3LoadsAndPlaysMidi PROPERTIES TIMEOUT 120 RESOURCE_LOCK x11_display)

# Editors of several instances opened and closed on one host run loop, as Ardour and the
# framework's own host give every plug-in view: the open ones stay attached to it.
add_test(NAME PluginHost.Vst3EditorsStayOnTheHostsRunLoop
         COMMAND zep_vst3_host_check "$<GENEX_EVAL:$<TARGET_PROPERTY:VelmoraPlinkett_VST3,JUCE_PLUGIN_ARTEFACT_FILE>>" --editors-on-one-run-loop)
set_tests_properties(PluginHost.Vst3EditorsStayOnTheHostsRunLoop PROPERTIES TIMEOUT 300 RESOURCE_LOCK x11_display)
