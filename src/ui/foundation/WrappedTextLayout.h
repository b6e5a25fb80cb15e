#pragma once

#include <juce_graphics/juce_graphics.h>

namespace zep
{

/** Whether a line may break between two adjacent characters.

    Breaks fall after white space (white space itself hangs at the end of the line) and, as
    Chinese and Japanese text has no spaces between words, between two characters when either is
    a Chinese or Japanese character, except before closing punctuation (、。，」）and the like,
    small kana and the prolonged sound mark) and after opening punctuation (「（ and the like). */
bool isLineBreakAllowed (juce::juce_wchar before, juce::juce_wchar after) noexcept;

/** Lays out an attributed string in lines no wider than a width, breaking where
    isLineBreakAllowed allows; a word wider than the whole width breaks between characters
    instead of running past it. Line breaks in the text start new lines.

    The framework's own layout breaks only at white space, so a Chinese or Japanese paragraph
    would be one word and run off the right edge. The result is laid out top-left with the
    attributes' fonts and colours: each line's runs follow the attributes, and a run's string range
    and glyphs are those of its characters (one glyph per character, white space without glyphs),
    so a caller can find where a range of the text was drawn. Lines lie one below the other, each
    as tall as the tallest font on it (line spacing 0). */
juce::TextLayout layoutWrappedText (const juce::AttributedString& text, float width);

} // namespace zep
