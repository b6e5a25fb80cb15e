// The vector document loader on any stored bytes (plain text or a gzip member), then the key hit
// test and a small drawing of whatever loaded.
#include "FuzzInvariants.h"
#include "ui/foundation/VectorDocument.h"

namespace
{
const char* storedData = nullptr;
int storedSize = 0;

const char* getStoredResource (const char*, int& sizeInBytes)
{
    sizeInBytes = storedSize;
    return storedData;
}

const char* const symbolNames[] = { "document" };
const char* const fileNames[] = { "Fuzz.zepui" };

juce::Font plainFont (int, bool, bool, float height) { return juce::Font (juce::jlimit (1.0f, 200.0f, height)); }
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const zep::fuzz::PooledStringRelease poolRelease;
    using zep::fuzz::require;

    if (size > (1u << 20))
        return 0;

    storedData = reinterpret_cast<const char*> (data);
    storedSize = static_cast<int> (size);
    const zep::EmbeddedResourceTable table{ symbolNames, fileNames, 1, &getStoredResource };
    const zep::VectorDocument document (table, "fuzz.zepui", -12);

    if (document.document.isVoid())
        require (document.keyElements.empty() && document.keyLayer.empty() && document.pathsById.empty()
                     && document.artBounds.isEmpty(),
                 "an empty document holds drawing data");

    // Every number of a document stays within the document's range, so the drawing's extent does
    // too (an element's right edge lies at most twice that far out).
    const auto reach = 2.0f * zep::maximumDocumentNumber;
    require (juce::Rectangle<float>::leftTopRightBottom (-reach, -reach, reach, reach).contains (document.artBounds)
                 && std::abs (document.designWidth) <= zep::maximumDocumentNumber
                 && std::abs (document.designHeight) <= zep::maximumDocumentNumber,
             "the drawing's size lies beyond the document's range");

    const auto area = juce::Rectangle<float> (0.0f, 0.0f, 64.0f, 48.0f);

    for (int y = 0; y < 48; y += 6)
        for (int x = 0; x < 64; x += 6)
        {
            const auto hit = document.findKeyAt ({ static_cast<float> (x), static_cast<float> (y) }, area);
            const auto note = static_cast<std::int32_t> (hit & 0xffffffff);
            const auto velocity = static_cast<std::int32_t> (hit >> 32);
            require ((note == -1 && velocity == 0) || (note >= 0 && note <= 127 && velocity >= 1 && velocity <= 127),
                     "a key hit out of range");
        }

    // One picture serves every input, cleared before each drawing: making and clearing a new
    // one cost more than most documents' loading.
    static auto& image = *new juce::Image (juce::Image::ARGB, 64, 48, true, juce::SoftwareImageType());
    image.clear (image.getBounds());
    juce::Graphics g (image);
    float levels[128] = {};
    levels[60] = 1.0f;
    document.drawFitted (g, plainFont, levels, area, 0.5f, 0.5f, 0.3f);
    return 0;
}
