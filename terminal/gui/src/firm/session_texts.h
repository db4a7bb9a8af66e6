// The cell texts of a session row (table "session" of the reference data)
// in the trading-periods and schedule dialogs, and the colour of its state.
// Qt-free.
#pragma once

#include <cstdint>
#include <string>

#include "zvsys/zv_time.h"

namespace session_texts {

// "%.4d-%.2d-%.2d %.2d:%.2d".
std::string DateTime(const ZvTIME& t);
// "%.2d:%.2d-%.2d:%.2d" of the two times' hours and minutes.
std::string InterClearing(const ZvTIME& begin, const ZvTIME& end);

// The columns common to both dialogs, in the schedule dialog's order.
enum class Column { eve_begin, eve_end, mon_begin, mon_end, begin, end, inter_clearing };
// The text of a session row's column (the evening and morning times empty
// while their period is off).
std::string Cell(const void* session_row, Column column);

// The trading-periods icon of a state: 0 red (3, 4), 1 yellow (0, 2),
// 2 green (1), -1 none.
int StateIcon(int32_t state);
// Whether a session of that state has ended.
inline bool Ended(int32_t state) {
    return state == 3 || state == 4;
}

}  // namespace session_texts
