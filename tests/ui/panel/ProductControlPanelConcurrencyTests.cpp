/*
 * Runs a writer thread that publishes numbered telemetry frames against a loop that ticks the
 * panel's timer, inspects the panel's copy and paints the curve. Number, entry count and notes all
 * follow from one sequence, so a mixture of two frames contradicts itself. The writer also runs
 * under a realtime guard, whose verdict is checked after the join.
 */
#include "ui/panel/ProductControlPanel.h"

#include "fixtures/ParameterTreeHost.h"
#include "support/RealtimeGuard.h"
#include "ui/foundation/ZepLookAndFeel.h"
#include "ui/panel/ParameterPage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
/** The entry count of a frame: every count from 1 to 256 comes round. */
int countFor (std::uint64_t sequence) { return 1 + (int) (sequence % 256); }
} // namespace

// The audio side publishes frames as the processor's callback does while the message thread runs
// the panel's timer and paints the curve display that reads the copy. Every entry of a frame carries
// the frame's sequence number, so a frame copied while it was being written shows up.
TEST (ProductControlPanelConcurrency, FramesCrossWholeWhileTheTimerTicksAndTheCurvePaints)
{
    zep::test::ParameterTreeHost host;
    zep::ZepLookAndFeel lookAndFeel;
    zep::VoiceTelemetry telemetry;
    zep::ProductControlPanel panel (
        host.getTree(), lookAndFeel, telemetry, [] { return std::vector<zep::SpeakerIrPair>{}; });
    panel.setSize (1000, 380);
    panel.showPage (1);

    // The page is shown and the panel sized beforehand, because the canvas takes its size from the
    // laid-out curve. A page of another type would make the reference cast throw.
    auto& curve = dynamic_cast<zep::ProductControlPanel::ParameterPage&> (panel.getPage (1)).getCurveDisplay();
    juce::Image canvas (juce::Image::ARGB, curve.getWidth(), curve.getHeight(), true);

    constexpr std::uint64_t framesToPublish = 3000;
    std::atomic<bool> writerDone{ false }, writerRealtimeSafe{ false };
    std::atomic<std::uint64_t> published{ 0 };

    std::thread writer (
        [&]
        {
            const zep::test::ScopedRealtimeGuard guard;

            // The header has no increment: a refused slot is retried with the same number, so the
            // published sequence has no gaps.
            for (std::uint64_t sequence = 1; sequence <= framesToPublish;)
            {
                auto* slot = telemetry.startFrame (juce::Time::getMillisecondCounterHiRes(), 48000.0);

                if (slot == nullptr)
                {
                    std::this_thread::yield();
                    continue;
                }

                const auto count = countFor (sequence);

                for (int i = 0; i < count; ++i)
                {
                    auto& entry = slot->frame.entries[(std::size_t) i];
                    entry.voiceId = sequence;
                    entry.note = count;
                    entry.velocity = 0.5f;
                    entry.keyHeld = true;
                }

                slot->frame.count = count;
                // Entries and count are complete before this call hands the frame to the reader.
                telemetry.publishFrame();
                published.store (sequence);
                ++sequence;
            }

            // The verdict is stored before writerDone, while the guard is still in scope on this
            // thread.
            writerRealtimeSafe.store (guard.isRealtimeSafe());
            writerDone.store (true);
        });

    std::uint64_t lastSequence = 0;
    int framesSeen = 0;
    bool torn = false;

    while (!writerDone.load())
    {
        // Called by hand, since no message loop runs in this test.
        panel.timerCallback();
        const auto& frame = panel.getTraceFrame().frame;

        if (frame.count > 0)
        {
            const auto sequence = frame.entries[0].voiceId;

            // An equal sequence is fine, as a tick without a new frame leaves the copy as it was.
            // A smaller one would mean an older frame had replaced a newer one.
            if (frame.count != countFor (sequence) || sequence < lastSequence)
                torn = true;

            for (int i = 0; i < frame.count; ++i)
                if (frame.entries[(std::size_t) i].voiceId != sequence
                    || frame.entries[(std::size_t) i].note != frame.count)
                    torn = true;

            // Counts a frame once however many ticks see it. Starting from 0 works because the
            // first sequence is 1.
            framesSeen += sequence != lastSequence ? 1 : 0;
            lastSequence = sequence;
        }

        juce::Graphics g (canvas);
        curve.paintEntireComponent (g, true);
    }

    writer.join();

    EXPECT_FALSE (torn);
    // Ticks may skip frames, so the number seen depends on scheduling and just has to be above
    // zero.
    EXPECT_GT (framesSeen, 0);
    EXPECT_EQ (published.load(), framesToPublish);
    EXPECT_TRUE (writerRealtimeSafe.load());
}
