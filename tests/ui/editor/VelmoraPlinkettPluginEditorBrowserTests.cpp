/*
 * Follows a visit to the preset browser from opening to cancel or confirm. Opening stores the
 * processor's state as a snapshot; picks and auditions change the running program, cancel brings
 * the snapshot back, and confirm drops it. The tests call the browser's callbacks directly or send
 * keys, then wait for the fixture to settle where a program change has to finish. A gain that no
 * preset sets shows whether a state was reloaded, and the demo song request word shows which song
 * plays and whether anything wrote to it.
 */
#include "fixtures/EditorVisitFixture.h"

#include <gtest/gtest.h>

namespace
{
using Access = VelmoraPlinkettPluginEditorTestAccess;
using Request = zep::DemoSongRequest;
using zep::test::EditorVisitFixture;
namespace ids = zep::ParameterIds;

/** A level no preset sets, so a state carrying it is the state of before the visit. */
constexpr float tweakedGain = 0.37f;

// Removes the sequence above the command bits. It differs after each write, so whole words are
// equal only if nothing was written in between.
std::uint64_t lowBits (std::uint64_t word) { return word & Request::lowBitsMask; }
} // namespace

TEST (PresetBrowserVisit, OpeningTakesTheSnapshotWithTheCurrentProgramAsThePick)
{
    EditorVisitFixture fixture;
    auto& editor = *fixture.editor;
    const auto opening = fixture.state();

    Access::openPresetBrowser (editor);

    EXPECT_TRUE (fixture.browser().isVisible());
    EXPECT_TRUE (Access::browserSnapshot (editor) == opening);
    // Right after opening, the current program stands as the pick but not as an unconfirmed one,
    // so there is nothing to undo yet.
    EXPECT_EQ (Access::pendingBrowserProgram (editor), fixture.processor.getCurrentProgram());
    EXPECT_FALSE (Access::browserChoiceUnconfirmed (editor));
    EXPECT_FALSE (Access::distanceSlider (editor).isVisible());
    EXPECT_FALSE (Access::masterOutputSlider (editor).isVisible());

    // A second opening while the browser shows changes nothing.
    fixture.setValue (ids::preDacGain, tweakedGain);
    Access::openPresetBrowser (editor);
    // A second snapshot would contain the gain of 0.37 and differ from the state taken before the
    // first opening.
    EXPECT_TRUE (Access::browserSnapshot (editor) == opening);
}

TEST (PresetBrowserVisit, ThreePicksThenCancelRestoreTheBytesOfTheOpening)
{
    EditorVisitFixture fixture;
    auto& editor = *fixture.editor;
    const auto picks = fixture.otherPrograms (false);
    ASSERT_GE (picks.size(), 3u);
    // Set before the opening state is saved, so the gain belongs to what cancel must bring back.
    // Loading a picked program replaces it.
    fixture.setValue (ids::preDacGain, tweakedGain);
    const auto openingProgram = fixture.processor.getCurrentProgram();
    const auto opening = fixture.state();

    Access::openPresetBrowser (editor);

    for (size_t i = 0; i < 3; ++i)
    {
        fixture.browser().onSelect (picks[i]);
        EXPECT_TRUE (Access::browserChoiceUnconfirmed (editor));
        // The pending pick is checked before settling and the processor's program after it, since
        // the pick is noted at once while the program change may still be waiting.
        EXPECT_EQ (Access::pendingBrowserProgram (editor), picks[i]);
        ASSERT_TRUE (fixture.settled());
        EXPECT_EQ (fixture.processor.getCurrentProgram(), picks[i]);
    }

    fixture.press (juce::KeyPress::escapeKey);
    ASSERT_TRUE (fixture.settled());

    EXPECT_FALSE (fixture.browser().isVisible());
    EXPECT_EQ (fixture.processor.getCurrentProgram(), openingProgram);
    EXPECT_NEAR (fixture.value (ids::preDacGain), tweakedGain, 1.0e-6f);
    EXPECT_TRUE (zep::test::sameRestoredState (fixture.state(), opening));
    // After a cancel no pick is left, shown as -1, and the snapshot is empty. A confirm differs:
    // it keeps the program as the pending one.
    EXPECT_EQ (Access::pendingBrowserProgram (editor), -1);
    EXPECT_FALSE (Access::browserChoiceUnconfirmed (editor));
    EXPECT_EQ (Access::browserSnapshot (editor).getSize(), 0u);
    EXPECT_TRUE (Access::masterOutputSlider (editor).isVisible());
}

TEST (PresetBrowserVisit, CancelWithoutAPickTouchesNoProcessorState)
{
    EditorVisitFixture fixture;
    fixture.setValue (ids::preDacGain, tweakedGain);
    // Created after the gain is set, so it counts only what the visit itself causes.
    zep::test::HostDisplayCounter host (fixture.processor);
    const auto opening = fixture.state();

    Access::openPresetBrowser (*fixture.editor);
    // An index of -1 names no program and must not count as a pick, or the Escape below would have
    // something to restore.
    fixture.browser().onSelect (-1);
    fixture.press (juce::KeyPress::escapeKey);

    EXPECT_FALSE (fixture.processor.isProgramRequestPending());
    EXPECT_EQ (host.programChanges, 0);
    EXPECT_TRUE (fixture.state() == opening);
}

TEST (PresetBrowserVisit, ConfirmKeepsThePickAndADoubleClickOnTheCurrentProgramReloadsNothing)
{
    EditorVisitFixture fixture;
    auto& editor = *fixture.editor;
    const auto current = fixture.processor.getCurrentProgram();
    // This gain tells the two outcomes apart: reloading the current program would replace it,
    // while keeping the program leaves it at 0.37.
    fixture.setValue (ids::preDacGain, tweakedGain);

    // A double click on the program that plays: the browser reports no new pick, only Confirm.
    Access::openPresetBrowser (editor);
    fixture.browser().onSelect (current);
    fixture.browser().setVisible (false);
    fixture.browser().onConfirm (current);

    EXPECT_FALSE (fixture.processor.isProgramRequestPending());
    EXPECT_NEAR (fixture.value (ids::preDacGain), tweakedGain, 1.0e-6f);
    EXPECT_EQ (Access::pendingBrowserProgram (editor), current);
    EXPECT_FALSE (Access::browserChoiceUnconfirmed (editor));
    // An empty snapshot means the confirmed state is final and a later cancel has nothing to go
    // back to.
    EXPECT_EQ (Access::browserSnapshot (editor).getSize(), 0u);

    // Confirm on another program than the last pick applies it and keeps it.
    const auto other = fixture.otherPrograms (false).at (0);
    Access::openPresetBrowser (editor);
    fixture.browser().setVisible (false);
    fixture.browser().onConfirm (other);
    // There was no onSelect for this program, so the confirm itself has to ask for it, and the
    // change must finish before the processor is read.
    ASSERT_TRUE (fixture.settled());
    EXPECT_EQ (fixture.processor.getCurrentProgram(), other);
    EXPECT_EQ (Access::pendingBrowserProgram (editor), other);
    EXPECT_FALSE (Access::browserChoiceUnconfirmed (editor));
    EXPECT_TRUE (Access::masterOutputSlider (editor).isVisible());
}

TEST (PresetBrowserVisit, AuditionTogglesThePreviewSongAndFeedsTheIndicator)
{
    EditorVisitFixture fixture;
    auto& request = fixture.processor.getDemoSongRequest();
    const auto program = fixture.otherPrograms (true).at (0);
    Access::openPresetBrowser (*fixture.editor);

    fixture.browser().onAudition (program);
    const auto started = request.getWord();
    EXPECT_NE (Request::songNumberOf (started), 0);
    // With no other song playing, a preview starts without a lead-in, and it is not protected as
    // an about-page song is.
    EXPECT_EQ (started & (Request::protectedBit | Request::leadInBit), 0u);
    EXPECT_TRUE (fixture.browser().isDemoBusy());

    fixture.browser().onAudition (program);
    EXPECT_EQ (lowBits (request.getWord()), 0u);
    EXPECT_GT (request.getWord(), started) << "every write advances the sequence";
    EXPECT_FALSE (fixture.browser().isDemoBusy());

    // A song that played to its end no longer counts: the next press starts it again.
    fixture.browser().onAudition (program);
    request.acknowledge (request.getWord());
    fixture.browser().onAudition (program);
    // A non-zero song number shows a start. Without the acknowledgement this press would have
    // stopped the song, as the second press did above.
    EXPECT_EQ (Request::songNumberOf (request.getWord()), Request::songNumberOf (started));
}

TEST (PresetBrowserVisit, AuditionOverAnAboutPageSongOvertakesItWithALeadIn)
{
    EditorVisitFixture fixture;
    auto& request = fixture.processor.getDemoSongRequest();
    const auto program = fixture.otherPrograms (true).at (0);
    // Starts the song on the request itself, as a click on the about page's demo link would, so a
    // protected song is playing when the browser opens.
    request.playFromAboutPage (fixture.processor.getAboutPageSongIndex(),
                               (int) fixture.processor.getDemoSongs().size());
    Access::openPresetBrowser (*fixture.editor);

    fixture.browser().onAudition (program);

    const auto word = request.getWord();
    // The lead-in bit is set because another song is being overtaken; the plain start in the test
    // above has it clear. The new song is an ordinary preview again, without protection.
    EXPECT_NE (word & Request::leadInBit, 0u);
    EXPECT_EQ (word & Request::protectedBit, 0u);
    // Song numbers are indices plus one, hence the added 1 when comparing with the about page's
    // song.
    EXPECT_NE (Request::songNumberOf (word), fixture.processor.getAboutPageSongIndex() + 1);
    EXPECT_NE (Request::songNumberOf (word), 0);
}

TEST (PresetBrowserVisit, AuditionOfTheCurrentProgramDoesNotReactivateIt)
{
    EditorVisitFixture fixture;
    const auto current = fixture.otherPrograms (true).at (0);
    // The program must have finished loading before the gain is set, or its load would overwrite
    // the marker. The host counter comes later still, so it does not see this change.
    fixture.processor.setCurrentProgram (current);
    ASSERT_TRUE (fixture.settled());
    fixture.setValue (ids::preDacGain, tweakedGain);
    zep::test::HostDisplayCounter host (fixture.processor);
    Access::openPresetBrowser (*fixture.editor);

    fixture.browser().onAudition (current);

    EXPECT_NE (Request::songNumberOf (fixture.processor.getDemoSongRequest().getWord()), 0);
    EXPECT_NEAR (fixture.value (ids::preDacGain), tweakedGain, 1.0e-6f);
    EXPECT_EQ (host.programChanges, 0);
    EXPECT_FALSE (Access::browserChoiceUnconfirmed (*fixture.editor));
}

TEST (PresetBrowserVisit, AnAuditionedProgramThatWasNeverPickedIsUndoneByCancel)
{
    EditorVisitFixture fixture;
    auto& editor = *fixture.editor;
    const auto program = fixture.otherPrograms (true).at (0);
    fixture.setValue (ids::preDacGain, tweakedGain);
    const auto openingProgram = fixture.processor.getCurrentProgram();
    const auto opening = fixture.state();
    Access::openPresetBrowser (editor);

    // As when the browser opens on a program no entry lists: the audition is the first action.
    fixture.browser().onAudition (program);
    // No settled call comes before this check, so the activation has to happen inside onAudition.
    EXPECT_EQ (fixture.processor.getCurrentProgram(), program) << "the audition activates at once";
    // The audition counts as an unconfirmed choice although onSelect was never called; this is
    // what gives Escape something to undo.
    EXPECT_TRUE (Access::browserChoiceUnconfirmed (editor));
    EXPECT_EQ (Access::pendingBrowserProgram (editor), program);

    fixture.press (juce::KeyPress::escapeKey);
    ASSERT_TRUE (fixture.settled());
    EXPECT_EQ (fixture.processor.getCurrentProgram(), openingProgram);
    EXPECT_TRUE (zep::test::sameRestoredState (fixture.state(), opening));
}

TEST (PresetBrowserVisit, PreviewSongsStopAtEveryDecisionAndAboutPageSongsPlayOn)
{
    enum Decision
    {
        cancel,
        confirm,
        pick
    };

    const struct
    {
        const char* name;
        Decision decision;
    } decisions[] = { { "cancel", cancel }, { "confirm", confirm }, { "pick", pick } };

    // Three decisions with two kinds of song make six cases, each with its own fixture so that no
    // song carries over.
    for (const auto& row : decisions)
    {
        for (const auto fromAboutPage : { false, true })
        {
            SCOPED_TRACE (juce::String (row.name) + (fromAboutPage ? ", about-page song" : ", preview song"));
            EditorVisitFixture fixture;
            auto& request = fixture.processor.getDemoSongRequest();
            const auto auditioned = fixture.otherPrograms (true).at (0);
            const auto others = fixture.otherPrograms (false);
            // The pick must differ from the auditioned program, which is already active and would
            // be no new choice. If the first candidate is the auditioned one, the second is taken.
            const auto picked = others.at (others.front() == auditioned ? 1 : 0);
            Access::openPresetBrowser (*fixture.editor);

            if (fromAboutPage)
                request.playFromAboutPage (fixture.processor.getAboutPageSongIndex(),
                                           (int) fixture.processor.getDemoSongs().size());
            else
                fixture.browser().onAudition (auditioned);

            // Read before the decision, so that an about-page song can be compared with the
            // complete word, sequence included.
            const auto playing = request.getWord();
            ASSERT_NE (Request::songNumberOf (playing), 0);

            if (row.decision == cancel)
                fixture.press (juce::KeyPress::escapeKey);
            else if (row.decision == confirm)
                fixture.press (juce::KeyPress::returnKey);
            else
                fixture.browser().onSelect (picked);

            // For an about-page song the word must be unchanged, so not even a repeated write is
            // allowed. For a preview the expected word is the current one with its low bits
            // cleared, which checks that the song has stopped without fixing the sequence number.
            const auto expected = fromAboutPage ? playing : (request.getWord() & ~Request::lowBitsMask);
            EXPECT_EQ (request.getWord(), expected);

            // Lets a program change started by the decision finish before the fixture is
            // destroyed. The result is not checked, since only the song matters here.
            fixture.settled();
        }
    }
}
