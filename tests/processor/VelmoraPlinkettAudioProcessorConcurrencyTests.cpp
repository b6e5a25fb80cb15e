/*
 * Sets one rendering thread against a second thread that keeps making control calls on the same
 * processor. The loop checks nothing itself and lasts until the simulated audio thread reports
 * that it has finished. The results are read only after that thread is stopped and the processor's
 * resources are released: finite output, output within full scale, and a bank whose lease count
 * shows that both engines gave it back.
 */
#include "engine/ToneSampleBank.h"
#include "fixtures/ProcessorTestAccess.h"
#include "fixtures/SimulatedAudioThread.h"
#include "processor/VelmoraPlinkettAudioProcessor.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
using Access = VelmoraPlinkettAudioProcessorTestAccess;

// An audio thread renders block after block the way the framework calls it, while this thread
// does what the editor and program activation do meanwhile: queues previews, requests, pauses and
// stops demo songs, reads key lights, traces and peaks, publishes new banks and moves the
// transaction counter.
TEST (VelmoraPlinkettAudioProcessorConcurrency, AudioThreadAgainstEditorAndActivation)
{
    constexpr int blockSize = 256;
    VelmoraPlinkettAudioProcessor p;
    p.setPlayConfigDetails (0, 2, 48000.0, blockSize);
    p.prepareToPlay (48000.0, blockSize);
    Access::repository (p).publish (zep::createToneSampleBank());
    p.getVoiceTelemetry().setTracesWanted (true);
    p.getVoiceTelemetry().setRackMeterWanted (true);

    zep::test::SimulatedAudioThread audio (p, blockSize, 1500);

    const auto numSongs = (int) p.getDemoSongs().size();
    zep::VoiceTelemetry::Slot frame;
    zep::KeyActivityFeed::Event event;

    for (int step = 0; !audio.hasFinished(); ++step)
    {
        p.queuePreviewNote (60 + step % 12, 100);
        // Every seventh step queues note -1, which ends the held previews, instead of velocity 0
        // for the note queued above.
        p.queuePreviewNote (step % 7 == 0 ? -1 : 60 + step % 12, 0);

        switch (step % 5)
        {
            case 0:
                p.getDemoSongRequest().playFromPreview (step % numSongs, numSongs);
                break;
            case 1:
                p.getDemoSongRequest().pause();
                break;
            case 2:
                p.getDemoSongRequest().resume();
                break;
            case 3:
                p.getDemoSongRequest().stopUnlessProtected();
                break;
            default:
                p.getDemoSongRequest().playFromAboutPage (p.getAboutPageSongIndex(), numSongs);
                break;
        }

        if (step % 40 == 0)
        {
            // The counter is odd for at least 200 microseconds, so blocks rendered in that gap
            // must keep their previous snapshot.
            Access::transactionCounter (p) += 1;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
            Access::transactionCounter (p) += 1;
        }

        // Runs at steps 50, 150 and so on. A multiple of 40 never ends in 50, so no step both
        // moves the counter and publishes.
        if (step % 100 == 50)
            Access::repository (p).publish (zep::createToneSampleBank (44100.0 + step));

        p.getVoiceTelemetry().takeNewestFrame (frame);
        p.getVoiceTelemetry().takePeak (0);
        p.getVoiceTelemetry().takeRackLevel();

        // The limit lies far beyond real timestamps, so this empties the feed.
        while (p.getKeyActivityFeed().takeEventUpTo (1.0e18, event))
        {
        }

        std::this_thread::sleep_for (std::chrono::microseconds (300));
    }

    // Rendering must end before the resources go.
    audio.stop();
    p.releaseResources();
    Access::repository (p).collectRetiredBanks();

    EXPECT_EQ (audio.nonFiniteBlocks.load(), 0);
    EXPECT_EQ (audio.blocksOverFullScale.load(), 0) << "the limiter holds the default 0 dB threshold";
    auto* active = Access::repository (p).acquireActiveForRealtime();
    ASSERT_NE (active, nullptr);
    EXPECT_EQ (active->leaseCount.load(), 2) << "the repository's lease and this one: the engines hold none";
    active->releaseFromRealtimeUse();
}
} // namespace
