// The screen as words: what a screen reader should hear of it, and what to say when it changes.
// Made from the adapter's cells alone, as any front end sees them, for each front end that says
// the screen rather than only drawing it (the web page's text alternative). Pure.
#pragma once

#include "pc/video_adapter.hpp"

#include <array>
#include <string>

namespace screen_text {

struct ScreenWords {
    // Each row's words as UTF-8, without its decoration: box lines, blocks, shades, a lone mark
    // standing among them (the spinner) and the dots that lead to a menu item's or a field's end.
    // A row of only decoration is empty. The highlighted item of a menu ends in " (selected)".
    std::array<std::string, video::screen_rows> rows;
    // The rows of a menu's items, 1-based, inclusive; 0 when the screen shows no menu.
    int menu_first = 0;
    int menu_last = 0;
    // While the cursor stands in a bracketed field: its question and what has been typed so far,
    // "Handle: Quin"; empty anywhere else.
    std::string field;
    int field_row = 0;
    // The field's question alone, and the columns of its bracket on that row: the "[" and the
    // first "]" from the cursor on (0 when there is none), so that the field takes the columns
    // between them.
    std::string question;
    int field_opening = 0;
    int field_closing = 0;

    friend bool operator==(const ScreenWords&, const ScreenWords&) = default;
};

ScreenWords screen_words(const video::AdapterState& state);

// The rows that have words, one a line, each ending in '\n'.
std::string whole_text(const ScreenWords& words);

// What to say now that the screen reads `now`, having read `before` (nullptr when nothing was
// said yet): a new screen whole (and the field the cursor is in), a menu move as the item now
// selected, a key typed into a field as its question and answer; nothing when no word changed.
std::string news(const ScreenWords* before, const ScreenWords& now);

}  // namespace screen_text
