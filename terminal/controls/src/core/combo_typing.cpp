/*
 * Type-to-select for a list: a key edits the caller's `typed` text, which is then searched as a
 * prefix in the data source. With a sorted source the text carries over from key to key; with an
 * unsorted one it is cleared after each search that runs.
 */
#include "controls/core/combo_typing.h"

namespace QorControls {

namespace {

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

bool IsOneCharacter(const std::string& text) {
    std::string rest = text;
    RemoveLastCharacter(rest);
    return !text.empty() && rest.empty();
}

}  // namespace

void RemoveLastCharacter(std::string& text) {
    size_t end = text.size();
    while (end > 0 && IsContinuationByte(text[end - 1])) --end;
    if (end == 0) {
        // Continuation bytes only: drop the last of them.
        if (!text.empty()) text.pop_back();
        return;
    }
    // A lead byte: the character is it and the continuation bytes after it.
    text.resize(end - 1);
}

TypingResult TypeCharacter(const CComboDataSource& source, std::string& typed, int current,
                           std::string_view character) {
    const bool removal = character == "\b";
    const std::string before = typed;
    if (removal)
        RemoveLastCharacter(typed);
    else
        typed.append(character);
    TypingResult result{current, -1};
    if (typed.empty()) return result;

    if (!source.IsSorted()) {
        // Starting after the current item lets a repeated key step through the matches.
        const int next = source.FindPrefix(current + 1, typed.c_str());
        typed.clear();
        if (next >= 0) result = {next, next};
        return result;
    }
    int found;
    if (removal) {
        found = source.FindPrefixBackward(current, typed.c_str());
    } else {
        found = source.FindPrefix(current, typed.c_str());
        if (found < 0 && IsOneCharacter(typed)) {
            found = source.FindPrefix(0, typed.c_str());
            if (found < 0) typed.clear();
        } else if (found < 0) {
            // The longer text matches nothing, so the new character is dropped and the selection
            // moves to the next match of the old text: "Sa" plus an unmatched "x" steps on among
            // the "Sa" items.
            typed = before;
            found = source.FindPrefix(current + 1, typed.c_str());
        }
    }
    if (found >= 0) {
        typed = source.GetText(found).substr(0, typed.size());
        result = {found, found};
    }
    return result;
}

}  // namespace QorControls
