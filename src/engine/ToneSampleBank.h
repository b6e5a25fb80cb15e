#pragma once

#include "engine/SampleBank.h"

#include <memory>

namespace zep
{
/** A bank of synthetic tones for use before real content is loaded: one looped, band-limited
    tone per octave (rooted on each C), regions covering all 128 keys at every velocity. The
    offline renderer plays it, and the voice benchmarks measure with it.

    Returns a prepared bank, or null if preparation failed (it does not with these fixed contents).
*/
std::unique_ptr<SampleBank> createToneSampleBank (double sourceSampleRate = 48000.0);
} // namespace zep
