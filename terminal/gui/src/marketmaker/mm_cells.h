// The cells of the market-maker panes: the text of each of the 12 columns of
// a futures or options obligation and the sign picture of its row. The
// caller takes the record (and the instrument record) out of their stores'
// locks first; nothing here takes a lock. Qt-free.
#pragma once

#include <cstdint>
#include <string>

#include "ext/records/exchange_records.h"
#include "ext/records/fut_sess_contents_record.h"
#include "ext/records/opt_sess_contents_records.h"

namespace mmcells {

// The row's picture: 0 every obligation met, 1 no spread (С), 2 no volume
// (К), 3 both (СК), and 3 for any sign other than 0 or 1.
int SignPicture(int8_t spread_sign, int8_t amount_sign);

// "%H:%M:%S" of a time value in local time.
std::string TimeOfDay(int64_t time_value);

// Column `column` of a futures obligation; `name` is the instrument's code
// as the instrument column shows it, `triads` puts blanks between groups of
// three digits of the prices. Empty for a column outside 0..11.
std::string FutCellText(const FutMMInfoRecord& record, const FutSessContentsRecord& instrument,
                        const std::string& name, int column, bool triads);
// The same of an options obligation over its series.
std::string OptCellText(const OptMMInfoRecord& record, const OptSessContentsRecord& series,
                        const std::string& name, int column, bool triads);

}  // namespace mmcells
