#pragma once

#include "content/KeyboardProjectReadLimits.h"
#include "content/PresetProfile.h"
#include "content/SampleGroupDefinition.h"

#include <cstdint>
#include <juce_core/juce_core.h>
#include <vector>

namespace zep
{
struct KeyboardProject;

/** A reference to an asset that belongs to a keyboard model. Metadata only: nothing loads it. */
struct ModelResource
{
    juce::String id;
    juce::String kind;
    juce::String uri;
    juce::String mediaType;
    /** Empty, or 64 lower-case hexadecimal digits. */
    juce::String sha256Hex;
};

/** The descriptive metadata of the keyboard a project emulates (the catalogue's "model"). */
struct ProjectModelInfo
{
    /** Stable forever once shipped: user presets and host state refer to it. */
    juce::String projectId;
    juce::String displayName;
    juce::String manufacturer;
    juce::String modelName;
    juce::String hardwareRevision;
    juce::String description;
    juce::String notes;
    /** Empty, or the id of one of the resources. */
    juce::String modelImageAssetId;
    std::vector<juce::String> tags;
    std::vector<ModelResource> resources;
};

/** One speaker impulse response as the catalogue describes it; its samples lie in the payload. */
struct ImpulseResponseCatalogEntry
{
    juce::String id;
    juce::String displayName;
    double sourceSampleRate = 0.0;
    std::int32_t channels = 0;
    std::int32_t frames = 0;
    std::uint64_t payloadOffset = 0;
    std::uint64_t payloadBytes = 0;
    std::uint32_t crc32 = 0;
    juce::String sourceUri;
    juce::String licenseSpdx;
    juce::String copyrightNotice;
};

/** The catalogue-only view of a keyboard project container: everything but the samples and the
    response audio, plus the section sizes and the header's revision hash. The preset library reads
    one per compiled-in project at start-up.
*/
struct KeyboardProjectCatalog
{
    std::int32_t schemaVersion = 1;
    ProjectModelInfo model;
    std::vector<ImpulseResponseCatalogEntry> impulseResponses;
    std::vector<PresetProfile> presets;
    /** As stored, or derived from the presets for the oldest containers. */
    std::vector<SampleGroupDefinition> sampleGroups;
    juce::String currentPresetId;
    juce::var sourceRecipes;
    std::uint64_t fileBytes = 0;
    std::uint64_t catalogBytes = 0;
    std::uint64_t comboBytes = 0;
    std::uint64_t irPayloadBytes = 0;
    /** FNV-1a of the 64 header bytes, never 0: the source revision of the project. */
    std::uint64_t headerHash = 0;
};

/** Where the writer put one impulse response in the payload. */
struct ImpulseResponsePayloadLayout
{
    std::uint64_t offset = 0;
    std::uint64_t bytes = 0;
    std::uint32_t crc32 = 0;
};

//==============================================================================
/** The byte-level check of the catalogue text that runs before the JSON parser: one pass, no
    allocation until it fails, nesting of at most 64 brackets, a root object and nothing but white
    space after it.
    Its messages carry the project prefix.
*/
juce::Result checkCatalogJsonSyntax (const void* bytes, std::size_t numBytes);

/** Typed member readers of the project catalogue. A member that is absent (or null) fails like
    one of the wrong type. On failure they return false and leave a message that starts with the
    member name; the output is untouched.
*/
bool readCatalogInteger (const juce::DynamicObject& object,
                         const juce::String& name,
                         std::int64_t minimum,
                         std::int64_t maximum,
                         std::int64_t& output,
                         juce::String& message);

/** Not empty after trimming unless allowEmpty; at most byteLimit UTF-8 bytes (untrimmed). */
bool readCatalogString (const juce::DynamicObject& object,
                        const juce::String& name,
                        std::size_t byteLimit,
                        juce::String& output,
                        bool allowEmpty,
                        juce::String& message);

bool readCatalogNumber (const juce::DynamicObject& object,
                        const juce::String& name,
                        double minimum,
                        double maximum,
                        double& output,
                        juce::String& message);

/** The "model" member as an object, or null with the message. */
const juce::DynamicObject* getCatalogObject (const juce::DynamicObject& object, juce::String& message);

/** The member as an array, or null with the message. */
const juce::Array<juce::var>*
    getCatalogArray (const juce::DynamicObject& object, const juce::String& name, juce::String& message);

//==============================================================================
/** Reads the "model" object. On failure the output is unchanged. */
juce::Result
    readModelMetadata (const juce::var& modelObject, ProjectModelInfo& output, const KeyboardProjectReadLimits& limits);

/** Checks the model as held in memory. */
juce::Result validateModelMetadata (const ProjectModelInfo& model, const KeyboardProjectReadLimits& limits);

/** The catalogue object of a project with the payload layout of its impulse responses (one per
    response, in order) and the groups to store; members in their fixed order.
*/
juce::var writeCatalogJson (const KeyboardProject& project,
                            const std::vector<ImpulseResponsePayloadLayout>& payloadLayout,
                            const std::vector<SampleGroupDefinition>& groups);

/** Checks and reads a catalogue section of a container of the given minor version and payload
    size into the catalogue (every field but the sizes and the hash). On success parsedRoot holds
    the parsed catalogue. Outputs are partly written when it fails. Lets exceptions pass.
*/
juce::Result readProjectCatalogSection (const void* bytes,
                                        std::size_t numBytes,
                                        int minorVersion,
                                        std::uint64_t payloadSize,
                                        const KeyboardProjectReadLimits& limits,
                                        KeyboardProjectCatalog& catalog,
                                        juce::var& parsedRoot);
} // namespace zep
