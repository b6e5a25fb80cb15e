#include "processor/VelmoraPlinkettAudioProcessor.h"

// Program selection and the host state. Selecting a program so far only leaves the demo song
// alone or stops it; the request mailbox, activation and restoring a saved state come next.

void VelmoraPlinkettAudioProcessor::setCurrentProgram (int hostProgram)
{
    if (libraryProgramForHostProgram (hostProgram) < 0)
        return;

    demoSongs.getRequest().stopUnlessProtected();
}

void VelmoraPlinkettAudioProcessor::handleAsyncUpdate() {}

void VelmoraPlinkettAudioProcessor::timerCallback() {}

void VelmoraPlinkettAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    const juce::ScopedLock lock (stateLock);

    juce::ValueTree state ("ZEP_STATE");
    state.setProperty ("schemaVersion", 32, nullptr);
    state.appendChild (parameters.copyState(), nullptr);

    juce::ValueTree presetEdit ("PRESET_EDIT");

    if (parameterBaselineTree.isValid())
        presetEdit.appendChild (parameterBaselineTree.createCopy(), nullptr);

    state.appendChild (presetEdit, nullptr);

    {
        juce::MemoryOutputStream output (destination, false);
        state.writeToStream (output);
    }

    stateCache = destination;
}

void VelmoraPlinkettAudioProcessor::setStateInformation (const void*, int) {}
