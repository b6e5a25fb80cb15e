/*
 * Paints a preset browser as an overlay and reports choices through callbacks. Geometry is written
 * in a fixed design space of 1000 by 660 units: paint scales it to the component, and toDesign
 * maps the pointer back for hitTest. setCategories flattens the catalogue into rows, and
 * setSelection, called after it, picks the entry and shows the browser. The selected entry and the
 * shown category are separate, so tabs can be browsed without changing the selection. Scrolling
 * sets targetScroll, and the timer moves scrollPosition towards it. Painting the description also
 * records the link rectangles that hitTest reads.
 */
#include "ui/panel/PresetBrowserComponent.h"

#include "ui/foundation/FittedText.h"
#include "ui/foundation/UiLanguage.h"
#include "ui/foundation/WrappedTextLayout.h"
#include "ui/foundation/ZepLookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

namespace zep
{
namespace
{
namespace BrowserColours
{
const juce::Colour accent{ 0xffee514c };
const juce::Colour lightText{ 0xfff2f0ec };
const juce::Colour greyText{ 0xffa7a8ab };
} // namespace BrowserColours

// The design space and its areas (x, y, width, height in design units).
constexpr float designWidth = 1000.0f, designHeight = 660.0f;
// Eight rows at a pitch of 51 fill the 408 units from listTop to listBottom exactly, so these
// constants have to change together.
constexpr int visibleRowCount = 8;
// The 3 units between row height and pitch hold the separator line and do not react to the
// pointer.
constexpr float rowPitch = 51.0f, rowHeight = 48.0f, listTop = 99.0f;
constexpr float listLeft = 277.0f, listRight = 523.0f, listBottom = 507.0f;
constexpr float tabTop = 98.0f, tabPitch = 62.0f, tabHeight = 58.0f;
constexpr float descriptionWidth = 314.0f, descriptionHeight = 254.0f;
constexpr float largestDescriptionSize = 13.0f, smallestDescriptionSize = 10.0f, descriptionSizeStep = 0.5f;
constexpr float descriptionParagraphGap = 5.0f;
constexpr int framePeriodMilliseconds = 16;
// Scrolling closes a fixed share of the remaining distance per unit of time: a 16 ms frame covers
// 1 - exp (-16 / 60), about 23 percent. Capping a frame at 100 ms limits the jump after a stall to
// about 81 percent.
constexpr double scrollTimeConstantMilliseconds = 60.0, longestFrameMilliseconds = 100.0;
// Counted in rows, as scroll positions are; 0.001 rows is about 0.05 design units, too little to
// see.
constexpr float scrollSettledDistance = 0.001f;
constexpr float wheelRowsPerUnit = 7.0f;

const juce::Rectangle<float> panelArea{ 105.0f, 88.0f, 790.0f, 460.0f };
const juce::Rectangle<float> listColumnArea{ 265.0f, 88.0f, 270.0f, 460.0f };
const juce::Rectangle<float> descriptionArea{ 558.0f, 187.0f, descriptionWidth, descriptionHeight };
const juce::Rectangle<float> saveIconArea{ 800.0f, 100.0f, 30.0f, 30.0f };
const juce::Rectangle<float> openIconArea{ 842.0f, 100.0f, 30.0f, 30.0f };
const juce::Rectangle<float> confirmArea{ 714.0f, 498.0f, 158.0f, 34.0f };
const juce::Rectangle<float> cancelArea{ 602.0f, 498.0f, 98.0f, 34.0f };
const juce::Rectangle<float> auditionArea{ 558.0f, 498.0f, 34.0f, 34.0f };
// Two units wider than the control on each side, so its outline and softened edges are redrawn as
// well.
const juce::Rectangle<float> auditionRepaintDesignArea{ 556.0f, 496.0f, 38.0f, 38.0f };

juce::Rectangle<float> tabArea (int category)
{
    return { 106.0f, tabTop + tabPitch * (float) category, 158.0f, tabHeight };
}

// The scroll position is the row number at the top of the list and may be fractional: row 3 at
// position 1.5 starts at 1.5 * 51 + 99 = 175.5.
float rowTop (int row, float scrollPosition) { return ((float) row - scrollPosition) * rowPitch + listTop; }

/** A corner of an icon outline; a rounded one is cut by a quarter curve one unit along each edge. */
struct OutlineCorner
{
    float x, y;
    bool rounded = false;
};

/** Adds a closed outline through the corners, in order. */
void addOutline (juce::Path& path, std::initializer_list<OutlineCorner> corners)
{
    const std::vector<OutlineCorner> points (corners);
    const auto count = points.size();
    const auto at = [&] (std::size_t index) { return juce::Point<float> (points[index].x, points[index].y); };
    // Gives the point one unit along the edge. Neighbouring corners must differ, or the distance
    // divided by is zero.
    const auto towards = [] (juce::Point<float> from, juce::Point<float> to)
    { return from + (to - from) / from.getDistanceFrom (to); };

    // One pass more than there are corners, so that a rounded first corner gets its curve at the
    // end. For the save icon's first corner the path starts at (3, 2) and finally runs to (2, 3)
    // and curves round (2, 2) back to the start. A sharp first corner adds nothing on that pass;
    // closing the path draws the last edge.
    for (std::size_t i = 0; i <= count; ++i)
    {
        const auto index = i % count;
        const auto corner = at (index);
        const auto next = at ((index + 1) % count);
        const auto previous = at ((index + count - 1) % count);

        if (i == 0)
            path.startNewSubPath (points[index].rounded ? towards (corner, next) : corner);
        else if (!points[index].rounded)
        {
            if (i < count)
                path.lineTo (corner);
        }
        else
        {
            path.lineTo (towards (corner, previous));
            path.quadraticTo (corner, towards (corner, next));
        }
    }

    path.closeSubPath();
}

juce::Path makeSaveIcon()
{
    juce::Path path;
    addOutline (
        path,
        { { 2.0f, 2.0f, true }, { 17.0f, 2.0f }, { 22.0f, 7.0f }, { 22.0f, 22.0f, true }, { 2.0f, 22.0f, true } });
    addOutline (path, { { 7.0f, 9.0f }, { 7.0f, 3.0f }, { 16.0f, 3.0f }, { 16.0f, 9.0f } });
    path.addRoundedRectangle (6.0f, 14.0f, 12.0f, 6.0f, 1.0f);
    // With the even-odd rule, the two inner shapes become holes in the body instead of vanishing
    // into it.
    path.setUsingNonZeroWinding (false);
    return path;
}

juce::Path makeOpenIcon()
{
    juce::Path path;
    addOutline (path,
                { { 1.0f, 5.0f, true },
                  { 9.0f, 5.0f },
                  { 12.0f, 8.0f },
                  { 21.0f, 8.0f },
                  { 21.0f, 10.0f },
                  { 5.0f, 10.0f },
                  { 1.0f, 20.0f } });
    // This front piece does not touch the back outlined above, so a thin gap stays visible between
    // them.
    addOutline (path, { { 6.0f, 12.0f }, { 24.0f, 12.0f }, { 20.0f, 21.0f }, { 2.0f, 21.0f } });
    path.setUsingNonZeroWinding (false);
    return path;
}

const juce::PathStrokeType markStroke (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
} // namespace

// The first id marks the entry whose description contains a link, the second the entry the link
// selects. Both are compared as whole strings with the catalogue's ids, so a renamed id silently
// turns the link off.
const char* const PresetBrowserComponent::linkSourcePresetId = "preset.12468ea2cd80462793cf6a791a539f1f";
const char* const PresetBrowserComponent::linkTargetPresetId = "preset.3ef4acb96bc6438dae298b2335ccea2b";

// The phrase has to occur letter for letter within one line of the description in the same
// language. If it does not, the text is shown without a link.
juce::String PresetBrowserComponent::linkPhrase (int language)
{
    if (language == static_cast<int> (UiLanguage::chinese))
        return juce::String (
            juce::CharPointer_UTF8 ("\xe7\xbb\x8f\xe5\x85\xb8\xe6\x9c\xba\xe6\x9e\xb6\xe5\x90\x88\xe6\x88"
                                    "\x90\xe5\x99\xa8"));

    if (language == static_cast<int> (UiLanguage::japanese))
        return juce::String (juce::CharPointer_UTF8 (
            "\xe5\xbe\x80\xe5\xb9\xb4\xe3\x81\xae\xe3\x83\xa9\xe3\x83\x83\xe3\x82\xaf\xe5\x9e\x8b"
            "\xe3\x82\xb7\xe3\x83\xb3\xe3\x82\xbb\xe3\x82\xb5\xe3\x82\xa4\xe3\x82\xb6\xe3\x83\xbc"));

    return "classic rack synthesizer";
}

// An empty translation falls back to English. The result refers to one of the arguments, so it
// must not be kept longer than the strings passed in.
const juce::String& PresetBrowserComponent::pickText (int language,
                                                      const juce::String& english,
                                                      const juce::String& chinese,
                                                      const juce::String& japanese)
{
    if (language == static_cast<int> (UiLanguage::japanese) && japanese.isNotEmpty())
        return japanese;

    if (language == static_cast<int> (UiLanguage::chinese) && chinese.isNotEmpty())
        return chinese;

    return english;
}

//==============================================================================
PresetBrowserComponent::PresetBrowserComponent (ZepLookAndFeel& sharedLookAndFeel,
                                                Clock clockToUse,
                                                PointerPosition pointerPositionToUse)
    : lookAndFeel (sharedLookAndFeel)
    , clock (clockToUse ? std::move (clockToUse) : Clock ([] { return juce::Time::getMillisecondCounterHiRes(); }))
    , pointerPosition (
          pointerPositionToUse
              ? std::move (pointerPositionToUse)
              : PointerPosition ([] { return juce::Desktop::getInstance().getMainMouseSource().getScreenPosition(); }))
{
    // Stays hidden until setSelection shows it. Empty clock and pointer functions have been
    // replaced by JUCE's own at this point, so both can be called without a check.
    setVisible (false);
    setOpaque (false);
    setWantsKeyboardFocus (true);
}

PresetBrowserComponent::~PresetBrowserComponent() { stopTimer(); }

//==============================================================================
void PresetBrowserComponent::setCategories (std::vector<Category> newCategories)
{
    categories = std::move (newCategories);
    rows.clear();

    // Each category gives a header row with entry -1, followed by its entries. Categories with two
    // entries and one entry become header, 0/0, 0/1, header, 1/0, which are rows 0 to 4.
    // Scrolling, painting and hit testing all use these row numbers.
    for (int c = 0; c < (int) categories.size(); ++c)
    {
        rows.push_back ({ c, -1, true });
        for (int e = 0; e < (int) categories[(size_t) c].entries.size(); ++e)
            rows.push_back ({ c, e, false });
    }

    // The category number is kept where it still fits the new catalogue. An empty one is handled
    // apart, because the upper limit would be -1.
    selectedCategory = categories.empty() ? 0 : juce::jlimit (0, (int) categories.size() - 1, selectedCategory);
    selectedEntry = 0;
    // Jumps to the top; an animation still running would otherwise glide from a position in the
    // old rows.
    scrollPosition = targetScroll = 0.0f;
    stopTimer();
    shownCategory = selectedCategory;

    // A layout kept for the old catalogue must not show for an entry of the new one.
    cachedDescription.clear();
    // Cleared together with the text, since both form the cache key that updateDescriptionLayout
    // compares.
    cachedPresetId.clear();
    descriptionLayout = juce::TextLayout();
    // hitTest can run before the next paint and must not find the old rectangles.
    linkAreas.clear();
}

void PresetBrowserComponent::setSelection (int program, int fallbackCategory)
{
    currentProgram = program;
    // Used when no entry has the program. The inner maximum keeps the upper limit at 0 for an
    // empty catalogue.
    selectedCategory = juce::jlimit (0, std::max ((int) categories.size(), 1) - 1, fallbackCategory);
    selectedEntry = 0;

    for (int c = 0; c < (int) categories.size(); ++c)
    {
        const auto& entries = categories[(size_t) c].entries;
        for (int e = 0; e < (int) entries.size(); ++e)
        {
            // The search runs on after a match, so a program listed in several places selects the
            // last of them.
            if (entries[(size_t) e].programIndex == program)
            {
                selectedCategory = c;
                selectedEntry = e;
            }
        }
    }

    shownCategory = selectedCategory;
    scrollPosition = targetScroll = 0.0f;
    stopTimer();

    // Works out the target from the top of the list, and the next line jumps there, so the browser
    // opens without a visible scroll. Row 10 gives a target of 10 - 7 = 3 and appears at the
    // bottom. The timer is stopped again because this call may have started it.
    ensureSelectionVisible();
    scrollPosition = targetScroll = clampScroll (targetScroll);
    stopTimer();

    // The hover left from the last time the browser was open says nothing about where the pointer
    // is now.
    hoverZone = none;
    hoverIndex = -1;
    // Has to come before the focus request, as JUCE gives keyboard focus to components that are
    // showing.
    setVisible (true);
    toFront (false);
    grabKeyboardFocus();
    repaint();
}

void PresetBrowserComponent::selectRow (int row)
{
    // Accepts the -1 that findRow returns for a missing entry, so callers can pass its result
    // straight on.
    if (row < 0 || row >= (int) rows.size())
        return;

    const auto& target = rows[(size_t) row];
    if (target.isHeader || target.category < 0 || target.entry < 0)
        return;

    // Has to be read before the selection moves, since it is worked out from the selected category
    // and entry.
    const auto previousProgram = getSelectedProgram();
    selectedCategory = shownCategory = target.category;
    selectedEntry = target.entry;
    ensureSelectionVisible();

    const auto program = getSelectedProgram();
    // Called after the selection is updated, so a callback that asks for the selected program gets
    // the new one. Clicking the selected row again reports nothing.
    if (onSelect && program != previousProgram)
        onSelect (program);

    repaint();
}

void PresetBrowserComponent::ensureSelectionVisible()
{
    const auto row = findRow (selectedCategory, selectedEntry);
    if (row < 0)
        return;

    const auto lastRow = (int) rows.size() - 1;

    // Moves the list as little as possible, judged by where it is heading and not by where it is
    // now. With a target of 3, row 2 moves it to 2, rows 3 to 10 leave it alone, and row 11 moves
    // it to 4.
    if (targetScroll > (float) row)
        targetScroll = (float) std::min (row, lastRow);
    else if ((float) row >= targetScroll + (float) visibleRowCount)
        targetScroll = row < visibleRowCount - 1 ? 0.0f : (float) std::min (row - (visibleRowCount - 1), lastRow);
    else
        return;

    startScrollAnimation();
}

int PresetBrowserComponent::findRow (int category, int entry) const
{
    for (int i = 0; i < (int) rows.size(); ++i)
        if (!rows[(size_t) i].isHeader && rows[(size_t) i].category == category && rows[(size_t) i].entry == entry)
            return i;

    return -1;
}

void PresetBrowserComponent::setCurrentProgramMarker (int program)
{
    if (program == currentProgram)
        return;

    currentProgram = program;
    repaint();
}

void PresetBrowserComponent::setModifiedMarker (bool modified)
{
    // An unchanged state costs no repaint of the whole overlay.
    if (modified == modifiedMarker)
        return;

    modifiedMarker = modified;
    repaint();
}

void PresetBrowserComponent::setDemoPlaybackState (bool busy, float progress)
{
    if (busy == demoBusy && progress == demoProgress)
        return;

    demoBusy = busy;
    demoProgress = juce::jlimit (0.0f, 1.0f, progress);

    // Progress changes often during playback, so just the control's rectangle is redrawn.
    const auto area = auditionRepaintArea();
    if (!area.isEmpty())
        repaint (area);
}

juce::Rectangle<int> PresetBrowserComponent::auditionRepaintArea() const
{
    const auto scaleX = (float) getWidth() / designWidth, scaleY = (float) getHeight() / designHeight;
    const auto& design = auditionRepaintDesignArea;
    // Rounds outwards so that partly covered pixels are included, then cuts to the component. At
    // 800 by 528 the scale is 0.8, and the left edge 444.8 becomes 444 and the right edge 475.2
    // becomes 476.
    const auto left = std::max (0, (int) std::floor (design.getX() * scaleX));
    const auto top = std::max (0, (int) std::floor (design.getY() * scaleY));
    const auto right = std::min (getWidth(), (int) std::ceil (design.getRight() * scaleX));
    const auto bottom = std::min (getHeight(), (int) std::ceil (design.getBottom() * scaleY));
    return { left, top, std::max (0, right - left), std::max (0, bottom - top) };
}

//==============================================================================
int PresetBrowserComponent::getSelectedProgram() const
{
    const auto* entry = selectedEntryRecord();
    // The -1 stands for no selection; confirmSelection gives up on it.
    return entry != nullptr ? entry->programIndex : -1;
}

bool PresetBrowserComponent::hasValidSelection() const { return selectedEntryRecord() != nullptr; }

// The pointer leads into the categories and is valid until setCategories replaces them, so callers
// use it at once and do not store it.
const PresetBrowserComponent::Entry* PresetBrowserComponent::selectedEntryRecord() const
{
    if (selectedCategory < 0 || selectedCategory >= (int) categories.size())
        return nullptr;

    const auto& entries = categories[(size_t) selectedCategory].entries;
    if (selectedEntry < 0 || selectedEntry >= (int) entries.size())
        return nullptr;

    return &entries[(size_t) selectedEntry];
}

int PresetBrowserComponent::language() const { return lookAndFeel.language; }

// Without a callback nothing can be auditioned. Painting, hit testing and the space key share this
// test, so the control looks and acts disabled together.
bool PresetBrowserComponent::auditionable() const { return isAuditionable && isAuditionable (getSelectedProgram()); }

int PresetBrowserComponent::headerRowOf (int category) const
{
    // The first row of a category is its header, because setCategories adds that before the
    // entries.
    for (int i = 0; i < (int) rows.size(); ++i)
        if (rows[(size_t) i].category == category)
            return i;

    return 0;
}

float PresetBrowserComponent::clampScroll (float position) const
{
    // The limit is the last row and not the last full page, so even the last category's header can
    // be brought to the top, with empty space below it.
    return juce::jlimit (0.0f, (float) std::max ((int) rows.size() - 1, 0), position);
}

void PresetBrowserComponent::startScrollAnimation()
{
    // A running animation picks up the new target by itself. Resetting its clock here would drop
    // the time since the last tick and slow the scrolling during a burst of wheel events.
    if (isTimerRunning())
        return;

    lastTickMs = clock();
    startTimer (framePeriodMilliseconds);
}

void PresetBrowserComponent::stepScrollAnimation()
{
    const auto now = clock();
    // A clock that steps back counts as no time. The share moved depends on the time passed and
    // not on the number of ticks, so the speed stays the same at an uneven frame rate: with 10
    // rows to go, 16 ms moves about 2.3.
    const auto elapsed = juce::jlimit (0.0, longestFrameMilliseconds, now - lastTickMs);
    lastTickMs = now;

    scrollPosition +=
        (targetScroll - scrollPosition) * (float) (1.0 - std::exp (-elapsed / scrollTimeConstantMilliseconds));

    // The remaining distance shrinks but does not reach zero by itself, so the last bit is snapped
    // and the timer can stop.
    if (std::abs (targetScroll - scrollPosition) < scrollSettledDistance)
    {
        scrollPosition = targetScroll;
        stopTimer();
    }
}

void PresetBrowserComponent::showCategory (int category)
{
    // The selection and the description stay as they are; the up and down keys start from the
    // category shown here.
    shownCategory = category;
    targetScroll = clampScroll ((float) headerRowOf (category));
    startScrollAnimation();
    repaint();
}

void PresetBrowserComponent::followLink()
{
    for (int i = 0; i < (int) rows.size(); ++i)
    {
        const auto& row = rows[(size_t) i];
        if (row.isHeader || row.category < 0 || row.entry < 0)
            continue;

        if (categories[(size_t) row.category].entries[(size_t) row.entry].presetId != linkTargetPresetId)
            continue;

        selectRow (i);
        // Replaces the target selectRow may have set, so the list goes to the top of the linked
        // entry's category, as after a click on its tab.
        targetScroll = clampScroll ((float) headerRowOf (row.category));
        startScrollAnimation();
        return;
    }
}

void PresetBrowserComponent::hideAnd (const std::function<void()>& callback)
{
    // Hidden before the callback runs, so a callback that opens the browser again is not undone
    // afterwards.
    setVisible (false);
    if (callback)
        callback();
}

void PresetBrowserComponent::confirmSelection()
{
    // Read before hiding and captured by value, so the callback reports the program that was
    // selected at the moment of confirming.
    const auto program = getSelectedProgram();
    if (program < 0)
        return;

    hideAnd (
        [this, program]
        {
            if (onConfirm)
                onConfirm (program);
        });
}

void PresetBrowserComponent::cancel() { hideAnd (onCancel); }

//==============================================================================
juce::Point<float> PresetBrowserComponent::toDesign (juce::Point<float> componentPoint) const
{
    // The floor avoids a division by zero while the component has no size. At a width of 800, x =
    // 400 becomes 400 / 0.8 = 500.
    const auto scaleX = std::max ((float) getWidth() / designWidth, 0.001f);
    const auto scaleY = std::max ((float) getHeight() / designHeight, 0.001f);
    return { componentPoint.x / scaleX, componentPoint.y / scaleY };
}

// Returns the zone under a point in design units, with an index for tabs and rows and -1 for
// single controls.
PresetBrowserComponent::Hit PresetBrowserComponent::hitTest (juce::Point<float> p) const
{
    if (saveIconArea.contains (p))
        return { saveIcon, -1 };

    if (openIconArea.contains (p))
        return { openIcon, -1 };

    if (confirmArea.contains (p))
        return { confirmButton, -1 };

    if (cancelArea.contains (p))
        return { cancelButton, -1 };

    // A disabled control counts as bare panel: no hover, no hand cursor and no click.
    if (auditionArea.contains (p) && auditionable())
        return { auditionControl, -1 };

    // The rectangles are renewed during painting, so after a change of selection they may still
    // belong to the previous description. Checking the entry's id keeps those from acting as a
    // link.
    if (const auto* entry = selectedEntryRecord(); entry != nullptr && entry->presetId == linkSourcePresetId)
        for (const auto& area : linkAreas)
            if (area.contains (p))
                return { descriptionLink, -1 };

    for (int i = 0; i < (int) categories.size(); ++i)
        if (tabArea (i).contains (p))
            return { categoryTab, i };

    // Rows scrolled partly out of the list are clipped when drawn, and this check makes their
    // hidden parts unclickable too.
    if (p.x >= listLeft && p.x < listRight && p.y >= listTop && p.y < listBottom)
    {
        for (int i = 0; i < (int) rows.size(); ++i)
        {
            // Headers are skipped, and a point in the gap below a row matches no row either.
            if (rows[(size_t) i].isHeader)
                continue;

            const auto top = rowTop (i, scrollPosition);
            if (p.y >= top && p.y < top + rowHeight)
                return { presetRow, i };
        }
    }

    return {};
}

//==============================================================================
void PresetBrowserComponent::mouseMove (const juce::MouseEvent& event)
{
    const auto hit = hitTest (toDesign (event.position));

    // A hover change repaints the whole overlay, so movement within one target is ignored.
    if (hit.zone != hoverZone || hit.index != hoverIndex)
    {
        hoverZone = hit.zone;
        hoverIndex = hit.index;
        repaint();
    }

    setMouseCursor (hit.zone != none ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void PresetBrowserComponent::mouseExit (const juce::MouseEvent&)
{
    hoverZone = none;
    hoverIndex = -1;
    setTooltip ({});
    repaint();
}

void PresetBrowserComponent::mouseUp (const juce::MouseEvent& event)
{
    const auto point = toDesign (event.position);
    const auto hit = hitTest (point);

    switch (hit.zone)
    {
        case none:
            // Only a click outside cancels: a press on the panel that slips off before the
            // release is not a request to leave.
            if (!panelArea.contains (point) && !panelArea.contains (toDesign (event.mouseDownPosition)))
                cancel();
            break;

        case categoryTab:
            // Shows the category without selecting any of its entries.
            if (hit.index >= 0 && hit.index < (int) categories.size())
                showCategory (hit.index);
            break;

        case presetRow:
            // A double-click comes through here twice. The first release has already selected the
            // row, so the second does not report it again and goes on to confirm.
            selectRow (hit.index);
            if (event.getNumberOfClicks() >= 2)
                confirmSelection();
            break;

        case cancelButton:
            cancel();
            break;

        case auditionControl:
            if (onAudition)
                onAudition (getSelectedProgram());
            break;

        case descriptionLink:
            followLink();
            break;

        case saveIcon:
            if (onSave)
                onSave();
            break;

        case openIcon:
            if (onOpen)
                onOpen();
            break;

        case confirmButton:
            confirmSelection();
            break;

        default:
            break;
    }
}

void PresetBrowserComponent::mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel)
{
    // The whole column reacts, including the margins beside the rows.
    if (!listColumnArea.contains (toDesign (event.position)))
        return;

    // Adds to the target and not to the current position, so quick turns of the wheel add up. A
    // delta of 0.5 moves 3.5 rows towards the top.
    targetScroll = clampScroll (targetScroll - wheelRowsPerUnit * wheel.deltaY);
    startScrollAnimation();
}

bool PresetBrowserComponent::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    const bool plain =
        !(modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown() || modifiers.isCommandDown());
    const auto code = key.getKeyCode();

    // Checked before the modifiers, so space works with any of them held. It counts as handled
    // even with nothing to audition and is not passed on to other components.
    if (code == juce::KeyPress::spaceKey)
    {
        if (auditionable() && onAudition)
            onAudition (getSelectedProgram());
        return true;
    }

    // Combinations with a modifier are left to whoever else handles keys, such as host shortcuts.
    if (!plain)
        return false;

    if (code == juce::KeyPress::returnKey)
    {
        confirmSelection();
        return true;
    }

    if (code == juce::KeyPress::escapeKey)
    {
        cancel();
        return true;
    }

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::downKey)
    {
        if (shownCategory >= 0 && shownCategory < (int) categories.size())
        {
            const auto count = (int) categories[(size_t) shownCategory].entries.size();
            if (count > 0)
            {
                const auto step = code == juce::KeyPress::upKey ? -1 : 1;
                // Adding count keeps the sum from going negative, so the selection wraps: with 5
                // entries, up from 0 gives (5 + 0 - 1) % 5 = 4. When another category is shown,
                // either key selects its first entry.
                const auto target = shownCategory == selectedCategory ? (count + selectedEntry + step) % count : 0;
                selectRow (findRow (shownCategory, target));
            }
        }
        return true;
    }

    if (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey)
    {
        const auto count = (int) categories.size();
        // Wraps in the same way: with 4 categories, right from 3 gives 8 % 4 = 0.
        if (count > 0)
            showCategory ((count + shownCategory + (code == juce::KeyPress::leftKey ? -1 : 1)) % count);
        return true;
    }

    return false;
}

// There is nothing to lay out, since painting and hit testing work out the scale from the current
// size each time.
void PresetBrowserComponent::resized() {}

void PresetBrowserComponent::timerCallback()
{
    // Hiding the browser does not stop the timer; the first tick afterwards does.
    if (!isVisible())
    {
        stopTimer();
        return;
    }

    stepScrollAnimation();

    // Rows move under a pointer that is standing still and sends no mouse events, so the hover has
    // to be worked out again from the screen position on each tick.
    const auto pointer = getLocalPoint (nullptr, pointerPosition()).roundToInt().toFloat();
    const auto hit = hitTest (toDesign (pointer));
    hoverZone = hit.zone;
    hoverIndex = hit.index;
    repaint();
}

//==============================================================================
void PresetBrowserComponent::updateDescriptionLayout()
{
    const auto* entry = selectedEntryRecord();
    const auto lang = language();
    const auto description = entry != nullptr
                                 ? pickText (lang, entry->descriptionEn, entry->descriptionZh, entry->descriptionJa)
                                 : juce::String();
    const auto presetId = entry != nullptr ? entry->presetId : juce::String();

    // Runs on each paint with a selected entry, so the layout is redone just when the text, the
    // entry or the language has changed. The id is part of the key because it decides whether the
    // text has a link.
    if (description == cachedDescription && presetId == cachedPresetId && lang == cachedLanguage)
        return;

    cachedDescription = description;
    cachedPresetId = presetId;
    cachedLanguage = lang;

    const auto phrase = presetId == linkSourcePresetId ? linkPhrase (lang) : juce::String();
    const auto lines = juce::StringArray::fromLines (description);

    // Tries sizes from 13 down to 10 in steps of 0.5 and keeps the first that fits the height. At
    // 10 the next step would be 9.5, so the loop ends there even if the text is still too tall,
    // and painting clips it.
    for (auto size = largestDescriptionSize;; size -= descriptionSizeStep)
    {
        // Starts afresh for each size, or lines and link rectangles of the size that did not fit
        // would remain.
        descriptionLayout = juce::TextLayout();
        linkAreas.clear();
        descriptionFontSize = size;

        const auto font = lookAndFeel.makeFont (2, false, false, size);
        float offset = 0.0f;

        // Each line of the source text is laid out as a paragraph of its own, so the character
        // positions of its runs count from the start of that line, as phraseStart does.
        for (const auto& line : lines)
        {
            juce::AttributedString text;
            text.setWordWrap (juce::AttributedString::byWord);
            text.setJustification (juce::Justification::topLeft);
            text.setLineSpacing (0.0f);
            text.append (line, font, juce::Colour (0xe6f2f0ec));

            const auto phraseStart = phrase.isNotEmpty() ? line.indexOf (phrase) : -1;
            // Without a phrase this range starts at -1 and means nothing; both uses check
            // phraseStart first.
            const juce::Range<int> phraseRange (phraseStart, phraseStart + phrase.length());
            if (phraseStart >= 0)
                text.setColour (phraseRange, BrowserColours::accent);

            const auto lineLayout = layoutWrappedText (text, descriptionWidth);

            for (const auto& laidLine : lineLayout)
            {
                // Copied because the description layout takes ownership of each line it is given,
                // and moved down below the paragraphs before it.
                auto moved = std::make_unique<juce::TextLayout::Line> (laidLine);
                moved->lineOrigin.y += offset;

                for (const auto* run : moved->runs)
                {
                    // A phrase that wraps is found in a run on each of its lines, and each run
                    // adds its own rectangle.
                    if (phraseStart < 0 || !run->stringRange.intersects (phraseRange) || run->glyphs.isEmpty())
                        continue;

                    const auto left = run->glyphs.getReference (0).anchor.x;
                    const auto& last = run->glyphs.getReference (run->glyphs.size() - 1);
                    // The line's origin is on the baseline, so the rectangle starts one ascent
                    // above it and ends one descent below. Adding the corner of the description
                    // area turns it into the design coordinates hitTest uses.
                    const juce::Rectangle<float> area (descriptionArea.getX() + moved->lineOrigin.x + left,
                                                       descriptionArea.getY() + moved->lineOrigin.y - moved->ascent,
                                                       last.anchor.x + last.width - left,
                                                       moved->ascent + moved->descent);

                    // Only what is drawn can be clicked: the description is clipped to its area.
                    const auto visible = area.getIntersection (descriptionArea);
                    if (!visible.isEmpty())
                        linkAreas.push_back (visible);
                }

                descriptionLayout.addLine (std::move (moved));
            }

            offset += lineLayout.getHeight() + descriptionParagraphGap;
        }

        // Adding lines by hand does not update the layout's size, and the height is tested next.
        descriptionLayout.recalculateSize();

        if (descriptionLayout.getHeight() <= descriptionHeight || size - descriptionSizeStep < smallestDescriptionSize)
            break;
    }
}

//==============================================================================
void PresetBrowserComponent::paint (juce::Graphics& g)
{
    // Darkens the full component in its own pixels; after the transform below, all drawing is in
    // design units. Width and height scale separately, so the design stretches to any shape.
    g.fillAll (juce::Colour (0x4c000000));
    g.addTransform (
        juce::AffineTransform::scale ((float) getWidth() / designWidth, (float) getHeight() / designHeight));

    // The shadow is the panel's shape moved down by 5 units and has to be drawn before the panel
    // that covers it.
    g.setColour (juce::Colour (0x61000000));
    g.fillRoundedRectangle (panelArea.translated (0.0f, 5.0f), 4.0f);
    g.setColour (juce::Colour (0xff181a1f));
    g.fillRoundedRectangle (panelArea, 4.0f);
    g.setColour (juce::Colour (0xff383a40));
    g.drawRoundedRectangle (panelArea, 4.0f, 1.0f);
    g.setColour (juce::Colour (0xff17191e));
    g.fillRect (juce::Rectangle<float> (105.0f, 88.0f, 160.0f, 460.0f));

    paintCategories (g);
    paintList (g);
    // Fills the whole right column, so the audition control and the buttons inside it have to be
    // painted after it.
    paintDetail (g);
    paintAudition (g);
    paintButtons (g);
}

void PresetBrowserComponent::paintCategories (juce::Graphics& g)
{
    const auto font = lookAndFeel.makeFont (2, false, false, 15.0f);

    for (int i = 0; i < (int) categories.size(); ++i)
    {
        const auto area = tabArea (i);
        const bool shown = i == shownCategory;

        if (shown || (hoverZone == categoryTab && hoverIndex == i))
        {
            // The shown tab keeps its stronger fill when the pointer is over it.
            g.setColour (juce::Colour (shown ? 0x14ffffff : 0x09ffffff));
            g.fillRect (area);
        }

        if (shown)
        {
            g.setColour (BrowserColours::accent);
            g.fillRect (juce::Rectangle<float> (106.0f, area.getY() + 6.0f, 3.0f, 46.0f));
        }

        const auto& category = categories[(size_t) i];
        drawTextFittedToWidth (g,
                               pickText (language(), category.nameEn, category.nameZh, category.nameJa),
                               font,
                               shown ? BrowserColours::accent : BrowserColours::greyText,
                               juce::Justification::centredLeft,
                               { 123.0f, area.getY() + 6.0f, 124.0f, 46.0f });
    }
}

void PresetBrowserComponent::paintList (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff1d1f24));
    g.fillRect (listColumnArea);

    juce::Graphics::ScopedSaveState clip (g);
    // The same rectangle as listLeft, listTop, listRight and listBottom in whole numbers; it must
    // follow any change to them, or rows are drawn where they cannot be clicked. The saved state
    // lifts the clip again on return.
    g.reduceClipRegion (juce::Rectangle<int> (277, 99, 246, 408));

    const auto headerFont = lookAndFeel.makeFont (2, false, false, 13.0f);
    const auto rowFont = lookAndFeel.makeFont (2, false, false, 14.0f);
    const auto lang = language();

    // Starts with the row partly scrolled off the top. At position 2.5 this draws rows 2 to 10:
    // row 2 starts at 73.5 and is cut at 99, and row 10 is cut at the bottom.
    for (auto i = std::max (0, (int) std::floor (scrollPosition));
         i < (int) rows.size() && (float) i < scrollPosition + (float) visibleRowCount;
         ++i)
    {
        const auto& row = rows[(size_t) i];
        const auto y = rowTop (i, scrollPosition);

        if (row.category < 0 || row.category >= (int) categories.size())
            continue;

        const auto& category = categories[(size_t) row.category];

        if (row.isHeader)
        {
            g.setColour (juce::Colour (0x09ffffff));
            g.fillRect (juce::Rectangle<float> (listLeft, y + 7.0f, 246.0f, 34.0f));
            drawTextFittedToWidth (g,
                                   pickText (lang, category.nameEn, category.nameZh, category.nameJa),
                                   headerFont,
                                   juce::Colour (0xff86a6b3),
                                   juce::Justification::centredLeft,
                                   { 286.0f, y + 7.0f, 228.0f, 34.0f });
            continue;
        }

        if (row.entry < 0 || row.entry >= (int) category.entries.size())
            continue;

        const auto& entry = category.entries[(size_t) row.entry];

        if (hoverZone == presetRow && hoverIndex == i)
        {
            g.setColour (juce::Colour (0x09ffffff));
            g.fillRect (juce::Rectangle<float> (listLeft, y, 246.0f, rowHeight));
        }

        const bool selected = row.category == selectedCategory && row.entry == selectedEntry;
        auto textX = 286.0f;

        // The dot marks the program in use while another entry is selected. When both are the same
        // entry, the check mark is enough.
        if (entry.programIndex == currentProgram && !selected)
        {
            g.setColour (BrowserColours::accent);
            g.fillEllipse (285.0f, y + 22.0f, 4.0f, 4.0f);
            textX = 294.0f;
        }

        drawTextFittedToWidth (g,
                               pickText (lang, entry.nameEn, entry.nameZh, entry.nameJa),
                               rowFont,
                               selected ? BrowserColours::accent : BrowserColours::lightText,
                               juce::Justification::centredLeft,
                               { textX, y, listRight - textX - 28.0f, rowHeight });

        if (selected)
        {
            juce::Path check;
            check.startNewSubPath (503.0f, y + 24.0f);
            check.lineTo (508.0f, y + 29.0f);
            check.lineTo (516.0f, y + 18.0f);
            g.setColour (BrowserColours::accent);
            g.strokePath (check, markStroke);
        }

        // The line lies in the gap under the row and is left out after the last one. Rounding down
        // puts it on a whole design unit while the list is scrolling.
        if (i + 1 < (int) rows.size())
        {
            g.setColour (juce::Colour (0xa6383a40));
            g.fillRect (juce::Rectangle<float> (285.0f, std::floor (y + 49.0f), 230.0f, 1.0f));
        }
    }
}

void PresetBrowserComponent::paintIcons (juce::Graphics& g)
{
    // Built on the first paint and kept, as the outlines do not change; the table below refers to
    // them without copying.
    static const auto saveIconPath = makeSaveIcon();
    static const auto openIconPath = makeOpenIcon();

    const struct
    {
        const juce::Path& path;
        float x;
        Zone zone;
    } icons[] = { { saveIconPath, saveIconArea.getX(), saveIcon }, { openIconPath, openIconArea.getX(), openIcon } };

    for (const auto& icon : icons)
    {
        const bool hovered = hoverZone == icon.zone;

        if (hovered)
        {
            g.setColour (juce::Colour (0x0df2f0ec));
            g.fillRoundedRectangle ({ icon.x, 100.0f, 30.0f, 30.0f }, 4.0f);
        }

        g.setColour (hovered ? BrowserColours::lightText : juce::Colour (0xc7a7a8ab));
        // Icons drawn on a grid of about 24 units shrink to about 17 and start 6 units inside
        // their 30-unit button.
        g.fillPath (icon.path, juce::AffineTransform::scale (0.72f).translated (icon.x + 6.0f, 106.0f));
    }
}

void PresetBrowserComponent::paintDetail (juce::Graphics& g)
{
    g.setColour (juce::Colour (0xff1b1d22));
    g.fillRect (juce::Rectangle<float> (535.0f, 88.0f, 360.0f, 460.0f));
    g.setColour (juce::Colour (0xff383a40));
    g.fillRect (juce::Rectangle<float> (535.0f, 88.0f, 1.0f, 460.0f));

    const auto lang = language();
    drawTextFittedToWidth (g,
                           translateUiText ("Preset info", lang),
                           lookAndFeel.makeFont (2, false, false, 10.0f),
                           BrowserColours::greyText,
                           juce::Justification::centredLeft,
                           { 558.0f, 108.0f, 314.0f, 16.0f });

    paintIcons (g);

    // With no selection, the column keeps its heading, icons and rule but shows no name or
    // description.
    if (const auto* entry = selectedEntryRecord())
    {
        const auto& name = pickText (lang, entry->nameEn, entry->nameZh, entry->nameJa);
        const auto nameFont = lookAndFeel.makeFont (2, false, false, 20.0f);
        drawTextFittedToWidth (g,
                               name,
                               nameFont,
                               BrowserColours::lightText,
                               juce::Justification::centredLeft,
                               { 558.0f, 139.0f, 294.0f, 27.0f });

        // The mark belongs to the program in use, so it does not appear while a different entry is
        // being looked at.
        if (modifiedMarker && entry->programIndex == currentProgram)
        {
            // Measured with the font fitted to the name's box, so the star follows the text as
            // drawn. A name 100 units wide puts it at 558 + 100 + 4 = 662; the limit of 298 keeps
            // its 12-unit box inside the column, which ends at 872.
            const auto nameWidth = fitFontToWidth (nameFont, name, 294.0f).getStringWidthFloat (name);
            const auto x = 558.0f + std::min (nameWidth, 298.0f) + 4.0f;
            drawTextFittedToWidth (g,
                                   "*",
                                   nameFont,
                                   BrowserColours::lightText,
                                   juce::Justification::centredLeft,
                                   { x, 139.0f, 12.0f, 27.0f });
        }

        // Has to run before the drawing and the underline below, which use the layout and
        // rectangles it prepares.
        updateDescriptionLayout();
        {
            // Cuts off text that is too tall even at the smallest size. The inner block ends the
            // clip before the underline and the rule are drawn.
            juce::Graphics::ScopedSaveState clip (g);
            g.reduceClipRegion (descriptionArea.toNearestInt());
            descriptionLayout.draw (g, descriptionArea);
        }

        if (hoverZone == descriptionLink)
        {
            g.setColour (BrowserColours::accent);
            // All parts of a wrapped phrase are underlined, whichever of them the pointer is on.
            for (const auto& area : linkAreas)
                g.fillRect (juce::Rectangle<float> (area.getX(), area.getBottom() - 1.0f, area.getWidth(), 0.7f));
        }
    }

    g.setColour (juce::Colour (0xff383a40));
    g.fillRect (juce::Rectangle<float> (558.0f, 477.0f, 314.0f, 1.0f));
}

void PresetBrowserComponent::paintAudition (juce::Graphics& g)
{
    juce::Path play;
    play.addTriangle (572.0f, 510.0f, 572.0f, 520.0f, 580.0f, 515.0f);

    // The disabled look needs no hover state, because hitTest does not report the control in this
    // case.
    if (!auditionable())
    {
        g.setColour (juce::Colour (0x05a7a8ab));
        g.fillRect (auditionArea);
        g.setColour (juce::Colour (0x40a7a8ab));
        g.drawRect (auditionArea, 1.0f);
        g.fillPath (play);
        return;
    }

    g.setColour (juce::Colour (hoverZone == auditionControl ? 0x29ee514c : 0x05ee514c));
    g.fillRect (auditionArea);
    g.setColour (BrowserColours::accent);
    g.drawRect (auditionArea, 1.0f);

    if (!demoBusy)
    {
        // Uses the accent colour already set for the border.
        g.fillPath (play);
        return;
    }

    g.setColour (juce::Colour (0x33ee514c));
    g.drawEllipse ({ 563.0f, 503.0f, 24.0f, 24.0f }, 1.5f);

    juce::Path arc;
    // Runs clockwise from twelve o'clock over the faint ring, which has the same centre and
    // radius. A progress of 0.25 ends at three o'clock, and since progress is limited to 1, the
    // arc makes at most one full turn.
    arc.addCentredArc (
        575.0f, 515.0f, 12.0f, 12.0f, 0.0f, 0.0f, demoProgress * juce::MathConstants<float>::twoPi, true);
    g.setColour (BrowserColours::accent);
    g.strokePath (arc, markStroke);
    // A square around the ring's centre (575, 515) takes the place of the triangle during
    // playback.
    g.fillRect (juce::Rectangle<float> (571.5f, 511.5f, 7.0f, 7.0f));
}

void PresetBrowserComponent::paintButtons (juce::Graphics& g)
{
    const auto lang = language();
    const auto font = lookAndFeel.makeFont (2, false, false, 11.5f);

    // Hovering strengthens the fill, border and label together.
    const bool cancelHovered = hoverZone == cancelButton;
    g.setColour (juce::Colour (cancelHovered ? 0x29ee514c : 0x05ee514c));
    g.fillRect (cancelArea);
    g.setColour (cancelHovered ? BrowserColours::accent : juce::Colour (0xb8ee514c));
    g.drawRect (cancelArea, 1.0f);
    drawTextFittedToWidth (g,
                           translateUiText ("CANCEL", lang),
                           font,
                           cancelHovered ? BrowserColours::accent : juce::Colour (0xe0ee514c),
                           juce::Justification::centred,
                           cancelArea);

    // Confirm is filled where cancel is outlined, so a lighter shade of the accent shows the hover
    // instead.
    g.setColour (hoverZone == confirmButton ? juce::Colour (0xffef605c) : BrowserColours::accent);
    g.fillRect (confirmArea);
    drawTextFittedToWidth (
        g, translateUiText ("CONFIRM", lang), font, juce::Colours::white, juce::Justification::centred, confirmArea);
}
} // namespace zep
