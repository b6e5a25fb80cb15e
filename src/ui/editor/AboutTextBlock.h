#pragma once

#include "ui/foundation/ZepLookAndFeel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace zep
{

/** A link found in an about-page paragraph: its id, address and label, and the characters of the
    paragraph's text it covers (end excluded). */
struct AboutLink
{
    juce::String id, url, label;
    int start = 0, end = 0;
};

/** A clickable rectangle of a link, in design units. A link broken over two lines has two. */
struct AboutLinkArea
{
    juce::Rectangle<float> area;
    juce::String url;
};

/** One laid-out paragraph of the about page in one language. */
struct AboutTextBlock
{
    juce::String id;
    juce::String text;
    juce::Rectangle<float> bounds;
    juce::TextLayout layout; // lines positioned relative to bounds
    std::vector<AboutLink> links;
    std::vector<AboutLinkArea> linkAreas;
    float fontSize = 0.0f; // the font height finally used
};

/** The address of the demo link: it plays the demo song instead of opening a page. */
inline constexpr const char* aboutDemoUrl = "zep:demo";

/** The font size below which a paragraph too tall for its box is not shrunk further. */
inline constexpr float minimumAboutFontSize = 10.0f;

/** The text an about-page element shows in a language (a zep::UiLanguage value).

    "buildLabel", "buildValue" and "platform" are always English. Chinese, and the hidden
    dedication line "aboutSecret" in every language, take "zhText" when the element has one (even
    an empty one). Then the element's "translations" entry for the language code, then the
    translation of its "key", then its fixed "text". */
juce::String aboutElementText (const juce::var& element, int language);

/** Lays out a paragraph element in the look-and-feel's language: finds its links, colours them,
    breaks its lines to its width (also between Chinese and Japanese characters), shrinks the font
    in steps of 0.25 while the text is taller than the box (down to size 10) and records where
    each link was drawn. */
AboutTextBlock buildAboutTextBlock (const juce::var& element, ZepLookAndFeel& lookAndFeel);

/** True only for the eight web addresses the about page may open, compared character for
    character. The addresses reach a shell command line on Linux, so nothing else ever passes. */
bool isAllowedAboutUrl (const juce::String& url);

/** The eight addresses isAllowedAboutUrl accepts. */
const juce::StringArray& allowedAboutUrls();

/** The design-space bounds of an element ("x", "y", "width", "height"; missing numbers read 0). */
juce::Rectangle<float> aboutElementBounds (const juce::var& element);

/** The colour of an element's "color" ("#rrggbb", opaque). */
juce::Colour aboutElementColour (const juce::var& element);

/** The platform line: "Linux / Standalone" in the standalone application, "Linux / VST3" in any
    other wrapper. */
juce::String aboutPlatformText (juce::AudioProcessor::WrapperType wrapper);

/** The version and the build identifier the about page shows. */
inline constexpr const char* aboutVersion = "1.5.1";
inline constexpr const char* aboutBuildIdentifier = "20261115-1826 UTC";

} // namespace zep
