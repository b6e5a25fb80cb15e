#pragma once

#include "ui/foundation/EmbeddedResources.h"
#include "ui/foundation/FittedText.h"
#include "ui/foundation/FontCharacterMap.h"
#include "ui/foundation/SystemFontFallback.h"
#include "ui/foundation/UiLanguage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <utility>

namespace zep
{

/** The look-and-feel of the whole user interface: the current UI language, which every control
    reads when it paints, and the system's fonts.

    Standard framework widgets keep juce::LookAndFeel_V4's drawing. Custom drawing takes its fonts
    from makeFont, whose fonts draw Chinese and Japanese with the embedded CJK font whatever the
    machine has installed, and characters neither embedded font has (ideographs beyond the
    program's own texts, Hangul) with an installed font that has them. The standalone window and
    the editor each own one and hand it to their components by reference; components drop it
    (setLookAndFeel (nullptr)) before it goes. */
class ZepLookAndFeel : public juce::LookAndFeel_V4
{
public:
    /** Font roles of makeFont; any other value acts as medium. */
    enum FontRole
    {
        medium = 0, ///< Noto Sans Medium: vector-document text of other families
        light = 1, ///< Noto Sans Light: vector-document text of "Noto Sans Light"
        arimo = 2, ///< Arimo Regular: almost all custom drawing
        systemSans = 3, ///< the system's default sans-serif font (no embedded face)
        buttonLabel = 4 ///< Arimo Regular, as role 2: the language selector's buttons
    };

    /** Loads the four embedded typefaces. Noto Sans Medium, with the CJK fallback of makeFont,
        becomes this look-and-feel's default sans-serif typeface; framework widgets see it only
        where this look-and-feel is theirs or is the global default. */
    ZepLookAndFeel();
    ~ZepLookAndFeel() override;

    /** A font of a role at a height (in the caller's units).

        Every font carries a shared zep::EmbeddedFallbackTypeface over its face, so Chinese and
        Japanese characters come from the embedded CJK font; under an embedded face, characters
        neither embedded font has come from the installed font fontconfig names for them (the
        look-and-feels alive at once share those fonts). The embedded faces have no bold or
        italic members and the framework would swap them for system fonts if asked for those
        styles, so bold and italic apply to the system sans-serif role only. */
    juce::Font makeFont (int role, bool bold, bool italic, float height);

    /** The current UI language (a zep::UiLanguage value); written by the editor on the message
        thread, read by every control when it paints. */
    int language = static_cast<int> (UiLanguage::english);

    juce::Typeface::Ptr mediumTypeface, lightTypeface, arimoTypeface, cjkTypeface;

private:
    juce::Typeface::Ptr wrap (const juce::Typeface::Ptr& face, const std::shared_ptr<const FontCharacterMap>& map);
    juce::Font makeSystemSansFont (bool bold, bool italic, float height) const;

    juce::CriticalSection fallbackCacheLock;
    std::map<std::pair<juce::String, juce::String>, juce::Typeface::Ptr> fallbackTypefaces;

    std::shared_ptr<const FontCharacterMap> mediumMap, lightMap, arimoMap, cjkMap;
    const std::shared_ptr<SystemFontFallback> installedFonts = SystemFontFallback::getShared();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZepLookAndFeel)
};

/** The typeface of the first resource of a table whose file name ends with fileName, ignoring
    case, that has data; null when none has. Unlike loadEmbeddedJson, an empty match does not end
    the search. */
juce::Typeface::Ptr loadEmbeddedTypeface (const EmbeddedResourceTable& table, const char* fileName);

/** loadEmbeddedTypeface on the user interface's table. */
juce::Typeface::Ptr loadEmbeddedTypeface (const char* fileName);

/** The character map of the font loadEmbeddedTypeface finds for fileName (empty when none). */
FontCharacterMap loadEmbeddedCharacterMap (const EmbeddedResourceTable& table, const char* fileName);

} // namespace zep
