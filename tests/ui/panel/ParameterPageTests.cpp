/*
 * Checks the advanced pages of the control panel against tables of expected rows, places, texts,
 * tabs, curves and dividers. Most of the checks build a page with makePage, select a section and
 * compare what the page then shows, with tables keyed by page variant 1 to 4. Values set on the
 * host reach the rows when refreshFromParameters is called, so tests that change a parameter call
 * it before they look. Pages are 1000 pixels wide, which makes one design unit one pixel. The
 * gesture test paints the curve first, because it finds the handles through the curve's component
 * properties.
 */
#include "ui/panel/ParameterPage.h"

#include "fixtures/ParameterTreeHost.h"
#include "support/GestureRecorder.h"
#include "support/SyntheticInput.h"
#include "ui/foundation/UiLanguage.h"
#include "ui/foundation/ZepLookAndFeel.h"
#include "ui/panel/AdvancedKnob.h"
#include "ui/panel/ParameterReadout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

namespace
{
using namespace zep::test;
using Page = zep::ProductControlPanel::ParameterPage;

// Stands for a row that keeps its place in whichever section is selected. Section numbers start at
// 0, so -1 matches no real one.
constexpr int all = -1;

// Where a row shows in one section. The bounds are in design units, whose y is 280 at the top edge
// of the page, and they include the space for a painted label.
struct ExpectedPlacement
{
    int section;
    juce::Rectangle<float> bounds;
};

// What one row of a page is expected to be. A row is hidden in a section for which it has no
// placement; filterKeyTrackingPercent has two, because it moves when the filter page changes
// section.
struct ExpectedRow
{
    int variant;
    const char* parameterId;
    // Used to work out the control's rectangle, where "choice" and "toggle" differ from the rest;
    // it is not compared with the page's own style value.
    const char* style;
    // A choice without a label fills its whole rectangle, and rows without one are left out of the
    // translation check.
    const char* label;
    std::vector<ExpectedPlacement> placements;
};

// The pages' rows in adding order, with the design rectangle of each section they show in.
const ExpectedRow expectedRows[] = {
    { 1, "envelopeDecayKneeEnabled", "toggle", "Decay knee", { { 0, { 764, 350, 202, 30 } } } },
    { 1, "masterGainDb", "knob", "Preset level", { { 0, { 48, 342, 128, 102 } } } },
    { 1, "polyphony", "readout", "Polyphony", { { 0, { 28, 453, 174, 51 } } } },
    { 1, "attackMs", "knob", "Attack", { { 0, { 236, 466, 104, 98 } } } },
    { 1, "decayMs", "knob", "Decay", { { 0, { 356, 466, 104, 98 } } } },
    { 1, "sustain", "knob", "Sustain", { { 0, { 476, 466, 104, 98 } } } },
    { 1, "releaseMs", "knob", "Release", { { 0, { 596, 466, 104, 98 } } } },
    { 1, "ampAttackCurvature", "fader", "Attack curve", { { 0, { 236, 572, 144, 54 } } } },
    { 1, "ampDecayCurvature", "fader", "Decay curve", { { 0, { 404, 572, 144, 54 } } } },
    { 1, "ampReleaseCurvature", "fader", "Release curve", { { 0, { 572, 572, 144, 54 } } } },
    { 1, "envelopeReleaseTiming", "choice", "Release timing", { { 0, { 764, 571, 202, 51 } } } },
    { 1, "envelopeDecayKneeRatio", "fader", "Decay knee", { { 0, { 764, 385, 202, 54 } } } },
    { 1, "envelopeDecayKneeLevel", "fader", "Knee level", { { 0, { 764, 442, 202, 54 } } } },
    { 1, "ampKneeCurvature", "fader", "Knee curve", { { 0, { 764, 499, 202, 54 } } } },
    { 1, "velocityExponent", "readout", "Velocity exponent", { { 0, { 28, 571, 174, 51 } } } },
    { 1, "envelopeTimeVelocityPercent", "readout", "Velocity time", { { 1, { 34, 502, 300, 51 } } } },
    { 1, "envelopeQuantizationLevels", "readout", "Volume steps", { { 0, { 28, 512, 174, 51 } } } },
    { 1, "envelopeReleaseMinimumLevel", "readout", "Release floor", { { 1, { 34, 571, 300, 51 } } } },
    { 1, "retriggerCutoffEnabled", "toggle", "Repeated-note cutoff", { { 1, { 492, 354, 458, 30 } } } },
    { 1, "retriggerCutoffMs", "readout", "Cutoff time", { { 1, { 502, 430, 178, 51 } } } },
    { 1, "triggerDelayMs", "readout", "Trigger delay", { { 1, { 34, 430, 300, 51 } } } },
    { 1, "earlyCutoffEnabled", "toggle", "Early cutoff", { { 1, { 492, 510, 220, 30 } } } },
    { 1, "earlyCutoffMs", "readout", "Advance time", { { 1, { 745, 509, 216, 51 } } } },
    { 2, "filterEnabled", "toggle", "Filter", { { all, { 28, 291, 170, 30 } } } },
    { 2, "filterType", "choice", "", { { all, { 28, 461, 174, 31 } } } },
    { 2, "filterMinimumCutoffHz", "fader", "Minimum cutoff", { { 0, { 236, 504, 480, 54 } } } },
    { 2, "filterMaximumCutoffHz", "fader", "Maximum cutoff", { { 0, { 236, 566, 480, 54 } } } },
    { 2, "filterQ", "knob", "Resonance", { { all, { 48, 342, 128, 102 } } } },
    { 2, "filterEnvelopeDecayKneeEnabled", "toggle", "Decay knee", { { 1, { 764, 350, 202, 30 } } } },
    { 2, "filterEnvelopeEnabled", "toggle", "Filter envelope", { { all, { 28, 520, 174, 30 } } } },
    { 2, "filterVelocityMode", "choice", "Velocity response", { { 0, { 764, 376, 202, 51 } } } },
    { 2, "filterEnvelopeAttackMs", "knob", "Attack", { { 1, { 236, 466, 104, 98 } } } },
    { 2, "filterEnvelopeDecayMs", "knob", "Decay", { { 1, { 356, 466, 104, 98 } } } },
    { 2, "filterEnvelopeSustain", "knob", "Sustain", { { 1, { 476, 466, 104, 98 } } } },
    { 2, "filterEnvelopeReleaseMs", "knob", "Release", { { 1, { 596, 466, 104, 98 } } } },
    { 2, "filterAttackCurvature", "fader", "Attack curve", { { 1, { 236, 572, 144, 54 } } } },
    { 2, "filterDecayCurvature", "fader", "Decay curve", { { 1, { 404, 572, 144, 54 } } } },
    { 2, "filterReleaseCurvature", "fader", "Release curve", { { 1, { 572, 572, 144, 54 } } } },
    { 2, "filterEnvelopeDecayKneeRatio", "fader", "Decay knee", { { 1, { 764, 385, 202, 54 } } } },
    { 2, "filterEnvelopeDecayKneeLevel", "fader", "Knee level", { { 1, { 764, 442, 202, 54 } } } },
    { 2, "filterEnvelopeReleaseMinimumLevel", "fader", "Release floor", { { 1, { 764, 499, 202, 54 } } } },
    { 2, "filterEnvelopeTimeVelocityPercent", "readout", "Velocity time", { { 1, { 764, 571, 202, 51 } } } },
    { 2,
      "filterKeyTrackingPercent",
      "readout",
      "Key tracking",
      { { 0, { 764, 460, 202, 51 } }, { 1, { 28, 571, 174, 51 } } } },
    { 2, "filterKeyTrackingRootNote", "readout", "Reference key", { { 0, { 764, 548, 202, 51 } } } },
    { 3, "lfoEnabled", "toggle", "LFO", { { all, { 20, 291, 95, 30 } } } },
    { 3, "lfoWaveform", "choice", "", { { all, { 121, 291, 156, 31 } } } },
    { 3, "lfoPmdCents", "knob", "Pitch depth", { { all, { 594, 348, 162, 129 } } } },
    { 3, "lfoAmd", "knob", "Amplitude depth", { { all, { 789, 348, 162, 129 } } } },
    { 3, "lfoRateHz", "readout", "Speed", { { all, { 36, 523, 174, 51 } } } },
    { 3, "lfoDelayMs", "readout", "Delay", { { all, { 291, 523, 200, 51 } } } },
    { 3, "lfoPitchQuantizationCents", "readout", "Pitch quantization", { { all, { 632, 523, 294, 51 } } } },
    { 4, "reverbEnabled", "toggle", "Reverb", { { 0, { 26, 343, 170, 30 } } } },
    { 4, "reverbDryWet", "knob", "Dry / Wet", { { 0, { 415, 353, 162, 129 } } } },
    { 4, "reverbRoomSize", "knob", "Room size", { { 0, { 595, 353, 162, 129 } } } },
    { 4, "reverbDamping", "knob", "Damping", { { 0, { 775, 353, 162, 129 } } } },
    { 4, "reverbWidth", "readout", "Stereo width", { { 0, { 457, 515, 216, 51 } } } },
    { 4, "reverbFreeze", "toggle", "Freeze", { { 0, { 760, 535, 180, 30 } } } },
    { 4, "preDacGain", "readout", "Pre-DAC Volume", { { 1, { 34, 541, 269, 51 } } } },
    { 4, "sampleBitDepth", "readout", "Bit depth", { { 1, { 34, 402, 122, 51 } } } },
    { 4, "sampleInterpolationMode", "choice", "Source transition", { { 1, { 34, 478, 269, 51 } } } },
    { 4, "sampleFirOrder", "readout", "FIR order", { { 1, { 181, 402, 122, 51 } } } },
    { 4, "reducerEnabled", "toggle", "DAC degradation", { { 1, { 369, 367, 270, 27 } } } },
    { 4, "reducerSampleRateHz", "readout", "Output rate", { { 1, { 369, 419, 129, 51 } } } },
    { 4, "reducerBitDepth", "readout", "Bit depth", { { 1, { 523, 419, 111, 51 } } } },
    { 4, "reducerMode", "choice", "Output transition", { { 1, { 369, 489, 265, 51 } } } },
    { 4, "dacFilteredHold", "toggle", "Filtered hold", { { 1, { 369, 552, 265, 27 } } } },
    { 4, "reducerPostFilterEnabled", "toggle", "Nyquist filter", { { 1, { 689, 476, 272, 30 } } } },
    { 4, "reducerPostFilterCutoffPercent", "readout", "Start above Nyquist", { { 1, { 689, 541, 121, 51 } } } },
    { 4, "reducerPostFilterSlope", "choice", "Slope", { { 1, { 837, 541, 124, 51 } } } },
    { 4, "dacAnalogCutoffHz", "readout", "Output low-pass", { { 1, { 689, 402, 121, 51 } } } },
    { 4, "dacHeadroomDb", "readout", "Overload ceiling", { { 1, { 837, 402, 124, 51 } } } },
    { 4, "saturationEnabled", "toggle", "Saturation", { { 2, { 27, 343, 235, 30 } } } },
    { 4, "saturationDriveDb", "knob", "Drive", { { 2, { 454, 372, 162, 129 } } } },
    { 4, "saturationMix", "knob", "Mix", { { 2, { 632, 372, 162, 129 } } } },
    { 4, "saturationOutputDb", "knob", "Output", { { 2, { 809, 372, 162, 129 } } } },
    { 4, "outputLimiterEnabled", "toggle", "Output limiter", { { 2, { 27, 590, 260, 30 } } } },
    { 4, "outputLimiterThresholdDb", "knob", "Limiter threshold", { { 2, { 654, 510, 128, 114 } } } },
};

// What every label and caption of the panel reads in Chinese and Japanese.
const struct
{
    // The key handed to translateUiText. The literals are UTF-8 and go through String::fromUTF8
    // before the lookup. A text may stand in the table twice, as "Reverb" and "LFO" do, since a
    // label and a caption can share it.
    const char* english;
    const char* chinese;
    const char* japanese;
} expectedTranslations[] = {
    { "Decay knee", "衰减拐点", "減衰の屈曲位置" },
    { "Preset level", "预设音量", "プリセット音量" },
    { "Polyphony", "复音数", "同時発音数" },
    { "Attack", "起音", "アタック" },
    { "Decay", "衰减", "ディケイ" },
    { "Sustain", "延音电平", "サステイン" },
    { "Release", "释音", "リリース" },
    { "Attack curve", "起音曲度", "アタック曲率" },
    { "Decay curve", "衰减曲度", "減衰曲率" },
    { "Release curve", "释音曲度", "リリース曲率" },
    { "Release timing", "释音方式", "リリース方式" },
    { "Knee level", "拐点电平", "屈曲点レベル" },
    { "Knee curve", "拐点曲度", "ニー曲率" },
    { "Velocity exponent", "力度指数", "ベロシティ指数" },
    { "Velocity time", "力度时长", "ベロシティ時間" },
    { "Volume steps", "音量量化级数", "音量の量子化段数" },
    { "Release floor", "释音最小电平", "リリース下限" },
    { "Repeated-note cutoff", "重复音截断", "同音カット" },
    { "Cutoff time", "截断时间", "カット時間" },
    { "Trigger delay", "延迟触发", "発音ディレイ" },
    { "Early cutoff", "提前截断", "先行カット" },
    { "Advance time", "提前时间", "先行時間" },
    { "Filter", "滤波器", "フィルター" },
    { "Minimum cutoff", "最低力度截止", "弱奏時カットオフ" },
    { "Maximum cutoff", "最高力度截止", "強奏時カットオフ" },
    { "Resonance", "共振", "レゾナンス" },
    { "Filter envelope", "启用滤波器包络", "フィルターEG" },
    { "Velocity response", "力度响应", "ベロシティ応答" },
    { "Key tracking", "键位跟随", "キートラッキング" },
    { "Reference key", "基准键位", "基準キー" },
    { "LFO", "LFO", "LFO" },
    { "Pitch depth", "音高调制量", "ピッチ変調量" },
    { "Amplitude depth", "音量调制量", "音量変調量" },
    { "Speed", "速度", "速度" },
    { "Delay", "延迟", "ディレイ" },
    { "Pitch quantization", "音高量化", "ピッチの量子化" },
    { "Reverb", "混响", "リバーブ" },
    { "Dry / Wet", "干湿比", "ドライ／ウェット" },
    { "Room size", "空间大小", "ルームサイズ" },
    { "Damping", "阻尼", "ダンピング" },
    { "Stereo width", "立体声宽度", "ステレオ幅" },
    { "Freeze", "冻结", "フリーズ" },
    { "Pre-DAC Volume", "前级音量", "DAC入力レベル" },
    { "Bit depth", "位深", "ビット深度" },
    { "Source transition", "原采样过渡", "サンプル補間" },
    { "FIR order", "FIR 阶数", "FIR 次数" },
    { "DAC degradation", "DAC 降质", "DAC 音質劣化" },
    { "Output rate", "输出采样率", "出力サンプルレート" },
    { "Output transition", "输出过渡", "出力補間" },
    { "Filtered hold", "滤波保持", "フィルター付き保持" },
    { "Nyquist filter", "奈奎斯特高切", "ナイキスト LPF" },
    { "Start above Nyquist", "高切起始比例", "高域カット開始比率" },
    { "Slope", "斜率", "スロープ" },
    { "Output low-pass", "输出低通", "出力ローパス" },
    { "Overload ceiling", "过载上限", "過負荷の上限" },
    { "Saturation", "饱和", "サチュレーション" },
    { "Drive", "驱动", "ドライブ" },
    { "Mix", "混音", "ミックス" },
    { "Output", "输出", "出力" },
    { "Output limiter", "输出限幅器", "出力リミッター" },
    { "Limiter threshold", "限幅阈值", "リミッターしきい値" },
    { "Envelope / Dynamics", "包络 / 动态", "エンベロープ／強弱" },
    { "Voice / Trigger", "发声／触发", "発音／トリガー" },
    { "Response / Velocity", "响应／力度", "応答／ベロシティ" },
    { "Envelope", "包络", "エンベロープ" },
    { "Reverb", "混响", "リバーブ" },
    { "Source / DAC", "采样／DAC", "サンプル／DAC" },
    { "Saturation / Output", "饱和 / 输出", "サチュレーション / 出力" },
    { "Amplitude", "音量", "音量" },
    { "Note behavior", "音符行为", "発音動作" },
    { "Control how each new note starts.", "控制每个新音符的发声方式。", "新しい音の立ち上がりを設定します。" },
    { "Before the speaker", "位于扬声器之前", "スピーカーの前段" },
    { "DAC -> Reverb -> Speaker IR -> Saturation",
      "DAC → 混响 → 扬声器 IR → 饱和",
      "DAC → リバーブ → スピーカー IR → サチュレーション" },
    { "Source sample", "原始采样", "ソースサンプル" },
    { "DAC clock", "DAC 时钟", "DAC クロック" },
    { "DAC output stage", "DAC 输出级", "DAC 出力段" },
    { "BASIC", "基础", "基本" },
    { "AMP / VOICE", "音量／发声", "音量／発音" },
    { "FILTER", "滤波器", "フィルター" },
    { "LFO", "LFO", "LFO" },
    { "FX / OUTPUT", "效果／输出", "エフェクト／出力" },
    { "Pitch", "音高", "ピッチ" },
    { "Velocity", "力度", "ベロシティ" },
    { "Speaker", "扬声器", "スピーカー" },
    { "Type", "类型", "タイプ" },
    { "Curve", "曲线", "カーブ" },
    { "Tune", "调音", "調律" },
    { "Sensitivity", "灵敏度", "感度" },
};

// Indexed by variant; entry 0 is not read, as variants start at 1. Variant 3 has no section tabs,
// but counts as one section here so that the section loop still runs once and checks its rows.
constexpr int sectionsOf[] = { 0, 2, 2, 1, 3 };

std::vector<const ExpectedRow*> rowsOf (int variant)
{
    // The pointers lead into the constant table, so they stay valid for the whole run. The table
    // order is kept, since it is compared with the order in which the page adds its rows.
    std::vector<const ExpectedRow*> result;

    for (const auto& row : expectedRows)
        if (row.variant == variant)
            result.push_back (&row);

    return result;
}

const ExpectedPlacement* placementIn (const ExpectedRow& row, int section)
{
    // The first match wins. Null means that the row must be hidden in this section.
    for (const auto& placement : row.placements)
        if (placement.section == all || placement.section == section)
            return &placement;

    return nullptr;
}

/** A row's control rectangle on a 1000-pixel page: choices with a label leave 20 units for it,
    toggles are a 20-unit dot with the label painted beside. */
juce::Rectangle<int> controlBoundsAt1000 (const ExpectedRow& row, juce::Rectangle<float> design)
{
    // Two examples: the choice envelopeReleaseTiming at {764, 571, 202, 51} loses 20 units at the
    // top and ends as {764, 311, 202, 31}; the toggle envelopeDecayKneeEnabled at {764, 350, 202,
    // 30} ends as {764, 70, 20, 30}.
    auto r = design;
    const juce::String style (row.style);

    if (style == "choice" && juce::String (row.label).isNotEmpty())
        r = { r.getX(), r.getY() + 20.0f, r.getWidth(), r.getHeight() - 20.0f };
    else if (style == "toggle")
        r = r.withWidth (20.0f);

    // Design y 280 is the top edge of the page, and at 1000 pixels the scale is 1, so shifting is
    // enough.
    return r.translated (0.0f, -280.0f).toNearestInt();
}

juce::Component* findDescendant (juce::Component& parent, const juce::String& id)
{
    // Searches depth first: a child is tested before its own children, and a whole branch before
    // the next sibling. The parent itself is not tested. Null means that no descendant has the id.
    for (auto* child : parent.getChildren())
    {
        if (child->getComponentID() == id)
            return child;

        if (auto* found = findDescendant (*child, id))
            return found;
    }

    return nullptr;
}

// The host, look-and-feel and trace slot are fixture members, so they outlive the pages, which the
// tests hold as locals.
struct ParameterPageTest : public ::testing::Test
{
    ParameterTreeHost host;
    zep::ZepLookAndFeel lookAndFeel;
    zep::VoiceTelemetry::Slot traceFrame;

    std::unique_ptr<Page> makePage (int variant)
    {
        // The list of speaker pairs is empty, as the rows expected here include no speaker choice.
        auto page = std::make_unique<Page> (
            host.getTree(), lookAndFeel, variant, traceFrame, [] { return std::vector<zep::SpeakerIrPair>{}; });
        // At this size one design unit is one pixel, and the height of 350 covers design y 280 to
        // 630.
        page->setSize (1000, 350);
        return page;
    }

    juce::Component& control (Page& page, const char* parameterId)
    {
        const auto* row = page.findRow (parameterId);
        EXPECT_NE (row, nullptr) << parameterId;
        return *row->control;
    }
};
} // namespace

TEST_F (ParameterPageTest, EverySectionShowsExactlyItsRowsAtTheirPlaces)
{
    for (int variant = 1; variant <= 4; ++variant)
    {
        auto page = makePage (variant);
        const auto expected = rowsOf (variant);
        // Stops the test on a mismatch, because the loop below indexes both lists with one
        // counter.
        ASSERT_EQ (page->getRows().size(), expected.size()) << "variant " << variant;
        // The page reports 0 for variant 3, where the table says 1 for the sake of the loop.
        EXPECT_EQ (page->getNumSections(), variant == 3 ? 0 : sectionsOf[variant]);

        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_EQ (page->getRows()[i].parameterId, expected[i]->parameterId) << "adding order, variant " << variant;

        for (int section = 0; section < sectionsOf[variant]; ++section)
        {
            page->selectSection (section);
            EXPECT_EQ (page->getSelectedSection(), section);
            // Bounds of the rows seen so far in this section. Each new row is checked against
            // those before it, so every pair is covered once.
            std::vector<juce::Rectangle<int>> visible;

            for (const auto* row : expected)
            {
                const auto& shown = *page->findRow (row->parameterId);
                const auto* placement = placementIn (*row, section);
                const auto where = juce::String (row->parameterId) + ", variant " + juce::String (variant)
                                   + ", section " + juce::String (section);

                // Checked both ways: a row with a placement must show, and one without must be
                // hidden. Hidden rows are then skipped, as there is no expected place to compare.
                EXPECT_EQ (shown.control->isVisible(), placement != nullptr) << where;

                if (placement == nullptr)
                    continue;

                // designBounds keeps the full design rectangle, label space included, while the
                // control itself gets the reduced one.
                EXPECT_EQ (shown.designBounds, placement->bounds) << where;
                EXPECT_EQ (shown.control->getBounds(), controlBoundsAt1000 (*row, placement->bounds)) << where;
                EXPECT_TRUE (page->getLocalBounds().contains (shown.control->getBounds())) << where;

                // Rectangles that just touch along an edge do not intersect in JUCE, so neighbours
                // may be flush.
                for (const auto& other : visible)
                    EXPECT_FALSE (other.intersects (shown.control->getBounds())) << where;

                visible.push_back (shown.control->getBounds());
            }
        }
    }
}

TEST_F (ParameterPageTest, AToggleRowIsADotWithItsLabelBeside)
{
    auto page = makePage (1);
    const auto& row = *page->findRow ("envelopeDecayKneeEnabled");
    // Design y 350 is 70 on the page, and the dot takes 20 of the 202 units; the rest is left for
    // the label.
    EXPECT_EQ (row.control->getBounds(), juce::Rectangle<int> (764, 70, 20, 30));
    EXPECT_EQ (row.designBounds, juce::Rectangle<float> (764, 350, 202, 30));
}

TEST_F (ParameterPageTest, KeyTrackingMovesWithTheFilterSection)
{
    auto page = makePage (2);
    // Page y is the design y less 280: 460 gives 180 in section 0, and 571 gives 291 after the
    // switch. The size changes too, from 202 to 174 wide.
    EXPECT_EQ (control (*page, "filterKeyTrackingPercent").getBounds(), juce::Rectangle<int> (764, 180, 202, 51));
    page->selectSection (1);
    EXPECT_EQ (control (*page, "filterKeyTrackingPercent").getBounds(), juce::Rectangle<int> (28, 291, 174, 51));

    // Choices without a label fill their whole rectangle.
    EXPECT_EQ (control (*page, "filterType").getBounds(), juce::Rectangle<int> (28, 181, 174, 31));
}

TEST_F (ParameterPageTest, RowsAreTaggedWithTheirIds)
{
    for (int variant = 1; variant <= 4; ++variant)
    {
        auto page = makePage (variant);
        EXPECT_EQ (page->getComponentID(), "zep-advanced-page-" + juce::String (variant));

        for (const auto& row : page->getRows())
        {
            // The id must belong to a real parameter; otherwise the tags checked below could agree
            // with each other and still lead nowhere.
            ASSERT_NE (host.getTree().getParameter (row.parameterId), nullptr) << row.parameterId;
            EXPECT_EQ (row.control->getComponentID(), "zep-advanced-" + row.parameterId);
            const auto& properties = row.control->getProperties();
            EXPECT_EQ (properties["zepEditorType"].toString(), "parameter");
            EXPECT_EQ (properties["zepEditorName"].toString(), row.label);
            EXPECT_EQ (properties["zepParameterId"].toString(), row.parameterId);

            // Null for rows that are not knobs, which then skip the compact check.
            auto* knob = dynamic_cast<zep::AdvancedKnob*> (row.control.get());
            // The envelope stages are told apart by label, so this covers the amplitude knobs on
            // page 1 and the filter envelope knobs on page 2 alike.
            const auto envelopeStage =
                row.label == "Attack" || row.label == "Decay" || row.label == "Sustain" || row.label == "Release";

            if (knob != nullptr)
            {
                EXPECT_EQ (knob->isCompact(), envelopeStage) << row.parameterId;
            }

            // Readouts, faders and compact knobs must have a value component with a matching id
            // somewhere below them. Full-size knobs, choices and toggles are not checked for one.
            if (row.style == Page::Style::readout || row.style == Page::Style::fader
                || (knob != nullptr && envelopeStage))
            {
                EXPECT_NE (findDescendant (*row.control, "zep-advanced-value-" + row.parameterId), nullptr)
                    << row.parameterId;
            }
        }

        // Does nothing for variant 3, which has no tabs.
        for (int j = 0; j < page->getNumSections(); ++j)
            EXPECT_EQ (page->getSectionTab (j).getComponentID(),
                       "zep-advanced-section-" + juce::String (variant) + "-" + juce::String (j));
    }
}

TEST_F (ParameterPageTest, EveryLabelAndCaptionHasItsTranslations)
{
    // A set, so a label used by several rows, such as "Decay knee", is kept once. What remains
    // after the loop over the translations has no expected text.
    std::set<juce::String> labels;

    for (const auto& row : expectedRows)
        if (juce::String (row.label).isNotEmpty())
            labels.insert (row.label);

    for (const auto& t : expectedTranslations)
    {
        EXPECT_EQ (zep::translateUiText (juce::String::fromUTF8 (t.english), zep::UiLanguage::chinese),
                   juce::String::fromUTF8 (t.chinese));
        EXPECT_EQ (zep::translateUiText (juce::String::fromUTF8 (t.english), zep::UiLanguage::japanese),
                   juce::String::fromUTF8 (t.japanese));
        // Erasing does nothing when the text is not in the set, as with captions and repeated
        // entries.
        labels.erase (t.english);
    }

    // GoogleTest evaluates the streamed message only on failure, so begin() is read only when the
    // set has an element.
    EXPECT_TRUE (labels.empty()) << labels.begin()->toStdString() << " has no expected translation";
}

TEST_F (ParameterPageTest, SectionTabsShareTheirStripAndShowTheSelection)
{
    // The strip is split evenly and rounded to whole pixels. On pages 1 and 2, 748 pixels from x
    // 222 give two tabs of 374. On page 4, 940 pixels from x 30 give three of 313.33, with edges
    // at 343.33 and 656.67, hence x 343 and 657.
    const struct
    {
        int variant;
        std::vector<juce::Rectangle<int>> tabs;
    } cases[] = {
        { 1, { { 222, 9, 374, 37 }, { 596, 9, 374, 37 } } },
        { 2, { { 222, 9, 374, 37 }, { 596, 9, 374, 37 } } },
        { 3, {} },
        { 4, { { 30, 9, 313, 37 }, { 343, 9, 313, 37 }, { 657, 9, 313, 37 } } },
    };

    for (const auto& c : cases)
    {
        auto page = makePage (c.variant);
        // Must hold before the loop, which asks the page for a tab by index.
        ASSERT_EQ ((std::size_t) page->getNumSections(), c.tabs.size());

        for (std::size_t j = 0; j < c.tabs.size(); ++j)
        {
            auto& tab = page->getSectionTab ((int) j);
            EXPECT_EQ (tab.getBounds(), c.tabs[j]) << c.variant << ", tab " << j;
            EXPECT_EQ (tab.getToggleState(), j == 0);
        }

        if (!c.tabs.empty())
        {
            const auto last = (int) c.tabs.size() - 1;
            // A click has to do both: change the section and move the toggle state from the first
            // tab to the last.
            input::click (page->getSectionTab (last), { 20.0f, 10.0f });
            EXPECT_EQ (page->getSelectedSection(), last);
            EXPECT_TRUE (page->getSectionTab (last).getToggleState());
            EXPECT_FALSE (page->getSectionTab (0).getToggleState());
        }
    }
}

TEST_F (ParameterPageTest, OnlyTheFilterPageReturnsToItsFirstSectionWhenShown)
{
    // Page 3 is left out, as it has no second section to select.
    for (const auto variant : { 1, 2, 4 })
    {
        auto page = makePage (variant);
        page->selectSection (1);
        page->pageAboutToHide();
        // Hiding keeps the selection; the filter page resets it later, in pageShown.
        EXPECT_EQ (page->getSelectedSection(), 1);
        page->pageShown();
        EXPECT_EQ (page->getSelectedSection(), variant == 2 ? 0 : 1) << variant;
    }
}

TEST_F (ParameterPageTest, CurveDisplaySetUpPerSection)
{
    using Mode = zep::CurveDisplay::Mode;
    // Where shown is false, the loop does not compare the mode, width and bounds. The bounds are
    // in page pixels, so their width equals designWidth at this page size.
    const struct
    {
        int variant, section;
        bool shown;
        Mode mode;
        float designWidth;
        juce::Rectangle<int> bounds;
        // True for the envelope, cutoff and LFO curves, false for the reverb and saturation curves
        // and where no curve shows.
        bool wantsTraces;
    } cases[] = {
        { 1, 0, true, Mode::amplitudeEnvelope, 480, { 236, 63, 480, 117 }, true },
        { 1, 1, false, {}, 0, {}, false },
        { 2, 0, true, Mode::velocityCutoff, 480, { 236, 63, 480, 144 }, true },
        { 2, 1, true, Mode::filterEnvelope, 480, { 236, 63, 480, 117 }, true },
        { 3, 0, true, Mode::lfoCycle, 530, { 30, 63, 530, 155 }, true },
        { 4, 0, true, Mode::reverbDecay, 348, { 31, 130, 348, 164 }, false },
        { 4, 1, false, {}, 0, {}, false },
        { 4, 2, true, Mode::saturationTransfer, 380, { 34, 114, 380, 180 }, false },
    };

    for (const auto& c : cases)
    {
        auto page = makePage (c.variant);
        page->selectSection (c.section);
        auto& curve = page->getCurveDisplay();
        const auto where = juce::String (c.variant) + "/" + juce::String (c.section);

        EXPECT_EQ (curve.isVisible(), c.shown) << where;
        EXPECT_EQ (page->wantsVoiceTraces(), c.wantsTraces) << where;

        if (c.shown)
        {
            EXPECT_EQ (curve.getMode(), c.mode) << where;
            EXPECT_FLOAT_EQ (curve.getDesignWidth(), c.designWidth) << where;
            EXPECT_EQ (curve.getBounds(), c.bounds) << where;
        }
    }
}

TEST_F (ParameterPageTest, RowsGreyOutWhileAnotherParameterMakesThemIneffective)
{
    // The setting is the parameter that decides and the row the one affected. A knee switch greys
    // its rows when off, but filterEnvelopeReleaseMinimumLevel stays enabled, as it does not
    // depend on the switch. The filtered-hold toggle is enabled in reducer mode 0 but not in 1 or
    // 2 and, unlike the other rows, is disabled without fading.
    const struct
    {
        int variant, section;
        const char* setting;
        float value;
        const char* row;
        bool enabled;
        float alpha;
    } cases[] = {
        { 1, 0, "envelopeDecayKneeEnabled", 0, "envelopeDecayKneeRatio", false, 0.3f },
        { 1, 0, "envelopeDecayKneeEnabled", 0, "envelopeDecayKneeLevel", false, 0.3f },
        { 1, 0, "envelopeDecayKneeEnabled", 0, "ampKneeCurvature", false, 0.3f },
        { 1, 0, "envelopeDecayKneeEnabled", 1, "ampKneeCurvature", true, 1.0f },
        { 1, 0, "envelopeReleaseTiming", 2, "ampReleaseCurvature", false, 0.3f }, // "Envelope rate"
        { 1, 0, "envelopeReleaseTiming", 1, "ampReleaseCurvature", true, 1.0f }, // "Fixed rate"
        { 1, 0, "envelopeReleaseTiming", 0, "ampReleaseCurvature", true, 1.0f },
        { 2, 1, "filterEnvelopeDecayKneeEnabled", 0, "filterEnvelopeDecayKneeRatio", false, 0.3f },
        { 2, 1, "filterEnvelopeDecayKneeEnabled", 0, "filterEnvelopeDecayKneeLevel", false, 0.3f },
        { 2, 1, "filterEnvelopeDecayKneeEnabled", 0, "filterEnvelopeReleaseMinimumLevel", true, 1.0f },
        { 2, 1, "filterEnvelopeDecayKneeEnabled", 1, "filterEnvelopeDecayKneeLevel", true, 1.0f },
        { 4, 1, "reducerMode", 1, "dacFilteredHold", false, 1.0f }, // "Linear": no alpha change
        { 4, 1, "reducerMode", 2, "dacFilteredHold", false, 1.0f },
        { 4, 1, "reducerMode", 0, "dacFilteredHold", true, 1.0f },
    };

    for (const auto& c : cases)
    {
        auto page = makePage (c.variant);
        page->selectSection (c.section);
        // Brings the rows up to date with the start values first, so that the second call has to
        // notice the change itself.
        page->refreshFromParameters();

        // The rule applies on the next tick after the host's change, and flips back with it.
        host.setValue (c.setting, c.value);
        page->refreshFromParameters();
        auto& row = control (*page, c.row);
        const auto where = juce::String (c.setting) + " = " + juce::String (c.value) + ": " + c.row;
        EXPECT_EQ (row.isEnabled(), c.enabled) << where;
        EXPECT_NEAR (row.getAlpha(), c.alpha, 1.0f / 255.0f) << where; // alpha is kept in 8 bits
    }
}

TEST_F (ParameterPageTest, AValueSetByTheHostShowsOnTheNextTick)
{
    auto page = makePage (1);
    // Section 1 is chosen before the first refresh, so the rows of section 0 are not refreshed in
    // this test; the NaN check at the end relies on this.
    page->selectSection (1);
    page->refreshFromParameters();
    auto& readout = dynamic_cast<zep::ParameterReadout&> (control (*page, "triggerDelayMs"));
    const auto before = readout.getValueEditor().getText();

    // setValue takes a real value, so the middle of the normalised range is converted first.
    host.setValue ("triggerDelayMs", host.getParameter ("triggerDelayMs").convertFrom0to1 (0.5f));
    // The host's change alone leaves the text as it was; the page picks it up when it is
    // refreshed.
    EXPECT_EQ (readout.getValueEditor().getText(), before);
    page->refreshFromParameters();
    EXPECT_NE (readout.getValueEditor().getText(), before);
    // lastValue holds the normalised value, not the real one.
    EXPECT_FLOAT_EQ (page->findRow ("triggerDelayMs")->lastValue, host.getParameter ("triggerDelayMs").getValue());

    // Rows of other sections wait until they show.
    EXPECT_TRUE (std::isnan (page->findRow ("polyphony")->lastValue));
}

TEST_F (ParameterPageTest, LeavingASectionOrThePageMidDragEndsTheCurveGestures)
{
    // The ways a handle drag can be cut short by the page: a tab click, a section switch, the page
    // being hidden. Each must leave every gesture closed, once.
    const struct
    {
        int variant;
        const char* handleName;
        int endBy; // 0 tab click, 1 selectSection, 2 pageAboutToHide
    } cases[] = {
        { 1, "Decay", 0 }, { 1, "Sustain", 1 }, { 1, "Attack", 2 }, { 2, "Decay", 0 }, { 2, "Release", 2 },
    };

    for (const auto& c : cases)
    {
        auto page = makePage (c.variant);

        if (c.variant == 2)
            page->selectSection (1); // the filter envelope

        auto& curve = page->getCurveDisplay();
        // The curve is painted into a throwaway image because the test reads the handle positions
        // from component properties, which have to be there before the drag starts.
        juce::Image canvas (juce::Image::ARGB, curve.getWidth(), curve.getHeight(), true);
        juce::Graphics g (canvas);
        curve.paintEntireComponent (g, true);

        const auto& properties = curve.getProperties();
        const auto prefix = juce::String ("zepEnvelopeNode-") + c.handleName;
        // A missing property would read as 0 and put the press in the corner, so the test stops
        // here instead.
        ASSERT_TRUE (properties.contains (prefix + "-x")) << c.handleName;
        const juce::Point<float> handle ((float) (double) properties[prefix + "-x"],
                                         (float) (double) properties[prefix + "-y"]);

        GestureRecorder recorder (host);
        curve.mouseDown (input::mouseEvent (curve, handle));
        // Moves 6 right and 4 down from the press point, which is also passed along as the start
        // of the drag.
        curve.mouseDrag (input::mouseEvent (curve, handle + juce::Point<float> (6.0f, 4.0f), input::left, 1, handle));
        const auto where = juce::String (c.variant) + " " + c.handleName + " " + juce::String (c.endBy);
        // Without an open gesture at this point, the checks after the cut would pass without
        // testing anything.
        ASSERT_GT (curve.getNumOpenGestures(), 0) << where;
        ASSERT_TRUE (recorder.anyGestureOpen()) << where;

        // Clicks the tab that is not selected: the filter page is in section 1 by now, the other
        // page in section 0.
        if (c.endBy == 0)
            input::click (page->getSectionTab (c.variant == 2 ? 0 : 1), { 20.0f, 10.0f });
        else if (c.endBy == 1)
            page->selectSection (1);
        else
            page->pageAboutToHide();

        EXPECT_EQ (curve.getNumOpenGestures(), 0) << where;
        EXPECT_FALSE (recorder.anyGestureOpen()) << where;
        // Equal counts rule out a gesture that is closed twice.
        EXPECT_EQ (recorder.countBegins(), recorder.countEnds()) << where;
        EXPECT_EQ (curve.getDraggedHandle(), zep::CurveDisplay::HandleKind::none) << where;

        // The release after the page moved on sends nothing more.
        recorder.clear();
        curve.mouseUp (input::mouseEvent (curve, handle, input::left, 1, handle));
        EXPECT_EQ (recorder.getEvents().size(), 0u) << where;
    }
}

TEST_F (ParameterPageTest, TheAmplitudeEnvelopeModelReachesTheCurveDisplay)
{
    auto page = makePage (1);
    auto& curve = page->getCurveDisplay();
    juce::Image canvas (juce::Image::ARGB, curve.getWidth(), curve.getHeight(), true);
    // Paints the curve and returns its build count. The count is read after painting, so a build
    // done during the paint is included.
    const auto paint = [&]
    {
        juce::Graphics g (canvas);
        curve.paintEntireComponent (g, true);
        return (int) curve.getProperties()["zepCurveGeometryBuilds"];
    };

    // The first paint sets the baseline; a second one with nothing changed must reuse the
    // geometry.
    const auto builds = paint();
    EXPECT_EQ (paint(), builds);
    page->setAmplitudeEnvelopeModel (1);
    EXPECT_EQ (paint(), builds + 1); // the model is part of what the curve is built from
    // Setting the same model again must not cause another build.
    page->setAmplitudeEnvelopeModel (1);
    EXPECT_EQ (paint(), builds + 1);
}

TEST_F (ParameterPageTest, DividersOfEverySection)
{
    // The dividers are the page x positions of columns one pixel wide. An empty list means that no
    // column may be in the border colour over the whole checked height.
    const struct
    {
        int variant, section;
        std::vector<int> dividers;
    } cases[] = {
        { 1, 0, { 218 } }, { 1, 1, { 461 } }, { 2, 0, { 218, 740 } }, { 2, 1, { 218 } },
        { 3, 0, { 595 } }, { 4, 0, {} },      { 4, 1, { 337, 659 } }, { 4, 2, {} },
    };

    for (const auto& c : cases)
    {
        auto page = makePage (c.variant);
        page->selectSection (c.section);
        juce::Image picture (juce::Image::RGB, 1000, 350, true);
        juce::Graphics g (picture);
        // Calls paint directly, so the page draws its own surface and no child controls cover the
        // columns.
        page->paint (g);

        // A divider is a column of border colour from design y 343 to 603 (page y 63 to 322); no
        // other column is.
        for (int x = 0; x < 1000; ++x)
        {
            bool wholeColumn = true;

            // Leaves the column at the first pixel of another colour. The image has no alpha
            // channel, so pixels read back as opaque and can match the ff of the border colour.
            for (int y = 63; y < 323 && wholeColumn; ++y)
                wholeColumn = picture.getPixelAt (x, y).getARGB() == 0xff3b4149u;

            const auto isDivider = std::find (c.dividers.begin(), c.dividers.end(), x) != c.dividers.end();
            // Both directions are checked: a missing divider fails, and so does a stray one or one
            // that is two pixels wide.
            EXPECT_EQ (wholeColumn, isDivider) << c.variant << "/" << c.section << " at x " << x;
        }
    }
}
