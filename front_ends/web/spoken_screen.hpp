// The page's text alternative as a person would say the screen: the shared words of the screen
// (front_ends/screen_text) with each field said as what it holds and how much it takes, the
// "Kick a Key" prompt with what its key does, and what to say as the screen changes: a new
// screen whole, a field's question once when the cursor comes to it, then only what a key
// changed, and a word when a key does nothing (a field full, or Enter with nothing typed). Pure.
#pragma once

#include "front_ends/screen_text/screen_text.hpp"
#include "pc/video_adapter.hpp"

#include <array>
#include <string>

namespace web {

// The field the cursor stands in.
struct SpokenField {
    std::string question;  // the words that ask for it; may be empty
    int line = 1;          // the line of a question answered on several (People You Know)
    int row = 0;           // 0: the cursor is in no field
    int opening = 0;       // the column of its "["
    int capacity = 0;      // the characters it takes: the columns between its brackets
    std::string answer;    // what has been typed into it so far, as UTF-8
    int typed = 0;         // the characters of the answer

    friend bool operator==(const SpokenField&, const SpokenField&) = default;
};

struct SpokenScreen {
    // Each row as said, one element a row of the page; a row of only decoration is empty.
    std::array<std::string, video::screen_rows> rows;
    int menu_first = 0;  // as in screen_text::ScreenWords
    int menu_last = 0;
    SpokenField field;

    friend bool operator==(const SpokenScreen&, const SpokenScreen&) = default;
};

SpokenScreen spoken_screen(const video::AdapterState& state, const screen_text::ScreenWords& words);

// The field as it is first said: "Age, up to 3 characters", "People You Know, line 2, up to 26
// characters", with ": " and the answer when something is typed already.
std::string field_intro(const SpokenField& field);

// Whether the program took keys since `before` was said.
enum class KeysTaken : bool { None, Some };

// What to say now that the screen reads `now`, having read `before` (nullptr when nothing was
// said yet); empty when there is nothing to say.
std::string news(const SpokenScreen* before, const SpokenScreen& now, KeysTaken keys);

}  // namespace web
