#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zep
{

/** One face of an installed font file: the file, the face's index in it (a TrueType collection
    holds several) and whether the face has Latin capitals to measure its size by. */
struct InstalledFontFace
{
    juce::String file;
    int faceIndex = 0;
    bool hasLatinCapitals = false;
};

/** Asks fontconfig for the installed outline font (TrueType or OpenType) that the system prefers
    for sans-serif text among those whose character set holds the code point. fontconfig's order
    lists fonts without it too, so each font's own character set is checked. None when no installed
    font has the character. */
std::optional<InstalledFontFace> findInstalledFontFor (juce::juce_wchar codePoint);

/** The typeface of one face of a font file, or null when the file cannot be read or has no such
    face. The framework loads only the first face of the data it is given, so a collection's member
    is first cut out of the collection as a font of its own. */
juce::Typeface::Ptr loadInstalledTypeface (const juce::File& file, int faceIndex);

/** The height of the typeface's 'H', in units of its font height; 0 when it draws none. */
float latinCapitalHeight (juce::Typeface& typeface);

/** The installed fonts that draw the characters neither embedded font has: for each code point
    the face fontconfig names for it, or none.

    Each code point is looked up once and each font face is loaded once; later asks are answered
    from those caches. Faces are numbered in the order they were first loaded and keep their number
    for the object's lifetime, so a glyph number can name its face. All members may be called from
    any thread; nothing is drawn while the lock is held.

    One object serves every look-and-feel that is alive at once (getShared), so several editors in
    one host share the loaded fonts. */
class SystemFontFallback
{
public:
    using Finder = std::function<std::optional<InstalledFontFace> (juce::juce_wchar)>;

    /** A loaded face and the height of its capitals (0 when it has none to measure). */
    struct Face
    {
        juce::Typeface::Ptr typeface;
        float capitalHeight = 0.0f;
    };

    /** The most faces one object loads; a code point whose font would be another is left to the
        font that asked for it. */
    static constexpr int maxFaces = 256;

    /** The finder is asked once per code point (fontconfig's by default). */
    explicit SystemFontFallback (Finder finder = findInstalledFontFor);

    /** The number of the face that draws a code point, or -1 when no installed font has it. */
    int faceNumberFor (juce::juce_wchar codePoint);

    /** A face by its number; an empty face for a number no face has. */
    Face getFace (int faceNumber) const;

    /** The object the look-and-feels alive at the moment share; made when none is alive. */
    static std::shared_ptr<SystemFontFallback> getShared();

private:
    int loadFace (const InstalledFontFace& installed);

    const Finder finder;

    juce::CriticalSection lock;
    std::unordered_map<juce::juce_wchar, int> faceOfCodePoint;
    std::map<std::pair<juce::String, int>, int> faceOfFile;
    std::vector<Face> faces;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SystemFontFallback)
};

} // namespace zep
