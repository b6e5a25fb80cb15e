/*
 * Turns a keyboard project into one block of bytes and back. Both read paths start in
 * readHeaderAndCatalog, which checks header, section sizes and catalogue; the catalogue reader
 * stops there, while the full reader goes on to decode the other sections and rebuild the bank.
 * That rebuild has a fixed order: recipes, legacy loop tuning, speaker indices, the current
 * preset's mapping, then validation, which compares the results of the earlier steps. Writing
 * validates first and, for a project with recipes, embeds a reduced bank that the reader
 * completes. Results are built in locals and handed to the caller as the last step.
 */
#include "content/KeyboardProjectCodec.h"

#include "content/ContainerHeaderBytes.h"

#include "content/Crc32.h"
#include "content/EwmcScheme.h"
#include "content/LegacyLoopTuning.h"
#include "content/ProjectChecks.h"
#include "content/SampleMappingApplication.h"
#include "content/SharedSourceRecipes.h"
#include "content/StrictJson.h"
#include "content/WmcEwmcCodec.h"

#include <cstring>
#include <limits>
#include <unordered_set>

namespace zep
{
namespace
{
constexpr std::size_t headerBytes = KeyboardProjectCodec::headerBytes;
// Compared for equality on reading, so a container with an additional flag bit is refused rather
// than read with the bit ignored.
constexpr std::uint32_t containerFlags = 1;

namespace field
{
// Byte offsets into the header: two 16-bit versions at 4 and 6, two 32-bit values at 8 and 12,
// four 64-bit sizes from 16 to 47 and four 32-bit CRCs from 48 on. The last one ends at 60 + 4 =
// 64, which is headerBytes. Reader and writer share these offsets, so moving one changes the
// format.
constexpr std::size_t magic = 0, majorVersion = 4, minorVersion = 6, flags = 8, headerLength = 12, fileSize = 16,
                      catalogSize = 24, comboSize = 32, payloadSize = 40, catalogCrc = 48, comboCrc = 52,
                      payloadCrc = 56, headerCrc = 60;
}

// Compared and copied as single bytes, so the host's byte order plays no part. There is no
// terminating zero, which makes sizeof give the 4 bytes wanted.
const std::uint8_t magicBytes[4] = { 'D', 'E', 'Z', 'U' };

using containerHeader::readLittleEndian;
using containerHeader::writeLittleEndian;

// The writer calls this while the CRC field is still zero, the reader when it is filled. The
// result must therefore not depend on the four bytes at the offset passed here, or the two would
// disagree.
std::uint32_t headerCrcOf (const std::uint8_t* header) noexcept
{
    return containerHeader::headerCrcOf (header, field::headerCrc);
}

/** Every failure of a project read carries the project prefix, also those of the steps it shares
    with other readers.
*/
juce::Result withProjectPrefix (const juce::Result& result)
{
    const auto message = result.getErrorMessage();
    // A message that already has the prefix passes through unchanged; otherwise it would show up
    // twice in the text.
    return message.startsWith ("ZEP project: ") ? result : failWithProjectPrefix (message);
}

// The builtin stores the wrapped sum even when it reports overflow: adding 1 to 2^64 - 1 leaves
// total at 0 and returns false. Callers must drop total after a false result, which the && and ||
// chains below do.
bool addWithoutOverflow (std::uint64_t& total, std::uint64_t value) noexcept
{
    return !__builtin_add_overflow (total, value, &total);
}

/** What the header says about the sections, once it has passed its checks. */
struct SectionLayout
{
    int minorVersion = 0;
    std::uint64_t fileSize = 0, catalogSize = 0, comboSize = 0, payloadSize = 0;
    std::uint32_t comboCrc = 0, payloadCrc = 0;

    // The casts rely on the layout check in readHeaderAndCatalog: the sum of header and sections
    // equals numBytes, so both offsets fit a std::size_t. With a catalogue of 100 bytes and a
    // Combo of 1000, the Combo starts at 164 and the payload at 1164.
    std::size_t comboOffset() const noexcept { return (std::size_t) (headerBytes + catalogSize); }
    std::size_t payloadOffset() const noexcept { return (std::size_t) (headerBytes + catalogSize + comboSize); }
};

/** The checks both readers make: header, sections, the catalogue CRC and the catalogue itself. */
juce::Result readHeaderAndCatalog (const void* data,
                                   std::size_t numBytes,
                                   const KeyboardProjectReadLimits& limits,
                                   SectionLayout& layout,
                                   KeyboardProjectCatalog& catalog,
                                   juce::var& parsedRoot)
{
    // This has to come first, as the lower bound is what allows the fixed header offsets below to
    // be read.
    if (data == nullptr || numBytes < headerBytes || (std::uint64_t) numBytes > limits.maxFileBytes)
        return failWithProjectPrefix ("file size is outside the configured limit");

    const auto* header = static_cast<const std::uint8_t*> (data);

    if (std::memcmp (header + field::magic, magicBytes, sizeof (magicBytes)) != 0)
        return failWithProjectPrefix ("magic is not DEZU");

    // The major version must match exactly, while minor versions 0 to 2 are accepted. The minor
    // version is passed on to the catalogue section reader, so that older catalogues can be told
    // apart there.
    const auto minor = readLittleEndian<std::uint16_t> (header, field::minorVersion);

    if (readLittleEndian<std::uint16_t> (header, field::majorVersion) != KeyboardProjectCodec::majorVersion
        || minor > KeyboardProjectCodec::writtenMinorVersion)
        return failWithProjectPrefix ("container version is unsupported");

    if (readLittleEndian<std::uint32_t> (header, field::flags) != containerFlags
        || readLittleEndian<std::uint32_t> (header, field::headerLength) != headerBytes)
        return failWithProjectPrefix ("container flags or header length are unsupported");

    // Checked after magic and version, so that a foreign file or a newer container gets its own
    // message instead of a CRC mismatch. The sizes below are read once this has passed.
    if (headerCrcOf (header) != readLittleEndian<std::uint32_t> (header, field::headerCrc))
        return failWithProjectPrefix ("header CRC32 mismatch");

    // The layout is filled before its sizes are checked, so its values mean something to the
    // caller only when this function succeeds.
    layout.minorVersion = minor;
    layout.fileSize = readLittleEndian<std::uint64_t> (header, field::fileSize);
    layout.catalogSize = readLittleEndian<std::uint64_t> (header, field::catalogSize);
    layout.comboSize = readLittleEndian<std::uint64_t> (header, field::comboSize);
    layout.payloadSize = readLittleEndian<std::uint64_t> (header, field::payloadSize);
    layout.comboCrc = readLittleEndian<std::uint32_t> (header, field::comboCrc);
    layout.payloadCrc = readLittleEndian<std::uint32_t> (header, field::payloadCrc);

    // The sizes are summed with overflow checks and must use up the file exactly, leaving no gap
    // and no trailing bytes: 64 + 1000 + 5000 + 800 needs a file of 6864 bytes. Catalogue and
    // Combo hold at least one byte, but the payload may be empty, as for a project without impulse
    // responses. The && chain reaches the comparison of total only if no addition wrapped.
    std::uint64_t total = headerBytes;
    const bool layoutValid =
        layout.fileSize == (std::uint64_t) numBytes && addWithoutOverflow (total, layout.catalogSize)
        && addWithoutOverflow (total, layout.comboSize) && addWithoutOverflow (total, layout.payloadSize)
        && total == layout.fileSize && layout.catalogSize >= 1 && layout.catalogSize <= limits.maxCatalogBytes
        && layout.comboSize >= 1 && layout.comboSize <= limits.maxComboBytes
        && layout.payloadSize <= limits.maxIrPayloadBytes;

    if (!layoutValid)
        return failWithProjectPrefix ("section layout is invalid or exceeds a configured limit");

    const auto* catalogBytes = header + headerBytes;

    // Comes before the parsing, so damaged text is reported as a CRC mismatch and not as some JSON
    // error.
    if (Crc32::of (catalogBytes, (std::size_t) layout.catalogSize)
        != readLittleEndian<std::uint32_t> (header, field::catalogCrc))
        return failWithProjectPrefix ("catalog CRC32 mismatch");

    if (auto result = readProjectCatalogSection (catalogBytes,
                                                 (std::size_t) layout.catalogSize,
                                                 layout.minorVersion,
                                                 layout.payloadSize,
                                                 limits,
                                                 catalog,
                                                 parsedRoot);
        result.failed())
        return result;

    catalog.fileBytes = layout.fileSize;
    catalog.catalogBytes = layout.catalogSize;
    catalog.comboBytes = layout.comboSize;
    catalog.irPayloadBytes = layout.payloadSize;
    // The header contains the sizes and CRCs of the three sections, so hashing its 64 bytes gives
    // a revision that follows their contents without reading the Combo or the payload.
    catalog.headerHash = sourceRevisionFromHash (fnv1a64 (header, headerBytes));
    return juce::Result::ok();
}

float readFloat (const std::uint8_t* bytes) noexcept
{
    // The integer is assembled from little-endian bytes and its bits are then copied into the
    // float. memcpy does this without breaking the aliasing rules. The bytes 00 00 80 3F give
    // 0x3F800000, which is 1.0f.
    const auto bits = readLittleEndian<std::uint32_t> (bytes, 0);
    float value;
    std::memcpy (&value, &bits, sizeof (value));
    return value;
}

void writeFloat (std::uint8_t* bytes, float value) noexcept
{
    // The reverse of readFloat, also bit for bit, so a sample reads back as exactly the value that
    // was written.
    std::uint32_t bits;
    std::memcpy (&bits, &value, sizeof (bits));
    writeLittleEndian (bytes, 0, bits);
}

juce::Result readImpulseResponses (const std::uint8_t* payload,
                                   const std::vector<ImpulseResponseCatalogEntry>& entries,
                                   std::vector<ProjectImpulseResponse>& responses)
{
    // Expects entries whose byte ranges lie inside the payload and whose payloadBytes equals
    // channels * frames * 4, since the loop below advances by the dimensions alone. The responses
    // keep the order of the catalogue.
    responses.reserve (entries.size());

    for (const auto& entry : entries)
    {
        const auto* bytes = payload + entry.payloadOffset;

        // The CRC of the whole payload has already passed in readWholeProject. This one ties an
        // entry to its own bytes: an entry whose offset points at a different response would pass
        // the section check and be stopped here.
        if (Crc32::of (bytes, (std::size_t) entry.payloadBytes) != entry.crc32)
            return failWithProjectPrefix ("per-IR CRC32 mismatch");

        ProjectImpulseResponse response;
        response.id = entry.id;
        response.displayName = entry.displayName;
        response.sourceSampleRate = entry.sourceSampleRate;
        response.sourceUri = entry.sourceUri;
        response.licenseSpdx = entry.licenseSpdx;
        response.copyrightNotice = entry.copyrightNotice;
        response.audio.setSize (entry.channels, entry.frames);

        // Samples are interleaved, frame by frame, with the channels of one frame side by side. In
        // a stereo response, channel 1 of frame 3 sits at byte (3 * 2 + 1) * 4 = 28. writeProject
        // uses the same loop order, and the two must stay alike.
        for (int frame = 0; frame < entry.frames; ++frame)
            for (int channel = 0; channel < entry.channels; ++channel, bytes += 4)
                response.audio.setSample (channel, frame, readFloat (bytes));

        responses.push_back (std::move (response));
    }

    return juce::Result::ok();
}

/** Steps after the catalogue: sections, responses, the bank, recipes, migration and checks. */
juce::Result readWholeProject (const void* data,
                               std::size_t numBytes,
                               KeyboardProject& destination,
                               const KeyboardProjectReadLimits& limits)
{
    SectionLayout layout;
    KeyboardProjectCatalog catalog;
    juce::var root;

    if (auto result = readHeaderAndCatalog (data, numBytes, limits, layout, catalog, root); result.failed())
        return result;

    // The decoded size of the bank is not known yet, so its whole limit is charged in advance,
    // next to the file and the decoded responses. With the default limits, 805306368 - 268435456
    // leaves 536870912 bytes for file and payload together.
    std::uint64_t workingSet = layout.fileSize;

    if (!addWithoutOverflow (workingSet, limits.maxDecodedBankBytes)
        || !addWithoutOverflow (workingSet, layout.payloadSize) || workingSet > limits.maxWorkingSetBytes)
        return failWithProjectPrefix ("project exceeds the configured decode working-set limit");

    const auto* bytes = static_cast<const std::uint8_t*> (data);
    const auto* combo = bytes + layout.comboOffset();
    const auto* payload = bytes + layout.payloadOffset();

    // Both sections are checked before either is decoded. An empty payload takes part with zero
    // bytes, as it does in the writer.
    if (Crc32::of (combo, (std::size_t) layout.comboSize) != layout.comboCrc
        || Crc32::of (payload, (std::size_t) layout.payloadSize) != layout.payloadCrc)
        return failWithProjectPrefix ("Combo or IR payload CRC32 mismatch");

    // The parts are moved out of the catalogue, but its impulse response entries stay behind for
    // the next step, and root still holds the presets as raw JSON for the migration further down.
    KeyboardProject project;
    project.schemaVersion = catalog.schemaVersion;
    project.model = std::move (catalog.model);
    project.presets = std::move (catalog.presets);
    project.sampleGroups = std::move (catalog.sampleGroups);
    project.currentPresetId = std::move (catalog.currentPresetId);
    project.sourceRecipes = std::move (catalog.sourceRecipes);

    if (auto result = readImpulseResponses (payload, catalog.impulseResponses, project.impulseResponses);
        result.failed())
        return result;

    // The seed must be the one writeProject passes when it embeds the bank. The bank decoder also
    // gets the project's own limits, so the embedded container cannot use larger ones.
    if (auto result = WmcEwmcCodec::readFromData (combo,
                                                  (std::size_t) layout.comboSize,
                                                  project.combo,
                                                  { limits.maxComboBytes, limits.maxDecodedBankBytes },
                                                  ewmc::containerSeed);
        result.failed())
        return failWithProjectPrefix ("embedded Combo decode failed: " + result.getErrorMessage());

    auto& bank = *project.combo.bank;

    // Has to run before the steps below, because the stored bank of a project with recipes lacks
    // the samples they build, and tuning, mapping and validation work on the complete bank.
    if (auto result = applySharedSourceRecipes (project.sourceRecipes, bank, limits.maxDecodedBankBytes);
        result.failed())
        return withProjectPrefix (result);

    // The migration reads the regions from the parsed JSON rather than from the decoded presets.
    // It goes through the whole list and not just the current preset, since the presets share one
    // bank.
    if (const auto* presets = root.getProperty ("presets", {}).getArray())
    {
        for (const auto& preset : *presets)
        {
            // The migration's copied loop bodies are charged against what the budget has left.
            const auto resident = bank.getResidentByteSize().value_or (std::numeric_limits<std::uint64_t>::max());
            // Measured again for each preset, because the copies made for one reduce what is left
            // for the next. With a limit of 268435456 and 200000000 bytes resident, 68435456
            // remain. A resident size that cannot be expressed becomes the maximum above and so
            // leaves a budget of 0.
            const auto budget = resident < limits.maxDecodedBankBytes ? limits.maxDecodedBankBytes - resident : 0;

            if (auto result = applyLegacyLoopTuning (
                    preset.getProperty ("sampleMapping", {}).getProperty ("regions", {}), bank, budget);
                result.failed())
                return withProjectPrefix (result);
        }
    }

    // Needs the decoded responses, as it looks up speaker ids among them. It also copies the
    // current preset's audio values into the Combo tone, which the validation at the end compares,
    // and fails if currentPresetId matches no preset.
    if (auto result = synchroniseSpeakerIrIndicesUnguarded (project); result.failed())
        return result;

    for (const auto& preset : project.presets)
    {
        if (preset.id != project.currentPresetId)
            continue;

        // Copied with or without recipes. A reduced bank carries placeholders in both fields, and
        // validation requires them to equal those of the current mapping.
        bank.amplitudeEnvelopeModel = preset.sampleMapping.amplitudeEnvelopeModel;
        bank.keyResponse = preset.sampleMapping.keyResponse;

        if (!project.sourceRecipes.isVoid())
            if (auto result = applySampleMappingToBank (preset.sampleMapping, bank); result.failed())
                return withProjectPrefix (result);

        break;
    }

    // Runs last because it judges the finished state: indices, tone, regions and loops are set by
    // the steps above, and checking earlier would refuse projects that those steps complete.
    if (auto result = validateKeyboardProjectUnguarded (project, limits); result.failed())
        return result;

    destination = std::move (project);
    return juce::Result::ok();
}

//==============================================================================
/** The bank stored for a project with recipes: every sample the recipes do not build, under one
    full-range region; the reader rebuilds the rest and lays the current mapping over the bank.
*/
juce::Result makeReducedDocument (const KeyboardProject& project, ComboDocument& document)
{
    // A recipe's id is also the id of the sample it builds, which is how the copy loop below
    // recognises the samples to leave out.
    std::unordered_set<juce::String> recipeIds;

    if (const auto* recipes = project.sourceRecipes.getArray())
        for (const auto& recipe : *recipes)
            recipeIds.insert (recipe.getProperty ("id", {}).toString());

    const auto& source = *project.combo.bank;
    auto bank = std::make_unique<SampleBank>();
    bank->bankId = source.bankId;
    bank->displayName = source.displayName;
    // Envelope model and key response are neutral placeholders; readWholeProject overwrites both
    // from the current preset's mapping.
    bank->amplitudeEnvelopeModel = AmplitudeEnvelopeModel::standard;
    bank->keyResponse = { 0.0f, 60, 0.0f };

    // Reading a container cuts every looped sample at its loop end before the recipes run, so a
    // master stored with a loop would lose the frames its recipes read. Masters are stored whole,
    // loop off; the reader lays the current mapping, loops included, over the bank afterwards.
    std::vector<bool> isMaster (source.samples.size(), false);

    // masterSampleIndex counts in the source bank, so masters are marked before samples are
    // dropped and positions shift. If sample 1 is projected from sample 0 and built by a recipe,
    // the marks are true, false, false for three samples, and samples 0 and 2 are stored, 0
    // without its loop.
    for (const auto& sample : source.samples)
        if (sample.projection != nullptr && sample.projection->masterSampleIndex >= 0
            && (std::size_t) sample.projection->masterSampleIndex < isMaster.size())
            isMaster[(std::size_t) sample.projection->masterSampleIndex] = true;

    for (std::size_t i = 0; i < source.samples.size(); ++i)
    {
        if (recipeIds.count (source.samples[i].id) != 0)
            continue;

        bank->samples.push_back (source.samples[i]);

        if (isMaster[i])
        {
            // Changes the copy in the reduced bank; the project's own sample keeps its loop. The
            // prepared flag is cleared along with the loop it refers to.
            bank->samples.back().loop = {};
            bank->samples.back().loopPreparedForRealtime = false;
        }
    }

    // Reached when recipes build the whole bank, which would leave the reader without a source to
    // build from.
    if (bank->samples.empty())
        return failWithProjectPrefix ("Shared source catalogue is empty");

    bank->regions.push_back (SampleRegion{});
    document.bank = std::move (bank);
    // The reader replaces this tone with the current preset's audio values in
    // synchroniseSpeakerIrIndicesUnguarded.
    document.tone = project.combo.tone;
    return juce::Result::ok();
}

juce::Result writeProject (const KeyboardProject& project,
                           juce::MemoryBlock& destination,
                           const KeyboardProjectReadLimits& limits,
                           std::uint64_t embeddedNonce)
{
    // The rest of the function leans on this: the bank is not null, sourceRecipes is void or an
    // array, and the responses have bounded dimensions.
    if (auto result = validateKeyboardProjectUnguarded (project, limits); result.failed())
        return result;

    // Declared out here so that it outlives the pointer below, which refers either to the
    // project's own document, without copying it, or to this one. An array of recipes, even an
    // empty one, selects the reduced form.
    ComboDocument reduced;
    const auto* embedded = &project.combo;

    if (project.sourceRecipes.isArray())
    {
        if (auto result = makeReducedDocument (project, reduced); result.failed())
            return result;

        embedded = &reduced;
    }

    juce::MemoryBlock comboBytes;

    if (auto result = WmcEwmcCodec::writeToMemory (*embedded, comboBytes, true, ewmc::containerSeed, embeddedNonce);
        result.failed())
        return failWithProjectPrefix ("embedded Combo serialization failed: " + result.getErrorMessage());

    // Validation worked with an estimate of this size; here the real one is known and checked
    // again.
    if ((std::uint64_t) comboBytes.getSize() > limits.maxComboBytes)
        return failWithProjectPrefix ("embedded Combo exceeds the configured project limit");

    std::vector<ImpulseResponsePayloadLayout> payloadLayout;
    std::uint64_t payloadSize = 0;

    // Lays the responses end to end, with offsets counted from the start of the payload. A mono
    // response of 1000 frames gets offset 0 and 4000 bytes, a stereo one of 500 frames then gets
    // offset 4000 and 4000 bytes, giving 8000 in total. The CRC stays 0 until the samples are
    // encoded.
    for (const auto& response : project.impulseResponses)
    {
        std::int64_t values = 0;

        // The bound of 2^62 samples keeps the multiplication by 4 below 2^64, so the byte count
        // cannot wrap.
        if (__builtin_mul_overflow (
                (std::int64_t) response.audio.getNumChannels(), (std::int64_t) response.audio.getNumSamples(), &values)
            || values >= ((std::int64_t) 1 << 62))
            return failWithProjectPrefix ("IR dimensions overflow");

        const auto bytes = (std::uint64_t) values * 4u;
        payloadLayout.push_back ({ payloadSize, bytes, 0 });

        if (!addWithoutOverflow (payloadSize, bytes))
            return failWithProjectPrefix ("combined IR payload overflows");
    }

    if (payloadSize > limits.maxIrPayloadBytes)
        return failWithProjectPrefix ("combined IR payload exceeds its limit");

    std::vector<std::uint8_t> payload ((std::size_t) payloadSize);

    for (std::size_t i = 0; i < project.impulseResponses.size(); ++i)
    {
        const auto& audio = project.impulseResponses[i].audio;
        auto* bytes = payload.data() + payloadLayout[i].offset;

        for (int frame = 0; frame < audio.getNumSamples(); ++frame)
            for (int channel = 0; channel < audio.getNumChannels(); ++channel, bytes += 4)
                writeFloat (bytes, audio.getSample (channel, frame));

        // The CRC covers the encoded bytes, which is what the reader checks. The pointer bytes has
        // moved past the response by now, so the start is derived from the offset again.
        payloadLayout[i].crc32 =
            Crc32::of (payload.data() + payloadLayout[i].offset, (std::size_t) payloadLayout[i].bytes);
    }

    // A copy, because the project is const: groups classified here go into the file but not into
    // the caller's project. They then pass the same validation as groups that came with the
    // project.
    auto groups = project.sampleGroups;

    if (groups.empty())
        if (auto result = classifySampleGroups (project.presets, groups, limits.maxSampleGroups); result.failed())
            return result;

    if (auto result = validateSampleGroups (groups, project.presets, limits.maxSampleGroups); result.failed())
        return result;

    // Must follow the payload loop, as the catalogue records the offsets and CRCs found there. The
    // text is written on one line with up to 15 decimal places, and the byte count leaves out the
    // terminating zero.
    const auto catalogText = juce::JSON::toString (writeCatalogJson (project, payloadLayout, groups), true, 15);
    const auto catalogSize = catalogText.getNumBytesAsUTF8();

    if (catalogSize < 1 || (std::uint64_t) catalogSize > limits.maxCatalogBytes)
        return failWithProjectPrefix ("catalog exceeds the configured size limit");

    // A recipe tree nested too deeply, or holding values JSON cannot carry, would be written but
    // never read back.
    juce::var readBack;

    if (auto syntax = checkCatalogJsonSyntax (catalogText.toRawUTF8(), catalogSize); syntax.failed())
        return syntax;

    if (parseStrictJson (catalogText.toRawUTF8(), catalogSize, readBack).failed())
        return failWithProjectPrefix ("catalog JSON cannot be read back");

    std::uint64_t fileSize = headerBytes;

    if (!addWithoutOverflow (fileSize, catalogSize) || !addWithoutOverflow (fileSize, comboBytes.getSize())
        || !addWithoutOverflow (fileSize, payloadSize) || fileSize > limits.maxFileBytes)
        return failWithProjectPrefix ("serialized project exceeds the configured file limit");

    // Zero-filled, so the header's CRC field is 0 when the header CRC is computed.
    juce::MemoryBlock container ((std::size_t) fileSize, true);
    auto* header = static_cast<std::uint8_t*> (container.getData());
    std::memcpy (header + field::magic, magicBytes, sizeof (magicBytes));
    // The width written follows from the type of the value, hence the casts below: a size held in
    // a std::size_t must fill the 8 bytes of its field on every platform.
    writeLittleEndian (header, field::majorVersion, KeyboardProjectCodec::majorVersion);
    writeLittleEndian (header, field::minorVersion, KeyboardProjectCodec::writtenMinorVersion);
    writeLittleEndian (header, field::flags, containerFlags);
    writeLittleEndian (header, field::headerLength, (std::uint32_t) headerBytes);
    writeLittleEndian (header, field::fileSize, fileSize);
    writeLittleEndian (header, field::catalogSize, (std::uint64_t) catalogSize);
    writeLittleEndian (header, field::comboSize, (std::uint64_t) comboBytes.getSize());
    writeLittleEndian (header, field::payloadSize, payloadSize);
    writeLittleEndian (header, field::catalogCrc, Crc32::of (catalogText.toRawUTF8(), catalogSize));
    writeLittleEndian (header, field::comboCrc, Crc32::of (comboBytes.getData(), comboBytes.getSize()));
    writeLittleEndian (header, field::payloadCrc, Crc32::of (payload.data(), payload.size()));
    // Has to be the last header field set, since it covers the sizes and section CRCs above.
    writeLittleEndian (header, field::headerCrc, headerCrcOf (header));

    // The order catalogue, Combo, payload is the one SectionLayout derives its offsets from.
    auto* section = header + headerBytes;
    std::memcpy (section, catalogText.toRawUTF8(), catalogSize);
    section += catalogSize;
    std::memcpy (section, comboBytes.getData(), comboBytes.getSize());
    section += comboBytes.getSize();

    // An empty vector may return a null pointer, which memcpy does not accept even for zero bytes.
    if (!payload.empty())
        std::memcpy (section, payload.data(), payload.size());

    // Swapping avoids copying the whole container; the caller's former contents are released with
    // the local block.
    destination.swapWith (container);
    return juce::Result::ok();
}
} // namespace

//==============================================================================
std::uint64_t fnv1a64 (const void* data, std::size_t numBytes) noexcept
{
    std::uint64_t hash = 0xcbf29ce484222325ull;
    const auto* bytes = static_cast<const std::uint8_t*> (data);

    // XOR comes before the multiplication, which is what makes this the 1a variant. The product
    // wraps modulo 2^64 by design, and empty input returns the starting value.
    for (std::size_t i = 0; i < numBytes; ++i)
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;

    return hash;
}

juce::Result KeyboardProjectCodec::writeToMemory (const KeyboardProject& project,
                                                  juce::MemoryBlock& destination,
                                                  const KeyboardProjectReadLimits& limits,
                                                  std::uint64_t embeddedNonce)
{
    // The two texts distinguish running out of memory from other exceptions. Failures that
    // writeProject returns as a result have their own messages.
    return runWithProjectFailures ([&] { return writeProject (project, destination, limits, embeddedNonce); },
                                   "out of memory while writing the project",
                                   "unexpected exception while writing the project");
}

juce::Result KeyboardProjectCodec::readFromMemory (const juce::MemoryBlock& source,
                                                   KeyboardProject& project,
                                                   const KeyboardProjectReadLimits& limits)
{
    return runWithProjectFailures ([&]
                                   { return readWholeProject (source.getData(), source.getSize(), project, limits); },
                                   "out of memory while reading the project",
                                   "unexpected exception while reading the project");
}

juce::Result KeyboardProjectCodec::readFromData (const void* data,
                                                 std::size_t numBytes,
                                                 KeyboardProject& project,
                                                 const KeyboardProjectReadLimits& limits)
{
    return runWithProjectFailures ([&] { return readWholeProject (data, numBytes, project, limits); },
                                   "out of memory while reading the project view",
                                   "unexpected exception while reading the project view");
}

juce::Result KeyboardProjectCodec::readCatalogFromData (const void* data,
                                                        std::size_t numBytes,
                                                        KeyboardProjectCatalog& catalog,
                                                        const KeyboardProjectReadLimits& limits)
{
    return runWithProjectFailures (
        [&]
        {
            // Layout and parsed JSON are needed during the checks and dropped afterwards. The
            // catalogue is read into a local and moved out at the end, so a failure halfway leaves
            // the caller's one alone.
            SectionLayout layout;
            KeyboardProjectCatalog result;
            juce::var root;

            if (auto read = readHeaderAndCatalog (data, numBytes, limits, layout, result, root); read.failed())
                return read;

            catalog = std::move (result);
            return juce::Result::ok();
        },
        "out of memory while reading the project catalog",
        "unexpected exception while reading the project catalog");
}
} // namespace zep
