#pragma once

#include "ui/panel/ProductControlPanel.h"

namespace zep
{
/** One of the five buttons under the panel's pages: its caption (the English text, also its
    component name) translated when painted, a red bar along the top while its page shows. */
class ProductControlPanel::NavigationButton final : public juce::Button
{
public:
    NavigationButton (const juce::String& caption, ZepLookAndFeel& lookAndFeel);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    ZepLookAndFeel& lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NavigationButton)
};
} // namespace zep
