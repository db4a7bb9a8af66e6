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
// One thread: the exchange's.
#pragma once

#include <functional>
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

  private:
    // The reply of `type` with the code, text and further values by the
    // format (a text longer than its field is cut to it).
    static CZvMsgPtr Reply(uint32_t type, const char* format, const TxResult& result);
    void Answer(ZvMsg* request, zvexch::IReplLink& link, const std::string& what, uint32_t type,
                const char* format, const TxResult& result);

    ITxExecutor& m_executor;
    Logger m_log;
};

// The login of a sender's address: its node ("N1" of "N1.probe"), empty
// when the address has none (".probe", or no program part at all).
std::string LoginOf(const std::string& address);

}  // namespace exchsim
