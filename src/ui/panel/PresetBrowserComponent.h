#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace zep
{
class ZepLookAndFeel;

/** The overlay in which the player picks, auditions and confirms a factory preset: a column of
    categories (one per keyboard model), a scrolling list of the presets of every category with a
    header row per category, and a detail pane with the selected preset's name and description, an
    audition control, save and open icons and the Cancel and Confirm buttons.

    The editor lays it over its whole area, fills it once with setCategories, opens it with
    setSelection and feeds it the current program, the modified marker and the demo-song state.
    The browser knows presets only as host program indices and never talks to the processor: every
    decision goes out through the seven callbacks, which the editor installs.

    Everything is drawn and hit-tested in a design space of 1000 x 660 units scaled to the
    component's size; there are no child components. Message thread only.
*/
class PresetBrowserComponent : public juce::Component, public juce::SettableTooltipClient, public juce::Timer
{
public:
    /** One preset. A translated text left empty shows the English one. */
    struct Entry
    {
        int programIndex = -1; ///< host program index; what every callback passes
        juce::String nameEn, nameZh, descriptionEn, descriptionZh, nameJa, descriptionJa;
        juce::String presetId; ///< factory preset id
        juce::String artwork, modelId; ///< carried for the editor, not drawn here
    };

    /** One keyboard model and its presets in display order. */
    struct Category
    {
        juce::String nameEn, nameZh;
        std::vector<Entry> entries;
        juce::String nameJa;
        juce::String artwork; ///< carried for the editor, not drawn here
    };

    /** One line of the scrolling list: a category's header row (entry -1) or one of its presets. */
    struct Row
    {
        int category = 0;
        int entry = -1;
        bool isHeader = true;
    };

    /** What lies under a point of the design space. */
    enum Zone : int
    {
        none = 0,
        categoryTab = 1,
        presetRow = 2,
        cancelButton = 3,
        auditionControl = 4,
        descriptionLink = 5,
        saveIcon = 6,
        openIcon = 7,
        confirmButton = 8
    };

    /** A zone with its category or row index (-1 when it has none). */
    struct Hit
    {
        int zone = none;
        int index = -1;

        bool operator== (const Hit& other) const noexcept { return zone == other.zone && index == other.index; }
    };

    /** The milliseconds the scroll animation reads; tests give their own clock. */
    using Clock = std::function<double()>;

    /** The pointer's position on the screen, read when the list moves under a still pointer. */
    using PointerPosition = std::function<juce::Point<float>()>;

    //==============================================================================
    /** The selected program changed through a click, an arrow key or the description's link. */
    std::function<void (int program)> onSelect;
    /** Confirm, Return, or a double click on a preset row; the browser has hidden itself. */
    std::function<void (int program)> onConfirm;
    /** Cancel, Escape, or a click outside the panel; the browser has hidden itself. */
    std::function<void()> onCancel;
    /** Whether the audition control is active for a program (-1 when nothing is selected). */
    std::function<bool (int program)> isAuditionable;
    /** The audition control was clicked, or Space pressed while it is active. */
    std::function<void (int program)> onAudition;
    /** The save icon was clicked. */
    std::function<void()> onSave;
    /** The open icon was clicked. */
    std::function<void()> onOpen;

    //==============================================================================
    /** Created hidden, not opaque and wanting keyboard focus. Without a clock the animation reads
        juce::Time::getMillisecondCounterHiRes; without a pointer source the desktop's pointer. */
    explicit PresetBrowserComponent (ZepLookAndFeel& lookAndFeel,
                                     Clock clock = {},
                                     PointerPosition pointerPosition = {});
    ~PresetBrowserComponent() override;

    /** Replaces the catalogue and rebuilds the list; the selection goes to entry 0 of the first
        category (or of the clamped selected one) and the list to its top. */
    void setCategories (std::vector<Category> newCategories);

    /** Opens the browser on a program: the last entry listing it is selected, else entry 0 of the
        fallback category (clamped); the list jumps so that the selection is in view. Shows the
        browser, brings it to the front and takes the keyboard focus. Reports nothing. */
    void setSelection (int program, int fallbackCategory);

    /** Selects the entry of a list row and scrolls it into view; reports a changed program through
        onSelect. Header rows and indices outside the list are ignored. */
    void selectRow (int row);

    /** Moves the scroll target so that the selected row is among the eight visible rows. */
    void ensureSelectionVisible();

    /** The first preset row of a category's entry, -1 when there is none. */
    int findRow (int category, int entry) const;

    /** The host program active in the processor (marked in the list). */
    void setCurrentProgramMarker (int program);

    /** Whether the live parameters differ from the current preset's values. */
    void setModifiedMarker (bool modified);

    /** The state of a demo song started from the browser; repaints only the audition control. */
    void setDemoPlaybackState (bool busy, float progress);

    /** The zone under a point in design units. */
    Hit hitTest (juce::Point<float> designPoint) const;
    using juce::Component::hitTest;

    /** A point in component pixels in design units. */
    juce::Point<float> toDesign (juce::Point<float> componentPoint) const;

    //==============================================================================
    /** The programIndex of the selected entry, -1 when the selection is not valid. */
    int getSelectedProgram() const;
    bool hasValidSelection() const;

    const std::vector<Category>& getCategories() const noexcept { return categories; }
    const std::vector<Row>& getRows() const noexcept { return rows; }
    int getCurrentProgram() const noexcept { return currentProgram; }
    int getSelectedCategory() const noexcept { return selectedCategory; }
    int getShownCategory() const noexcept { return shownCategory; }
    int getSelectedEntry() const noexcept { return selectedEntry; }
    float getScrollPosition() const noexcept { return scrollPosition; }
    float getTargetScroll() const noexcept { return targetScroll; }
    Hit getHover() const noexcept { return { hoverZone, hoverIndex }; }
    bool isDemoBusy() const noexcept { return demoBusy; }
    float getDemoProgress() const noexcept { return demoProgress; }
    bool isModifiedMarkerSet() const noexcept { return modifiedMarker; }

    /** The laid-out description of the selected entry, in units relative to its top-left corner. */
    const juce::TextLayout& getDescriptionLayout() const noexcept { return descriptionLayout; }
    /** The font size the description was laid out at (13 down to 10). */
    float getDescriptionFontSize() const noexcept { return descriptionFontSize; }
    /** The clickable areas of the description's link phrase, in design units. */
    const std::vector<juce::Rectangle<float>>& getLinkAreas() const noexcept { return linkAreas; }

    /** Lays the selected entry's description out when its text, preset or language changed since
        the last layout (painting does so too). */
    void updateDescriptionLayout();

    /** The preset whose description links to another one, the preset it links to, and the
        phrase of the description that is the link, per UI language. */
    static const char* const linkSourcePresetId;
    static const char* const linkTargetPresetId;
    static juce::String linkPhrase (int language);

    /** A text of this browser in the UI language: the Japanese or Chinese one, or the English one
        when that is empty or the language is English. */
    static const juce::String&
        pickText (int language, const juce::String& english, const juce::String& chinese, const juce::String& japanese);

    //==============================================================================
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;
    void paint (juce::Graphics& g) override;
    bool keyPressed (const juce::KeyPress& key) override;
    void resized() override;

    /** One frame: stops when hidden; otherwise steps the scroll animation and hit-tests the still
        pointer again, so the hovered row follows the moving list. */
    void timerCallback() override;

private:
    void startScrollAnimation();
    void stepScrollAnimation();
    void showCategory (int category);
    void followLink();
    void hideAnd (const std::function<void()>& callback);
    void confirmSelection();
    void cancel();
    bool auditionable() const;
    int headerRowOf (int category) const;
    float clampScroll (float position) const;
    int language() const;
    const Entry* selectedEntryRecord() const;
    juce::Rectangle<int> auditionRepaintArea() const;

    void paintCategories (juce::Graphics& g);
    void paintList (juce::Graphics& g);
    void paintIcons (juce::Graphics& g);
    void paintDetail (juce::Graphics& g);
    void paintAudition (juce::Graphics& g);
    void paintButtons (juce::Graphics& g);

    //==============================================================================
    ZepLookAndFeel& lookAndFeel;
    std::vector<Category> categories;
    std::vector<Row> rows;
    int currentProgram = -1;
    int selectedCategory = 0;
    int shownCategory = 0;
    int selectedEntry = 0;
    float scrollPosition = 0.0f;
    float targetScroll = 0.0f;
    double lastTickMs = 0.0;
    juce::TextLayout descriptionLayout;
    juce::String cachedDescription, cachedPresetId;
    int cachedLanguage = 0;
    std::vector<juce::Rectangle<float>> linkAreas;
    int hoverZone = none;
    int hoverIndex = -1;
    bool demoBusy = false;
    bool modifiedMarker = false;
    float demoProgress = 0.0f;

    float descriptionFontSize = 13.0f;
    Clock clock;
    PointerPosition pointerPosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBrowserComponent)
};
} // namespace zep
