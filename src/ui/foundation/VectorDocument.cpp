/*
 * Loads a "ZEPUI" drawing and derives from it what painting and hit tests look up later. The
 * constructor finds the embedded resource, unpackAndParse inflates it when it is gzip data and
 * parses the JSON, and a check of format and version decides whether the document is kept.
 * readDocumentFacts then reads sizes and digit glyphs and walks the element tree for outlines,
 * keys and volume elements, caching the styles last. The free functions below hold the rules for
 * key names and for turning nodes into path segments.
 */
#include "ui/foundation/VectorDocument.h"

#include "content/CatalogPropertyReaders.h"
#include "content/Crc32.h"
#include "content/StrictJson.h"

#include <algorithm>

namespace zep
{
namespace
{
// Limits both the stored size and the inflated size.
constexpr int maximumDocumentBytes = 16 * 1024 * 1024;
// A gzip member has a header of 10 bytes and a trailer of 8, so nothing shorter can be one.
constexpr int gzipMinimumBytes = 18;
constexpr int inflateChunkBytes = 32768;

// Assembles the value byte by byte, so neither the host's byte order nor the alignment of the
// address matters: 01 02 00 00 gives 1 + 2 * 256 = 513.
std::uint32_t readLittleEndian32 (const unsigned char* bytes) noexcept
{
    return static_cast<std::uint32_t> (bytes[0]) | (static_cast<std::uint32_t> (bytes[1]) << 8)
           | (static_cast<std::uint32_t> (bytes[2]) << 16) | (static_cast<std::uint32_t> (bytes[3]) << 24);
}

// The space at the end belongs to the prefix: it keeps layer names such as "白键前端" and "黑键顶面" from
// passing as keys.
const juce::String whiteKeyPrefix = juce::String::fromUTF8 ("白键 ");
const juce::String blackKeyPrefix = juce::String::fromUTF8 ("黑键 ");

const juce::StringArray& keyPrefixes()
{
    static const juce::StringArray prefixes{
        whiteKeyPrefix, blackKeyPrefix, juce::String::fromUTF8 ("象牙白键 "), juce::String::fromUTF8 ("粉色升降音键 ")
    };
    return prefixes;
}

const juce::StringArray& keyLayerPrefixes()
{
    static const juce::StringArray prefixes{ juce::String::fromUTF8 ("白键前端"),
                                             juce::String::fromUTF8 ("粉键"),
                                             juce::String::fromUTF8 ("内芯"),
                                             juce::String::fromUTF8 ("半透明塑料表层"),
                                             juce::String::fromUTF8 ("透明壳") };
    return prefixes;
}

const juce::String blackKeyTopLayer = juce::String::fromUTF8 ("黑键顶面");

// The ids the renderer and the editor give a role of their own.
const juce::String statusLightId = "jv_396";
const juce::String volumeRingId = "jv_29";
const juce::StringArray fixedVolumeElementIds{ "jv_29", "jv_30", "jv_31" };

juce::Rectangle<float> readRectangle (const juce::var& object)
{
    using namespace documentIds;
    return { getFloatProperty (object, x, 0.0f),
             getFloatProperty (object, y, 0.0f),
             getFloatProperty (object, width, 0.0f),
             getFloatProperty (object, height, 0.0f) };
}

juce::Point<float> nodeAnchor (const juce::var& node)
{
    return { getFloatProperty (node, documentIds::x, 0.0f), getFloatProperty (node, documentIds::y, 0.0f) };
}

// A missing coordinate takes the anchor's value, so a node without handles compares equal to its
// anchor in appendContour and gives a straight segment.
juce::Point<float> nodeHandle (const juce::var& node,
                               const juce::Identifier& xName,
                               const juce::Identifier& yName,
                               juce::Point<float> anchor)
{
    return { getFloatProperty (node, xName, anchor.x), getFloatProperty (node, yName, anchor.y) };
}
} // namespace

//==============================================================================
VectorDocument::VectorDocument (const char* resourceName, int keyNoteOffset)
    : VectorDocument (getUiResourceTable(), resourceName, keyNoteOffset)
{
}

VectorDocument::VectorDocument (const EmbeddedResourceTable& table, const char* resourceName, int offset)
    : keyNoteOffset (offset), resources (table)
{
    loadPackedUiDocument (resourceName);
}

void VectorDocument::loadPackedUiDocument (const char* resourceName)
{
    if (resourceName == nullptr || *resourceName == 0)
        return;

    const auto [data, size] = findEmbeddedResource (resources, resourceName, false);

    if (data == nullptr || size <= 0)
        return;

    document = juce::var();

    // The parser writes straight into document, so a failure resets it to keep the promise that a
    // failed load leaves an empty document.
    if (unpackAndParse (data, size).failed())
    {
        document = juce::var();
        return;
    }

    // Both references point into document and must not be read once it has been reset below.
    const auto& format = document[documentIds::format];
    const auto& version = document[documentIds::schemaVersion];

    // The version is read as an integer: 1.0 passes, and so does any number whose whole part is 1.
    if (!isJsonObject (document) || !format.isString() || format.toString() != "ZEPUI" || !isJsonNumber (version)
        || !(static_cast<double> (version) >= 1.0 && static_cast<double> (version) < 2.0))
    {
        document = juce::var();
        return;
    }

    readDocumentFacts();
}

// Data starting with the two gzip marker bytes is inflated and checked before parsing; anything
// else is taken as plain JSON text.
juce::Result VectorDocument::unpackAndParse (const char* data, int size)
{
    if (size > maximumDocumentBytes)
        return invalidPackedUiDocument();

    const auto* bytes = reinterpret_cast<const unsigned char*> (data);

    if (size >= 2 && bytes[0] == 0x1f && bytes[1] == 0x8b)
    {
        // Only deflate (method 8) with no header flags is accepted, so a gzip file that stores its
        // original file name, for example, is turned down.
        if (size < gzipMinimumBytes || bytes[2] != 8 || bytes[3] != 0)
            return invalidPackedUiDocument();

        // The gzip trailer ends with the inflated length. It is range-checked before it sizes the
        // buffer, so a damaged trailer cannot request more than the limit.
        const auto inflatedSize = readLittleEndian32 (bytes + size - 4);

        if (inflatedSize < 1 || inflatedSize > static_cast<std::uint32_t> (maximumDocumentBytes))
            return invalidPackedUiDocument();

        const auto expectedSize = static_cast<int> (inflatedSize);
        // The extra byte reveals data longer than declared: with a declared length of 100 the loop
        // asks for up to 101 bytes, and receiving 101 fails the comparison below.
        juce::HeapBlock<char> inflated (static_cast<size_t> (expectedSize) + 1, true);
        int received = 0;

        {
            // Neither stream owns or copies its source, so data has to outlive both, and the
            // inflater, declared second, is destroyed first.
            juce::MemoryInputStream stored (data, static_cast<size_t> (size), false);
            juce::GZIPDecompressorInputStream inflater (&stored, false, juce::GZIPDecompressorInputStream::gzipFormat);

            while (received < expectedSize + 1)
            {
                const auto wantedBytes = std::min (inflateChunkBytes, expectedSize + 1 - received);
                // A read may return fewer bytes than asked for, hence the running total; a result
                // below 1 means the end or an error, and the length check tells whether enough
                // arrived.
                const auto got = inflater.read (inflated.get() + received, wantedBytes);

                if (got < 1)
                    break;

                received += got;
            }
        }

        // The length is compared first, so the checksum, stored just before the length in the
        // trailer, is only computed over a completely received buffer.
        if (received != expectedSize
            || Crc32::of (inflated.get(), static_cast<size_t> (expectedSize)) != readLittleEndian32 (bytes + size - 8))
            return invalidPackedUiDocument();

        return parseStrictJson (inflated.get(), static_cast<size_t> (expectedSize), document);
    }

    // The strict reader checks the UTF-8 itself.
    const auto length = std::find (data, data + size, '\0') - data;
    // The text ends at the first zero byte or, without one, at size, so zero padding never reaches
    // the strict parser.
    return parseStrictJson (data, static_cast<size_t> (length), document);
}

void VectorDocument::readDocumentFacts()
{
    using namespace documentIds;

    const auto& size = document[designSize];
    designWidth = getFloatProperty (size, width, 1000.0f);
    designHeight = getFloatProperty (size, height, 660.0f);

    const auto& meta = document[metadata];
    artBounds = readRectangle (meta[documentIds::artBounds]);

    const auto* roots = document[elements].getArray();

    // Without usable bounds in the metadata, the art bounds become the union of the root elements'
    // geometry. Roots at (0, 0) and (20, 0), both 10 by 10, give (0, 0, 30, 10). Roots with no
    // area are left out; children are not visited, and visibility is not considered.
    if (artBounds.getWidth() <= 0.0f || artBounds.getHeight() <= 0.0f)
    {
        artBounds = {};
        bool found = false;

        if (roots != nullptr)
            for (const auto& element : *roots)
            {
                if (!isJsonObject (element) || !isJsonObject (element[geometry]))
                    continue;

                const auto bounds = getGeometryBounds (element);

                if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
                    continue;

                artBounds = found ? artBounds.getUnion (bounds) : bounds;
                found = true;
            }
    }

    // The position in the list is the digit itself, and entries beyond the tenth are ignored. Each
    // square is x, y, width and height; a malformed one is skipped while the rest of its digit is
    // kept.
    if (const auto* glyphs = meta[lcdLevelValue][digits].getArray())
        for (int digit = 0; digit < std::min (glyphs->size(), static_cast<int> (lcdDigitPaths.size())); ++digit)
            if (const auto* squares = glyphs->getReference (digit).getArray())
                for (const auto& square : *squares)
                {
                    const auto* numbers = square.getArray();

                    if (numbers == nullptr || numbers->size() < 4
                        || !std::all_of (numbers->begin(), numbers->begin() + 4, isJsonNumber))
                        continue;

                    const auto number = [numbers] (int index)
                    { return limitedDocumentNumber (static_cast<double> (numbers->getReference (index))); };

                    lcdDigitPaths[static_cast<size_t> (digit)].addRectangle (
                        number (0), number (1), number (2), number (3));
                }

    // The styles come last because a cached element carries a pointer to its outline and a key
    // layer flag, which the two walks before it work out. The roots have no ancestors, so their
    // inherited opacity is 1.
    buildPathCache (document[elements]);
    collectElements (document[elements], 1.0f);
    cacheElementStyles (document[elements]);
}

//==============================================================================
void VectorDocument::buildPathCache (const juce::var& list)
{
    using namespace documentIds;

    const auto* items = list.getArray();

    // An element without children gives no array, which ends the recursion.
    if (items == nullptr)
        return;

    for (const auto& element : *items)
    {
        if (!isJsonObject (element))
            continue;

        // Visibility is not tested here, unlike in collectElements, so a hidden path has its
        // outline ready when drawHidden asks for it.
        if (element[type].toString() == "path")
        {
            juce::Path outline;
            const auto* contourList = element[contours].getArray();

            // Contours take precedence over the element's own nodes. The defaults differ: a
            // contour is closed unless it says otherwise, a plain node list is open.
            if (contourList != nullptr && !contourList->isEmpty())
            {
                for (const auto& contour : *contourList)
                    if (isJsonObject (contour) && contour[nodes].isArray())
                        appendContour (outline, contour[nodes], getBoolProperty (contour, closed, true));
            }
            else if (element[nodes].isArray())
            {
                appendContour (outline, element[nodes], getBoolProperty (element, closed, false));
            }

            // Any other value, or none, selects the even-odd rule, under which a contour inside
            // another cuts a hole whatever its direction.
            outline.setUsingNonZeroWinding (element[fillRule].toString() == "nonzero");
            // try_emplace leaves an existing entry untouched, which is what makes the first
            // element with an id win.
            pathsById.try_emplace (element[id].toString().toStdString(), std::move (outline));
        }

        buildPathCache (element[children]);
    }
}

void appendContour (juce::Path& path, const juce::var& nodes, bool closed)
{
    using namespace documentIds;

    const auto* list = nodes.getArray();

    if (list == nullptr || list->isEmpty() || !isJsonObject (list->getReference (0)))
        return;

    const auto& first = list->getReference (0);
    const auto start = nodeAnchor (first);
    path.startNewSubPath (start);

    // A single node leaves just the starting point, even when the contour is marked closed.
    if (list->size() < 2)
        return;

    // A segment is shaped by the outgoing handle of its first node and the incoming handle of its
    // second. From (0, 0) with outX 10 to (30, 0) without handles, the controls are (10, 0) and
    // (30, 0), so it becomes a cubic.
    const auto segmentTo = [&path] (const juce::var& from, const juce::var& to, bool skipStraight)
    {
        const auto fromAnchor = nodeAnchor (from);
        const auto toAnchor = nodeAnchor (to);
        const auto control1 = nodeHandle (from, outX, outY, fromAnchor);
        const auto control2 = nodeHandle (to, inX, inY, toAnchor);

        if (control1 == fromAnchor && control2 == toAnchor)
        {
            if (!skipStraight)
                path.lineTo (toAnchor);
        }
        else
        {
            path.cubicTo (control1, control2, toAnchor);
        }
    };

    // Both ends must be objects, so one malformed entry drops the two segments that touch it.
    for (int i = 1; i < list->size(); ++i)
        if (isJsonObject (list->getReference (i - 1)) && isJsonObject (list->getReference (i)))
            segmentTo (list->getReference (i - 1), list->getReference (i), false);

    if (closed)
    {
        // The closing segment is added only when it is curved, since closeSubPath draws the
        // straight line back to the start itself.
        if (const auto& last = list->getReference (list->size() - 1); isJsonObject (last))
            segmentTo (last, first, true);

        path.closeSubPath();
    }
}

//==============================================================================
int keyNumberFromName (const juce::String& name)
{
    bool hasPrefix = false;

    for (const auto& prefix : keyPrefixes())
        hasPrefix = hasPrefix || name.startsWith (prefix);

    if (!hasPrefix)
        return -1;

    // Each prefix ends in a space, so there is always one to split at. "白键 60" gives 60, "白键 200"
    // gives -1 for being above 127, and "白键 60 a" gives -1 because its last part is no number. The
    // limit of three digits also keeps the conversion from overflowing.
    const auto number = name.fromLastOccurrenceOf (" ", false, false);

    if (number.isEmpty() || number.length() > 3 || !number.containsOnly ("0123456789"))
        return -1;

    const auto value = number.getIntValue();
    return value < 128 ? value : -1;
}

// The black key's top must match exactly, while the other layers match by prefix and may carry a
// suffix.
bool isKeyLayerName (const juce::String& name)
{
    if (name == blackKeyTopLayer)
        return true;

    for (const auto& prefix : keyLayerPrefixes())
        if (name.startsWith (prefix))
            return true;

    return false;
}

void VectorDocument::collectElements (const juce::var& list, float inheritedOpacity)
{
    using namespace documentIds;

    const auto* items = list.getArray();

    if (items == nullptr)
        return;

    // One key makes its whole list part of the key layer, so the other visible elements beside it
    // are drawn late too, with note -1 if they belong to no key.
    const auto listHoldsKey =
        std::any_of (items->begin(),
                     items->end(),
                     [] (const juce::var& element)
                     { return isJsonObject (element) && keyNumberFromName (element[name].toString()) >= 0; });

    const auto* extraVolumeIds = document[metadata][masterVolumeElementIds].getArray();
    // These carry the latest key along the list, so order matters. With an offset of 12, the names
    // "白键 60", "白键前端", "logo" give the notes 72, 72 and -1. Each nested list starts afresh.
    int currentNote = -1;
    bool currentBlack = false;

    for (const auto& element : *items)
    {
        if (!isJsonObject (element) || !getBoolProperty (element, visible, true))
            continue;

        const auto elementName = element[name].toString();

        if (const auto keyNumber = keyNumberFromName (elementName); keyNumber >= 0)
        {
            // The sum is not clamped: a note outside 0..127 is still collected and drawn, though
            // findKeyAt does not report it.
            currentNote = keyNumber + keyNoteOffset;
            // Only the "黑键 " prefix counts as black; keys with the other three prefixes get false.
            currentBlack = elementName.startsWith (blackKeyPrefix);
            keyElements.push_back ({ element, currentNote });
        }
        else if (!isKeyLayerName (elementName))
        {
            currentNote = -1;
        }

        if (listHoldsKey)
        {
            keyLayer.push_back ({ element, currentNote, currentBlack, inheritedOpacity });
            // Membership goes by object identity, which stays valid because the entry just added
            // holds a reference to the same object.
            keyLayerObjects.insert (element.getDynamicObject());
        }

        const auto elementId = element[id].toString();

        // A later element with the same id replaces an earlier one, the opposite of the rule for
        // outlines.
        if (elementId == statusLightId)
            statusLightElement = element;
        else if (elementId == volumeRingId)
            volumeRingElement = element;

        // The volume ring is a volume element as well, through the fixed ids. The test for an
        // empty id keeps elements without one from matching a blank entry in the metadata.
        const auto isVolumeElement =
            fixedVolumeElementIds.contains (elementId)
            || (elementId.isNotEmpty() && extraVolumeIds != nullptr
                && std::any_of (extraVolumeIds->begin(),
                                extraVolumeIds->end(),
                                [&elementId] (const juce::var& volumeId) { return volumeId.toString() == elementId; }));

        if (isVolumeElement)
            masterVolumeElements.push_back (element);

        // Entries store only their ancestors' opacity, so an element's own factor is applied on
        // the way down: inside two nested groups of 0.5, children inherit 0.25. Hidden elements
        // were skipped above, and their subtrees with them.
        collectElements (element[children], inheritedOpacity * getFloatProperty (element, opacity, 1.0f));
    }
}

// The container checks in unpackAndParse share this one message, whereas a JSON error passes on
// the strict reader's own result.
juce::Result invalidPackedUiDocument() { return juce::Result::fail ("Invalid packed UI document"); }

} // namespace zep
