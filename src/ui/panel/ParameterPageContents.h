#pragma once

#include <cstddef>
#include <span>

namespace zep::pagecontents
{
/** The kind of control a parameter page row holds. */
enum Style
{
    readout = 0,
    knob = 1,
    choice = 2,
    toggle = 3,
    fader = 4
};

/** A rectangle in the editor's design units (1000 wide; a parameter page covers y 280 to 630). */
struct DesignRect
{
    float x, y, w, h;
};

/** The section value of rows shown whatever section is selected. */
inline constexpr int allSections = -1;

/** Where a row sits in one section. */
struct Placement
{
    int section;
    DesignRect bounds;
};

/** One row of a page, in the order the page adds it. Rows placed before the curve display are
    the rows of every section and those marked so. */
struct RowSpec
{
    const char* parameterId;
    Style style;
    const char* label;
    Placement placements[2];
    int numPlacements;
    bool placedBeforeCurve = false;
};

/** The curve display of one section: its plot (a CurveDisplay mode, or hidden), the width its
    drawing is scaled against and where it sits. */
struct CurveSetup
{
    int section;
    int mode;
    float designWidth;
    DesignRect bounds;
};

inline constexpr int hiddenCurve = -1;

/** A text painted on a page: a heading (main text colour) or a note (secondary colour). */
struct PaintedCaption
{
    int section;
    const char* text;
    bool heading;
    float x, y, size;
};

/** A 1 x 260 divider from design y 343. */
struct Divider
{
    int section;
    float x;
};

/** A row whose control is enabled only while another parameter's raw value is on one side of a
    threshold; with alpha, a disabled row is also drawn at alpha 0.3. */
struct EnablementRule
{
    const char* parameterId;
    const char* controllingId;
    float threshold;
    bool enabledAtOrAbove;
    bool withAlpha;
};

/** Everything one parameter page holds. */
struct PageContents
{
    int layoutVariant;
    std::span<const RowSpec> rows;
    std::span<const char* const> sectionCaptions;
    /** The section captions are set once this many rows have been added. */
    int captionsAfterRow;
    std::span<const CurveSetup> curves;
    std::span<const PaintedCaption> captions;
    std::span<const Divider> dividers;
    /** Left edge and total width of the section tabs, design units. */
    float tabLeft, tabWidth;
};

/** The contents of layout variant 1 to 4 (AMP / VOICE, FILTER, LFO, FX / OUTPUT). */
const PageContents& contentsOf (int layoutVariant);

/** Every enablement rule of every page. */
std::span<const EnablementRule> enablementRules();

/** Tab geometry: design y and height of the section tabs. */
inline constexpr float tabTop = 289.0f;
inline constexpr float tabHeight = 37.0f;

/** Divider geometry. */
inline constexpr float dividerTop = 343.0f;
inline constexpr float dividerHeight = 260.0f;
} // namespace zep::pagecontents
