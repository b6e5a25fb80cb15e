/*
 * Hands JUCE's plugin wrapper a new processor, which the wrapper must delete.
 */
#include "processor/VelmoraPlinkettAudioProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new VelmoraPlinkettAudioProcessor(); }
