// Reference: what the exchange's tables say about the trading day, read at
// each question so that a change of the tables counts at once: the open
// day, the brokerage firms and their clients, the day's instruments, the
// contracts and the trade modes.
#pragma once

#include <cstdint>
#include <string>

#include "model/table_view.h"
#include "repl_server.h"
#include "trade/tx_catalogue.h"
#include "zvsys/bcd.h"

namespace exchsim {

enum class Market { kFutures, kOptions };

// The sessions of the day that trades (the session row in state 1); 0 and
// 0 when there is none.
struct OpenDay {
    int32_t fut = 0, opt = 0;
};

// An instrument of the open day as an order needs it.
struct InstrumentInfo {
    Market market = Market::kFutures;
    int32_t isin_id = 0;
    int32_t fut_isin_id = 0;  // an option's future
    std::string isin, code_vcb;
    bool limited = false, spread = false;
    int32_t roundto = 0, signs = 0;
    ZvBCDII min_step{}, limit_up{}, limit_down{};
    ZvBCDII buy_deposit{}, sell_deposit{};  // per contract
};

class Reference {
  public:
    explicit Reference(const zvexch::ReplServer& server) : m_server(server) {}

    OpenDay Day() const;
    // The open day's session of the kind (0 for kNone or no open day).
    int32_t Session(TxSession kind) const;

    // A brokerage firm (4 characters) with its row of diler ("<firm>000").
    const zvexch::ReplRow* Firm(const std::string& firm) const;
    // The firm whose VQN code is `vqn`, empty for none.
    std::string FirmOfVqn(const std::string& vqn) const;
    std::string VqnOf(const std::string& firm) const;
    // A client (7 characters) of investr.
    bool IsClient(const std::string& code) const;
    std::string ClientName(const std::string& code) const;
    // A futures contract (fut_vcb) or an options contract (opt_vcb) code.
    bool IsAsset(const std::string& code) const;
    bool IsOptionContract(const std::string& code) const;

    // The open day's instrument of the market by its code (isin; with
    // `short_too` also short_isin) or by its id; false for none.
    bool Instrument(Market market, const std::string& code, bool short_too,
                    InstrumentInfo* out) const;
    bool Instrument(Market market, int32_t isin_id, InstrumentInfo* out) const;

    // The trade modes a prohibition covers: bit (id - 1) mod 64 of every
    // mode whose status has 0x100.
    int64_t ProhibitableModes() const;

    TableView View(const std::string& stream, const std::string& table) const {
        return TableView(m_server, stream, table);
    }

  private:
    bool Fill(Market market, const TableView& v, const zvexch::ReplRow* row,
              InstrumentInfo* out) const;

    const zvexch::ReplServer& m_server;
};

inline constexpr const char* kFutInfo = "VALMO_FUTINFO_REPL";
inline constexpr const char* kOptInfo = "VALMO_OPTINFO_REPL";
inline constexpr const char* kInfo = "VALMO_INFO_REPL";
inline constexpr const char* kPart = "VALMO_PART_REPL";
inline constexpr const char* kMm = "VALMO_MM_REPL";

}  // namespace exchsim
