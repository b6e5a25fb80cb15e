/*
 * Turns the parsed translations into the browser's categories by walking categories, then their
 * presets, and tying each preset to a host program index through findHostProgram(). Matching by
 * name compares keys from normaliseNameKey(), which relies on one shared UnicodeClasses object.
 * When the walk leaves no category, a list made from the host programs stands in.
 * artworkNameForProgram() searches such a list by the same program index.
 */
#include "ui/editor/PresetCategories.h"

#include <clocale>
#include <cwctype>
#include <locale.h>
#include <wctype.h>

namespace zep
{
namespace
{
/** Unicode character classes whatever locale the process (or its host) runs in. The C locale
    that the framework leaves on Linux knows only ASCII letters; "C.UTF-8" is built into the C
    library and is used here through its own handle, never installed for the process. */
class UnicodeClasses
{
public:
    // newlocale() returns 0 when the system has no such locale; the object still works then,
    // because the two methods below handle ASCII themselves.
    UnicodeClasses() : handle (newlocale (LC_CTYPE_MASK, "C.UTF-8", (locale_t) 0)) {}
    ~UnicodeClasses()
    {
        if (handle != (locale_t) 0)
            freelocale (handle);
    }

    juce::juce_wchar toLower (juce::juce_wchar c) const noexcept
    {
        // Without the handle, characters from 128 up pass unchanged and isLetterOrDigit() rejects
        // them, so "É1" gives the key "1" instead of "é1".
        if (handle == (locale_t) 0)
            return c < 128 ? (juce::juce_wchar) std::towlower ((wint_t) c) : c;

        return (juce::juce_wchar) towlower_l ((wint_t) c, handle);
    }

    bool isLetterOrDigit (juce::juce_wchar c) const noexcept
    {
        if (handle == (locale_t) 0)
            return c < 128 && std::iswalnum ((wint_t) c) != 0;

        return iswalnum_l ((wint_t) c, handle) != 0;
    }

private:
    locale_t handle;

    JUCE_DECLARE_NON_COPYABLE (UnicodeClasses)
};

const UnicodeClasses& unicodeClasses()
{
    // Built on the first call, which C++ makes thread-safe, and shared from then on, so the locale
    // is opened once.
    static const UnicodeClasses classes;
    return classes;
}

const juce::Array<juce::var>* arrayOf (const juce::var& value, const char* key)
{
    // The pointer stays valid after the temporary var is gone because copies of an array var share
    // one reference-counted array, which value still holds. It is null for a missing key or a
    // value that is no array.
    return value.getProperty (key, {}).getArray();
}

PresetCategory fallbackCategory (const std::vector<HostProgramText>& programs)
{
    PresetCategory category;
    category.nameEn = "Presets";
    category.nameZh = juce::String::fromUTF8 ("全部音色");

    const auto descriptionEn = "A carefully profiled sound from the " + category.nameEn
                               + " collection. Select a preset to audition it; Cancel restores your previous sound.";
    const auto descriptionZh = juce::String::fromUTF8 ("来自“") + category.nameZh
                               + juce::String::fromUTF8 ("”分类的精细音色档案。选中即可试听；取消将恢复之前的音色。");

    // One entry per program, in host order, so programIndex equals the position in the list. The
    // Japanese texts, presetId, artwork and modelId keep their defaults.
    for (int program = 0; program < (int) programs.size(); ++program)
    {
        PresetCategoryEntry entry;
        entry.programIndex = program;
        entry.nameEn = programs[(size_t) program].displayName;
        entry.descriptionEn = descriptionEn;
        entry.descriptionZh = descriptionZh;
        category.entries.push_back (std::move (entry));
    }

    return category;
}

int findHostProgram (const juce::String& presetId,
                     const juce::String& sourceName,
                     const std::vector<HostProgramText>& programs)
{
    // Worked out once before the loop, and only for an empty id, since normalising walks the whole
    // name.
    const auto sourceKey = presetId.isEmpty() ? normaliseNameKey (sourceName) : juce::String();

    for (int program = 0; program < (int) programs.size(); ++program)
    {
        const auto& text = programs[(size_t) program];

        // A non-empty id that matches nothing is not retried by name; the caller gets -1 and skips
        // the preset.
        if (presetId.isNotEmpty() ? text.presetId == presetId : normaliseNameKey (text.displayName) == sourceKey)
            return program;
    }

    return -1;
}
} // namespace

juce::String stringAtIndex (const juce::var& array, int index)
{
    const auto* elements = array.getArray();

    if (index < 0 || elements == nullptr || elements->isEmpty())
        return {};

    return (index < elements->size() ? elements->getReference (index) : elements->getReference (0)).toString();
}

juce::String textForLanguage (const juce::var& array, int language)
{
    const auto* elements = array.getArray();

    if (elements == nullptr || elements->isEmpty())
        return {};

    // Language 2 with two elements gives 0, the English text, not element 1. An unknown language
    // number also gives 0, so the index stays within the array.
    const auto index =
        (language == 1 && elements->size() > 1) || (language == 2 && elements->size() > 2) ? language : 0;
    return elements->getReference (index).toString();
}

juce::String normaliseNameKey (const juce::String& name)
{
    const auto& classes = unicodeClasses();
    juce::String key;

    for (auto p = name.getCharPointer(); !p.isEmpty();)
    {
        const auto c = classes.toLower (p.getAndAdvance());

        // U+FFFD, the Unicode replacement character, is kept out of the key whatever the character
        // classes say of it.
        if (c != 0xfffd && classes.isLetterOrDigit (c))
            key += juce::String::charToString (c);
    }

    return key;
}

std::vector<PresetCategory> buildPresetCategories (const juce::var& translations,
                                                   const std::vector<HostProgramText>& programs)
{
    std::vector<PresetCategory> categories;

    if (const auto* categoryObjects = arrayOf (translations, "categories"))
    {
        for (const auto& object : *categoryObjects)
        {
            PresetCategory category;
            const auto names = object.getProperty ("names", {});
            category.nameEn = textForLanguage (names, 0);
            category.nameZh = textForLanguage (names, 1);
            category.nameJa = textForLanguage (names, 2);
            category.artwork = object.getProperty ("artwork", {}).toString();

            if (const auto* presets = arrayOf (object, "presets"))
            {
                for (const auto& preset : *presets)
                {
                    const auto presetId = preset.getProperty ("id", {}).toString();
                    const auto program =
                        findHostProgram (presetId, preset.getProperty ("sourceName", {}).toString(), programs);

                    // Skipping here keeps -1 out of programIndex, so each entry built below holds
                    // a valid index into programs.
                    if (program < 0)
                        continue;

                    const auto presetNames = preset.getProperty ("names", {});
                    const auto descriptions = preset.getProperty ("descriptions", {});
                    PresetCategoryEntry entry;
                    entry.programIndex = program;
                    entry.nameEn = textForLanguage (presetNames, 0);
                    entry.nameZh = textForLanguage (presetNames, 1);
                    entry.nameJa = textForLanguage (presetNames, 2);
                    entry.descriptionEn = textForLanguage (descriptions, 0);
                    entry.descriptionZh = textForLanguage (descriptions, 1);
                    entry.descriptionJa = textForLanguage (descriptions, 2);
                    entry.presetId = presetId;
                    entry.artwork = preset.getProperty ("artwork", {}).toString();
                    entry.modelId = preset.getProperty ("modelId", {}).toString();
                    category.entries.push_back (std::move (entry));
                }
            }

            if (!category.entries.empty())
                categories.push_back (std::move (category));
        }
    }

    // Also reached when translations has no "categories" array, so the result holds at least one
    // category.
    if (categories.empty())
        categories.push_back (fallbackCategory (programs));

    return categories;
}

juce::String artworkNameForProgram (const std::vector<PresetCategory>& categories, int program)
{
    // A program listed twice takes its first entry, in category order. If neither that entry nor
    // its category names artwork, the result is an empty string, not the default below.
    for (const auto& category : categories)
        for (const auto& entry : category.entries)
            if (entry.programIndex == program)
                return entry.artwork.isNotEmpty() ? entry.artwork : category.artwork;

    return "Model X";
}
} // namespace zep
