#include "engine/ParameterIds.h"
#include "processor/VelmoraPlinkettAudioProcessor.h"

#include <cmath>

// Program requests: any thread places one in the mailbox; the 5 ms timer triggers the asynchronous
// update, which carries out the newest request on the message thread or, with none to carry out,
// brings the sample bank in line with the requested bank id. A save lets a waiting request land
// first (on the message thread it carries it out itself), so that it describes the parameters the
// host is about to see. The timer also keeps the three tuning parameters consistent and the
// reported latency current.

namespace
{
constexpr float centsTolerance = 0.25f;
constexpr float a4HzTolerance = 0.0025f;
// A float near 32000 holds steps of up to 0.0078 kHz: a finer tolerance would rewrite the crystal
// value on every tick.
constexpr float crystalKHzTolerance = 0.01f;

bool isSilentBankId (const juce::String& bankId)
{
    return bankId.isEmpty() || bankId == "unassigned.silent" || bankId == "diagnostic.unencrypted";
}
} // namespace

void VelmoraPlinkettAudioProcessor::RestoreRequest::reset()
{
    nearSpeakerIrId = {};
    farSpeakerIrId = {};
    armed = false;
}

void VelmoraPlinkettAudioProcessor::setCurrentProgram (int hostProgram)
{
    const auto program = libraryProgramForHostProgram (hostProgram);

    if (program < 0)
        return;

    demoSongs.getRequest().stopUnlessProtected();
    programRequests.place (zep::takeRequestSerial (requestSerialCounter), program);
}

std::uint32_t VelmoraPlinkettAudioProcessor::nextRequestSerial() noexcept
{
    demoSongs.getRequest().stopUnlessProtected();
    const auto serial = zep::takeRequestSerial (requestSerialCounter);
    programRequests.clearOlder (serial);
    return serial;
}

juce::String VelmoraPlinkettAudioProcessor::getLastActivationError() const
{
    const juce::ScopedLock lock (stateLock);
    return lastActivationError;
}

//==============================================================================
void VelmoraPlinkettAudioProcessor::timerCallback()
{
    lastRequestTickMs = juce::Time::getMillisecondCounterHiRes();
    syncStandardPitchParameters();

    if (parameterTransactionActive.load() == 0)
        updateReportedLatency();

    // While a transaction is open on another thread nothing is posted: the update would only
    // find it open again. The next tick after it ends posts the waiting work.
    if (parameterTransactionActive.load() == 0 && (programRequests.isPending() || asyncUpdateDeferred.load()))
        triggerAsyncUpdate();
}

void VelmoraPlinkettAudioProcessor::alignRequestTick()
{
    alignRequestTickAt (juce::Time::getMillisecondCounterHiRes());
}

void VelmoraPlinkettAudioProcessor::alignRequestTickAt (double nowMs)
{
    if (!isTimerRunning())
        return;

    // A tick due within the next half period runs now rather than in a wake-up of its own; after
    // one that just ran the next waits a whole period from now. Every interval stays between half
    // a period and one and a half, and once the ticks are aligned the restart changes nothing.
    if (nowMs - lastRequestTickMs >= 0.5 * getTimerInterval())
        timerCallback();

    startTimer (getTimerInterval());
}

bool VelmoraPlinkettAudioProcessor::armRestoreRequest (std::uint32_t serial,
                                                       int libraryProgram,
                                                       const zep::ParameterSnapshot& snapshot,
                                                       const juce::String& nearSpeakerIrId,
                                                       const juce::String& farSpeakerIrId)
{
    const juce::ScopedLock lock (stateLock);

    if (serial == 0 || serial != requestSerialCounter.load())
        return false;

    restoreRequest.reset();
    restoreRequest.snapshot = snapshot;
    restoreRequest.nearSpeakerIrId = nearSpeakerIrId;
    restoreRequest.farSpeakerIrId = farSpeakerIrId;
    restoreRequest.armed = true;
    restoreRequest.serial = serial;
    programRequests.place (serial, libraryProgram);
    return true;
}

void VelmoraPlinkettAudioProcessor::syncStandardPitchParameters()
{
    if (parameterTransactionActive.load() != 0)
        return;

    const auto snapshot = snapshotReader.read();
    const auto mode = snapshot.standardPitchInputMode;
    const auto cents = zep::standardPitchCentsFor (static_cast<zep::StandardPitchInputMode> (mode),
                                                   snapshot.standardPitchCents,
                                                   snapshot.standardPitchA4Hz,
                                                   snapshot.standardPitchCrystalKHz);
    auto derivedCents = 0.0f, derivedA4Hz = 440.0f, derivedCrystalKHz = 32000.0f;
    zep::standardPitchValuesForCents (cents, derivedCents, derivedA4Hz, derivedCrystalKHz);

    const auto bringTo = [this] (const char* id, float derived, float tolerance)
    {
        auto* parameter = parameters.getParameter (id);

        if (parameter == nullptr)
            return;

        const auto present = parameter->convertFrom0to1 (parameter->getValue());
        const auto difference = std::abs (present - derived);

        if (!(difference > tolerance) && !std::isnan (difference))
            return;

        const auto target = parameter->convertTo0to1 (derived);

        // A value the parameter cannot hold any closer is left alone rather than written each tick.
        if (target != parameter->getValue())
            parameter->setValue (target);
    };

    const auto writesCents = mode != static_cast<int> (zep::StandardPitchInputMode::cents);
    const auto writesA4Hz = mode != static_cast<int> (zep::StandardPitchInputMode::a4Hz);
    const auto writesCrystal = mode != static_cast<int> (zep::StandardPitchInputMode::crystalKHz);

    if (writesCents)
        bringTo (zep::ParameterIds::standardPitchCents, derivedCents, centsTolerance);

    if (writesA4Hz)
        bringTo (zep::ParameterIds::standardPitchA4Hz, derivedA4Hz, a4HzTolerance);

    if (writesCrystal)
        bringTo (zep::ParameterIds::standardPitchCrystalKHz, derivedCrystalKHz, crystalKHzTolerance);
}

void VelmoraPlinkettAudioProcessor::updateReportedLatency()
{
    const auto raw = [this] (const char* id)
    {
        const auto* value = parameters.getRawParameterValue (id);
        return value != nullptr ? value->load() : 0.0f;
    };

    long long early = 0;

    if (raw (zep::ParameterIds::retriggerCutoffEnabled) >= 0.5f && raw (zep::ParameterIds::earlyCutoffEnabled) >= 0.5f)
    {
        auto ms = raw (zep::ParameterIds::earlyCutoffMs);
        ms = std::isnan (ms) ? 0.0f : std::clamp (ms, 0.0f, 1000.0f);
        early = std::llround (0.001 * preparedStageRate() * ms);
    }

    // setLatencySamples tells the host itself; a second notification would report the change twice.
    const auto latency = (int) (reportedLatency + early);

    if (getLatencySamples() != latency)
        setLatencySamples (latency);
}

//==============================================================================
void VelmoraPlinkettAudioProcessor::handleAsyncUpdate()
{
    if (parameterTransactionActive.load() != 0)
    {
        // A transaction open on another thread can take a while; re-posting at once would keep the
        // message queue busy until it ends. The request stays in the mailbox.
        asyncUpdateDeferred = true;
        return;
    }

    asyncUpdateDeferred = false;

    if (!carryOutProgramRequest())
        reconcileRequestedBank();
}

bool VelmoraPlinkettAudioProcessor::carryOutProgramRequest()
{
    // The lock is taken before the request: a save on another thread that sees the request gone
    // then finds the lock held until the activation ends.
    const juce::ScopedLock lock (stateLock);
    const auto word = programRequests.take();

    if (word == 0)
        return false;

    const auto request = zep::ProgramRequestMailbox::decode (word);

    if (request.serial == requestSerialCounter.load())
    {
        std::optional<RestoreRequest> restore;

        if (restoreRequest.serial == request.serial)
        {
            if (restoreRequest.armed)
            {
                restore.emplace();
                restore->snapshot = restoreRequest.snapshot;
                restore->nearSpeakerIrId = std::exchange (restoreRequest.nearSpeakerIrId, {});
                restore->farSpeakerIrId = std::exchange (restoreRequest.farSpeakerIrId, {});
                restore->armed = true;
                restore->serial = request.serial;
                restoreRequest.armed = false;
            }

            restoreRequest.serial = 0;
        }

        const auto restoring = restore.has_value();
        const auto result =
            activateProgram (request.libraryProgram, !restoring, restoring ? &*restore : nullptr, request.serial);

        if (result.failed() && request.serial == requestSerialCounter.load() && !restoring)
            updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withProgramChanged (true));

        if (programRequests.isPending())
            triggerAsyncUpdate();

        return true;
    }

    if (restoreRequest.serial == request.serial)
    {
        if (restoreRequest.armed)
            restoreRequest.reset();

        restoreRequest.serial = 0;
    }

    if (programRequests.isPending())
        triggerAsyncUpdate();

    return false;
}

void VelmoraPlinkettAudioProcessor::reconcileRequestedBank()
{
    enum class Outcome
    {
        silent,
        keep,
        submit
    };

    EncryptedBankRequestResolver resolver;
    juce::String requestedBankId;
    zep::SampleMappingConfiguration mapping;
    std::uint64_t generation = 0;

    try
    {
        const juce::ScopedLock recordLock (bankRequestLock);
        resolver = bankRequestResolver;
        requestedBankId = activePreset.requestedBankId;
        mapping = activePreset.activeSampleMapping;
        generation = bankRequestGeneration.load();
    }
    catch (...)
    {
        return;
    }

    auto outcome = Outcome::keep;
    std::optional<zep::SampleBankLoadRequest> loadRequest;

    if (isSilentBankId (requestedBankId))
    {
        outcome = Outcome::silent;
    }
    else if (resolver)
    {
        try
        {
            loadRequest = resolver (requestedBankId, mapping);

            if (loadRequest.has_value() && (loadRequest->bankId.isEmpty() || loadRequest->bankId == requestedBankId))
                outcome = Outcome::submit;
        }
        catch (...)
        {
            outcome = Outcome::keep;
        }
    }

    const juce::ScopedLock lock (stateLock);

    {
        const juce::ScopedLock recordLock (bankRequestLock);

        if (bankRequestGeneration.load() != generation || activePreset.requestedBankId != requestedBankId)
            return;
    }

    if (outcome == Outcome::silent)
    {
        publishSilentBank();
    }
    else if (outcome == Outcome::submit)
    {
        try
        {
            loadRequest->bankId = requestedBankId;
            loadRequest->mapping = std::move (mapping);
            bankLoader.requestLoad (std::move (*loadRequest));
        }
        catch (...)
        {
            // The last valid bank stays active.
        }
    }
}

void VelmoraPlinkettAudioProcessor::publishSilentBank()
{
    try
    {
        if (repository.getActiveBankId() == "unassigned.silent")
            return;

        [[maybe_unused]] const auto published = repository.publish (zep::createSilentSampleBank());
    }
    catch (...)
    {
        // The previous bank stays active.
    }
}
