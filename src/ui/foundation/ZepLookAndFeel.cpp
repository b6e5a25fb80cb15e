/*
 * Loads the embedded typefaces with their character maps and builds the fonts that controls draw
 * with. The constructor fills the face and map members; makeFont picks a pair by role, and wrap
 * puts the CJK and installed-font fallback over it. Wrapped faces are kept in one cache per
 * look-and-feel, guarded by fallbackCacheLock, so repeated requests share a typeface.
 */
#include "ui/foundation/ZepLookAndFeel.h"

#include "ui/foundation/EmbeddedFallbackTypeface.h"

namespace zep
{

namespace
{
/** The real name of the platform's default sans-serif font, resolved by the platform itself, so
    that no look-and-feel's default typeface (possibly this one's) stands in for it. */
const juce::String& systemSansName()
{
    // Resolved once, on the first call, and kept for the life of the process.
    static const juce::String name = []
    {
        const auto typeface = juce::Font::getDefaultTypefaceForFont (
            juce::Font (juce::Font::getDefaultSansSerifFontName(), 12.0f, juce::Font::plain));
        return typeface != nullptr ? typeface->getName() : juce::Font::getDefaultSansSerifFontName();
    }();
    return name;
}
} // namespace

juce::Typeface::Ptr loadEmbeddedTypeface (const EmbeddedResourceTable& table, const char* fileName)
{
    const auto font = findEmbeddedResource (table, fileName, true);
    if (font.data == nullptr)
        return nullptr;

    return juce::Typeface::createSystemTypefaceFor (font.data, static_cast<size_t> (font.size));
}

juce::Typeface::Ptr loadEmbeddedTypeface (const char* fileName)
{
    return loadEmbeddedTypeface (getUiResourceTable(), fileName);
}

FontCharacterMap loadEmbeddedCharacterMap (const EmbeddedResourceTable& table, const char* fileName)
{
    const auto font = findEmbeddedResource (table, fileName, true);
    return font.data != nullptr ? FontCharacterMap (font.data, static_cast<size_t> (font.size)) : FontCharacterMap();
}

ZepLookAndFeel::ZepLookAndFeel()
{
    const auto table = getUiResourceTable();
    // Sets the map only when the face has loaded, so a missing face leaves both of its members
    // null and makeFont can test the face alone.
    const auto load = [&table] (const char* fileName, juce::Typeface::Ptr& face, auto& map)
    {
        face = loadEmbeddedTypeface (table, fileName);
        if (face != nullptr)
            map = std::make_shared<const FontCharacterMap> (loadEmbeddedCharacterMap (table, fileName));
    };

    load ("NotoSans-Medium.ttf", mediumTypeface, mediumMap);
    load ("NotoSans-Light.ttf", lightTypeface, lightMap);
    load ("Arimo-Regular.ttf", arimoTypeface, arimoMap);
    load ("NotoSansSC-Medium.ttf", cjkTypeface, cjkMap);

    // The framework's own widgets (the audio/MIDI dialog's labels, lists and boxes) draw with the
    // default typeface: it carries the CJK fallback too, so their translated texts show.
    if (mediumTypeface != nullptr)
        setDefaultSansSerifTypeface (cjkTypeface != nullptr ? wrap (mediumTypeface, mediumMap) : mediumTypeface);
}

ZepLookAndFeel::~ZepLookAndFeel()
{
    {
        const juce::ScopedLock lock (fallbackCacheLock);
        fallbackTypefaces.clear();
    }

    cjkTypeface = nullptr;
    arimoTypeface = nullptr;
    lightTypeface = nullptr;
    mediumTypeface = nullptr;
}

juce::Font ZepLookAndFeel::makeSystemSansFont (bool bold, bool italic, float height) const
{
    const auto flags = (bold ? juce::Font::bold : 0) | (italic ? juce::Font::italic : 0);
    return juce::Font (systemSansName(), height, flags);
}

// Returns the cached wrapper of a face, making it on first use. The key is name and style without
// a height, so fonts of all sizes share one wrapper; the map given with the first request stays
// with it. The face must not be null, as its name is read at once.
juce::Typeface::Ptr ZepLookAndFeel::wrap (const juce::Typeface::Ptr& face,
                                          const std::shared_ptr<const FontCharacterMap>& map)
{
    const juce::ScopedLock lock (fallbackCacheLock);
    auto& slot = fallbackTypefaces[{ face->getName(), face->getStyle() }];

    if (slot == nullptr)
        slot = new EmbeddedFallbackTypeface (face, map, cjkTypeface, cjkMap, installedFonts);

    return slot;
}

juce::Font ZepLookAndFeel::makeFont (int role, bool bold, bool italic, float height)
{
    if (role == buttonLabel)
        role = arimo;

    juce::Font font;
    std::shared_ptr<const FontCharacterMap> map;

    // The system font has no embedded map, so map stays null for it.
    if (role == systemSans)
    {
        font = makeSystemSansFont (bold, italic, height);
    }
    else
    {
        auto face = role == arimo ? arimoTypeface : role == light ? lightTypeface : mediumTypeface;
        map = role == arimo ? arimoMap : role == light ? lightMap : mediumMap;

        // Face and map are replaced together, since a map describes the characters of its own face
        // only.
        if (face == nullptr)
        {
            face = mediumTypeface;
            map = mediumMap;
        }

        if (face == nullptr)
            return makeSystemSansFont (false, false, height);

        font = juce::Font (face).withHeight (height);
    }

    // Turns a font known by name into an actual typeface for the wrapper to sit on. Without the
    // CJK face there is nothing to add, and the font goes out as it is.
    const auto resolved = font.getTypefacePtr();
    if (resolved == nullptr || cjkTypeface == nullptr)
        return font;

    // A font made from a typeface starts at the framework's default height, so the requested one
    // is set again.
    return juce::Font (wrap (resolved, map)).withHeight (font.getHeight());
}

} // namespace zep
