#include "processor/UserPresetFileReader.h"
#include "processor/VelmoraPlinkettAudioProcessor.h"

// Opening a user preset file: the reader turns it into the host state of its factory program,
// which is then restored like any saved state.

juce::Result VelmoraPlinkettAudioProcessor::importUserPresetFile (const juce::String& fullPath)
{
    namespace Messages = zep::UserPresetMessages;
    const juce::ScopedLock lock (stateLock);

    if (parameterTransactionActive.load() != 0)
        return juce::Result::fail (Messages::waitForLoading);

    const auto findProgram = [this] (const juce::String& presetId) -> std::optional<zep::UserPresetSourceProgram>
    {
        const auto index = library.indexOfProgramId (presetId);

        if (index < 0)
            return std::nullopt;

        const auto info = library.getProgram (index);
        zep::UserPresetSourceProgram program;
        program.libraryIndex = index;
        program.origin = info.origin;
        program.projectId = info.projectId;
        program.profile = library.getProfile (index);
        program.speakerIndexOf = [this, index] (const juce::String& responseId)
        { return library.indexOfSpeakerIrId (index, responseId); };
        return program;
    };

    juce::ValueTree state;

    if (const auto read = zep::readUserPresetState (fullPath, findProgram, parameters, state); read.failed())
        return read;

    juce::MemoryOutputStream bytes;
    state.writeToStream (bytes);

    // A state the restore refuses leaves the instrument as it was: say so, and tell the host nothing.
    if (bytes.getDataSize() > (size_t) std::numeric_limits<int>::max()
        || !restoreState (bytes.getData(), (int) bytes.getDataSize()))
        return juce::Result::fail (Messages::unsupportedOrDamaged);

    updateHostDisplay (
        juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true).withNonParameterStateChanged (true));
    return juce::Result::ok();
}
