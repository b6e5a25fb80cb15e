/*
 * Checks the audio settings dialog through real JUCE components: how it opens, closes and reopens,
 * which controls it offers, and the language of its texts. Tests open it through a fixture that
 * owns the device manager and look-and-feel and tracks the window with a SafePointer, then search
 * the component tree for labels and buttons by their visible text. Where device controls matter, a
 * fake device must be running before the dialog opens. Closing is asynchronous, so those tests
 * pump messages until the SafePointer becomes null.
 */
#include "app/AudioSettingsDialog.h"
#include "fixtures/FakeAudioDevice.h"
#include "support/MessageLoop.h"
#include "ui/foundation/FrameworkTranslations.h"

#include "support/Utf8Text.h"
#include <gtest/gtest.h>
#include <type_traits>

namespace
{

using zep::test::utf8;

/** The first component of a type under a component whose text (label text, button text) is
    the given one. */
template <typename ComponentType>
ComponentType* findWithText (juce::Component& root, const juce::String& text)
{
    // Depth first: a child is tested before its own descendants, and root itself is never tested.
    for (auto* child : root.getChildren())
    {
        if (auto* typed = dynamic_cast<ComponentType*> (child))
        {
            // Labels and buttons expose their text through different methods. The branch must be
            // decided at compile time, since a Label has no getButtonText and an ordinary if would
            // not compile.
            if constexpr (std::is_base_of_v<juce::Label, ComponentType>)
            {
                if (typed->getText() == text)
                    return typed;
            }
            else if (typed->getButtonText() == text)
                return typed;
        }

        if (auto* found = findWithText<ComponentType> (*child, text))
            return found;
    }

    return nullptr;
}

juce::Label* findLabel (juce::Component& root, const juce::String& text)
{
    return findWithText<juce::Label> (root, text);
}

// Looks at top-level desktop windows of the whole process, so a dialog left open by another test
// would be counted too.
int countDialogsTitled (const juce::String& title)
{
    int count = 0;

    for (int i = 0; i < juce::Desktop::getInstance().getNumComponents(); ++i)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*> (juce::Desktop::getInstance().getComponent (i)))
            count += dialog->getName() == title ? 1 : 0;

    return count;
}

struct DialogFixture
{
    // Runs before the members are destroyed, so a dialog still open goes before the device manager
    // and look-and-feel it was opened with. If it has already closed, the pointer is null and the
    // delete does nothing.
    ~DialogFixture() { delete dialog.getComponent(); }

    // Needs an open dialog. Closing hides the window at once, but its deletion arrives through the
    // message loop, hence the two separate checks.
    void closeAndWait()
    {
        dialog->closeButtonPressed();
        EXPECT_FALSE (dialog->isVisible());
        EXPECT_TRUE (zep::test::pumpMessagesUntil ([this] { return dialog == nullptr; }));
    }

    juce::AudioDeviceManager deviceManager;
    zep::ZepLookAndFeel lookAndFeel;
    // Becomes null by itself when the window is deleted, whoever deletes it; the tests use that as
    // the sign that the dialog is gone.
    juce::Component::SafePointer<juce::DialogWindow> dialog;
};

} // namespace

TEST (AudioSettingsDialog, TitleFollowsTheLanguage)
{
    EXPECT_EQ (zep::audioSettingsDialogTitle (0), "Audio / MIDI Settings");
    EXPECT_EQ (zep::audioSettingsDialogTitle (1), utf8 ("音频 / MIDI 设置"));
    EXPECT_EQ (zep::audioSettingsDialogTitle (2), utf8 ("オーディオ / MIDI 設定"));
    // A language number outside 0 to 2 falls back to the English title.
    EXPECT_EQ (zep::audioSettingsDialogTitle (7), "Audio / MIDI Settings");
}

TEST (AudioSettingsDialog, OpenedTwiceShowsOneDialogWhoseTitleIsFixedAtOpening)
{
    DialogFixture fixture;
    const auto english = zep::audioSettingsDialogTitle (0);
    const auto japanese = zep::audioSettingsDialogTitle (2);

    zep::AudioSettingsDialog::open (fixture.dialog, fixture.deviceManager, fixture.lookAndFeel, 0, nullptr);
    ASSERT_NE (fixture.dialog, nullptr);
    // The raw address is kept to prove that the second request reuses this window. It dangles once
    // the dialog has closed, so it must not be used after closeAndWait.
    auto* first = fixture.dialog.getComponent();
    EXPECT_TRUE (first->isVisible());
    EXPECT_FALSE (first->isCurrentlyModal());
    // 520 wide; the framework's selector then fits its height to its controls.
    EXPECT_EQ (first->getContentComponent()->getWidth(), 520);
    EXPECT_LE (first->getContentComponent()->getHeight(), 550);

    // A second request while it is open, in another language, only brings it to the front.
    zep::AudioSettingsDialog::open (fixture.dialog, fixture.deviceManager, fixture.lookAndFeel, 2, nullptr);
    EXPECT_EQ (fixture.dialog.getComponent(), first);
    EXPECT_EQ (first->getName(), english);
    EXPECT_EQ (countDialogsTitled (english), 1);
    // The refused second request must not switch the shared look-and-feel to language 2 under the
    // open dialog.
    EXPECT_EQ (fixture.lookAndFeel.language, 0);

    // Closed, it goes away; the next opening takes the language of that moment.
    fixture.closeAndWait();
    EXPECT_EQ (countDialogsTitled (english), 0);

    zep::AudioSettingsDialog::open (fixture.dialog, fixture.deviceManager, fixture.lookAndFeel, 2, nullptr);
    ASSERT_NE (fixture.dialog, nullptr);
    EXPECT_EQ (fixture.dialog->getName(), japanese);
    EXPECT_EQ (fixture.lookAndFeel.language, 2);
    EXPECT_EQ (countDialogsTitled (japanese), 1);

    // Escape closes it the same way.
    auto& asComponent = static_cast<juce::Component&> (*fixture.dialog);
    // A true result means that the dialog consumed the key; the deletion again follows later.
    EXPECT_TRUE (asComponent.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (zep::test::pumpMessagesUntil ([&] { return fixture.dialog == nullptr; }));
}

TEST (AudioSettingsDialog, OffersTwoOutputsAsAPairNoInputsAndMidiInputsOnly)
{
    DialogFixture fixture;
    fixture.deviceManager.addAudioDeviceType (std::make_unique<zep::test::FakeAudioDeviceType>());
    // The type is selected by name, so it has to be added to the manager first.
    fixture.deviceManager.setCurrentAudioDeviceType ("Fake", true);
    // Asks for no inputs and two outputs, with no saved state. A failure is reported as returned
    // text, which the assertion then prints.
    ASSERT_EQ (fixture.deviceManager.initialise (0, 2, nullptr, true), juce::String());
    ASSERT_NE (fixture.deviceManager.getCurrentAudioDevice(), nullptr);

    zep::AudioSettingsDialog::open (fixture.dialog, fixture.deviceManager, fixture.lookAndFeel, 0, nullptr);
    ASSERT_NE (fixture.dialog, nullptr);
    auto& content = *fixture.dialog->getContentComponent();

    auto* outputs = findLabel (content, "Active output channels:");
    ASSERT_NE (outputs, nullptr);
    // The selector attaches each caption to its control, so the label found by text leads to the
    // list beside it.
    auto* outputList = dynamic_cast<juce::ListBox*> (outputs->getAttachedComponent());
    ASSERT_NE (outputList, nullptr);
    ASSERT_NE (outputList->getModel(), nullptr);
    // Rows stand for stereo pairs, so four output channels give two rows rather than four.
    EXPECT_EQ (outputList->getModel()->getNumRows(), 2); // "1 + 2" and "3 + 4"

    EXPECT_EQ (findLabel (content, "Active input channels:"), nullptr);
    EXPECT_NE (findLabel (content, "Active MIDI inputs:"), nullptr);
    EXPECT_EQ (findLabel (content, "MIDI Output:"), nullptr);

    // The advanced options are in view, not behind a button.
    EXPECT_EQ (findWithText<juce::Button> (content, "Show advanced settings..."), nullptr);

    // The dialog goes before the device it displays is closed. The SafePointer is then null, which
    // leaves the fixture's destructor nothing to delete.
    delete fixture.dialog.getComponent();
    fixture.deviceManager.closeAudioDevice();
}

TEST (AudioSettingsDialog, TheSelectorsTextsAreInTheLanguageOfTheOpening)
{
    const struct
    {
        int language;
        const char* device;
        const char* outputs;
        const char* sampleRate;
        const char* bufferSize;
        const char* midiInputs;
        const char* testButton;
    } rows[] = {
        { 0,
          "Device:",
          "Active output channels:",
          "Sample rate:",
          "Audio buffer size:",
          "Active MIDI inputs:",
          "Test" },
        { 1, "设备：", "启用的输出声道：", "采样率：", "音频缓冲区大小：", "启用的 MIDI 输入：", "测试" },
        { 2,
          "デバイス：",
          "有効な出力チャンネル：",
          "サンプルレート：",
          "オーディオバッファサイズ：",
          "有効な MIDI 入力：",
          "テスト" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.language);
        // A new fixture per row gives each language its own device manager and dialog, since an
        // open dialog would keep its first language.
        DialogFixture fixture;
        fixture.deviceManager.addAudioDeviceType (std::make_unique<zep::test::FakeAudioDeviceType>());
        fixture.deviceManager.setCurrentAudioDeviceType ("Fake", true);
        ASSERT_EQ (fixture.deviceManager.initialise (0, 2, nullptr, true), juce::String());

        zep::AudioSettingsDialog::open (
            fixture.dialog, fixture.deviceManager, fixture.lookAndFeel, row.language, nullptr);
        ASSERT_NE (fixture.dialog, nullptr);
        auto& content = *fixture.dialog->getContentComponent();

        for (const auto* label : { row.device, row.outputs, row.sampleRate, row.bufferSize, row.midiInputs })
            EXPECT_NE (findLabel (content, utf8 (label)), nullptr) << label;

        EXPECT_NE (findWithText<juce::Button> (content, utf8 (row.testButton)), nullptr) << row.testButton;

        delete fixture.dialog.getComponent();
        fixture.deviceManager.closeAudioDevice();
    }

    // The last row leaves the framework's texts in Japanese. They outlive the fixture, so English
    // is put back for tests that run later in the same process.
    zep::installFrameworkTranslations (0);
}
