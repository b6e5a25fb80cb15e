/*
 * Opens and closes the about page, finds the link under the pointer and paints the page from the
 * elements of aboutLayout. A press notes its position, the link under it and whether it hit the
 * version text; the release compares these with its own position and then counts a version click,
 * follows a link or closes the page. Link areas come from aboutBlocks, so opening, pressing and
 * painting each call refreshAboutTextBlocks first. The element with the id "aboutSecret" follows
 * aboutSecretVisible, and closing the page switches its parameter off.
 */
#include "engine/ParameterIds.h"
#include "ui/editor/PreviewOperations.h"
#include "ui/editor/VelmoraPlinkettPluginEditor.h"
#include "ui/foundation/Utf8Text.h"

// The about page: a layer of the editor drawn over the instrument page from the layout in
// "AboutLayout.json", with its own presses, releases and link hover. Its paragraphs are laid out
// once per language and kept until the language changes.

namespace
{
namespace ids = zep::ParameterIds;

using zep::utf8;

/** How far (design units) the pointer may move between press and release for a click. */
constexpr float clickTolerance = 6.0f;

constexpr juce::uint32 hoveredUnderlineColour = 0xffff554c;
constexpr juce::uint32 underlineColour = 0xff74818c;

// Only a "visible" property that is present and false hides an element; without the property it is
// shown.
bool isHidden (const juce::var& element)
{
    auto* object = element.getDynamicObject();
    return object != nullptr && object->hasProperty ("visible") && !(bool) object->getProperty ("visible");
}

juce::Rectangle<int> wholeUnitsAround (juce::Rectangle<float> area)
{
    const auto left = (int) std::floor (area.getX()), top = (int) std::floor (area.getY());
    return { left, top, (int) std::ceil (area.getRight()) - left, (int) std::ceil (area.getBottom()) - top };
}

// Null when the layout has no "elements" array, so callers test it. A var shares its array by
// reference count, so the pointer stays good for as long as the layout holds that array.
const juce::Array<juce::var>* elementsOf (const juce::var& layout)
{
    return layout.getProperty ("elements", {}).getArray();
}
} // namespace

//==============================================================================
void VelmoraPlinkettPluginEditor::refreshAboutTextBlocks()
{
    // aboutBlocksLanguage starts at -1, so the first call gets past this test and builds the
    // paragraphs.
    if (aboutBlocksLanguage == lookAndFeel.language)
        return;

    aboutBlocks.clear();
    // The remembered links belong to the paragraphs just dropped and might match nothing in the
    // new ones.
    hoveredAboutLink.clear();
    pressedAboutLink.clear();

    if (const auto* elements = elementsOf (aboutLayout))
        for (const auto& element : *elements)
            if (element.getProperty ("kind", {}).toString() == "paragraph" && !isHidden (element))
                aboutBlocks.push_back (zep::buildAboutTextBlock (element, lookAndFeel));

    aboutBlocksLanguage = lookAndFeel.language;
}

void VelmoraPlinkettPluginEditor::setAboutPageShown (bool open)
{
    // Stands before the early return, so a held note ends even when the page is already in the
    // state asked for.
    releaseAuditionNote();

    if (open == aboutPageShown)
        return;

    aboutPageShown = open;
    versionClickCount = 0;
    versionPressed = false;

    if (!open)
    {
        if (auto* secret = parameter (ids::aboutSecretEnabled); secret != nullptr && secret->getValue() != 0.0f)
        {
            secret->beginChangeGesture();
            secret->setValueNotifyingHost (0.0f);
            secret->endChangeGesture();
        }
    }

    // Comes after the parameter has been written, as it does in enableAboutSecret and the
    // destructor.
    syncAboutSecretVisibility();
    hoveredAboutLink.clear();
    pressedAboutLink.clear();

    if (open)
        refreshAboutTextBlocks();

    // A preview's song stops (one started from this page keeps playing) and an unconfirmed
    // browser choice is undone, as Cancel would.
    restoreBrowserSnapshot();

    // The browser goes; its next opening resets its scroll and hover.
    presetBrowser.setVisible (false);
    hoverTarget = 0;
    // Reads aboutPageShown and the browser's visibility, so it has to follow both changes. The
    // control panel is not among the children it handles, hence the separate call below.
    updateChildVisibility();
    controlPanel.setVisible (!aboutPageShown);
    repaint();
}

// Paragraph links are tried before logos and the first hit wins; an empty string means no link. A
// logo's address is checked here, a paragraph's only in handleAboutRelease, just before it is
// opened.
juce::String VelmoraPlinkettPluginEditor::findAboutLinkAt (juce::Point<float> designPoint) const
{
    if (!aboutPageShown)
        return {};

    for (const auto& block : aboutBlocks)
        for (const auto& area : block.linkAreas)
            if (area.area.contains (designPoint) && area.url.isNotEmpty())
                return area.url;

    if (const auto* elements = elementsOf (aboutLayout))
    {
        for (const auto& element : *elements)
        {
            if (isHidden (element) || element.getProperty ("kind", {}).toString() != "logo")
                continue;

            const auto url = element.getProperty ("url", {}).toString();
            if (zep::isAllowedAboutUrl (url) && zep::aboutElementBounds (element).contains (designPoint))
                return url;
        }
    }

    return {};
}

// Without a version element the result is an empty rectangle, which contains no point, so no press
// can count as a version press.
juce::Rectangle<float> VelmoraPlinkettPluginEditor::getAboutVersionBounds() const
{
    if (const auto* elements = elementsOf (aboutLayout))
        for (const auto& element : *elements)
            if (element.getProperty ("binding", {}).toString() == "version")
                return zep::aboutElementBounds (element);

    return {};
}

void VelmoraPlinkettPluginEditor::handleAboutPress (const juce::MouseEvent& event, juce::Point<float> designPoint)
{
    // Runs before the press is noted, because rebuilding the paragraphs clears pressedAboutLink.
    refreshAboutTextBlocks();
    aboutPressPosition = designPoint;

    if (event.mods.isLeftButtonDown())
    {
        versionPressed = getAboutVersionBounds().contains (designPoint);
        pressedAboutLink = findAboutLinkAt (designPoint);
    }
    else
    {
        // A press with another button clears what an earlier press left behind, so its release
        // cannot follow a link or count as a version click.
        versionPressed = false;
        pressedAboutLink.clear();
    }
}

void VelmoraPlinkettPluginEditor::handleAboutRelease (juce::Point<float> designPoint)
{
    const auto wasVersionPress = versionPressed;
    versionPressed = false;
    // A move of 3 across and 4 down is 5 units and still a click; exactly 6 is not.
    const auto isClick = aboutPressPosition.getDistanceFrom (designPoint) < clickTolerance;

    if (wasVersionPress && getAboutVersionBounds().contains (designPoint) && isClick)
    {
        // The count is compared before it is raised: the first six clicks compare 0 to 5 and do
        // nothing, the seventh compares 6 and switches the secret on. Opening or closing the page
        // starts the count again.
        if (versionClickCount++ > 5)
            enableAboutSecret();
        return;
    }

    const auto url = findAboutLinkAt (designPoint);

    // Press and release must fall on the same link. The test for empty matters because two misses
    // would also compare equal.
    if (pressedAboutLink.isNotEmpty() && pressedAboutLink == url)
    {
        pressedAboutLink.clear();

        if (isClick)
        {
            // The demo address is a command, not a page to open: it closes the about page and then
            // toggles the song. The return skips the close cross test, since the page is already
            // closed.
            if (url == zep::aboutDemoUrl)
            {
                setAboutPageShown (false);
                zep::toggleAboutDemoSong (instrumentProcessor);
                return;
            }

            if (zep::isAllowedAboutUrl (url) && aboutUrlLauncher != nullptr)
                aboutUrlLauncher (url);
        }
    }
    else
    {
        pressedAboutLink.clear();
    }

    // Also reached after a link has been handled; only the release position counts here.
    if (closeCrossBox().contains (designPoint))
    {
        hoverTarget = 0;
        setAboutPageShown (false);
    }
}

// Returns true when the hovered link changed, and has then asked for a repaint itself. Leaving a
// link counts as a change, since the address becomes empty.
bool VelmoraPlinkettPluginEditor::updateAboutLinkHover (juce::Point<float> designPoint)
{
    const auto url = findAboutLinkAt (designPoint);
    if (url == hoveredAboutLink)
        return false;

    hoveredAboutLink = url;
    repaint();
    return true;
}

// Unlike updateAboutLinkHover this does not repaint; the result tells the caller whether something
// changed.
bool VelmoraPlinkettPluginEditor::clearAboutLinkHover()
{
    if (hoveredAboutLink.isEmpty())
        return false;

    hoveredAboutLink.clear();
    return true;
}

void VelmoraPlinkettPluginEditor::clearAboutPressedLink() { pressedAboutLink.clear(); }

void VelmoraPlinkettPluginEditor::enableAboutSecret()
{
    // The value is normalised, so 1 is fully on. Further version clicks find it on already and
    // send the host nothing.
    if (auto* secret = parameter (ids::aboutSecretEnabled); secret != nullptr && secret->getValue() != 1.0f)
    {
        secret->beginChangeGesture();
        secret->setValueNotifyingHost (1.0f);
        secret->endChangeGesture();
    }

    syncAboutSecretVisibility();
}

//==============================================================================
juce::String VelmoraPlinkettPluginEditor::aboutBoundText (const juce::var& element) const
{
    // The "build" binding is tested first, then the id "platform"; everything else takes its text
    // in the current language, and the version element has two spaces and the version added to it.
    const auto binding = element.getProperty ("binding", {}).toString();

    if (binding == "build")
        return zep::aboutBuildIdentifier;

    if (element.getProperty ("id", {}).toString() == "platform")
        return zep::aboutPlatformText (instrumentProcessor.wrapperType);

    const auto text = zep::aboutElementText (element, lookAndFeel.language);
    return binding == "version" ? text + "  " + zep::aboutVersion : text;
}

void VelmoraPlinkettPluginEditor::paintAboutLayer (juce::Graphics& g)
{
    refreshAboutTextBlocks();

    zep::VectorDocument::RenderOptions hidden;
    // Lets the background element be drawn even if the document marks it hidden.
    hidden.drawHidden = true;
    mainDocument.drawElement (g, utf8 ("关于界面背景"), lookAndFeel, hidden);

    const auto* elements = elementsOf (aboutLayout);
    if (elements == nullptr)
        return;

    for (const auto& element : *elements)
    {
        const auto id = element.getProperty ("id", {}).toString();

        // "aboutSecret" ignores its own "visible" property, while the other elements obey theirs.
        if (id == "aboutSecret" ? !aboutSecretVisible : isHidden (element))
            continue;

        const auto bounds = zep::aboutElementBounds (element);
        const auto kind = element.getProperty ("kind", {}).toString();

        if (kind == "logo")
        {
            // Any other asset name, or none, falls to the maker's logo.
            const auto& logo =
                element.getProperty ("asset", {}).toString() == "VelmoraLabsLogo.zepui" ? labLogo : makerLogo;
            logo.drawFitted (g, lookAndFeel, nullptr, bounds, 0.0f, 0.0f, 0.85f);
            continue;
        }

        g.setColour (zep::aboutElementColour (element));

        if (kind == "divider")
        {
            // The divider reaches 2 units below the lowest paragraph, whatever height the layout
            // gives it. From y 100, with paragraphs at 100 and 120 that are 240 and 230 high, the
            // bottoms are 342 and 352 and the line is 252 long. Without paragraphs its height is
            // 0.
            auto bottom = bounds.getY();
            for (const auto& block : aboutBlocks)
                bottom = juce::jmax (bottom, block.bounds.getY() + block.layout.getHeight() + 2.0f);

            g.fillRect (bounds.withHeight (juce::jmax (bottom - bounds.getY(), 0.0f)));
            continue;
        }

        // Restores the clip at the end of each pass; otherwise the clips would add up and cut off
        // later elements.
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (wholeUnitsAround (bounds));

        if (kind != "paragraph")
        {
            g.setFont (lookAndFeel.makeFont (
                zep::ZepLookAndFeel::arimo, false, false, (float) element.getProperty ("fontSize", 0.0)));
            g.drawText (aboutBoundText (element), bounds, juce::Justification::centredLeft, true);
            continue;
        }

        for (const auto& block : aboutBlocks)
        {
            if (block.id != id)
                continue;

            // A second saved state, because the block's clip narrows the element's clip further
            // and the underlines below are cut by both.
            juce::Graphics::ScopedSaveState blockState (g);
            g.reduceClipRegion (wholeUnitsAround (block.bounds));
            block.layout.draw (g, block.bounds);

            for (const auto& area : block.linkAreas)
            {
                // Compared by address, so all areas of a link that has several light up together.
                const auto hovered = area.url == hoveredAboutLink;
                // The demo link shows its underline only under the pointer; other links are
                // underlined at all times.
                if (area.url == zep::aboutDemoUrl && !hovered)
                    continue;

                g.setColour (juce::Colour (hovered ? hoveredUnderlineColour : underlineColour));
                // The line starts 1 unit above the area's bottom and is 0.65 thick: with a bottom
                // of 50 it runs from 49 to 49.65, inside the area.
                g.fillRect (area.area.getX(), area.area.getBottom() - 1.0f, area.area.getWidth(), 0.65f);
            }
        }
    }
}
