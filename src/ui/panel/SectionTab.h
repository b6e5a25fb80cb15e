#pragma once

#include "ui/panel/ParameterPage.h"

namespace zep
{
/** A tab over a parameter page's sections: its caption (the English text, also its component
    name) translated when painted and underlined in red while its section shows. */
class ProductControlPanel::ParameterPage::SectionTab final : public juce::Button
{
public:
    SectionTab (const juce::String& caption, ZepLookAndFeel& lookAndFeel);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    ZepLookAndFeel& lookAndFeel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionTab)
};
} // namespace zep
