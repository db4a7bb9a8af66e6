/*
 * Builds the texts and icon numbers that a list shows for one session row. Cell chooses the fields
 * for a column and passes the times on to DateTime or InterClearing, while StateIcon works from
 * the state number alone. Nothing is kept between calls, so results depend on the arguments only.
 */
#include "session_texts.h"

#include <cstdio>

#include "ext/row.h"
#include "ext/schemes/fut_info.h"

namespace session_texts {

namespace s = ext::schemes::fut_info;

std::string DateTime(const ZvTIME& t) {
    char text[48];
    std::snprintf(text, sizeof text, "%.4d-%.2d-%.2d %.2d:%.2d", t.year, t.month, t.day, t.hour,
                  t.minute);
    return text;
}

std::string InterClearing(const ZvTIME& begin, const ZvTIME& end) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2d:%.2d-%.2d:%.2d", begin.hour, begin.minute, end.hour,
                  end.minute);
    return text;
}

std::string Cell(const void* row, Column column) {
    using S = s::session;
    // An off period gives an empty text without its time being read. The main period has no flag,
    // so begin and end pass true.
    const auto when = [row](bool on, auto field) {
        return on ? DateTime(ext::ReadField(row, field)) : std::string();
    };
    const bool eve = ext::ReadField(row, S::eve_on) != 0;
    const bool mon = ext::ReadField(row, S::mon_on) != 0;
    switch (column) {
        case Column::eve_begin:
            return when(eve, S::eve_begin);
        case Column::eve_end:
            return when(eve, S::eve_end);
        case Column::mon_begin:
            return when(mon, S::mon_begin);
        case Column::mon_end:
            return when(mon, S::mon_end);
        case Column::begin:
            return when(true, S::begin);
        case Column::end:
            return when(true, S::end);
        case Column::inter_clearing:
            return InterClearing(ext::ReadField(row, S::inter_cl_begin),
                                 ext::ReadField(row, S::inter_cl_end));
    }
    // Reached only by a value outside the enumerators. Leaving out a default label lets the
    // compiler warn when a new column has no case.
    return {};
}

int StateIcon(int32_t state) {
    switch (state) {
        case 0:
        case 2:
            return 1;
        case 1:
            return 2;
        case 3:
        case 4:
            return 0;
        default:
            return -1;
    }
}

}  // namespace session_texts
