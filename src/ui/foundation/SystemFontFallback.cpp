/*
 * Finds installed fonts for characters through fontconfig and loads them as framework typefaces.
 * faceNumberFor asks the finder for a code point's font file, and loadFace turns that file into an
 * entry of faces, whose index is the number handed out; getFace turns the number back into the
 * face. Both lookups, by code point and by file, remember failures as -1, so neither search nor
 * loading is repeated. Entries are only appended, which keeps earlier numbers valid, and one lock
 * guards all of this state.
 */
#include "ui/foundation/SystemFontFallback.h"

#include "ui/foundation/FontCharacterMap.h"

#include <fontconfig/fontconfig.h>

#include <cstring>

namespace zep
{

namespace
{
constexpr uint32_t collectionTag = 0x74746366; // "ttcf"
constexpr uint32_t highestCodePoint = 0x10ffff;

bool isOutlineFormatTheFrameworkReads (const FcChar8* format)
{
    const auto* name = reinterpret_cast<const char*> (format);
    return std::strcmp (name, "TrueType") == 0 || std::strcmp (name, "CFF") == 0;
}

/** The face of a TrueType or OpenType collection as a font of its own: the face's table directory
    with each table it names copied after it (the collection's faces share tables, which sit at
    offsets from the start of the collection). Empty when the data is damaged or has no such face. */
juce::MemoryBlock cutFaceOutOfCollection (const juce::MemoryBlock& collectionData, int faceIndex)
{
    // A collection starts with its tag and version, then the face count at byte 8 and one 4-byte
    // directory offset per face from byte 12; face 2 has its offset at byte 20.
    const FontBytes collection (collectionData.getData(), collectionData.getSize());
    const auto numFaces = collection.read (8, 4);
    if (faceIndex < 0 || !numFaces || static_cast<uint32_t> (faceIndex) >= *numFaces)
        return {};

    const auto header = collection.read (12 + 4 * static_cast<size_t> (faceIndex), 4);
    const auto numTables = header ? collection.read (*header + 4, 2) : std::nullopt;
    if (!numTables)
        return {};

    struct Table
    {
        uint32_t tag, checksum, offset, length;
    };

    std::vector<Table> tables;
    for (size_t i = 0; i < *numTables; ++i)
    {
        const auto record = *header + 12 + 16 * i;
        const auto tag = collection.read (record, 4), checksum = collection.read (record + 4, 4);
        const auto offset = collection.read (record + 8, 4), length = collection.read (record + 12, 4);
        // The offset is checked first so that the subtraction cannot wrap around. One bad record
        // rejects the whole face.
        if (!tag || !checksum || !offset || !length || *offset > collectionData.getSize()
            || *length > collectionData.getSize() - *offset)
            return {};

        tables.push_back ({ *tag, *checksum, *offset, *length });
    }

    // Tables start on 4-byte boundaries: a length of 10 takes 12 bytes and 12 stays 12. The 64-bit
    // type keeps the sum from wrapping near the 32-bit limit.
    const auto paddedLength = [] (uint64_t length) { return (length + 3) & ~uint64_t (3); };
    // Table data begins after the 12-byte header and the 16-byte records; with 10 tables that is
    // byte 172.
    uint64_t tableStart = 12 + 16 * static_cast<uint64_t> (tables.size());
    juce::MemoryOutputStream font;
    // The header can be copied unchanged because every table is kept, so its table count still
    // holds.
    font.write (static_cast<const char*> (collectionData.getData()) + *header, 12);

    for (const auto& table : tables)
    {
        // The record has only 32 bits for an offset, so a start beyond that gives up instead of
        // being cut short.
        if (tableStart > 0xffffffffu)
            return {};

        font.writeIntBigEndian (static_cast<int> (table.tag));
        font.writeIntBigEndian (static_cast<int> (table.checksum));
        // Only the offset differs from the collection's record; the table's bytes, and so its
        // checksum and length, stay the same.
        font.writeIntBigEndian (static_cast<int> (tableStart));
        font.writeIntBigEndian (static_cast<int> (table.length));
        tableStart += paddedLength (table.length);
    }

    // Must follow the order and padding used for the records above, or their offsets would point
    // at the wrong data.
    for (const auto& table : tables)
    {
        font.write (static_cast<const char*> (collectionData.getData()) + table.offset, table.length);
        font.writeRepeatedByte (0, static_cast<size_t> (paddedLength (table.length) - table.length));
    }

    return font.getMemoryBlock();
}
} // namespace

std::optional<InstalledFontFace> findInstalledFontFor (juce::juce_wchar codePoint)
{
    // A negative value would convert to a huge number and fail the range check too.
    const auto character = static_cast<FcChar32> (codePoint);
    if (character > highestCodePoint)
        return std::nullopt;

    auto* pattern = FcNameParse (reinterpret_cast<const FcChar8*> ("sans-serif"));
    if (pattern == nullptr)
        return std::nullopt;

    // The pattern keeps its own reference to the character set, so this one can be released right
    // after adding it.
    auto* wanted = FcCharSetCreate();
    FcCharSetAddChar (wanted, character);
    FcPatternAddCharSet (pattern, FC_CHARSET, wanted);
    FcCharSetDestroy (wanted);
    FcPatternAddBool (pattern, FC_OUTLINE, FcTrue);
    // Configuration rules and then defaults must be applied before sorting, since fontconfig ranks
    // fonts against the completed pattern.
    FcConfigSubstitute (nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute (pattern);

    // Untrimmed: a font that only repeats an earlier font's characters stays in the list, as the
    // earlier one may be of a format passed over here.
    FcResult result = FcResultNoMatch;
    auto* sorted = FcFontSort (nullptr, pattern, FcFalse, nullptr, &result);
    FcPatternDestroy (pattern);
    if (sorted == nullptr)
        return std::nullopt;

    std::optional<InstalledFontFace> found;
    for (int i = 0; i < sorted->nfont && !found; ++i)
    {
        const auto* font = sorted->fonts[i];
        FcCharSet* characters = nullptr;
        FcBool outline = FcFalse;
        FcChar8 *format = nullptr, *file = nullptr;
        int index = 0;

        // The sorted list is only an order of preference and also holds fonts without the
        // character, so each candidate is tested and the first that passes every test wins.
        if (FcPatternGetCharSet (font, FC_CHARSET, 0, &characters) != FcResultMatch
            || !FcCharSetHasChar (characters, character)
            || FcPatternGetBool (font, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline
            || FcPatternGetString (font, FC_FONTFORMAT, 0, &format) != FcResultMatch
            || !isOutlineFormatTheFrameworkReads (format)
            || FcPatternGetString (font, FC_FILE, 0, &file) != FcResultMatch)
            continue;

        // The result is not checked: without an index in the pattern, the 0 set above stands for
        // the first face.
        FcPatternGetInteger (font, FC_INDEX, 0, &index);

        // The upper bits of the index name a variable font's named instance, which the framework
        // cannot select: the face's default instance draws instead.
        found = InstalledFontFace{ juce::String::fromUTF8 (reinterpret_cast<const char*> (file)),
                                   index & 0xffff,
                                   FcCharSetHasChar (characters, 'H') != FcFalse };
    }

    // The file name and format strings belong to the set's patterns; the path was copied into
    // found, so it outlives them.
    FcFontSetDestroy (sorted);
    return found;
}

juce::Typeface::Ptr loadInstalledTypeface (const juce::File& file, int faceIndex)
{
    juce::MemoryBlock data;
    if (!file.loadFileAsData (data))
        return nullptr;

    // A file shorter than four bytes reads as no value, which never equals the tag, so it is
    // handled as a single font.
    if (FontBytes (data.getData(), data.getSize()).read (0, 4) == collectionTag)
        data = cutFaceOutOfCollection (data, faceIndex);
    else if (faceIndex != 0)
        return nullptr;

    // Covers an empty file as well as a face that could not be cut out.
    if (data.isEmpty())
        return nullptr;

    // The framework's typeface of data it cannot read has no name and draws nothing.
    auto typeface = juce::Typeface::createSystemTypefaceFor (data.getData(), data.getSize());
    return typeface != nullptr && typeface->getName().isNotEmpty() ? typeface : nullptr;
}

// Measures the outline of "H"; 0 means the typeface gave no glyph or no outline for it.
float latinCapitalHeight (juce::Typeface& typeface)
{
    juce::Array<int> glyphs;
    juce::Array<float> offsets;
    typeface.getGlyphPositions ("H", glyphs, offsets);

    juce::Path outline;
    if (glyphs.isEmpty() || !typeface.getOutlineForGlyph (glyphs.getFirst(), outline))
        return 0.0f;

    return outline.getBounds().getHeight();
}

SystemFontFallback::SystemFontFallback (Finder finderToUse) : finder (std::move (finderToUse)) {}

int SystemFontFallback::faceNumberFor (juce::juce_wchar codePoint)
{
    // Held through the search and the loading, so two threads asking for the same character cannot
    // load its font twice. Other callers wait meanwhile.
    const juce::ScopedLock scopedLock (lock);

    if (const auto known = faceOfCodePoint.find (codePoint); known != faceOfCodePoint.end())
        return known->second;

    const auto installed = finder != nullptr ? finder (codePoint) : std::nullopt;
    const auto number = installed ? loadFace (*installed) : -1;
    faceOfCodePoint.emplace (codePoint, number);
    return number;
}

// Expects the caller to hold the lock. Characters found in the same file and face share one entry,
// so a font is loaded once however many characters it serves.
int SystemFontFallback::loadFace (const InstalledFontFace& installed)
{
    const auto key = std::make_pair (installed.file, installed.faceIndex);
    if (const auto known = faceOfFile.find (key); known != faceOfFile.end())
        return known->second;

    int number = -1;
    // Once the limit is reached, further fonts are recorded as -1 without being opened, while
    // those already loaded keep serving new characters.
    if (static_cast<int> (faces.size()) < maxFaces)
    {
        if (auto typeface = loadInstalledTypeface (juce::File (installed.file), installed.faceIndex))
        {
            // Without its own "H" a font could yield the missing-glyph box, whose height would
            // pass for that of a capital.
            const auto capitals = installed.hasLatinCapitals ? latinCapitalHeight (*typeface) : 0.0f;
            faces.push_back ({ std::move (typeface), capitals });
            number = static_cast<int> (faces.size()) - 1;
        }
    }

    faceOfFile.emplace (key, number);
    return number;
}

SystemFontFallback::Face SystemFontFallback::getFace (int faceNumber) const
{
    const juce::ScopedLock scopedLock (lock);
    // Returns a copy, because a later load may move the vector's elements once the lock is
    // released. -1 and other unknown numbers give an empty Face.
    return juce::isPositiveAndBelow (faceNumber, faces.size()) ? faces[static_cast<size_t> (faceNumber)] : Face();
}

std::shared_ptr<SystemFontFallback> SystemFontFallback::getShared()
{
    static juce::CriticalSection sharedLock;
    // Weak, so the fonts are freed when the last holder lets go; the next call then starts again
    // with empty caches.
    static std::weak_ptr<SystemFontFallback> current;

    // Covers both the check and the creation, so simultaneous first callers receive the same
    // object.
    const juce::ScopedLock scopedLock (sharedLock);
    auto shared = current.lock();
    if (shared == nullptr)
    {
        shared = std::make_shared<SystemFontFallback>();
        current = shared;
    }

    return shared;
}

} // namespace zep
