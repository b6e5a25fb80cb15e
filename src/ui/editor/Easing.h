#pragma once

#include <algorithm>

namespace zep
{
/** 3t² - 2t³ with t clamped to 0..1: the key lights' and MIDI light's easing. */
inline float smoothstep (float t) noexcept
{
    t = std::clamp (t, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

/** t³ (6t² - 15t + 10) with t clamped to 0..1, the result clamped too: the reveal slide's and the
    instrument switcher's easing. */
inline float smootherstep (float t) noexcept
{
    t = std::clamp (t, 0.0f, 1.0f);
    return std::clamp (t * t * t * (t * (6.0f * t - 15.0f) + 10.0f), 0.0f, 1.0f);
}
} // namespace zep
