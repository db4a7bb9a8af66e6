// TradingService: the exchange's trading service "VALMO_SRV". A request is
// a sent message of category "VALMO_MSG" whose type names a transaction of
// the catalogue; its body is read by the transaction's format, exactly (no
// byte left over, no text past its maximum), and carried out by the
// executor for the login that sent it (the node of "Zv_From"). The reply
// goes back to the sender with ZvMQPostReplyMsg semantics through the
// link: category "VALMO_MSG", type the transaction's reply type, body the
// code, a text and the transaction's further fields. A type not in the
// catalogue is answered with the system error 100 (16, "Unknown
// transaction type <n>"), a body that does not read exactly with 100
// (MSG:BAD_PARSE_BLOCK, the reason). Each request and its answer make one
// line for the log:
//   tx <login> <type> <name> <fields> -> <reply type> <code> <fields> [(<reason>)]
//
// A flood limit (SetFloodLimit) answers a request past n a second from one
// login with the flood reply 99 ("i4i4c128": the requests in the last
// second, the milliseconds until one more is taken, a text), without
// carrying it out. An injected fault (Inject) answers the next request of
// one transaction type instead of carrying it out: 99, 100 ("i4c255"), no
// answer at all, or a reply of another type with the transaction's own form.
//
// One thread: the exchange's.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

#include "repl_link.h"
#include "trade/tx_call.h"
#include "zvsys/msg.h"

namespace exchsim {

inline constexpr const char* kTradingCategory = "VALMO_MSG";

class TradingService {
  public:
    using Logger = std::function<void(const std::string& line)>;

    TradingService(ITxExecutor& executor, Logger log);

    // A message of the service's category. A post (not sent, so it cannot
    // be answered) is only logged.
    void Take(ZvMsg* request, bool is_send, zvexch::IReplLink& link, const TxClock& now);

    enum class Fault { kFlood, kSystemError, kDrop, kType };
    // The next request of the transaction type meets the fault (kType: a
    // reply of `reply_type`); a later call for the type replaces it.
    void Inject(uint32_t type, Fault fault, uint32_t reply_type = 0);
    // Requests a second one login may send (0: no limit).
    void SetFloodLimit(uint32_t per_second) { m_flood_limit = per_second; }

  private:
    // The reply of `type` with the code, text and further values by the
    // format (a text longer than its field is cut to it).
    static CZvMsgPtr Reply(uint32_t type, const char* format, const TxResult& result);
    void Answer(ZvMsg* request, zvexch::IReplLink& link, const std::string& what, uint32_t type,
                const char* format, const TxResult& result);

    // True when the request was answered (or dropped) by an injected
    // fault or the flood limit.
    bool Refuse(ZvMsg* request, zvexch::IReplLink& link, const std::string& what,
                const TxCall& call);

    struct Injected {
        Fault fault;
        uint32_t reply_type;
    };
    static constexpr size_t kMaxFloodLogins = 1024;

    ITxExecutor& m_executor;
    Logger m_log;
    std::map<uint32_t, Injected> m_injected;
    uint32_t m_flood_limit = 0;
    std::map<std::string, std::deque<int64_t>> m_taken;  // login -> monotonic ms of the last second
};

// The login of a sender's address: its node ("N1" of "N1.probe"), empty
// when the address has none (".probe", or no program part at all).
std::string LoginOf(const std::string& address);

}  // namespace exchsim
