/*
 * Answers questions about the trading day by searching the server's tables anew on each call, with
 * no cached state. The instrument lookups first ask Day for the open session, search that
 * session's contents by code or id, and pass the row found to Fill, which turns it into an
 * InstrumentInfo with absolute price limits. The firm and client lookups search diler and investr
 * by code. A failed lookup gives null, false or an empty string, so callers must test the result
 * before using it.
 */
#include "model/reference.h"

#include "model/decimal.h"

namespace exchsim {

// Among the rows in state 1 the highest sess_id wins, and the options session comes from that same
// row. With 100 and 101 in state 1 and 102 in another state, the answer is 101. Without such a row
// both stay 0.
OpenDay Reference::Day() const {
    const TableView v = View(kFutInfo, "session");
    OpenDay day;
    for (const zvexch::ReplRow* row : v.Rows()) {
        if (v.Int(*row, "state") != 1 || v.Int(*row, "sess_id") <= day.fut) continue;
        day.fut = static_cast<int32_t>(v.Int(*row, "sess_id"));
        day.opt = static_cast<int32_t>(v.Int(*row, "opt_sess_id"));
    }
    return day;
}

int32_t Reference::Session(TxSession kind) const {
    if (kind == TxSession::kNone) return 0;
    const OpenDay day = Day();
    return kind == TxSession::kFutures ? day.fut : day.opt;
}

// The firm's own row has the code with three zeros added, so "AB12" is searched as "AB12000".
// Another length is refused before the search.
const zvexch::ReplRow* Reference::Firm(const std::string& firm) const {
    if (firm.size() != 4) return nullptr;
    return View(kFutInfo, "diler").First({{"client_code", firm + "000"}});
}

std::string Reference::FirmOfVqn(const std::string& vqn) const {
    // Without this test an empty code could match a firm whose vqn_code is empty.
    if (vqn.empty()) return {};
    const TableView v = View(kFutInfo, "diler");
    const zvexch::ReplRow* row = v.First({{"vqn_code", vqn}});
    return row ? v.Text(*row, "client_code").substr(0, 4) : std::string();
}

std::string Reference::VqnOf(const std::string& firm) const {
    const zvexch::ReplRow* row = Firm(firm);
    return row ? View(kFutInfo, "diler").Text(*row, "vqn_code") : std::string();
}

bool Reference::IsClient(const std::string& code) const {
    return code.size() == 7 && View(kFutInfo, "investr").First({{"client_code", code}});
}

std::string Reference::ClientName(const std::string& code) const {
    const TableView v = View(kFutInfo, "investr");
    const zvexch::ReplRow* row = v.First({{"client_code", code}});
    return row ? v.Text(*row, "name") : std::string();
}

bool Reference::IsAsset(const std::string& code) const {
    return !code.empty() && View(kFutInfo, "fut_vcb").First({{"code_vcb", code}});
}

bool Reference::IsOptionContract(const std::string& code) const {
    return !code.empty() && View(kOptInfo, "opt_vcb").First({{"code_vcb", code}});
}

// Writes *out only on success; a null row or a limit that cannot be computed returns false and
// leaves the caller's value as it was.
bool Reference::Fill(Market market, const TableView& v, const zvexch::ReplRow* row,
                     InstrumentInfo* out) const {
    if (row == nullptr) return false;
    InstrumentInfo i;
    i.market = market;
    i.isin_id = static_cast<int32_t>(v.Int(*row, "isin_id"));
    i.isin = v.Text(*row, "isin");
    i.code_vcb = v.Text(*row, "code_vcb");
    i.limited = v.Int(*row, "is_limited") != 0;
    i.roundto = static_cast<int32_t>(v.Int(*row, "roundto"));
    i.signs = static_cast<int32_t>(v.Int(*row, "signs"));
    i.min_step = v.Decimal(*row, "min_step");
    // The rows give the limits as widths around the base price: the last
    // settlement price of a future, the theoretical price of an option.
    const ZvBCDII base =
        v.Decimal(*row, market == Market::kFutures ? "last_cl_quote" : "old_kotir");
    // A base of 100 with limit_up 5 and limit_down 4 gives limits of 105 and 96.
    if (!dec::Add(base, v.Decimal(*row, "limit_up"), dec::kPrice, &i.limit_up) ||
        !dec::Sub(base, v.Decimal(*row, "limit_down"), dec::kPrice, &i.limit_down))
        return false;
    if (market == Market::kFutures) {
        i.spread = v.Int(*row, "is_spread") != 0;
        i.buy_deposit = v.Decimal(*row, "buy_deposit");
        i.sell_deposit = v.Decimal(*row, "sell_deposit");
    } else {
        i.fut_isin_id = static_cast<int32_t>(v.Int(*row, "fut_isin_id"));
        i.buy_deposit = v.Decimal(*row, "bgo_buy");
        i.sell_deposit = v.Decimal(*row, "bgo_nc");
    }
    *out = i;
    return true;
}

bool Reference::Instrument(Market market, const std::string& code, bool short_too,
                           InstrumentInfo* out) const {
    const bool fut = market == Market::kFutures;
    const TableView v =
        fut ? View(kFutInfo, "fut_sess_contents") : View(kOptInfo, "opt_sess_contents");
    const OpenDay day = Day();
    // The market picks the session: the futures and options sessions of one day have their own
    // numbers.
    const std::string sess = std::to_string(fut ? day.fut : day.opt);
    if (code.empty()) return false;
    const zvexch::ReplRow* row = v.First({{"sess_id", sess}, {"isin", code}});
    // The full code goes first, so a short code is tried only when no isin matches.
    if (row == nullptr && short_too) row = v.First({{"sess_id", sess}, {"short_isin", code}});
    return Fill(market, v, row, out);
}

bool Reference::Instrument(Market market, int32_t isin_id, InstrumentInfo* out) const {
    const bool fut = market == Market::kFutures;
    const TableView v =
        fut ? View(kFutInfo, "fut_sess_contents") : View(kOptInfo, "opt_sess_contents");
    const OpenDay day = Day();
    const std::string sess = std::to_string(fut ? day.fut : day.opt);
    return Fill(market, v, v.First({{"sess_id", sess}, {"isin_id", std::to_string(isin_id)}}), out);
}

int64_t Reference::ProhibitableModes() const {
    const TableView v = View(kFutInfo, "trade_modes");
    uint64_t mask = 0;
    for (const zvexch::ReplRow* row : v.Rows()) {
        const int64_t id = v.Int(*row, "trade_mode_id");
        // Id 1 sets bit 0 and id 64 sets bit 63; id 65 comes back to bit 0 and shares it with id
        // 1. The test for id >= 1 keeps the shift count from going negative, and the unsigned type
        // makes bit 63 usable.
        if ((v.Int(*row, "status") & 0x100) && id >= 1) mask |= uint64_t{1} << ((id - 1) % 64);
    }
    return static_cast<int64_t>(mask);
}

}  // namespace exchsim
