// Writes the seed corpus of the fuzz targets into a folder, one subfolder per target, made by
// the system's own writers:   zep_fuzz_seeds <folder>
#include "../fuzz/StructuredContainerInput.h"
#include "content/EwmcScheme.h"
#include "content/SampleMapping.h"
#include "content/WmcEwmcCodec.h"

#include <cstdio>

namespace
{
using namespace zep;

// Each channel is a sine stepping 0.3 radians per frame, scaled to a 0.9 peak. The channel number
// shifts the phase by one radian, so the two sides of a stereo sample differ: at frame 0 the left
// is 0 and the right about 0.76. channelData is not resized here, so it must already have an entry
// for each channel.
SampleAsset makeSample (const juce::String& id, int bits, int numChannels, int frames)
{
    SampleAsset sample;
    sample.id = id;
    sample.sourceSampleRate = 22050.0;
    sample.storageBitDepth = bits;
    sample.numChannels = numChannels;

    for (int channel = 0; channel < numChannels; ++channel)
        for (int frame = 0; frame < frames; ++frame)
            sample.channelData[(std::size_t) channel].push_back (std::sin ((float) frame * 0.3f + (float) channel)
                                                                 * 0.9f);

    return sample;
}

// The three documents together cover 8, 16, 24 and 32 bits, mono and stereo, banks of one and two
// samples, and one sample with a loop and rate segments.
std::vector<ComboDocument> makeDocuments()
{
    std::vector<ComboDocument> documents;

    const auto addDocument = [&documents] (std::vector<SampleAsset> samples)
    {
        ComboDocument document;
        document.bank = std::make_unique<SampleBank>();
        document.bank->bankId = "seed.bank";
        document.bank->displayName = "Seed bank";

        // Gives each sample a region of a single key, so sample 0 sits on key 60 and sample 1 on
        // key 61. This runs before samples is moved into the bank, because the loop needs its
        // size.
        for (std::size_t i = 0; i < samples.size(); ++i)
        {
            SampleRegion region;
            region.keyLow = region.keyHigh = (std::int32_t) (60 + i);
            region.sampleIndex = (std::int32_t) i;
            document.bank->regions.push_back (region);
        }

        document.bank->samples = std::move (samples);
        documents.push_back (std::move (document));
    };

    addDocument ({ makeSample ("mono-8", 8, 1, 2) });
    addDocument ({ makeSample ("stereo-16", 16, 2, 64) });

    auto looped = makeSample ("looped-24", 24, 1, 300);
    // These numbers depend on the 300 frames asked for above: the loop and the second rate segment
    // both reach 300, and that segment starts at 100, where the first stops. Change them together.
    looped.loop = { true, 100, 300, 20 };
    looped.rateSegments = { { 0.0, 100.0, 1.0, 1.0, 0.0, 100.0, true },
                            { 100.0, 300.0, 22050.0, 11025.0, 100.0, 200.0, false } };
    addDocument ({ looped, makeSample ("stereo-32", 32, 2, 40) });
    return documents;
}

// Nothing is written when the folder cannot be made. An existing file of the same name is
// replaced, so a second run refreshes the corpus.
bool writeFile (const juce::File& folder, const juce::String& name, const void* data, std::size_t size)
{
    return folder.createDirectory().wasOk() && folder.getChildFile (name).replaceWithData (data, size);
}

// The catalogue, blocks and plain payload of a plain container, for the structured target.
fuzz::StructuredContainerInput
    splitPlainContainer (const juce::MemoryBlock& container, const SampleBank& bank, bool enciphered)
{
    const auto* bytes = static_cast<const std::uint8_t*> (container.getData());
    std::uint64_t catalogueSize = 0;

    // The size is little-endian at bytes 32 to 39, so it is built from the highest byte down: 10
    // 02 followed by zeros gives 0x0210, or 528. The catalogue then fills bytes 64 to 591 and the
    // payload starts at 592.
    for (int i = 7; i >= 0; --i)
        catalogueSize = (catalogueSize << 8) | bytes[32 + i];

    fuzz::StructuredContainerInput input;
    input.enciphered = enciphered;
    input.nonce = 0x0123456789abcdefull;
    input.catalogue.assign (bytes + 64, bytes + 64 + catalogueSize);
    input.payload.assign (bytes + 64 + catalogueSize, bytes + container.getSize());

    // A block's size is frames times channels times bytes per value: 64 stereo frames at 16 bits
    // make 256 bytes. Channel 0 stands for both, as makeSample gives them equal lengths.
    for (const auto& sample : bank.samples)
        input.blockSizes.push_back (sample.channelData[0].size() * (std::size_t) sample.numChannels
                                    * (std::size_t) sample.storageBitDepth / 8);

    return input;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: zep_fuzz_seeds <folder>\n");
        return 2;
    }

    const juce::File root (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    int written = 0, failed = 0;
    const auto count = [&] (bool ok) { ok ? ++written : ++failed; };
    auto documents = makeDocuments();

    for (std::size_t i = 0; i < documents.size(); ++i)
    {
        // Only the plain form goes on to the catalogue and structured seeds, which are cut from
        // readable container bytes.
        for (const bool encipher : { false, true })
        {
            juce::MemoryBlock container;

            if (WmcEwmcCodec::writeToMemory (
                    documents[i], container, encipher, ewmc::containerSeed, 0x0123456789abcdefull)
                    .failed())
            {
                // Counted once, though a plain container that fails costs four files.
                count (false);
                continue;
            }

            const auto name = juce::String ("document-") + juce::String ((int) i) + (encipher ? ".ewmc" : ".wmc");
            count (writeFile (root.getChildFile ("wmcreadraw"), name, container.getData(), container.getSize()));

            if (!encipher)
            {
                // The catalogue target reads the payload size first, little-endian.
                const auto parts = splitPlainContainer (container, *documents[i].bank, false);
                std::vector<std::uint8_t> catalogueInput;
                fuzz::appendLittleEndian (catalogueInput, parts.payload.size(), 8);
                catalogueInput.insert (catalogueInput.end(), parts.catalogue.begin(), parts.catalogue.end());
                count (writeFile (
                    root.getChildFile ("catalogparse"), name + ".json", catalogueInput.data(), catalogueInput.size()));

                for (const bool structuredEncipher : { false, true })
                {
                    const auto input = fuzz::encodeStructuredInput (
                        splitPlainContainer (container, *documents[i].bank, structuredEncipher));
                    count (writeFile (root.getChildFile ("wmcreadstructured"),
                                      name + (structuredEncipher ? ".e" : ".p"),
                                      input.data(),
                                      input.size()));
                }
            }
        }
    }

    SampleMappingConfiguration mapping;
    mapping.encryptedBankId = "seed.bank";
    mapping.amplitudeEnvelopeModel = AmplitudeEnvelopeModel::bf528a;

    // Regions accumulate, so the files hold one, two and three regions; only the second region has
    // its loop enabled. The first file is JSON on one line, the others are spread over several.
    for (int i = 0; i < 3; ++i)
    {
        SampleMappingRegion region;
        region.encryptedObjectId = "sample-" + juce::String (i);
        region.keyLow = region.keyHigh = 60 + i;
        region.tuneCents = 0.1f * (float) i;
        region.loopEnabled = i == 1;
        region.loopEndFrame = 100;
        mapping.regions.push_back (region);

        const auto text = juce::JSON::toString (sampleMappingToJson (mapping), i == 0, 15);
        count (writeFile (root.getChildFile ("samplemappingjson"),
                          "mapping-" + juce::String (i) + ".json",
                          text.toRawUTF8(),
                          text.getNumBytesAsUTF8()));
    }

    // With no failure this prints 18: five files for each of three documents, plus three mappings.
    std::printf ("%d seed files written under %s\n", written, root.getFullPathName().toRawUTF8());
    return failed == 0 ? 0 : 1;
}
