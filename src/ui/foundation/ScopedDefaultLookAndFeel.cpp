#include "ui/foundation/ScopedDefaultLookAndFeel.h"

#include <algorithm>
#include <vector>

namespace zep
{

namespace
{
/** The loans held, oldest first, and the default from before the first. */
struct Loans
{
    std::vector<const ScopedDefaultLookAndFeel*> held;
    juce::WeakReference<juce::LookAndFeel> before;
};

Loans& loans()
{
    static Loans instance;
    return instance;
}

void makeDefault (juce::LookAndFeel* lookAndFeel)
{
    // Cleared first: the windows the framework tells of the new default at once (a message box
    // measures its text again) resolve their fonts through it rather than the one before.
    juce::Typeface::clearTypefaceCache();
    juce::LookAndFeel::setDefaultLookAndFeel (lookAndFeel);
}
} // namespace

ScopedDefaultLookAndFeel::ScopedDefaultLookAndFeel (ZepLookAndFeel& lookAndFeel)
{
    JUCE_ASSERT_MESSAGE_THREAD
    auto& state = loans();

    if (state.held.empty())
    {
        auto& current = juce::LookAndFeel::getDefaultLookAndFeel();

        if (dynamic_cast<ZepLookAndFeel*> (&current) != nullptr)
            return;

        state.before = &current;
    }

    lent = &lookAndFeel;
    state.held.push_back (this);
    makeDefault (lent);
}

ScopedDefaultLookAndFeel::~ScopedDefaultLookAndFeel()
{
    JUCE_ASSERT_MESSAGE_THREAD

    if (lent == nullptr)
        return;

    auto& state = loans();
    state.held.erase (std::find (state.held.begin(), state.held.end(), this));

    if (state.held.empty())
    {
        // The default from before may have gone meanwhile: then the framework's own is the default.
        makeDefault (state.before.get());
        state.before = nullptr;
    }
    else if (auto* latest = state.held.back()->lent; &juce::LookAndFeel::getDefaultLookAndFeel() != latest)
    {
        makeDefault (latest);
    }
}

} // namespace zep
