/*
 * Turns a keyboard project's JSON catalogue into a KeyboardProjectCatalog and builds the same JSON
 * from a project held in memory. Reading starts on the raw bytes with a bracket and string scan,
 * goes on to a strict parse, and then reads typed members in dependency order: header, model,
 * presets, sample groups, impulse responses. The last step ties presets to impulse responses and
 * the current preset to the list. Failures travel as juce::Result values with the project prefix,
 * and the first one ends the read. The writer emits the members the readers demand, so a new
 * required member has to be added on both sides.
 */
#include "content/KeyboardProjectCatalog.h"

#include "content/CatalogPropertyReaders.h"
#include "content/KeyboardProject.h"
#include "content/ProjectChecks.h"
#include "content/StrictJson.h"

#include <array>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace zep
{
namespace
{
// Shared by the byte scan, whose bracket stack has this many slots, and by the strict parse, so
// both stop at the same depth. The scan's error message spells the number out and has to follow a
// change here.
constexpr int maximumCatalogNesting = 64;
constexpr std::size_t maximumModelTags = 64;
constexpr std::size_t maximumIdBytes = 256;
// One MiB, applied separately to the description and to the notes of a model.
constexpr std::size_t maximumLongTextBytes = 1048576;
// Serves as a byte limit while reading and as an exact character count when the digest is
// validated. The two agree because the accepted digits are ASCII, one byte each.
constexpr std::size_t sha256HexLength = 64;
constexpr double minimumImpulseResponseRate = 1000.0;
constexpr double maximumImpulseResponseRate = 768000.0;
// Written into each catalogue and compared exactly on reading; a catalogue with another value is
// refused before its model or presets are looked at.
constexpr const char* comboEncoding = "ewmc-v1";

// The result is always false, which lets a reader store its message and leave in one return
// statement. The reason has to bring its own leading space, since it is appended directly to the
// member name.
bool failReader (juce::String& message, const juce::String& name, const char* reason)
{
    message = name + reason;
    return false;
}

// The limit counts encoded bytes without a terminator, not characters: a text of 200 two-byte
// letters needs 400 bytes and fails a limit of 256.
bool fitsUtf8Limit (const juce::String& text, std::size_t limit) { return text.getNumBytesAsUTF8() <= limit; }

// Trimming decides only whether the text counts as empty; the size is taken from the untrimmed
// text. Three spaces fail when allowEmpty is false, but pass as three bytes when it is true.
bool isBoundedText (const juce::String& text, std::size_t limit, bool allowEmpty)
{
    return (allowEmpty || text.trim().isNotEmpty()) && fitsUtf8Limit (text, limit);
}

// Clamps before the cast so that a huge size cannot turn into a negative upper bound. A value of
// 2^63 becomes 2^63 - 1, while smaller values come through unchanged.
std::int64_t asSignedLimit (std::uint64_t value) noexcept
{
    return (std::int64_t) std::min<std::uint64_t> (value, (std::uint64_t) std::numeric_limits<std::int64_t>::max());
}

// Order is kept, and an empty vector still yields an array. That matters because getCatalogArray
// refuses a member that is not there.
juce::var toJsonArray (const std::vector<juce::String>& texts)
{
    juce::Array<juce::var> array;

    for (const auto& text : texts)
        array.add (text);

    return array;
}

//==============================================================================
juce::var modelToJson (const ProjectModelInfo& model)
{
    // Empty texts are written too, because readModelMetadata treats an absent member as an error
    // even where it allows an empty string.
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("projectId", model.projectId);
    object->setProperty ("displayName", model.displayName);
    object->setProperty ("manufacturer", model.manufacturer);
    object->setProperty ("modelName", model.modelName);
    object->setProperty ("hardwareRevision", model.hardwareRevision);
    object->setProperty ("description", model.description);
    object->setProperty ("notes", model.notes);
    object->setProperty ("modelImageAssetId", model.modelImageAssetId);
    object->setProperty ("tags", toJsonArray (model.tags));

    juce::Array<juce::var> resources;

    for (const auto& resource : model.resources)
    {
        auto entry = std::make_unique<juce::DynamicObject>();
        entry->setProperty ("id", resource.id);
        entry->setProperty ("kind", resource.kind);
        entry->setProperty ("uri", resource.uri);
        entry->setProperty ("mediaType", resource.mediaType);
        entry->setProperty ("sha256Hex", resource.sha256Hex);
        // The var takes over the released object through its reference count, so the unique_ptr
        // must not keep it. The same hand-over ends the other object builders here.
        resources.add (juce::var (entry.release()));
    }

    object->setProperty ("resources", resources);
    return juce::var (object.release());
}

juce::var groupToJson (const SampleGroupDefinition& group)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("id", group.id);
    object->setProperty ("displayName", group.displayName);
    object->setProperty ("mapping", sampleMappingToJson (group.mapping));
    object->setProperty ("presetIds", toJsonArray (group.presetIds));
    return juce::var (object.release());
}

juce::var impulseResponseToJson (const ProjectImpulseResponse& response, const ImpulseResponsePayloadLayout& layout)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("id", response.id);
    object->setProperty ("displayName", response.displayName);
    object->setProperty ("sourceSampleRate", response.sourceSampleRate);
    object->setProperty ("channels", response.audio.getNumChannels());
    object->setProperty ("frames", response.audio.getNumSamples());
    // var has no unsigned 64-bit form, so offset and size are stored as signed integers, which is
    // also how readImpulseResponseEntries fetches them.
    object->setProperty ("payloadOffset", (juce::int64) layout.offset);
    object->setProperty ("payloadBytes", (juce::int64) layout.bytes);
    // A checksum above 2147483647 does not fit a 32-bit signed integer and would turn negative. A
    // double holds each 32-bit value exactly, and the reader fetches this member as a number to
    // match.
    object->setProperty ("crc32", (double) layout.crc32);
    object->setProperty ("sourceUri", response.sourceUri);
    object->setProperty ("licenseSpdx", response.licenseSpdx);
    object->setProperty ("copyrightNotice", response.copyrightNotice);
    return juce::var (object.release());
}

//==============================================================================
/** A reader that stops at the first failure and keeps its message. */
class MemberReader
{
public:
    // Only a reference is kept, so the object, and the var that owns it, must outlive the reader.
    explicit MemberReader (const juce::DynamicObject& objectToRead) : object (objectToRead) {}

    MemberReader& text (const char* name, std::size_t limit, bool allowEmpty, juce::String& output)
    {
        // Once ok is false the short circuit skips the later reads, so the message names the first
        // bad member in call order and the remaining outputs keep their values. Outputs filled
        // before the failure stay filled.
        ok = ok && readCatalogString (object, name, limit, output, allowEmpty, message);
        return *this;
    }

    MemberReader& integer (const char* name, std::int64_t minimum, std::int64_t maximum, std::int64_t& output)
    {
        ok = ok && readCatalogInteger (object, name, minimum, maximum, output, message);
        return *this;
    }

    MemberReader& number (const char* name, double minimum, double maximum, double& output)
    {
        ok = ok && readCatalogNumber (object, name, minimum, maximum, output, message);
        return *this;
    }

    // The prefix is added here and not to the stored message, so asking for the result twice does
    // not prefix it twice.
    juce::Result result() const { return ok ? juce::Result::ok() : failWithProjectPrefix (message); }
    bool failed() const noexcept { return !ok; }

private:
    const juce::DynamicObject& object;
    juce::String message;
    bool ok = true;
};

// Checks types and sizes alone. The form of the digest and the uniqueness of ids need
// validateModelMetadata, which the catalogue read calls after the whole model is in memory.
juce::Result readModelResource (const juce::var& element, ModelResource& resource)
{
    const auto* object = element.getDynamicObject();

    if (object == nullptr || element.isArray())
        return failWithProjectPrefix ("resources must contain objects");

    return MemberReader (*object)
        .text ("id", maximumIdBytes, false, resource.id)
        .text ("kind", maximumProjectNameBytes, false, resource.kind)
        .text ("uri", maximumProjectUriBytes, true, resource.uri)
        .text ("mediaType", maximumProjectNameBytes, true, resource.mediaType)
        .text ("sha256Hex", sha256HexLength, true, resource.sha256Hex)
        .result();
}

bool isLowerCaseSha256 (const juce::String& text)
{
    // The length test has to stand beside the character test, because containsOnly is also true
    // for an empty or short text. Upper-case digits are refused, which leaves one spelling per
    // digest.
    return text.length() == (int) sha256HexLength && text.containsOnly ("0123456789abcdef");
}

//==============================================================================
juce::Result readSampleGroups (const juce::DynamicObject& root,
                               const std::vector<PresetProfile>& presets,
                               const KeyboardProjectReadLimits& limits,
                               std::vector<SampleGroupDefinition>& groups)
{
    // Presets must already be read when this runs, since the finished groups are checked against
    // them at the end. The groups vector is filled in place and may hold part of the list after a
    // failure.
    juce::String message;
    const auto* elements = getCatalogArray (root, "sampleGroups", message);

    if (elements == nullptr)
        return failWithProjectPrefix (message);

    // A catalogue that stores groups needs at least one, so an empty list gets the same message as
    // one that is too long. Testing the count first also keeps the reserve below within the limit.
    if (elements->isEmpty() || (std::uint64_t) elements->size() > limits.maxSampleGroups)
        return failWithProjectPrefix ("sample group count exceeds its limit");

    groups.clear();
    groups.reserve ((std::size_t) elements->size());

    for (const auto& element : *elements)
    {
        const auto* object = element.getDynamicObject();

        if (object == nullptr || element.isArray())
            return failWithProjectPrefix ("sampleGroups must contain objects");

        SampleGroupDefinition group;

        if (const auto names = MemberReader (*object)
                                   .text ("id", maximumIdBytes, false, group.id)
                                   .text ("displayName", maximumProjectNameBytes, false, group.displayName)
                                   .result();
            names.failed())
            return names;

        // An absent mapping arrives here as a void var, so sampleMappingFromJson decides what
        // becomes of it. Its error text is wrapped to show which part of the catalogue was at
        // fault.
        if (const auto mapping = sampleMappingFromJson (object->getProperty ("mapping"), group.mapping);
            mapping.failed())
            return failWithProjectPrefix ("invalid sample group mapping: " + mapping.getErrorMessage());

        const auto* presetIds = getCatalogArray (*object, "presetIds", message);

        if (presetIds == nullptr)
            return failWithProjectPrefix (message);

        // The number of presets a project may have also caps the ids one group may list. An empty
        // list gets past this point.
        if ((std::uint64_t) presetIds->size() > limits.maxPresets)
            return failWithProjectPrefix ("sample group presetIds is invalid");

        for (const auto& presetId : *presetIds)
        {
            if (!presetId.isString() || !isBoundedStableId (presetId.toString()))
                return failWithProjectPrefix ("sample group presetIds must contain bounded stable ids");

            group.presetIds.push_back (presetId.toString());
        }

        groups.push_back (std::move (group));
    }

    // The loop has looked at each group by itself; this call gets the whole list together with the
    // presets, and its result becomes the result of the read.
    return validateSampleGroups (groups, presets, limits.maxSampleGroups);
}

// Records must tile the payload in list order with no gap or overlap. With a payload of 10000
// bytes, a first record of 2 channels and 1000 frames takes 8000 bytes at offset 0, and a second
// of 1 channel and 500 frames must sit at 8000 with 2000 bytes. An empty list is accepted only for
// an empty payload.
juce::Result readImpulseResponseEntries (const juce::Array<juce::var>& elements,
                                         std::uint64_t payloadSize,
                                         std::vector<ImpulseResponseCatalogEntry>& entries)
{
    // Seeding the set with the reserved id makes a record called identity fail the same insert
    // that catches duplicates.
    std::unordered_set<juce::String> ids{ "identity" };
    std::uint64_t runningOffset = 0;
    // Upper bound for both offset and size. With an empty payload the size range becomes 1 to 0,
    // which no value meets, so a record is then refused while its members are read.
    const auto payloadLimit = asSignedLimit (payloadSize);
    entries.clear();
    entries.reserve ((std::size_t) elements.size());

    for (const auto& element : elements)
    {
        const auto* object = element.getDynamicObject();

        if (object == nullptr || element.isArray())
            return failWithProjectPrefix ("impulseResponses must contain objects");

        ImpulseResponseCatalogEntry entry;
        std::int64_t channels = 0, frames = 0, offset = 0, bytes = 0;
        double crc = 0.0;
        // A named reader instead of one chain, because the checksum is tested between two groups
        // of members and the reader carries its state across.
        MemberReader reader (*object);
        reader.text ("id", maximumIdBytes, false, entry.id)
            .text ("displayName", maximumProjectNameBytes, false, entry.displayName)
            .number ("sourceSampleRate", minimumImpulseResponseRate, maximumImpulseResponseRate, entry.sourceSampleRate)
            .integer ("channels", 1, 2, channels)
            .integer ("frames", 1, maximumImpulseResponseFrames, frames)
            .integer ("payloadOffset", 0, payloadLimit, offset)
            .integer ("payloadBytes", 1, payloadLimit, bytes)
            .number ("crc32", 0.0, 4294967295.0, crc);

        if (reader.failed())
            return reader.result();

        // The number reader lets fractions through, so 12.5 would pass its range and be cut to 12
        // by the later cast to 32 bits.
        if (std::trunc (crc) != crc)
            return failWithProjectPrefix ("IR CRC32 must be an integer");

        if (reader.text ("sourceUri", maximumProjectUriBytes, true, entry.sourceUri)
                .text ("licenseSpdx", maximumProjectNameBytes, true, entry.licenseSpdx)
                .text ("copyrightNotice", maximumProjectCopyrightBytes, true, entry.copyrightNotice)
                .failed())
            return reader.result();

        if (!ids.insert (entry.id).second)
            return failWithProjectPrefix ("IR ids must be unique and must not shadow identity");

        // Channels and frames are already bounded, so the product and its bytes cannot overflow.
        const auto expectedBytes = (std::uint64_t) (channels * frames) * 4u;

        // The remaining space is found by subtraction, which cannot wrap: runningOffset grows only
        // by sizes that have passed this test, so it never exceeds payloadSize. Comparing the
        // offset with runningOffset is what rules out gaps and overlaps.
        if (expectedBytes != (std::uint64_t) bytes || (std::uint64_t) offset != runningOffset
            || (std::uint64_t) bytes > payloadSize - runningOffset)
            return failWithProjectPrefix ("IR payload layout is invalid");

        runningOffset += (std::uint64_t) bytes;
        // The narrowing casts lose nothing, since the reads above have bounded these values and
        // the checksum is known to be a whole number within 32 bits.
        entry.channels = (std::int32_t) channels;
        entry.frames = (std::int32_t) frames;
        entry.payloadOffset = (std::uint64_t) offset;
        entry.payloadBytes = (std::uint64_t) bytes;
        entry.crc32 = (std::uint32_t) crc;
        entries.push_back (std::move (entry));
    }

    // Bytes after the last record belong to no response, so they are an error rather than padding.
    if (runningOffset != payloadSize)
        return failWithProjectPrefix ("IR records do not cover the payload exactly");

    return juce::Result::ok();
}

juce::Result readPresets (const juce::Array<juce::var>& elements, std::vector<PresetProfile>& presets)
{
    // Unique ids make currentPresetId and the preset ids in sample groups point to one preset at
    // most. The set keeps its own copy of the id, so moving the preset into the vector afterwards
    // does not disturb it.
    std::unordered_set<juce::String> ids;
    presets.clear();
    presets.reserve ((std::size_t) elements.size());

    for (const auto& element : elements)
    {
        PresetProfile preset;

        if (const auto result = PresetProfile::fromJson (element, preset); result.failed())
            return failWithProjectPrefix ("invalid project preset: " + result.getErrorMessage());

        if (!ids.insert (preset.id).second)
            return failWithProjectPrefix ("project contains duplicate preset ids");

        presets.push_back (std::move (preset));
    }

    return juce::Result::ok();
}
} // namespace

//==============================================================================
juce::Result checkCatalogJsonSyntax (const void* bytes, std::size_t numBytes)
{
    // The scan follows strings and brackets and leaves the grammar between them to the parser:
    // {"a":,} passes here, since its quotes and brackets balance.
    const auto fail = [] (const char* message) { return failWithProjectPrefix (message); };

    // A size of 2^31 or more is refused, which keeps the length within a signed 32-bit integer.
    // Zero bytes with a valid pointer get through and fail at the end, where no root has been
    // seen.
    if (bytes == nullptr || numBytes >= ((std::size_t) 1 << 31))
        return fail ("catalog size is invalid");

    const auto* text = static_cast<const std::uint8_t*> (bytes);
    // Remembers which kind of bracket is open at each depth, so that a closing one can be matched
    // by kind and not merely counted.
    std::array<std::uint8_t, maximumCatalogNesting> openBrackets{};
    std::size_t depth = 0;
    bool inString = false, escaped = false, rootSeen = false, rootClosed = false;

    for (std::size_t i = 0; i < numBytes; ++i)
    {
        const auto c = text[i];

        // Tested ahead of the string state, so a zero byte is refused inside strings as well as
        // outside them.
        if (c == 0)
            return fail ("catalog contains NUL");

        // Brackets inside a string are text and must not touch the stack. After a backslash the
        // next byte is passed over, so an escaped quote does not end the string. Bytes of
        // multi-byte UTF-8 characters are 0x80 or higher and cannot be mistaken for a quote or a
        // backslash.
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            else if (c < 0x20)
                return fail ("catalog contains an unescaped control character");

            continue;
        }

        switch (c)
        {
            case '"':
                if (rootClosed)
                    return fail ("catalog has content after its root object");

                inString = true;
                break;

            // An apostrophe inside a double-quoted string never gets this far, so ordinary text
            // such as don't is unaffected.
            case '\'':
                return fail ("catalog uses a non-JSON single-quoted string");

            case '{':
            case '[':
                // The depth is compared before the write below, so the 65th open bracket is
                // refused instead of running past the array. A closed root also blocks a second
                // one, as in {}{}.
                if (rootClosed || depth == openBrackets.size())
                    return fail ("catalog nesting is invalid or exceeds 64 levels");

                if (!rootSeen && c != '{')
                    return fail ("catalog root must be an object");

                rootSeen = true;
                openBrackets[depth++] = c;
                break;

            case '}':
            case ']':
                // Depth zero is tested first because depth - 1 would wrap around for an unsigned
                // value. For {] the top of the stack is a curly bracket where a square one is
                // expected, so the text is refused.
                if (depth == 0 || openBrackets[depth - 1] != (c == '}' ? '{' : '['))
                    return fail ("catalog has mismatched brackets");

                // Depth returns to zero only when the root itself closes; from then on just white
                // space is accepted.
                if (--depth == 0)
                    rootClosed = true;

                break;

            default:
                if (rootClosed && c != ' ' && c != '\t' && c != '\n' && c != '\r')
                    return fail ("catalog has trailing non-whitespace data");

                break;
        }
    }

    // Catches text that was cut off: {"a leaves inString set and depth at 1, and blank text leaves
    // rootSeen false.
    if (depth != 0 || !rootSeen || !rootClosed || inString || escaped)
        return fail ("catalog JSON is incomplete");

    return juce::Result::ok();
}

//==============================================================================
bool readCatalogInteger (const juce::DynamicObject& object,
                         const juce::String& name,
                         std::int64_t minimum,
                         std::int64_t maximum,
                         std::int64_t& output,
                         juce::String& message)
{
    // Accepts integers and also doubles with a whole value: 5.0 is read as 5, while 5.5 is
    // refused. Both bounds are inclusive.
    const auto& value = object.getProperty (name);

    if (!isJsonNumber (value))
        return failReader (message, name, " must be an integer");

    // Integers are compared as integers because a double is exact only up to 2^53:
    // 9007199254740993 would come back as 9007199254740992.
    if (value.isInt() || value.isInt64())
    {
        const auto integer = (std::int64_t) (juce::int64) value;

        if (integer < minimum || integer > maximum)
            return failReader (message, name, " is outside its integer range");

        output = integer;
        return true;
    }

    const auto number = (double) value;

    // Bounds near 2^63 are not exact as doubles, so the range is checked again as an integer.
    if (!std::isfinite (number) || std::trunc (number) != number || number < -9223372036854775808.0
        || number >= 9223372036854775808.0 || (std::int64_t) number < minimum || (std::int64_t) number > maximum)
        return failReader (message, name, " is outside its integer range");

    output = (std::int64_t) number;
    return true;
}

bool readCatalogString (const juce::DynamicObject& object,
                        const juce::String& name,
                        std::size_t byteLimit,
                        juce::String& output,
                        bool allowEmpty,
                        juce::String& message)
{
    const auto& value = object.getProperty (name);

    if (!value.isString())
        return failReader (message, name, " must be a string");

    auto text = value.toString();

    if (!isBoundedText (text, byteLimit, allowEmpty))
        return failReader (message, name, " is empty or exceeds its UTF-8 limit");

    // Assigned after the checks, so a failed read leaves the caller's string as it was.
    output = std::move (text);
    return true;
}

bool readCatalogNumber (const juce::DynamicObject& object,
                        const juce::String& name,
                        double minimum,
                        double maximum,
                        double& output,
                        juce::String& message)
{
    const auto& value = object.getProperty (name);

    if (!isJsonNumber (value))
        return failReader (message, name, " must be numeric");

    // Integers are welcome as numbers. One above 2^53 may be rounded, but the ranges used in this
    // catalogue end at 4294967295, where doubles are still exact.
    const auto number = value.isInt64() ? (double) (juce::int64) value : (double) value;

    // NaN compares false with both bounds and would slip through them, so the finite test is
    // needed as well.
    if (!std::isfinite (number) || number < minimum || number > maximum)
        return failReader (message, name, " is outside its numeric range");

    output = number;
    return true;
}

// The returned pointer refers to an object owned by the parsed tree, so it is valid only while
// that tree is alive.
const juce::DynamicObject* getCatalogObject (const juce::DynamicObject& object, juce::String& message)
{
    const auto& value = object.getProperty ("model");

    // An array is also "an object" to var; only a real object will do.
    if (const auto* result = value.getDynamicObject(); result != nullptr && !value.isArray())
        return result;

    message = "model must be an object";
    return nullptr;
}

const juce::Array<juce::var>*
    getCatalogArray (const juce::DynamicObject& object, const juce::String& name, juce::String& message)
{
    // An empty array counts as found; callers that need an element test for that themselves. The
    // pointer belongs to the parsed tree.
    if (const auto* array = object.getProperty (name).getArray())
        return array;

    message = name + " must be an array";
    return nullptr;
}

//==============================================================================
juce::Result
    readModelMetadata (const juce::var& modelObject, ProjectModelInfo& output, const KeyboardProjectReadLimits& limits)
{
    const auto* object = modelObject.getDynamicObject();

    if (object == nullptr || modelObject.isArray())
        return failWithProjectPrefix ("model must be an object");

    // Filled locally and moved to the output in the last step, which is what keeps the output
    // unchanged on failure.
    ProjectModelInfo model;

    if (const auto texts = MemberReader (*object)
                               .text ("projectId", maximumIdBytes, false, model.projectId)
                               .text ("displayName", maximumProjectNameBytes, false, model.displayName)
                               .text ("manufacturer", maximumProjectNameBytes, true, model.manufacturer)
                               .text ("modelName", maximumProjectNameBytes, true, model.modelName)
                               .text ("hardwareRevision", maximumProjectNameBytes, true, model.hardwareRevision)
                               .text ("description", maximumLongTextBytes, true, model.description)
                               .text ("notes", maximumLongTextBytes, true, model.notes)
                               .text ("modelImageAssetId", maximumIdBytes, true, model.modelImageAssetId)
                               .result();
        texts.failed())
        return texts;

    juce::String message;
    const auto* resources = getCatalogArray (*object, "resources", message);
    // Tags are looked up only if resources was found, so one null test covers both and the message
    // still names the member that failed first.
    const auto* tags = resources != nullptr ? getCatalogArray (*object, "tags", message) : nullptr;

    if (tags == nullptr)
        return failWithProjectPrefix (message);

    // Both counts are tested before the loops copy anything, so an oversized list costs no further
    // work.
    if ((std::size_t) tags->size() > maximumModelTags || (std::uint64_t) resources->size() > limits.maxModelResources)
        return failWithProjectPrefix ("model tag or resource count exceeds its limit");

    for (const auto& tag : *tags)
    {
        if (!tag.isString() || !isBoundedText (tag.toString(), maximumProjectNameBytes, false))
            return failWithProjectPrefix ("tags must contain bounded non-empty strings");

        model.tags.push_back (tag.toString());
    }

    for (const auto& element : *resources)
    {
        ModelResource resource;

        if (const auto result = readModelResource (element, resource); result.failed())
            return result;

        model.resources.push_back (std::move (resource));
    }

    output = std::move (model);
    return juce::Result::ok();
}

// The byte limits repeat those of readModelMetadata, because a model can also be filled in memory
// without passing through it. Keep the two in step, or a model accepted here could be refused when
// read back.
juce::Result validateModelMetadata (const ProjectModelInfo& model, const KeyboardProjectReadLimits& limits)
{
    const bool withinLimits =
        isBoundedText (model.projectId, maximumIdBytes, false)
        && isBoundedText (model.displayName, maximumProjectNameBytes, false)
        && fitsUtf8Limit (model.manufacturer, maximumProjectNameBytes)
        && fitsUtf8Limit (model.modelName, maximumProjectNameBytes)
        && fitsUtf8Limit (model.hardwareRevision, maximumProjectNameBytes)
        && fitsUtf8Limit (model.description, maximumLongTextBytes) && fitsUtf8Limit (model.notes, maximumLongTextBytes)
        && fitsUtf8Limit (model.modelImageAssetId, maximumIdBytes) && model.tags.size() <= maximumModelTags
        && (std::uint64_t) model.resources.size() <= limits.maxModelResources;

    if (!withinLimits)
        return failWithProjectPrefix ("model metadata is missing required fields or exceeds a limit");

    for (const auto& tag : model.tags)
        if (!isBoundedText (tag, maximumProjectNameBytes, false))
            return failWithProjectPrefix ("model tag is empty or too long");

    // Collected during the loop and used again after it, so the image reference may name a
    // resource at whatever position in the list.
    std::unordered_set<juce::String> resourceIds;

    for (const auto& resource : model.resources)
    {
        if (!isBoundedText (resource.id, maximumIdBytes, false)
            || !isBoundedText (resource.kind, maximumProjectNameBytes, false)
            || !fitsUtf8Limit (resource.uri, maximumProjectUriBytes)
            || !fitsUtf8Limit (resource.mediaType, maximumProjectNameBytes)
            || !fitsUtf8Limit (resource.sha256Hex, sha256HexLength))
            return failWithProjectPrefix ("future resource reference is invalid");

        // An empty digest means that none is given. The size test above lets shorter texts
        // through, so the exact form is settled here.
        if (resource.sha256Hex.isNotEmpty() && !isLowerCaseSha256 (resource.sha256Hex))
            return failWithProjectPrefix ("resource sha256Hex must be 64 lowercase hexadecimal characters");

        if (!resourceIds.insert (resource.id).second)
            return failWithProjectPrefix ("resource ids must be unique");
    }

    // An empty id means the model has no image; a non-empty one must match a resource id exactly.
    if (model.modelImageAssetId.isNotEmpty() && resourceIds.count (model.modelImageAssetId) == 0)
        return failWithProjectPrefix ("modelImageAssetId does not resolve to a resource reference");

    return juce::Result::ok();
}

//==============================================================================
juce::var writeCatalogJson (const KeyboardProject& project,
                            const std::vector<ImpulseResponsePayloadLayout>& payloadLayout,
                            const std::vector<SampleGroupDefinition>& groups)
{
    auto root = std::make_unique<juce::DynamicObject>();
    root->setProperty ("schemaVersion", project.schemaVersion);
    root->setProperty ("comboEncoding", comboEncoding);
    root->setProperty ("currentPresetId", project.currentPresetId);
    root->setProperty ("model", modelToJson (project.model));

    // A void value is left out instead of being written as null. Reading an absent member gives a
    // void var again, so the state survives a round trip.
    if (!project.sourceRecipes.isVoid())
        root->setProperty ("sourceRecipes", project.sourceRecipes);

    juce::Array<juce::var> presets, groupArray, responses;

    for (const auto& preset : project.presets)
        presets.add (preset.toJson());

    for (const auto& group : groups)
        groupArray.add (groupToJson (group));

    // Response and layout are paired by index, and the loop ends with the shorter list. The layout
    // therefore needs one entry per response in the same order, or the catalogue would describe
    // fewer responses than the project holds.
    for (std::size_t i = 0; i < project.impulseResponses.size() && i < payloadLayout.size(); ++i)
        responses.add (impulseResponseToJson (project.impulseResponses[i], payloadLayout[i]));

    // Setting an array as a property copies it, so the arrays are attached only after they have
    // been filled.
    root->setProperty ("presets", presets);
    root->setProperty ("sampleGroups", groupArray);
    root->setProperty ("impulseResponses", responses);
    return juce::var (root.release());
}

//==============================================================================
juce::Result readProjectCatalogSection (const void* bytes,
                                        std::size_t numBytes,
                                        int minorVersion,
                                        std::uint64_t payloadSize,
                                        const KeyboardProjectReadLimits& limits,
                                        KeyboardProjectCatalog& catalog,
                                        juce::var& parsedRoot)
{
    // Comes first because it works on the raw bytes: depth, NUL bytes and trailing data are
    // settled before a tree is built.
    if (const auto syntax = checkCatalogJsonSyntax (bytes, numBytes); syntax.failed())
        return syntax;

    // The framework's parser accepts trailing data and wraps long integers; the strict reader
    // refuses what it would misread (invalid UTF-8 included).
    juce::var root;
    const auto parsed = parseStrictJson (bytes, numBytes, root, maximumCatalogNesting);
    // Points into root, as do the arrays fetched further down, so root has to stay in place until
    // the reads are finished.
    const auto* object = root.getDynamicObject();

    if (parsed.failed() || object == nullptr || root.isArray())
        return failWithProjectPrefix ("catalog root is not an object");

    std::int64_t schemaVersion = 0;
    juce::String encoding;
    MemberReader header (*object);

    // Both bounds are 1, so this is the only schema version accepted. The encoding is read in the
    // same chain and compared before the catalogue output is touched.
    if (header.integer ("schemaVersion", 1, 1, schemaVersion).text ("comboEncoding", 64, false, encoding).failed())
        return header.result();

    if (encoding != comboEncoding)
        return failWithProjectPrefix ("embedded Combo encoding is unsupported");

    if (header.text ("currentPresetId", maximumIdBytes, false, catalog.currentPresetId).failed())
        return header.result();

    catalog.schemaVersion = (std::int32_t) schemaVersion;
    // Kept as parsed, without a check of its content; an absent member leaves it void.
    catalog.sourceRecipes = object->getProperty ("sourceRecipes");

    juce::String message;
    // Used just to report a missing or mistyped model by name; the read below takes the var
    // itself.
    const auto* model = getCatalogObject (*object, message);

    if (model == nullptr)
        return failWithProjectPrefix (message);

    if (auto result = readModelMetadata (object->getProperty ("model"), catalog.model, limits); result.failed())
        return result;

    // Reading has covered types and sizes; this adds the rules between members, such as unique
    // resource ids and an image id that resolves.
    if (auto result = validateModelMetadata (catalog.model, limits); result.failed())
        return result;

    const auto* responses = getCatalogArray (*object, "impulseResponses", message);
    const auto* presets = responses != nullptr ? getCatalogArray (*object, "presets", message) : nullptr;

    if (presets == nullptr)
        return failWithProjectPrefix (message);

    // At least one preset is required, because currentPresetId must name one. No impulse responses
    // at all is not refused at this point.
    if (presets->isEmpty() || (std::uint64_t) presets->size() > limits.maxPresets
        || (std::size_t) responses->size() > KeyboardProject::maximumImpulseResponses)
        return failWithProjectPrefix ("preset or IR count exceeds its limit");

    // Has to come before the sample groups, since both ways of obtaining them work from the
    // finished presets.
    if (auto result = readPresets (*presets, catalog.presets); result.failed())
        return result;

    // Minor version 0 has its groups derived from the presets, and a sampleGroups member in such a
    // catalogue is not looked at. Other minor versions must store the list.
    if (minorVersion == 0)
    {
        if (auto result = classifySampleGroups (catalog.presets, catalog.sampleGroups, limits.maxSampleGroups);
            result.failed())
            return result;
    }
    else if (auto result = readSampleGroups (*object, catalog.presets, limits, catalog.sampleGroups); result.failed())
    {
        return result;
    }

    // Must run before the loop below, which looks up preset references in the finished entries.
    if (auto result = readImpulseResponseEntries (*responses, payloadSize, catalog.impulseResponses); result.failed())
        return result;

    bool currentFound = false;

    for (const auto& preset : catalog.presets)
    {
        // A preset names each speaker response twice, by id and by index, and both must agree. If
        // the id resolves to index 1 while irIndex says 2, the project is refused, as it is for a
        // negative result.
        const auto nearIndex = findImpulseResponseIndex (catalog.impulseResponses, preset.speakerIrId);
        const auto farIndex = findImpulseResponseIndex (catalog.impulseResponses, preset.farSpeakerIrId);

        if (nearIndex < 0 || nearIndex != preset.audio.irIndex)
            return failWithProjectPrefix ("preset speakerIrId is unresolved or disagrees with irIndex");

        if (farIndex < 0 || farIndex != preset.audio.farIrIndex)
            return failWithProjectPrefix ("preset farSpeakerIrId is unresolved or disagrees with farIrIndex");

        // The loop goes on after a match so that the remaining presets have their references
        // checked too.
        currentFound = currentFound || preset.id == catalog.currentPresetId;
    }

    if (!currentFound)
        return failWithProjectPrefix ("currentPresetId does not resolve to a project preset");

    // Handed over after the last check, so parsedRoot keeps its previous value on failure even
    // though the catalogue may already be partly filled.
    parsedRoot = std::move (root);
    return juce::Result::ok();
}
} // namespace zep
