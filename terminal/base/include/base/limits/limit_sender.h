// How the limit-setting dialogs send and report their transactions.
//
// ILimitSender sends one transaction and gives back the reply's code and
// text; a failed transaction leaves as ext::ZvTransactionError. The
// connection's sender runs each transaction on a worker thread while the
// calling (GUI) thread keeps calling the wait callback (the terminal's
// WaitPump), so the windows keep painting; without a callback it sends on
// the calling thread.
//
// SendLimitRequest sends and reports as the dialogs do:
//   code 0               kAccepted, nothing shown
//   a code and a text    the text with its box; kRefused
//   a code, no text      "<name> no error message error_code = <code>" in
//                        the protocol, no box; kRefused
//   a failed transaction string 6231 (time-out), 6232 (flood restriction)
//                        or `failure_text` (any other) with its box; kFailed
// The exchange's texts are data, never formats. Call on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "base/limits/limit_set_rules.h"
#include "ext/mq_connection.h"

namespace limits {

class ILimitSender {
  public:
    virtual ~ILimitSender() = default;
    virtual void ChangeBFMoney(const BFMoneyRequest& r, int32_t& code, std::string& text) = 0;
    virtual void ExchangeBFMoney(const BFTransferRequest& r, int32_t& code, std::string& text) = 0;
    virtual void ChangeClientMoney(const ClientMoneyRequest& r, int32_t& code,
                                   std::string& text) = 0;
};

// The sender on the application's transaction connection (null: every
// send fails with kTxFailed).
class CConnectionLimitSender final : public ILimitSender {
  public:
    CConnectionLimitSender(CZvMQConnection* connection, ext::WaitCallback wait)
        : m_connection(connection), m_wait(std::move(wait)) {}
    void ChangeBFMoney(const BFMoneyRequest& r, int32_t& code, std::string& text) override;
    void ExchangeBFMoney(const BFTransferRequest& r, int32_t& code, std::string& text) override;
    void ChangeClientMoney(const ClientMoneyRequest& r, int32_t& code, std::string& text) override;

  private:
    void Run(const std::function<void(CZvMQConnection&)>& send);

    CZvMQConnection* m_connection;
    ext::WaitCallback m_wait;
};

// Runs `work` on a worker thread, calling `wait` on this thread until it
// ends, and passes on what it threw. Without `wait`, runs it here.
void RunWhileWaiting(const std::function<void()>& work, const ext::WaitCallback& wait);

enum class SendOutcome { kAccepted, kRefused, kFailed };

// The reply's report (the first three rows above).
SendOutcome ReportSendResult(const char* name, int32_t code, const std::string& text);
// A failed transaction's box (the last row).
void ReportSendFailure(int32_t error_code, uint32_t failure_text);

// The strings of a failed transaction other than a time-out or a flood
// restriction: the set dialogs', and the transfer's.
inline constexpr uint32_t kSetFailedText = 6230;
inline constexpr uint32_t kTransferFailedText = 7220;

SendOutcome SendLimitRequest(ILimitSender& sender, const BFMoneyRequest& r);
SendOutcome SendLimitRequest(ILimitSender& sender, const BFTransferRequest& r);
SendOutcome SendLimitRequest(ILimitSender& sender, const ClientMoneyRequest& r);

}  // namespace limits
