// Prices as the options terminal writes them: the instrument's roundto
// decimals ("%.<roundto>f"), for the expiration dialogs, the contract card,
// the option board and the futures market-maker pane.
#pragma once

#include <string>

#include "ext/records/fut_sess_contents_record.h"

namespace vireza {

// The most decimals the options terminal prints a price with.
inline constexpr int32_t kMaxRoundTo = 10;

// `price` with exactly record.roundto decimals. A roundto outside 0..10 is
// held to the nearer end, and one line says so in the protocol.
std::string FormatPrice(const FutSessContentsRecord& record, double price);

}  // namespace vireza
