// MatchingEngine: the exchange's order books, without I/O. A book per
// tradable instrument; prices are whole ticks of the instrument's min_step
// and each level is served first in, first out. An incoming order trades at
// the resting prices while they cross its own: kind 1 rests what is left,
// kind 2 (counter) cancels what is left, kind 3 (fill or kill) trades only
// when it can be filled whole and otherwise not at all.
//
// An instrument with limits takes no order priced outside them, unless the
// order asks for no check (the spreads have none: their price is a
// difference). A spread's order rests in the
// spread's book keyed by its second price; a trade there names the prices
// of both legs: the first leg at the resting order's first price, the
// second that price plus the spread.
//
// Off-system orders never enter a book: one waits for the addressee firm's
// opposite off-system order of the same instrument, price (first price too)
// and amount, addressed back to its firm, and the two pair whole.
//
// One thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "engine/book.h"

namespace exchsim {

struct EngineInstrument {
    int32_t isin_id = 0;
    bool limited = false;
    int64_t limit_down = 0, limit_up = 0;  // ticks
    bool spread = false;
    int32_t leg_first = 0, leg_second = 0;  // a spread's legs
};

enum class OrderKind : int8_t { kRest = 1, kCounter = 2, kFillOrKill = 3 };

struct EngineOrder {
    int64_t id = 0;
    int32_t isin_id = 0;
    Side side = kBuy;
    int64_t price = 0;  // ticks: the book's key (a spread's second price)
    int64_t first = 0;  // ticks: a spread order's first-leg price
    int32_t amount = 0;
    OrderKind kind = OrderKind::kRest;
    bool check_limits = true;
    // Off-system: the sending firm and the addressee (4 characters each).
    bool off_system = false;
    std::string firm, to_firm;
};

// One trade of a spread leg.
struct LegTrade {
    int32_t isin_id = 0;
    int64_t price = 0;
};

struct Trade {
    int64_t maker = 0, taker = 0;  // order ids: the resting one, the incoming one
    Side taker_side = kBuy;
    int64_t price = 0;  // ticks, the resting order's
    int32_t amount = 0;
    int32_t maker_rest = 0, taker_rest = 0;  // what each leaves after the trade
    bool off_system = false;
    bool spread = false;
    LegTrade legs[2];  // a spread's: the first leg, the second
};

enum class EngineCode { kOk, kUnknownInstrument, kOutsideLimits, kDuplicateId, kBadOrder };

struct Outcome {
    EngineCode code = EngineCode::kOk;
    std::vector<Trade> trades;
    int32_t rest = 0;     // what is left of the order after its trades
    bool rested = false;  // the rest waits in the book (or as an off-system order)
    bool killed = false;  // a fill or kill order not filled whole, or a counter order's rest
};

class MatchingEngine {
  public:
    void AddInstrument(const EngineInstrument& instrument);
    const EngineInstrument* Instrument(int32_t isin_id) const;

    Outcome Submit(const EngineOrder& order);
    // Takes an order out of its book (or the off-system orders); false when
    // it does not rest. `out` gets what it left.
    bool Cancel(int64_t id, RestingOrder* out = nullptr);
    // The order's rest, 0 when it does not rest.
    int32_t Rest(int64_t id) const;

    // The levels of an instrument's side, best first (none for an
    // instrument without a book).
    std::vector<LevelView> Top(int32_t isin_id, Side side, size_t depth) const;
    const Book* BookOf(int32_t isin_id) const;
    size_t Resting() const { return m_resting.size(); }

  private:
    struct Placed {
        int32_t isin_id;
        bool off_system;
    };
    Outcome PairOffSystem(const EngineOrder& o);
    Trade MakeTrade(const EngineInstrument& i, const EngineOrder& taker, const RestingOrder& maker,
                    int32_t amount, int32_t maker_rest, int32_t taker_rest) const;

    std::map<int32_t, EngineInstrument> m_instruments;
    std::map<int32_t, Book> m_books;
    std::unordered_map<int64_t, Placed> m_resting;  // every resting order by id
    // Off-system orders waiting for their counterparts, by what pairs them
    // (earliest first), and by id.
    using PairKey =
        std::tuple<int32_t, int8_t, int64_t, int64_t, int32_t, std::string, std::string>;
    static PairKey KeyOf(const EngineOrder& o);
    std::map<PairKey, std::set<int64_t>> m_waiting;
    std::unordered_map<int64_t, EngineOrder> m_off_system;
};

}  // namespace exchsim
