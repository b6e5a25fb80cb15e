/*
 * Turns a JSON list of recipes into samples that hold no frames of their own but a projection onto
 * a master sample already in the bank. applySharedSourceRecipes passes the recipes one by one to a
 * RecipeReader, which checks each in full and collects the finished samples in a pending list.
 * Used ids, the remaining byte budget and the restored masters carry over from recipe to recipe,
 * so the list succeeds or fails as a whole. The bank is changed after the last check has passed:
 * masters are marked, then the pending samples are appended.
 */
#include "content/SharedSourceRecipes.h"

#include "content/ColourCompensation.h"
#include "content/RecipeInMemoryPreparation.h"
#include "content/RecipeJsonReaders.h"

#include <map>
#include <optional>
#include <set>

namespace zep
{
namespace
{
constexpr int maximumRecipes = 32;
// Applies to the list of one recipe; the set gathered over all recipes may grow larger.
constexpr int maximumColouredMasterIds = 16;
constexpr int maximumIdBytes = 256;
// The largest length is odd because readShape refuses filters with an even number of taps.
constexpr std::size_t maximumFilterTaps = 129;
constexpr double largestFilterMagnitudeSum = 1000.0;
constexpr std::size_t maximumGainPoints = 256;
constexpr double largestGainFrame = 1'000'000.0;
constexpr int maximumRateSegments = 4096;
constexpr std::uint64_t bytesPerDouble = 8;
constexpr std::uint64_t bytesPerFloat = 4;
// A fixed charge per stage, added to the bytes of its vectors. It is a written constant and does
// not follow a change to SourceGmStage.
constexpr std::uint64_t stageRecordBytes = 136;

// The common answer to a malformed recipe. Failures of the colour compensation and of the
// in-memory preparation are passed on with their own results instead.
juce::Result recipeFailure() { return juce::Result::fail (sharedSourceRecipeFailureMessage); }

/** What is left of the caller's decoded-bytes limit. */
struct Budget
{
    std::uint64_t remaining = 0;

    // Takes the bytes or changes nothing. The comparison comes first because an unsigned
    // subtraction would wrap: with 100 left, a charge of 120 is refused and 100 remain, while a
    // charge of 100 succeeds and leaves 0.
    bool charge (std::uint64_t bytes) noexcept
    {
        if (bytes > remaining)
            return false;

        remaining -= bytes;
        return true;
    }
};

// The bytes of a shape's values. The largest shape, 129 taps with 256 gain frames and 256 gains,
// has 641 values and costs 5128 bytes.
std::uint64_t vectorBytes (const std::vector<double>& a, const std::vector<double>& b, const std::vector<double>& c)
{
    return bytesPerDouble * static_cast<std::uint64_t> (a.size() + b.size() + c.size());
}

/** A non-empty string of at most 256 bytes in UTF-8, the limit of a sample id. */
std::optional<juce::String> readId (const juce::var& value)
{
    // Tested before toString, which would turn a number such as 12 into the text "12" and let it
    // pass as an id.
    if (!value.isString())
        return std::nullopt;

    auto text = value.toString();

    if (text.isEmpty() || text.getNumBytesAsUTF8() > maximumIdBytes)
        return std::nullopt;

    return text;
}

// Adds to a set shared by all recipes, where duplicates collapse. Whether the ids name suitable
// samples is left to colouredMastersExist, after the last recipe.
bool readColouredMasterIds (const juce::var& value, std::set<juce::String>& ids)
{
    if (isRecipeMemberAbsent (value))
        return true;

    const auto* array = value.getArray();

    if (array == nullptr || array->size() > maximumColouredMasterIds)
        return false;

    for (const auto& element : *array)
    {
        const auto id = readId (element);

        if (!id.has_value())
            return false;

        ids.insert (*id);
    }

    return true;
}

//==============================================================================
/** The FIR and gain curve of a projection or of its stage. */
struct ReadShape
{
    // Once returned by readShape: an odd number of taps, strictly rising gain frames, and one
    // non-negative gain for each gain frame.
    std::vector<double> filter, gainFrames, gains;
};

std::optional<ReadShape> readShape (const juce::var& object)
{
    auto filter = readRecipeNumberArray (object["filter"], 1, maximumFilterTaps);
    auto gainFrames = readRecipeNumberArray (object["gainFrames"], 1, maximumGainPoints, largestGainFrame);
    auto gains = readRecipeNumberArray (object["gains"], 1, maximumGainPoints, 4.0);

    // The comparisons are written as !(a <= b) and !(a > b) so that a NaN, for which both are
    // false, is refused. An odd length gives the filter a middle tap. The first gain frame may lie
    // slightly before the sample: -0.5 passes, -1 does not.
    if (!filter || !gainFrames || !gains || filter->size() % 2 == 0
        || !(sumOfMagnitudes (*filter) <= largestFilterMagnitudeSum) || gains->size() != gainFrames->size()
        || !((*gainFrames)[0] > -1.0))
        return std::nullopt;

    // Strictly rising, so no two gain points share a frame: 0, 10, 20 passes and 0, 10, 10 fails.
    for (std::size_t i = 1; i < gainFrames->size(); ++i)
        if (!((*gainFrames)[i] > (*gainFrames)[i - 1]))
            return std::nullopt;

    for (const auto gain : *gains)
        if (gain < 0.0)
            return std::nullopt;

    return ReadShape{ std::move (*filter), std::move (*gainFrames), std::move (*gains) };
}

/** The eleven numbers every recipe carries. */
struct RecipeNumbers
{
    std::int32_t frameCount = 0, root = 0, loopStart = 0, loopEnd = 0;
    double sourceRatio = 1.0, sourceOffset = 0.0, sourceSkip = 0.0;
    double legacyRateRatio = 1.0, legacyOffset = 0.0, legacyLoopStart = 0.0, legacyLoopEnd = 0.0;
};

// Refuses the recipe if one of the eleven numbers cannot be read or the loops do not fit. The
// whole numbers end at 1,000,000 or below, so the casts to 32 bits lose nothing.
std::optional<RecipeNumbers> readRecipeNumbers (const juce::var& recipe)
{
    const auto frameCount = readRecipeWholeNumber (recipe["frameCount"], 2, 1'000'000);
    const auto root = readRecipeWholeNumber (recipe["root"], 0, 127);
    const auto loopStart = readRecipeWholeNumber (recipe["loopStart"], 0, 1'000'000);
    const auto loopEnd = readRecipeWholeNumber (recipe["loopEnd"], 0, 1'000'000);
    const auto sourceRatio = readRecipeNumber (recipe["sourceRatio"], 0.1, 8.0);
    const auto sourceOffset = readRecipeNumber (recipe["sourceOffset"], -10000.0, 10000.0);
    const auto sourceSkip = readRecipeNumber (recipe["sourceSkip"], -10000.0, 10000.0);
    const auto legacyRateRatio = readRecipeNumber (recipe["legacyRateRatio"], 0.5, 2.0);
    const auto legacyOffset = readRecipeNumber (recipe["legacyOffset"], -10000.0, 10000.0);
    // Needs no upper bound of its own: it must lie below legacyLoopEnd, which ends at 1,000,000.
    const auto legacyLoopStart = readRecipeNumber (recipe["legacyLoopStart"], 0.0);
    const auto legacyLoopEnd = readRecipeNumber (recipe["legacyLoopEnd"], 0.0, 1'000'000.0);

    // Tests whether the optionals hold a value, not whether the value is zero; a loopStart of 0 is
    // fine.
    if (!frameCount || !root || !loopStart || !loopEnd || !sourceRatio || !sourceOffset || !sourceSkip
        || !legacyRateRatio || !legacyOffset || !legacyLoopStart || !legacyLoopEnd)
        return std::nullopt;

    // The loop end is exclusive and may equal the frame count: with 1000 frames, 200 to 1000
    // passes and 200 to 1001 fails. The legacy loop is compared with itself and not with the frame
    // count.
    if (*loopStart >= *loopEnd || *loopEnd > *frameCount || *legacyLoopStart >= *legacyLoopEnd)
        return std::nullopt;

    return RecipeNumbers{ static_cast<std::int32_t> (*frameCount),
                          static_cast<std::int32_t> (*root),
                          static_cast<std::int32_t> (*loopStart),
                          static_cast<std::int32_t> (*loopEnd),
                          *sourceRatio,
                          *sourceOffset,
                          *sourceSkip,
                          *legacyRateRatio,
                          *legacyOffset,
                          *legacyLoopStart,
                          *legacyLoopEnd };
}

// Returns null on failure. The stage repeats the id of its master, and a stage naming another
// sample is refused. The restored master is left unset here; attachRestoredMaster fills it in when
// the recipe has a source colour.
std::shared_ptr<SourceGmStage> readGmStage (const juce::var& stageJson, const juce::String& sourceId)
{
    if (!stageJson.isObject() || !stageJson["sourceId"].isString() || stageJson["sourceId"].toString() != sourceId)
        return nullptr;

    const auto ratio = readRecipeNumber (stageJson["ratio"], 0.1, 8.0);
    const auto offset = readRecipeNumber (stageJson["offset"], -1'000'000.0, 1'000'000.0);
    const auto loopStart = readRecipeWholeNumber (stageJson["loopStart"], 0, 1'000'000);
    const auto loopEnd = readRecipeWholeNumber (stageJson["loopEnd"], 0, 1'000'000);
    const auto fadeShift = readRecipeNumber (stageJson["fadeShift"], -1'000'000.0, 1'000'000.0);
    const auto fadeStart = readRecipeNumber (stageJson["fadeStart"], -1'000'000.0, 1'000'000.0);
    const auto fadeLength = readRecipeNumber (stageJson["fadeLength"], 0.0, 2'000'000.0);
    auto shape = readShape (stageJson);

    // The stage loop needs at least two frames: 100 to 101 is refused, 100 to 102 passes. A fade
    // length of zero is refused as well.
    if (!ratio || !offset || !loopStart || !loopEnd || !fadeShift || !fadeStart || !fadeLength || !shape
        || *loopEnd <= *loopStart + 1 || !(*fadeLength > 0.0))
        return nullptr;

    auto stage = std::make_shared<SourceGmStage>();
    stage->ratio = *ratio;
    stage->offset = *offset;
    stage->loopStart = static_cast<std::int32_t> (*loopStart);
    stage->loopEnd = static_cast<std::int32_t> (*loopEnd);
    stage->fadeShift = *fadeShift;
    stage->fadeStart = *fadeStart;
    stage->fadeLength = *fadeLength;
    stage->filter = std::move (shape->filter);
    stage->gainFrames = std::move (shape->gainFrames);
    stage->gains = std::move (shape->gains);
    return stage;
}

// The rate decides for the group: without it, shift and gain are ignored and the projection keeps
// its defaults; with it, all three must be readable. The projection is written after all three
// have been checked.
bool readCalibratedLoop (const juce::var& recipe, SourcePlaybackProjection& projection)
{
    if (isRecipeMemberAbsent (recipe["calibratedLoopRate"]))
        return true;

    const auto rate = readRecipeNumber (recipe["calibratedLoopRate"], 0.5, 2.0);
    const auto shift = readRecipeNumber (recipe["calibratedLoopShift"], -2.0, 2.0);
    const auto gain = readRecipeNumber (recipe["calibratedLoopGain"], 0.5, 2.0);

    if (!rate || !shift || !gain)
        return false;

    projection.calibratedLoopRate = *rate;
    projection.calibratedLoopShift = *shift;
    projection.calibratedLoopGain = *gain;
    return true;
}

// Works like readCalibratedLoop, with cycleStart deciding whether the other three members are
// needed. The source period must be greater than zero.
bool readCycle (const juce::var& recipe, SourcePlaybackProjection& projection)
{
    if (isRecipeMemberAbsent (recipe["cycleStart"]))
        return true;

    const auto start = readRecipeNumber (recipe["cycleStart"], 0.0);
    const auto length = readRecipeNumber (recipe["cycleLength"], 2.0);
    const auto sourceStart = readRecipeNumber (recipe["cycleSourceStart"], 0.0);
    const auto sourcePeriod = readRecipeNumber (recipe["cycleSourcePeriod"], 0.0);

    if (!start || !length || !sourceStart || !sourcePeriod || !(*sourcePeriod > 0.0))
        return false;

    projection.cycleStart = *start;
    projection.cycleLength = *length;
    projection.cycleSourceStart = *sourceStart;
    projection.cycleSourcePeriod = *sourcePeriod;
    return true;
}

/** Segments are taken as they stand; the bank's validation tests their values. */
bool readRateSegments (const juce::var& value, std::vector<RateSegment>& segments)
{
    if (isRecipeMemberAbsent (value))
        return true;

    const auto* array = value.getArray();

    if (array == nullptr || array->size() > maximumRateSegments)
        return false;

    segments.reserve (static_cast<std::size_t> (array->size()));

    for (const auto& element : *array)
    {
        // Indexing a var that is no object gives a void value, so these reads can come before the
        // isObject test below.
        const auto storedStart = readRecipeNumber (element["storedStartFrame"]);
        const auto storedEnd = readRecipeNumber (element["storedEndFrame"]);
        const auto rateStart = readRecipeNumber (element["rateStartHz"]);
        const auto rateEnd = readRecipeNumber (element["rateEndHz"]);
        const auto originalStart = readRecipeNumber (element["originalStartFrame"]);
        const auto originalCount = readRecipeNumber (element["originalFrameCount"]);

        if (!element.isObject() || !storedStart || !storedEnd || !rateStart || !rateEnd || !originalStart
            || !originalCount)
            return false;

        // A missing mode, or one other than "multiplier", is no error: the segment is then simply
        // not in multiplier mode.
        const auto& mode = element["mode"];
        segments.push_back ({ *storedStart,
                              *storedEnd,
                              *rateStart,
                              *rateEnd,
                              *originalStart,
                              *originalCount,
                              mode.isString() && mode.toString() == "multiplier" });
    }

    return true;
}

//==============================================================================
/** The restored master of one master sample, shared by every stage that reads it. */
struct RestoredMaster
{
    // Kept so that later recipes on the same master can be compared with the colouring the frames
    // were made with.
    SourceColour colour;
    std::shared_ptr<std::vector<float>> frames;
};

/** Reads a recipe through all of its checks into a projected sample; appends nothing. */
class RecipeReader
{
public:
    // Keeps a reference, so the bank must outlive the reader and must not change while recipes are
    // read.
    RecipeReader (const SampleBank& bankToRead, std::uint64_t budgetBytes)
        : bank (bankToRead), originalSampleCount (bankToRead.samples.size()), budget{ budgetBytes }
    {
        // Ids of recipe samples join this set in read, so a new sample can repeat neither an id of
        // the bank nor one of an earlier recipe.
        for (const auto& sample : bank.samples)
            ids.insert (sample.id);
    }

    // Appends one sample to pending if every check passes. A failure may leave the id set, the
    // budget and the restored masters already updated, so the reader must not be used after one;
    // applySharedSourceRecipes stops there.
    juce::Result read (const juce::var& recipe, std::vector<SampleAsset>& pending)
    {
        if (!recipe.isObject() || !readColouredMasterIds (recipe["coloredMasterIds"], colouredMasterIds))
            return recipeFailure();

        const auto id = readId (recipe["id"]);
        const auto& sourceIdValue = recipe["sourceId"];
        const auto masterIndex = sourceIdValue.isString() ? findOriginalSample (sourceIdValue.toString()) : -1;

        if (!id.has_value() || masterIndex < 0)
            return recipeFailure();

        // Samples that are themselves projections cannot be masters: the voice reads a master's
        // own frames.
        const auto& master = bank.samples[(std::size_t) masterIndex];

        // The insert stands last so that the id is claimed once the master has passed. Its second
        // result is false when the id is already taken.
        if (master.numChannels != 1 || master.projection != nullptr || !ids.insert (*id).second)
            return recipeFailure();

        const auto numbers = readRecipeNumbers (recipe);
        auto shape = readShape (recipe);

        if (!numbers.has_value() || !shape.has_value())
            return recipeFailure();

        SampleAsset sample;
        sample.id = *id;
        sample.sourceSampleRate = 22050.0;
        sample.rootMidiNote = numbers->root;
        sample.storageBitDepth = 24;
        sample.numChannels = 1;
        sample.loop = { true, numbers->loopStart, numbers->loopEnd, 0 };

        // The rate set above stands when the member is absent. A member that is present but
        // unreadable or out of range refuses the recipe instead of falling back.
        if (const auto& rate = recipe["sourceSampleRate"]; !isRecipeMemberAbsent (rate))
        {
            const auto sampleRate = readRecipeNumber (rate, 1000.0, 768000.0);

            if (!sampleRate.has_value())
                return recipeFailure();

            sample.sourceSampleRate = *sampleRate;
        }

        auto projection = std::make_shared<SourcePlaybackProjection>();
        // The index stays right after the append, because the pending samples go behind the
        // existing ones.
        projection->masterSampleIndex = masterIndex;
        projection->frameCount = numbers->frameCount;
        projection->loopStart = numbers->loopStart;
        projection->loopEnd = numbers->loopEnd;
        projection->sourceRatio = numbers->sourceRatio;
        projection->sourceOffset = numbers->sourceOffset;
        projection->sourceSkip = numbers->sourceSkip;
        projection->legacyRateRatio = numbers->legacyRateRatio;
        projection->legacyOffset = numbers->legacyOffset;
        projection->legacyLoopStart = numbers->legacyLoopStart;
        projection->legacyLoopEnd = numbers->legacyLoopEnd;
        projection->filter = std::move (shape->filter);
        projection->gainFrames = std::move (shape->gainFrames);
        projection->gains = std::move (shape->gains);

        if (!readCalibratedLoop (recipe, *projection))
            return recipeFailure();

        // An absent version counts as 1. Version 2 requires a gmStage and may carry a sourceColor;
        // for version 1 neither is looked at here.
        const auto& versionJson = recipe["algorithmVersion"];
        const auto version = isRecipeMemberAbsent (versionJson) ? std::optional<std::int64_t> (1)
                                                                : readRecipeWholeNumber (versionJson, 1, 2);

        if (!version.has_value())
            return recipeFailure();

        if (*version == 2)
        {
            auto stage = readGmStage (recipe["gmStage"], master.id);

            if (stage == nullptr)
                return recipeFailure();

            // Must come before the stage is moved into the projection, since it writes the
            // restored frames into the stage.
            if (const auto& colour = recipe["sourceColor"]; !isRecipeMemberAbsent (colour))
                if (const auto result = attachRestoredMaster (colour, masterIndex, *stage); result.failed())
                    return result;

            // The largest shape costs 5128 + 136 = 5264 bytes here, and the projection's own shape
            // is charged separately below.
            if (!budget.charge (vectorBytes (stage->filter, stage->gainFrames, stage->gains) + stageRecordBytes))
                return recipeFailure();

            projection->gmStage = std::move (stage);
        }

        // Measures the projection's vectors because those of shape have been moved out. The charge
        // comes before the preparation, which is then given what is left after it.
        if (!readCycle (recipe, *projection) || !readRateSegments (recipe["rateSegments"], sample.rateSegments)
            || !budget.charge (vectorBytes (projection->filter, projection->gainFrames, projection->gains)))
            return recipeFailure();

        if (const auto result = prepareRecipeInMemory (recipe, *projection, master, budget.remaining); result.failed())
            return result;

        sample.projection = std::move (projection);
        pending.push_back (std::move (sample));
        return juce::Result::ok();
    }

    /** Every coloured master id names a sample of the bank that is no projection. */
    bool colouredMastersExist() const
    {
        // Looks among the bank's own samples, so an id that a recipe has just introduced does not
        // count.
        for (const auto& id : colouredMasterIds)
        {
            const auto index = findOriginalSample (id);

            if (index < 0 || bank.samples[(std::size_t) index].projection != nullptr)
                return false;
        }

        return true;
    }

    /** The masters whose loops the recipes prepared: those with a restored master, and the
        samples named as coloured masters.
    */
    std::vector<std::size_t> mastersToMark() const
    {
        // An index can appear twice, when a master has restored frames and is also named as
        // coloured. That does no harm, as the caller sets a flag to true.
        std::vector<std::size_t> indices;

        for (const auto& entry : restoredMasters)
            indices.push_back ((std::size_t) entry.first);

        for (std::size_t i = 0; i < originalSampleCount; ++i)
            if (colouredMasterIds.count (bank.samples[i].id) > 0)
                indices.push_back (i);

        return indices;
    }

private:
    // The first sample with the id, or -1. Callers must test for -1 before using the result as an
    // index.
    int findOriginalSample (const juce::String& id) const noexcept
    {
        for (std::size_t i = 0; i < originalSampleCount; ++i)
            if (bank.samples[i].id == id)
                return static_cast<int> (i);

        return -1;
    }

    /** Computes the master's restored frames once and shares them. Recipes on one master must
        describe the same colouring; they are compared by value, so the same numbers written
        differently (1 or 1.0, members in another order) still agree.
    */
    juce::Result attachRestoredMaster (const juce::var& colourJson, int masterIndex, SourceGmStage& stage)
    {
        const auto& master = bank.samples[(std::size_t) masterIndex];
        const auto channelBytes = bytesPerFloat * static_cast<std::uint64_t> (master.channelData[0].size());

        // An early test that saves computing the restored frames when the budget cannot hold even
        // the master's own size. The charge itself follows below, once the true size is known.
        if (budget.remaining < channelBytes)
            return recipeFailure();

        auto entry = restoredMasters.find (masterIndex);

        if (entry == restoredMasters.end())
        {
            const auto colour = readSourceColour (colourJson, master);

            if (!colour.has_value())
                return juce::Result::fail (colourCompensationFailureMessage);

            std::shared_ptr<std::vector<float>> frames;

            if (const auto result = applyColourCompensation (*colour, master, frames); result.failed())
                return result;

            // The frames are moved into the map, so from here on they are reached through entry,
            // in this branch as in the other.
            entry = restoredMasters.emplace (masterIndex, RestoredMaster{ *colour, std::move (frames) }).first;
        }
        else
        {
            // The colouring is read again just for the comparison; the frames are not recomputed.
            const auto colour = readSourceColour (colourJson, master);

            if (!colour.has_value() || *colour != entry->second.colour)
                return recipeFailure();
        }

        // The restored frames hold one guard value past the loop end, which can exceed the
        // master's own length by one frame; charge whichever is larger, as the bank counts them.
        const auto restoredBytes = bytesPerFloat * static_cast<std::uint64_t> (entry->second.frames->size());

        // Charged for each recipe, even when the frames are shared. For a master of 1000 frames
        // whose restored copy has 1001, that is 4004 bytes instead of 4000, and 8008 for two
        // recipes.
        if (!budget.charge (std::max (channelBytes, restoredBytes)))
            return recipeFailure();

        stage.restoredMaster = entry->second.frames;
        return juce::Result::ok();
    }

    const SampleBank& bank;
    const std::size_t originalSampleCount;
    Budget budget;
    std::set<juce::String> ids;
    std::set<juce::String> colouredMasterIds;
    // By master index, so each master has at most one restored copy.
    std::map<int, RestoredMaster> restoredMasters;
};
} // namespace

// An absent member succeeds without touching the bank or looking at its size; an empty array also
// changes nothing, but the size limit is tested first.
juce::Result applySharedSourceRecipes (const juce::var& recipes, SampleBank& bank, std::uint64_t maxDecodedBytes)
{
    if (isRecipeMemberAbsent (recipes))
        return juce::Result::ok();

    const auto* array = recipes.getArray();

    if (array == nullptr || array->size() > maximumRecipes)
        return recipeFailure();

    const auto decodedBytes = bank.getDecodedByteSize();

    // Also keeps the subtraction below from wrapping, as both numbers are unsigned.
    if (!decodedBytes.has_value() || *decodedBytes > maxDecodedBytes)
        return recipeFailure();

    RecipeReader reader (bank, maxDecodedBytes - *decodedBytes);
    std::vector<SampleAsset> pending;

    // The first failure ends the run. The samples collected so far go with the local list, and the
    // bank stays as it was.
    for (const auto& recipe : *array)
        if (const auto result = reader.read (recipe, pending); result.failed())
            return result;

    if (!reader.colouredMastersExist())
        return recipeFailure();

    // Nothing in the bank has changed so far. Reserving first keeps it unchanged should memory
    // run out; after that nothing can fail.
    const auto masters = reader.mastersToMark();
    // This may move the samples, so references into bank.samples taken before it are no longer
    // valid. The masters are therefore held as indices.
    bank.samples.reserve (bank.samples.size() + pending.size());

    for (const auto index : masters)
        bank.samples[index].loopPreparedForRealtime = true;

    for (auto& sample : pending)
        bank.samples.push_back (std::move (sample));

    return juce::Result::ok();
}
} // namespace zep
