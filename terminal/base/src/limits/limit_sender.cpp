/*
 * Carries a limit change from a typed request to the server call and turns the answer into a
 * SendOutcome, with a message box when it did not succeed. SendLimitRequest picks the sender
 * method by request type, and CConnectionLimitSender makes the call through RunWhileWaiting. Code
 * 0 is acceptance, another code is a refusal, and a ZvTransactionError is a failure; other
 * exceptions go on to the caller.
 */
#include "base/limits/limit_sender.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <thread>

#include "base/protocol.h"
#include "base/res_string.h"
#include "ext/errors.h"
#include "ext/limit_transactions.h"

namespace limits {

// Runs work on the calling thread when there is no wait callback, otherwise on a worker thread
// while the caller loops in wait. In both cases it returns or throws only after work has ended, so
// work may capture the caller's locals by reference. The loop has no pause of its own, so pacing
// is up to wait.
void RunWhileWaiting(const std::function<void()>& work, const ext::WaitCallback& wait) {
    if (!wait) {
        work();
        return;
    }
    std::atomic<bool> done{false};
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            // An exception that left the thread function would end the process, so it is kept here
            // and rethrown on the caller's thread after the join.
            failure = std::current_exception();
        }
        done.store(true, std::memory_order_release);
    });
    try {
        while (!done.load(std::memory_order_acquire)) wait();
    } catch (...) {
        // Destroying a joinable std::thread calls std::terminate, so the worker is joined before
        // wait's exception goes on. A failure of work itself is dropped in this case.
        worker.join();
        throw;
    }
    worker.join();
    if (failure) std::rethrow_exception(failure);
}

void CConnectionLimitSender::Run(const std::function<void(CZvMQConnection&)>& send) {
    // Reported as a failure like an error of the call itself, since SendAndReport catches this
    // type.
    if (m_connection == nullptr)
        throw ext::ZvTransactionError(ext::kTxFailed, "no transaction connection");
    CZvMQConnection& connection = *m_connection;
    RunWhileWaiting([&] { send(connection); }, m_wait);
}

void CConnectionLimitSender::ChangeBFMoney(const BFMoneyRequest& r, int32_t& code,
                                           std::string& text) {
    Run([&](CZvMQConnection& c) {
        FutChangeBFMoney(c, r.firm_code, r.brokerage_firm, r.money, r.pledge, code, text);
    });
}

void CConnectionLimitSender::ExchangeBFMoney(const BFTransferRequest& r, int32_t& code,
                                             std::string& text) {
    Run([&](CZvMQConnection& c) {
        FutExchangeBFMoney(c, r.firm_code, r.kind, r.donor, r.recipient, r.amount, r.second, code,
                           text);
    });
}

void CConnectionLimitSender::ChangeClientMoney(const ClientMoneyRequest& r, int32_t& code,
                                               std::string& text) {
    Run([&](CZvMQConnection& c) {
        FutChangeClientMoney(c, r.firm_code, r.action, r.client, r.money, r.pledge, r.liquidity,
                             r.coeff_go, r.auto_limit, r.auto_spot, r.spot_buy, r.no_fut_discount,
                             r.check_free_money, r.clearings, code, text);
    });
}

SendOutcome ReportSendResult(const char* name, int32_t code, const std::string& text) {
    if (code == 0) return SendOutcome::kAccepted;
    // The server's own text is preferred; without one the call's name and code are shown, cut to
    // 127 characters if longer.
    if (!text.empty()) {
        ProtocolMessageBox(1, text.c_str(), MB_OK | MB_ICONEXCLAMATION);
    } else {
        char line[128];
        std::snprintf(line, sizeof line, "%s no error message error_code = %d", name,
                      static_cast<int>(code));
        ProtocolMessageBox(std::string(line));
    }
    return SendOutcome::kRefused;
}

void ReportSendFailure(int32_t error_code, uint32_t failure_text) {
    // A timeout and a flood restriction have texts of their own; other codes show the text chosen
    // for the request.
    const uint32_t id = error_code == ext::kTxTimeout            ? 6231
                        : error_code == ext::kTxFloodRestriction ? 6232
                                                                 : failure_text;
    ProtocolMessageBox(1, LoadResString(id).c_str(), MB_OK | MB_ICONEXCLAMATION);
}

namespace {

template <class Send>
SendOutcome SendAndReport(const char* name, uint32_t failure_text, Send send) {
    int32_t code = 0;
    std::string text;
    try {
        send(code, text);
    } catch (const ext::ZvTransactionError& e) {
        ReportSendFailure(e.code(), failure_text);
        return SendOutcome::kFailed;
    }
    return ReportSendResult(name, code, text);
}

}  // namespace

SendOutcome SendLimitRequest(ILimitSender& sender, const BFMoneyRequest& r) {
    return SendAndReport("FutChangeBFMoney", kSetFailedText, [&](int32_t& code, std::string& text) {
        sender.ChangeBFMoney(r, code, text);
    });
}

SendOutcome SendLimitRequest(ILimitSender& sender, const BFTransferRequest& r) {
    return SendAndReport(
        "FutExchangeBFMoney", kTransferFailedText,
        [&](int32_t& code, std::string& text) { sender.ExchangeBFMoney(r, code, text); });
}

SendOutcome SendLimitRequest(ILimitSender& sender, const ClientMoneyRequest& r) {
    return SendAndReport(
        "FutChangeClientMoney", kSetFailedText,
        [&](int32_t& code, std::string& text) { sender.ChangeClientMoney(r, code, text); });
}

}  // namespace limits
