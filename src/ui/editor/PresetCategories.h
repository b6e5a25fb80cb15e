#pragma once

#include "ui/panel/PresetBrowserComponent.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace zep
{
/** One preset and one keyboard model of the browser's category list. */
using PresetCategoryEntry = PresetBrowserComponent::Entry;
using PresetCategory = PresetBrowserComponent::Category;

/** What the category list needs of a host program: its library program's id and its display
    name, by host program index. */
struct HostProgramText
{
    juce::String presetId, displayName;
};

/** The category list from the parsed preset translations and the host programs.

    Each preset object finds its host program by exact id, or, when its id is empty, by the name
    key of its "sourceName"; the first match wins and a preset without one is left out. Categories
    left without entries are dropped. When none remains, one category "Presets" ("全部音色") lists
    every host program under its display name with a fixed description. */
std::vector<PresetCategory> buildPresetCategories (const juce::var& translations,
                                                   const std::vector<HostProgramText>& programs);

/** The comparison key of a preset name: lower case, letters and digits only, by Unicode classes
    ("Model X 440 Hz" and "model-x 440hz" both give "modelx440hz"; "É" gives "é"). */
juce::String normaliseNameKey (const juce::String& name);

/** Element index of an array as text; element 0 when the index is at or past the end; empty when
    the index is negative, the array empty or the value no array. */
juce::String stringAtIndex (const juce::var& array, int index);

/** The text of a "names" or "descriptions" array for a UI language: element 0 for English,
    element 1 for Chinese and 2 for Japanese when the array is that long, else element 0. */
juce::String textForLanguage (const juce::var& array, int language);

/** The artwork name of a host program: the first entry for it gives its own artwork, else its
    category's; "Model X" when no category lists it. */
juce::String artworkNameForProgram (const std::vector<PresetCategory>& categories, int program);
} // namespace zep
