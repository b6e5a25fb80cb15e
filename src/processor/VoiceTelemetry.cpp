/*
 * Carries display data from the audio thread to the screen through a ring of frames and two atomic
 * peaks. The writer gets a slot from startFrame, fills it and publishes it, and the reader jumps
 * straight to the newest one.
 */
#include "processor/VoiceTelemetry.h"

#include <algorithm>
#include <cmath>

namespace zep
{
int VoiceTelemetry::takeNewestFrame (Slot& newest) noexcept
{
    const auto ready = std::min (slots.getNumReady(), numSlots);

    if (ready < 1)
        return 0;

    newest = *slots.peek (ready - 1);
    // Frees the slots only after the copy, so the writer cannot refill the newest one while it is
    // read.
    slots.advanceRead (ready);
    return ready;
}

float VoiceTelemetry::takePeak (int channel) noexcept
{
    return channel == 0 || channel == 1 ? peaks[(std::size_t) channel].exchange (0.0f) : 0.0f;
}

VoiceTelemetry::Slot* VoiceTelemetry::startFrame (double captureTimeMs, double hostSampleRate) noexcept
{
    auto* slot = slots.startWrite();

    if (slot != nullptr)
    {
        slot->frame.count = 0;
        slot->captureTimeMs = captureTimeMs;
        slot->displayLimitHz = (float) (hostSampleRate * 0.475);
    }

    return slot;
}

void VoiceTelemetry::raisePeak (int channel, float peak) noexcept
{
    auto& stored = peaks[(std::size_t) channel];
    auto current = stored.load();

    // A failed exchange reloads current, so the loop ends once the stored peak is at least as
    // large. A NaN peak compares false and is not stored.
    while (peak > current && !stored.compare_exchange_weak (current, peak))
    {
    }
}

void VoiceTelemetry::raisePeaks (float left, float right) noexcept
{
    raisePeak (0, left);
    raisePeak (1, right);
}

void VoiceTelemetry::resetPeaks() noexcept
{
    for (auto& peak : peaks)
        peak.store (0.0f);
}

int VoiceTelemetry::tracePeriodFor (double hostSampleRate) noexcept
{
    // 44100 Hz gives 735 samples.
    const auto period = std::isfinite (hostSampleRate) ? (int) std::lround (hostSampleRate / 60.0) : 1;
    return std::max (1, period);
}
} // namespace zep
