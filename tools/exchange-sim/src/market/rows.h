// The rows of the exchange's starting day, stream by stream, made from the
// market and its instruments into a RowSink (each function adds, none
// applies). `fut_sess` and `opt_sess` are today's sessions; yesterday's are
// one less.
#pragma once

#include "market/instruments.h"
#include "market/market_config.h"
#include "market/row_sink.h"
#include "market/values.h"
#include "zvsys/zv_time.h"

namespace exchsim {

struct DayContext {
    const MarketConfig& market;
    const Instruments& listed;
    Day today;
    ZvTIME now;
};

// The fields of an instrument that every instrument table carries: codes,
// name, the limit switch, the last settlement, decimals and steps, the last
// trading day, signs.
void SetInstrumentFields(RowImage& r, const Instrument& i);

// VALMO_FUTINFO_REPL: the 15 reference tables and the trading system's
// messages.
void AddReferenceRows(RowSink& sink, const DayContext& day);
// VALMO_FUTINFO_REPL fut_sess_contents and multileg_dict, VALMO_OPTINFO_REPL,
// VALMO_VOLAT_REPL and the traded-contracts rows: both days' contents.
void AddContentsRows(RowSink& sink, const DayContext& day);
// VALMO_PART_REPL, VALMO_INFO_REPL, VALMO_MM_REPL, VQN_INDEX_REPL, the order
// books' info rows and the heartbeat.
void AddAccountRows(RowSink& sink, const DayContext& day);

}  // namespace exchsim
