#include "ui/foundation/EmbeddedFallbackTypeface.h"
#include "ui/foundation/ScopedDefaultLookAndFeel.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

namespace
{
/** The typeface text of the default sans-serif family draws with now. */
juce::Typeface::Ptr defaultSansTypeface() { return juce::Font (15.0f).getTypefacePtr(); }

/** Whether text of the default sans-serif family draws with a look-and-feel's fonts: the wrapper
    over its Noto Sans Medium. */
bool defaultSansDrawsWithFontsOf (const zep::ZepLookAndFeel& lookAndFeel)
{
    const auto typeface = defaultSansTypeface();
    const auto* wrapper = dynamic_cast<const zep::EmbeddedFallbackTypeface*> (typeface.get());
    return wrapper != nullptr && wrapper->getPrimary() == lookAndFeel.mediumTypeface;
}

/** A window on the desktop that notes the typeface of the default sans-serif family whenever it
    is told of a new look-and-feel, as a window that measures its text again then does. */
struct TypefaceNotingWindow final : juce::Component
{
    TypefaceNotingWindow() { addToDesktop (0); }
    void lookAndFeelChanged() override { noted = defaultSansTypeface(); }

    juce::Typeface::Ptr noted;
};

/** Sets a default look-and-feel for a test and puts the framework's own back afterwards. */
struct ScopedFrameworkDefault
{
    explicit ScopedFrameworkDefault (juce::LookAndFeel* lookAndFeel)
    {
        juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel);
        juce::Typeface::clearTypefaceCache();
    }

    ~ScopedFrameworkDefault()
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        juce::Typeface::clearTypefaceCache();
    }
};
} // namespace

TEST (ScopedDefaultLookAndFeel, TheLatestLoanStillHeldIsTheDefaultAndTheOneBeforeComesBackAfterTheLast)
{
    ASSERT_EQ (dynamic_cast<zep::ZepLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr)
        << "the tests start with the framework's own default look-and-feel";

    // A step lends look-and-feel A or B under a loan's number, or ends that loan ('-'); then the
    // default is A, B or the one from before the loans ('F').
    struct Step
    {
        int loan;
        char lookAndFeel;
        char defaultAfter;
    };

    const struct
    {
        const char* name;
        std::vector<Step> steps;
    } orders[] = {
        { "one loan", { { 1, 'A', 'A' }, { 1, '-', 'F' } } },
        { "the later loan ends first", { { 1, 'A', 'A' }, { 2, 'B', 'B' }, { 2, '-', 'A' }, { 1, '-', 'F' } } },
        { "the earlier loan ends first", { { 1, 'A', 'A' }, { 2, 'B', 'B' }, { 1, '-', 'B' }, { 2, '-', 'F' } } },
        { "a loan between two others ends first",
          { { 1, 'A', 'A' }, { 2, 'B', 'B' }, { 3, 'A', 'A' }, { 2, '-', 'A' }, { 3, '-', 'A' }, { 1, '-', 'F' } } },
        { "one look-and-feel lent twice", { { 1, 'A', 'A' }, { 2, 'A', 'A' }, { 1, '-', 'A' }, { 2, '-', 'F' } } },
    };

    zep::ZepLookAndFeel a, b;
    juce::LookAndFeel_V4 another;

    for (const auto anotherBefore : { false, true })
    {
        const ScopedFrameworkDefault framework (anotherBefore ? &another : nullptr);
        auto* const before = &juce::LookAndFeel::getDefaultLookAndFeel();
        const auto beforeTypeface = defaultSansTypeface()->getName();

        for (const auto& order : orders)
        {
            SCOPED_TRACE (juce::String (order.name) + (anotherBefore ? " after another default" : ""));
            std::map<int, std::unique_ptr<zep::ScopedDefaultLookAndFeel>> loans;

            for (const auto& step : order.steps)
            {
                SCOPED_TRACE (juce::String (step.loan) + juce::String::charToString (step.lookAndFeel));

                if (step.lookAndFeel == '-')
                    loans.erase (step.loan);
                else
                    loans[step.loan] =
                        std::make_unique<zep::ScopedDefaultLookAndFeel> (step.lookAndFeel == 'A' ? a : b);

                auto& shown = juce::LookAndFeel::getDefaultLookAndFeel();

                if (step.defaultAfter == 'F')
                {
                    EXPECT_EQ (&shown, before);
                    EXPECT_EQ (dynamic_cast<zep::EmbeddedFallbackTypeface*> (defaultSansTypeface().get()), nullptr);
                    EXPECT_EQ (defaultSansTypeface()->getName(), beforeTypeface);
                }
                else
                {
                    const auto& expected = step.defaultAfter == 'A' ? a : b;
                    EXPECT_EQ (&shown, &expected);
                    EXPECT_TRUE (defaultSansDrawsWithFontsOf (expected));
                }
            }
        }
    }
}

TEST (ScopedDefaultLookAndFeel, LendsNothingWhereTheDefaultIsOneOfOursAlready)
{
    zep::ZepLookAndFeel window, editor;
    const ScopedFrameworkDefault standalone (&window);

    {
        const zep::ScopedDefaultLookAndFeel loan (editor);
        EXPECT_FALSE (loan.isLending());
        EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &window);
        EXPECT_TRUE (defaultSansDrawsWithFontsOf (window));
    }

    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &window);
    EXPECT_TRUE (defaultSansDrawsWithFontsOf (window));
}

TEST (ScopedDefaultLookAndFeel, WindowsToldOfANewDefaultMeasureTextWithItsFonts)
{
    ASSERT_EQ (dynamic_cast<zep::ZepLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr)
        << "the tests start with the framework's own default look-and-feel";

    zep::ZepLookAndFeel a, b;
    TypefaceNotingWindow window;

    // The framework's typeface is resolved, and remembered, before any loan.
    const auto frameworkTypeface = defaultSansTypeface()->getName();

    const auto notedFontsOf = [&window] (const zep::ZepLookAndFeel& lookAndFeel)
    {
        const auto* wrapper = dynamic_cast<const zep::EmbeddedFallbackTypeface*> (window.noted.get());
        return wrapper != nullptr && wrapper->getPrimary() == lookAndFeel.mediumTypeface;
    };

    {
        const zep::ScopedDefaultLookAndFeel first (a);
        EXPECT_TRUE (notedFontsOf (a));
        {
            const zep::ScopedDefaultLookAndFeel second (b);
            EXPECT_TRUE (notedFontsOf (b));
        }
        EXPECT_TRUE (notedFontsOf (a));
    }

    ASSERT_NE (window.noted, nullptr);
    EXPECT_EQ (dynamic_cast<zep::EmbeddedFallbackTypeface*> (window.noted.get()), nullptr);
    EXPECT_EQ (window.noted->getName(), frameworkTypeface);
}
