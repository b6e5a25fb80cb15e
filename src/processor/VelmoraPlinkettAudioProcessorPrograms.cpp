/*
 * Saves the parameters and the preset baseline as one versioned tree, under the state lock, and
 * keeps a copy of the written bytes.
 */
#include "processor/VelmoraPlinkettAudioProcessor.h"

// The host state. Program requests and their activation live in their own files.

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
        // The inner scope ends the stream first, because its destructor trims the block to the
        // bytes written.
        juce::MemoryOutputStream output (destination, false);
        state.writeToStream (output);
    }

    stateCache = destination;
}

void VelmoraPlinkettAudioProcessor::setStateInformation (const void*, int) {}
