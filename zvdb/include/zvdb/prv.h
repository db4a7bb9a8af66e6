// Functions for database drivers, so that every driver nests transactions
// and keeps SQL hints and execution thresholds the same way. Exported under
// their decorated C++ names. A null pointer argument gives
// COMMON:WRONG_ARGUMENTS. The driver serialises the use of one connection's
// state; these functions log nothing.
#pragma once

#include <cstdint>

#include "zvdb/driver.h"
#include "zvsys/errors.h"
#include "zvsys/export.h"
#include "zvsys/ini.h"

// Nested transactions over a connection's Execute. The state (depth, 0 for
// none, and whether the current outermost transaction was rolled back) is
// the driver's, per connection. The first rollback at any level rolls the
// database back; the outer levels then end with a rollback each (a commit
// answers DB:COMMIT_AFTER_ROLLBACK but still ends its level), and a new
// transaction begins only at depth 0.
ZV_CPP_API ZvErrCode PrvBeginTransaction(ZvDBConnection* connection, uint32_t* depth,
                                         bool* rolled_back);
ZV_CPP_API ZvErrCode PrvCommit(ZvDBConnection* connection, uint32_t* depth, bool* rolled_back);
ZV_CPP_API ZvErrCode PrvRollback(ZvDBConnection* connection, uint32_t* depth, bool* rolled_back);

// SQL hints: texts by number. A new table holds one empty text (number 0);
// a loaded one five: 0 empty, 1 to 4 from keys HINT1 .. HINT4 of section
// "zvdb:hints" (at most 255 characters each).
class ZvDBHints;
ZV_CPP_API ZvErrCode PrvCreateHintsHandle(ZvDBHints** out);
ZV_CPP_API ZvErrCode PrvFreeHintsHandle(ZvDBHints* hints);
ZV_CPP_API ZvErrCode PrvLoadHintsFromIni(ZvDBHints* hints, ZvIniHandle ini);
// A number past the table reads as the empty text. *size in: the room;
// out: the length plus one; a short room gives COMMON:BUFFER_TOO_SMALL.
ZV_CPP_API ZvErrCode PrvGetHint(ZvDBHints* hints, uint32_t number, char* buffer, uint64_t* size);
// DB:NO_SUCH_ITEM for a number past the table.
ZV_CPP_API ZvErrCode PrvSetHint(ZvDBHints* hints, uint32_t number, const char* text);

// Execution thresholds: 0 "exec_total_threshold", 1 "exec_per_record_threshold"
// of section "zvdb:options", 32-bit numbers widened with their sign; both 0
// when made. Their unit and use are the driver's.
class ZvDBThresholds;
ZV_CPP_API ZvErrCode PrvCreateThresholdsHandle(ZvDBThresholds** out);
ZV_CPP_API ZvErrCode PrvFreeThresholdsHandle(ZvDBThresholds* thresholds);
ZV_CPP_API ZvErrCode PrvLoadThresholdsFromIni(ZvDBThresholds* thresholds, ZvIniHandle ini);
// DB:NO_SUCH_ITEM for a number of 2 or more.
ZV_CPP_API ZvErrCode PrvGetThresholdValue(ZvDBThresholds* thresholds, uint32_t number,
                                          uint64_t* value);
