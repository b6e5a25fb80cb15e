/*
 * Decodes the factory project compiled into the program and holds it against the resources and
 * tables that refer to its contents. The early tests look at the catalogue, the speaker responses,
 * the preset ids and the sample recipes, and one then plays presets through the voices and output
 * stages. Later tests compare the embedded translations and the demo song table with the same
 * project, because these are joined to the presets only by id strings. The helpers factoryProject,
 * findPreset and presetTranslations supply both sides of the comparisons.
 */
#include "content/KeyboardProject.h"
#include "content/KeyboardProjectCodec.h"
#include "fixtures/CompiledInFactoryProject.h"
#include "processor/CompiledInProjects.h"
#include "processor/DemoSongTable.h"
#include "processor/PresetAudition.h"
#include "support/SanitizedBuild.h"
#include "ui/foundation/EmbeddedResources.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

namespace
{
// The responses named "1" and "1f" must carry these ids. The host state tests use the same two
// strings as the pair that older single-speaker states receive.
const char* const defaultNearSpeaker = "ir.1.c47d8f5607534a6d9075d5a68d4373b3";
const char* const defaultFarSpeaker = "ir.1f.9b0951d6f4834d2db13a0bf36d5d2f79";

const zep::KeyboardProject& factoryProject()
{
    const auto& decoded = zep::test::compiledInFactoryProject();
    // EXPECT is used since ASSERT can't return from a function with a result. A failed read is
    // therefore reported in each test that asks for the project, and that test goes on with
    // whatever was decoded.
    EXPECT_TRUE (decoded.read.wasOk()) << decoded.read.getErrorMessage();
    return decoded.project;
}

// Searches the presets in order and compares ids exactly, including upper and lower case. The
// pointer refers into the shared project, so nobody frees it, and an unknown id gives nullptr,
// which callers check before they use the result.
const zep::PresetProfile* findPreset (const juce::String& id)
{
    for (const auto& preset : factoryProject().presets)
        if (preset.id == id)
            return &preset;

    return nullptr;
}

juce::var presetTranslations() { return zep::loadEmbeddedJson ("PresetTranslations.json"); }
} // namespace

TEST (CompiledInFactoryProject, IsTheOneProjectOfTheTableAndItsCatalogueAgreesWithItsSize)
{
    const auto resources = zep::getCompiledInProjectResources();
    ASSERT_EQ (resources.size(), 1u);
    EXPECT_STREQ (resources[0].name, "dorvik_first_release_zepproj");

    zep::KeyboardProjectCatalog catalog;
    // Reads just the catalogue from the raw resource bytes, apart from the full decoding that
    // factoryProject relies on. The two must agree: both this test and the next one expect 25
    // presets.
    const auto read = zep::KeyboardProjectCodec::readCatalogFromData (
        resources[0].data, (std::size_t) resources[0].size, catalog, zep::KeyboardProjectReadLimits{});
    ASSERT_TRUE (read.wasOk()) << read.getErrorMessage();
    EXPECT_EQ (catalog.fileBytes, resources[0].size);
    EXPECT_NE (catalog.headerHash, 0u);
    EXPECT_EQ (catalog.presets.size(), 25u);
    EXPECT_FALSE (catalog.model.projectId.trim().isEmpty());
}

TEST (CompiledInFactoryProject, DecodesAndValidatesWithTheLibraryLimits)
{
    const auto& project = factoryProject();
    const auto valid = zep::KeyboardProjectCodec::validate (project, zep::KeyboardProjectReadLimits{});
    EXPECT_TRUE (valid.wasOk()) << valid.getErrorMessage();
    EXPECT_EQ (project.presets.size(), 25u);
    // The project opens on its first preset, so moving another preset to the front changes the
    // start-up sound and must change currentPresetId as well.
    EXPECT_EQ (project.currentPresetId, project.presets.at (0).id);
    ASSERT_NE (project.combo.bank, nullptr);

    // The start-up sound is the first preset of the first category.
    EXPECT_EQ (project.presets.at (0).id, "preset.f45dfcc2e85c430c9fc876c0c80d0148");
}

TEST (CompiledInFactoryProject, HasTheEightSpeakerResponsesOfThePairTableWithTheDefaultPair)
{
    const auto& responses = factoryProject().impulseResponses;
    std::map<juce::String, const zep::ProjectImpulseResponse*> byName;

    // A repeated display name would overwrite the earlier entry here. The list must have 8
    // responses and the four pairs below look up 8 different names, so together the checks leave
    // no room for a repeated or an extra name.
    for (const auto& response : responses)
        byName[response.displayName] = &response;

    EXPECT_EQ (responses.size(), 8u);
    const struct
    {
        const char* nearName;
        const char* farName;
    } pairs[] = { { "1", "1f" }, { "2", "2f" }, { "BF-528 Near", "BF-528 Far" }, { "GA-26100 Near", "GA-26100 Far" } };

    for (const auto& pair : pairs)
    {
        SCOPED_TRACE (pair.nearName);
        // These two checks must stop the test: operator[] on a missing name would add a null
        // pointer to the map, and the lines below would follow it.
        ASSERT_EQ (byName.count (pair.nearName), 1u);
        ASSERT_EQ (byName.count (pair.farName), 1u);
        // The near response of a pair has one channel and the far response has two.
        EXPECT_EQ (byName[pair.nearName]->audio.getNumChannels(), 1);
        EXPECT_EQ (byName[pair.farName]->audio.getNumChannels(), 2);
        EXPECT_EQ (byName[pair.nearName]->sourceSampleRate, 48000.0);
        EXPECT_FALSE (byName[pair.farName]->licenseSpdx.isEmpty());
    }

    EXPECT_EQ (byName["1"]->id, defaultNearSpeaker);
    EXPECT_EQ (byName["1f"]->id, defaultFarSpeaker);
}

TEST (CompiledInFactoryProject, HoldsThePresetsOtherPartsOfTheInstrumentNameById)
{
    const char* const ids[] = {
        "preset.f45dfcc2e85c430c9fc876c0c80d0148",
        "preset.0e82b18e4a9145cb860aea3b2001a3b7",
        "preset.18003656c48542afbfdf947cd26bcbd2",
        "preset.0abbb1887b494934914914bd0b0b9d2b",
        "preset.a17dcf26d0754812a70458006b84c790",
        "preset.12468ea2cd80462793cf6a791a539f1f",
        "preset.8e2cb0a6d80847228e456f55945f4bb6",
        "preset.cf5fd40913e2424ba0cbdb26ab7ff9aa",
        "preset.e7a5ea4522a8412d8623698f8ce5254a",
        "preset.d030c8c4f8df4c4b9a67b311e5e068b4",
        "preset.3ef4acb96bc6438dae298b2335ccea2b",
        "preset.tower-on-cat",
        "preset.bigfun-bf528a-piano-1",
        "preset.bf528-piano-1",
        "preset.bf528-piano-2",
        "preset.golden26100-piano",
        "preset.golden26100-line-out",
        "preset.golden26100-vibraphone",
    };

    // These ids are written out in other places, so a renamed or removed preset would break them
    // without a compile error. The loop uses EXPECT, so one run lists every missing id.
    for (const auto* id : ids)
        EXPECT_NE (findPreset (id), nullptr) << id;
}

TEST (CompiledInFactoryProject, PlaysTheBf528aPianoOnItsOwnEnvelopeModelAcrossTheKeyboard)
{
    const auto* preset = findPreset ("preset.bigfun-bf528a-piano-1");
    ASSERT_NE (preset, nullptr);
    const auto& mapping = preset->sampleMapping;
    EXPECT_EQ (mapping.amplitudeEnvelopeModel, zep::AmplitudeEnvelopeModel::bf528a);
    ASSERT_EQ (mapping.regions.size(), 6u);
    // The first region starts at key 0 and the last ends at key 127, the whole MIDI range. A host
    // state test narrows these same two ends to 42 and 90 to check how older states are widened.
    EXPECT_EQ (mapping.regions.front().keyLow, 0);
    EXPECT_EQ (mapping.regions.back().keyHigh, 127);

    const auto* second = findPreset ("preset.bf528-piano-2");
    ASSERT_NE (second, nullptr);
    // A host state test looks for regions with this object id to give them a displaced loop. If
    // the id changed, that test would find no region to work on.
    EXPECT_EQ (second->sampleMapping.regions.front().encryptedObjectId, "bf528-piano2-low");
}

TEST (CompiledInFactoryProject, RebuildsSamplesFromSharedMastersOneOfThemColouredSomeCalibrated)
{
    const auto& project = factoryProject();
    // getArray returns null when the value isn't an array, so this check must come before the loop
    // that dereferences it.
    ASSERT_TRUE (project.sourceRecipes.isArray());
    auto stages = 0, colouredStages = 0, projected = 0, prepared = 0, calibrated = 0;

    for (const auto& recipe : *project.sourceRecipes.getArray())
    {
        stages += recipe.hasProperty ("gmStage") ? 1 : 0;
        colouredStages += recipe.hasProperty ("sourceColor") ? 1 : 0;
    }

    for (const auto& sample : project.combo.bank->samples)
    {
        // A sample without a projection is stored as it is and belongs to no recipe, so it stays
        // out of the counts.
        if (sample.projection == nullptr)
            continue;

        ++projected;
        prepared += sample.projection->preparedFrames.empty() ? 0 : 1;
        calibrated += sample.projection->preparedLoopRepeats ? 1 : 0;
    }

    // The number of rebuilt samples must equal the number of recipes, and each rebuilt sample must
    // already have its prepared frames. The remaining checks order the subsets without fixing
    // their sizes: some samples are calibrated but fewer than the recipes with a gmStage, and some
    // recipes have a sourceColor but fewer than those with a gmStage, which in turn are not all
    // the recipes.
    EXPECT_EQ (projected, project.sourceRecipes.size());
    EXPECT_EQ (prepared, projected);
    EXPECT_GT (calibrated, 0);
    EXPECT_LT (calibrated, stages);
    EXPECT_GT (stages, colouredStages);
    EXPECT_GT (colouredStages, 0);
    EXPECT_LT (stages, project.sourceRecipes.size());
}

namespace
{
/** The presets the whole-factory audition plays: all of them, except under the sanitizers, where
    the audition's point is memory safety and it plays the first preset of each category and the
    first of each amplitude envelope model: every keyboard's voices and every envelope model still
    go through the whole path, in a fraction of the time.
*/
std::vector<const zep::PresetProfile*> presetsToAudition()
{
    std::vector<const zep::PresetProfile*> chosen;
    const auto& presets = factoryProject().presets;

    if (!zep::test::isSanitizedBuild)
    {
        for (const auto& preset : presets)
            chosen.push_back (&preset);

        return chosen;
    }

    std::set<juce::String> firstOfCategory;
    const auto translations = presetTranslations();

    // If the translations hold no category array the set stays empty, and the selection rests on
    // the envelope models alone. The test that calls this function then checks that enough presets
    // were chosen.
    if (const auto* categories = translations["categories"].getArray())
        for (const auto& category : *categories)
            firstOfCategory.insert (category["presets"][0]["id"].toString());

    std::set<zep::AmplitudeEnvelopeModel> envelopeModels;

    // insert reports true in second only for a model not yet in the set. The || skips the
    // insertion for a preset already chosen as the first of its category, so its model isn't
    // recorded, and the next preset of that model which opens no category is chosen too.
    for (const auto& preset : presets)
        if (firstOfCategory.count (preset.id) > 0
            || envelopeModels.insert (preset.sampleMapping.amplitudeEnvelopeModel).second)
            chosen.push_back (&preset);

    return chosen;
}
} // namespace

TEST (CompiledInFactoryProject, EveryPresetSoundsCleanlyThroughTheVoicesAndTheOutputStages)
{
    const auto& project = factoryProject();
    // The conversion to ImpulseResponseData happens once, before the loop, and the same list then
    // serves each audition.
    const std::vector<zep::ImpulseResponseData> responses (project.impulseResponses.begin(),
                                                           project.impulseResponses.end());
    const auto presets = presetsToAudition();
    // Guards against a selection that shrinks unnoticed. Under the sanitizers the floor is 6, one
    // preset for each of the six categories; otherwise it is the full number of presets in the
    // project.
    ASSERT_GE (presets.size(), zep::test::isSanitizedBuild ? 6u : project.presets.size());

    for (const auto* preset : presets)
    {
        const auto audition = zep::auditionPreset (*project.combo.bank, *preset, responses);
        EXPECT_TRUE (audition.wasOk()) << audition.getErrorMessage();
    }
}

//==============================================================================
TEST (PresetTranslations, HasTheSixCategoriesInOrderWithTheirArtworkNamesAndCounts)
{
    const auto translations = presetTranslations();
    ASSERT_TRUE (translations.isObject());
    EXPECT_EQ ((int) translations["schemaVersion"], 1);
    // The order matters as much as the contents: names and descriptions are arrays indexed by
    // language, with 0 for English, 1 for Chinese and 2 for Japanese.
    EXPECT_EQ (juce::JSON::toString (translations["languages"], true), "[\"en\", \"zh-CN\", \"ja\"]");

    // The counts add up to 5 + 2 + 3 + 4 + 4 + 7 = 25, the number of presets in the project. A
    // preset added to the project needs a new count here.
    const struct
    {
        const char* id;
        const char* artwork;
        const char* englishName;
        int presets;
    } expected[] = { { "model-x", "Model X", "Model X", 5 },    { "model-x2", "Model X2", "Model X2", 2 },
                     { "model-b", "Model B", "Model B", 3 },    { "bigfun-bf528a", "BF-528", "BF-528", 4 },
                     { "golden26100", "26100", "GA-26100", 4 }, { "other", "Classic Rack Piano", "Other", 7 } };

    const auto* categories = translations["categories"].getArray();
    ASSERT_NE (categories, nullptr);
    // Stops the test on a different number of categories, because the loop below uses the same
    // index for expected.
    ASSERT_EQ (categories->size(), (int) std::size (expected));

    for (int i = 0; i < categories->size(); ++i)
    {
        SCOPED_TRACE (expected[i].id);
        const auto& category = (*categories)[i];
        EXPECT_EQ (category["id"].toString(), expected[i].id);
        EXPECT_EQ (category["artwork"].toString(), expected[i].artwork);
        EXPECT_EQ (category["names"][0].toString(), expected[i].englishName);
        EXPECT_EQ (category["presets"].size(), expected[i].presets);
    }

    EXPECT_EQ ((*categories)[5]["names"][1].toString(), juce::String::fromUTF8 ("其他"));
    EXPECT_EQ ((*categories)[5]["names"][2].toString(), juce::String::fromUTF8 ("その他"));
}

TEST (PresetTranslations, ListsEveryFactoryPresetOnceInCatalogueOrderWithThreeLanguages)
{
    const auto translations = presetTranslations();
    std::vector<juce::String> listed;
    std::map<juce::String, int> artworks;

    for (const auto& category : *translations["categories"].getArray())
    {
        for (const auto& preset : *category["presets"].getArray())
        {
            SCOPED_TRACE (preset["id"].toString());
            // Collects ids in the order in which they are listed. The comparison with the
            // catalogue at the end thus catches a missing, a repeated and a misplaced preset in
            // one step.
            listed.push_back (preset["id"].toString());
            EXPECT_EQ (preset["modelId"].toString(), category["id"].toString());
            // The inner loop reads three entries from each array, so a shorter one must end the
            // test here.
            ASSERT_EQ (preset["names"].size(), 3);
            ASSERT_EQ (preset["descriptions"].size(), 3);

            for (int language = 0; language < 3; ++language)
            {
                EXPECT_FALSE (preset["names"][language].toString().isEmpty());
                EXPECT_FALSE (preset["descriptions"][language].toString().isEmpty());
            }

            const auto* factoryPreset = findPreset (preset["id"].toString());
            ASSERT_NE (factoryPreset, nullptr);
            EXPECT_EQ (preset["sourceName"].toString(), factoryPreset->displayName);

            // A preset has artwork of its own only in the category "other"; elsewhere the
            // category's artwork stands for its presets. The counts of each name are checked after
            // the loop.
            if (preset.hasProperty ("artwork"))
            {
                EXPECT_EQ (category["id"].toString(), "other");
                ++artworks[preset["artwork"].toString()];
            }
        }
    }

    std::vector<juce::String> catalogue;

    for (const auto& preset : factoryProject().presets)
        catalogue.push_back (preset.id);

    EXPECT_EQ (listed, catalogue);
    EXPECT_EQ (artworks["Sound Module Piano S"], 2);
    EXPECT_EQ (artworks["SorvelleWordmark"], 1);
    EXPECT_EQ (artworks.size(), 2u);
}

TEST (PresetTranslations, TheModelBSynthPianoCarriesTheLinkPhraseInEachLanguage)
{
    const char* const phrases[] = { "classic rack synthesizer", "经典机架合成器", "往年のラック型シンセサイザー" };

    const auto translations = presetTranslations();

    for (const auto& category : *translations["categories"].getArray())
        for (const auto& preset : *category["presets"].getArray())
            if (preset["id"].toString() == "preset.12468ea2cd80462793cf6a791a539f1f")
            {
                for (int language = 0; language < 3; ++language)
                    EXPECT_TRUE (preset["descriptions"][language].toString().contains (
                        juce::String::fromUTF8 (phrases[language])))
                        << phrases[language];
                // The return on finding the preset is what keeps the test from reaching FAIL
                // below, so a preset that is no longer listed can't pass silently.
                return;
            }

    FAIL() << "the Model B synth piano is not listed";
}

//==============================================================================
TEST (DemoSongTable, EverySongButTheAboutPagesBelongsToAFactoryPreset)
{
    for (const auto& song : zep::getDemoSongRegistrations())
    {
        SCOPED_TRACE (song.resourceFileName);
        // Works backwards from the song to the presets: each preset is asked for its key, and
        // those that answer with this song's key are collected. An empty set means a song that no
        // preset can start, which is right only for "about.demo".
        std::set<juce::String> presets;

        for (const auto& preset : factoryProject().presets)
            if (zep::demoSongKeyForPreset (preset.id) == song.key)
                presets.insert (preset.id);

        if (juce::String (song.key) == "about.demo")
            EXPECT_TRUE (presets.empty());
        else
            EXPECT_FALSE (presets.empty());
    }
}

TEST (DemoSongTable, SharedSongsGoToTheirModelsPreviewKey)
{
    // Several presets can share one song, and then they answer with a common key. An id with no
    // shared song comes back unchanged, with its case kept, as the upper-case and the bright-piano
    // entries show. So a returned key doesn't prove that a song exists for it.
    const struct
    {
        const char* presetId;
        const char* key;
    } cases[] = {
        { "preset.golden26100-vibraphone", "preview.26100" },
        { "preset.bigfun-bf528a-piano-1", "preview.bf528" },
        { "preset.0abbb1887b494934914914bd0b0b9d2b", "preset.a17dcf26d0754812a70458006b84c790" },
        { "preset.3ef4acb96bc6438dae298b2335ccea2b", "preview.gorgeous-rack" },
        { "preset.tower-on-cat", "preset.tower-on-cat" },
        { "PRESET.TOWER-ON-CAT", "PRESET.TOWER-ON-CAT" },
        { "preset.golden26100-bright-piano", "preset.golden26100-bright-piano" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (zep::demoSongKeyForPreset (c.presetId), c.key) << c.presetId;

    ASSERT_EQ (zep::getDemoSongRegistrations().size(), 10u);
    // The about-page song closes the table. With ten entries that is index 9, the value the player
    // test expects from getAboutPageSongIndex.
    EXPECT_STREQ (zep::getDemoSongRegistrations().back().key, "about.demo");
}
