// Renders every vector document of the user interface's resource table to PNG files with the
// program's own renderer, so the drawings can be looked at without starting the instrument.
//
//   zep_ui_preview FOLDER [--scale 2]
//
// Each document is fitted into the box the editor gives it (the instrument area of a keyboard, the
// about page's box of a logo, the whole page for the main document), on the page's colours.
// Keyboards are drawn twice: at rest (NAME.png) and with a C major chord held and the status
// light glowing (NAME-lit.png).

#include "content/CheckedFileWriter.h"
#include "ui/foundation/EmbeddedResources.h"
#include "ui/foundation/VectorDocument.h"
#include "ui/foundation/ZepLookAndFeel.h"

#include <array>
#include <cstdio>

namespace
{
struct Target
{
    const char* resource;
    int keyNoteOffset;
    float width, height;
    juce::uint32 background;
};

const Target targets[] = {
    { "VelmoraPlinkettUI.zepui", 0, 1000.0f, 660.0f, 0xff242831 },
    { "OrbelinLogo.zepui", 0, 400.0f, 76.0f, 0xff27272b },
    { "VelmoraLabsLogo.zepui", 0, 390.0f, 32.77083f, 0xff27272b },
    { "ModelX1.zepui", -12, 490.0f, 180.0f, 0xffaabbc4 },
    { "ModelX2.zepui", -12, 490.0f, 180.0f, 0xffaabbc4 },
    { "ModelB.zepui", 0, 480.0f, 192.0f, 0xffaabbc4 },
    { "BF528.zepui", 0, 465.5f, 171.0f, 0xffaabbc4 },
    { "26100.zepui", 0, 510.0f, 188.0f, 0xffaabbc4 },
    { "ClassicRackPiano.zepui", 0, 614.0f, 113.0f, 0xffaabbc4 },
    { "SoundModulePianoS.zepui", 0, 540.0f, 109.0f, 0xffaabbc4 },
};

bool writePng (const juce::Image& image, const juce::File& file)
{
    juce::MemoryOutputStream encoded;
    juce::PNGImageFormat png;
    return png.writeImageToStream (image, encoded)
           && zep::replaceFileContent (file, encoded.getData(), encoded.getDataSize()).wasOk();
}

juce::Image render (const zep::VectorDocument& document,
                    zep::ZepLookAndFeel& lookAndFeel,
                    const Target& target,
                    float scale,
                    const float* keyLevels,
                    float glow)
{
    const auto margin = target.width == 1000.0f ? 0.0f : 10.0f;
    juce::Image image (juce::Image::ARGB,
                       juce::roundToInt ((target.width + 2 * margin) * scale),
                       juce::roundToInt ((target.height + 2 * margin) * scale),
                       true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (target.background));
    g.addTransform (juce::AffineTransform::scale (scale));
    document.drawFitted (g, lookAndFeel, keyLevels, { margin, margin, target.width, target.height }, glow, 0.0f, 0.85f);
    return image;
}
} // namespace

int main (int argc, char* argv[])
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: zep_ui_preview FOLDER [--scale 2]\n");
        return 2;
    }

    const juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]);
    float scale = 2.0f;
    if (argc >= 4 && juce::String (argv[2]) == "--scale")
        scale = juce::jlimit (0.25f, 8.0f, juce::String (argv[3]).getFloatValue());

    if (!folder.createDirectory())
    {
        std::fprintf (stderr, "cannot create %s\n", folder.getFullPathName().toRawUTF8());
        return 1;
    }

    zep::ZepLookAndFeel lookAndFeel;
    std::array<float, 128> chord{};
    for (const int note : { 48, 60, 64, 67, 72 })
        chord[static_cast<size_t> (note)] = 1.0f;

    int failures = 0;
    for (const auto& target : targets)
    {
        const zep::VectorDocument document (target.resource, target.keyNoteOffset);
        const auto stem = juce::File::createFileWithoutCheckingPath (target.resource).getFileNameWithoutExtension();

        if (!document.document.isObject())
        {
            std::fprintf (stderr, "%s: not in the resource table or not loadable\n", target.resource);
            ++failures;
            continue;
        }

        bool written = writePng (render (document, lookAndFeel, target, scale, nullptr, 0.0f),
                                 folder.getChildFile (stem + ".png"));
        if (!document.keyElements.empty() || document.statusLightElement.isObject())
            written = written
                      && writePng (render (document, lookAndFeel, target, scale, chord.data(), 1.0f),
                                   folder.getChildFile (stem + "-lit.png"));

        std::printf ("%s: %d keys%s\n",
                     target.resource,
                     static_cast<int> (document.keyElements.size()),
                     written ? "" : " (could not write the PNG)");
        failures += written ? 0 : 1;
    }

    return failures == 0 ? 0 : 1;
}
