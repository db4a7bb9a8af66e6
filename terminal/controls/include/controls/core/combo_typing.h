// Typing in the data-bound combo's drop list: the typed text grows by each
// character typed and loses its last one on Backspace, and the list finds
// the item that begins with it. Every other character, the period
// included, is typed. Qt-free.
#pragma once

#include <string>
#include <string_view>

#include "controls/core/combo_data_source.h"

namespace QorControls {

struct TypingResult {
    int current = -1;  // the list's current index afterwards
    int select = -1;   // the item the combo selects, -1 none
    friend bool operator==(const TypingResult&, const TypingResult&) = default;
};

// One character typed into the list whose current index is `current`.
// `character` holds its UTF-8 bytes; "\b" is Backspace, which removes the
// typed text's last character. With a sorted source and a typed text left:
// after a removal, the last item before the current one that begins with it;
// after an addition, the first from the current one on (round to the
// start). A one-character text that begins no item is emptied; a longer one
// goes back to what it was before this character and finds its next item
// after the current one. With an unsorted source: the next item after the
// current one that begins with the text, which is then emptied.
TypingResult TypeCharacter(const CComboDataSource& source, std::string& typed, int current,
                           std::string_view character);

// The text less its last UTF-8 character (a stray continuation byte counting
// as one).
void RemoveLastCharacter(std::string& text);

}  // namespace QorControls
