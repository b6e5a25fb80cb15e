#pragma once

namespace zep
{
/** The level meter of the rack sound module's artwork: 15 bars, following the processor's rack
    level with a 50 ms time constant, falling to 0 when no level came for 0.15 s, with a peak marker
    that falls at 5 bars a second. Driven by the editor's timer. */
struct RackMeter
{
    static constexpr float barsPerLevel = 6.244140625f;
    static constexpr int numBars = 15;

    float smoothedBars = 0.0f;
    float peakBars = 0.0f;
    float lastLevel = 0.0f;
    double levelAgeSeconds = 0.0;

    /** One tick: level is the processor's new level, or negative when none came; dt is in
        seconds (clamped to 0..0.1). */
    void advance (float level, double dt) noexcept;

    void reset() noexcept { *this = {}; }

    /** The smoothed level as whole bars, 0..15. */
    int litBars() const noexcept;

    /** The bar the falling peak marker lights, 0 for none. */
    int peakMarkerBar() const noexcept;
};
} // namespace zep
