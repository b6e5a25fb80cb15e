// Loading, drawing and hit-testing vector documents.
//
// Two sets run: the generated keyboard drawing of about 5 MB of JSON ("generated/plain" and
// "generated/gzip"), and every ".zepui" document of the user interface's resource table, by
// file name, once the artwork is in the table. drawFitted runs on every key-light repaint at up to
// 60 Hz, so it must stay well under 16 ms (ideally under 4 ms) at 1000 x 660 and 2000 x 1320;
// findKeyAt runs on every mouse drag event. Filter with --benchmark_filter, e.g.
//     build/release/zep_bench_vectordocument --benchmark_filter='drawFitted/ModelX1'

#include "fixtures/DocumentFixtures.h"
#include "ui/foundation/VectorDocument.h"
#include "ui/foundation/ZepLookAndFeel.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
using zep::VectorDocument;

/** Where a benchmark's document comes from: the generated drawing (plain or gzip) or a file of
    the user interface's table. */
struct DocumentSource
{
    std::string label;
    std::string generatedBytes;
    std::string uiFileName;
    int keyNoteOffset = 0;
};

const std::string& generatedText()
{
    static const auto text = zep::test::makeLargeKeyboardDocument (5 * 1000 * 1000);
    return text;
}

std::unique_ptr<VectorDocument> load (const DocumentSource& source)
{
    if (!source.uiFileName.empty())
        return std::make_unique<VectorDocument> (source.uiFileName.c_str(), source.keyNoteOffset);

    zep::test::FixtureResourceTable files ({ { "Generated.zepui", source.generatedBytes } });
    return std::make_unique<VectorDocument> (files.table(), "Generated.zepui", source.keyNoteOffset);
}

void loadDocument (benchmark::State& state, const DocumentSource& source)
{
    for (auto _ : state)
    {
        auto document = load (source);
        benchmark::DoNotOptimize (document->document.isObject());
    }

    state.counters["keys"] = static_cast<double> (load (source)->keyElements.size());
}

void drawFitted (benchmark::State& state, const DocumentSource& source, int width, int height)
{
    const auto document = load (source);
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    zep::ZepLookAndFeel lookAndFeel;
    float levels[128] = {};

    for (int note = 48; note < 72; note += 3)
        levels[note] = 0.8f;

    for (auto _ : state)
    {
        juce::Graphics g (image);
        document->drawFitted (g, lookAndFeel, levels, image.getBounds().toFloat(), 0.6f, 0.3f, 0.85f);
    }
}

void findKeyAt (benchmark::State& state, const DocumentSource& source)
{
    const auto document = load (source);
    const auto area = juce::Rectangle<float> (0.0f, 0.0f, 1000.0f, 660.0f);
    std::vector<juce::Point<float>> drag;

    for (int step = 0; step < 256; ++step)
        drag.emplace_back (static_cast<float> (step) * 1000.0f / 256.0f,
                           420.0f + static_cast<float> (step % 64) * 3.0f);

    size_t index = 0;

    for (auto _ : state)
    {
        benchmark::DoNotOptimize (document->findKeyAt (drag[index], area));
        index = (index + 1) % drag.size();
    }
}

std::vector<DocumentSource> sources()
{
    std::vector<DocumentSource> list{ { "generated/plain", generatedText(), {}, 0 },
                                      { "generated/gzip", zep::test::gzipBytes (generatedText()), {}, 0 } };

    const auto table = zep::getUiResourceTable();

    for (int index = 0; index < table.numResources; ++index)
    {
        const auto name = juce::String::fromUTF8 (table.fileNames[index]);

        if (name.endsWithIgnoreCase (".zepui"))
            list.push_back (
                { name.toStdString(), {}, name.toStdString(), name.startsWithIgnoreCase ("ModelX") ? -12 : 0 });
    }

    return list;
}

const bool registered = []
{
    for (const auto& source : sources())
    {
        benchmark::RegisterBenchmark (("load/" + source.label).c_str(), loadDocument, source)
            ->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark (
            ("drawFitted/" + source.label + "/1000x660").c_str(), drawFitted, source, 1000, 660)
            ->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark (
            ("drawFitted/" + source.label + "/2000x1320").c_str(), drawFitted, source, 2000, 1320)
            ->Unit (benchmark::kMillisecond);
        benchmark::RegisterBenchmark (("findKeyAt/" + source.label).c_str(), findKeyAt, source)
            ->Unit (benchmark::kMicrosecond);
    }

    return true;
}();
} // namespace
