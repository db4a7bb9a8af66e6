/*
 * Keeps the sources and dialog hooks that the limit lists share, sends their two kinds of
 * transaction while the window stays alive, and registers the two list dialogs with the main
 * frame. Each sending method checks its connection first, then passes a lambda to
 * SendWhilePumping, which runs it on a worker thread and gives back the reply or the worker's
 * exception. The shared structs are function-local statics without a lock, so setting and reading
 * them belongs on one thread.
 */
#include "limits/limit_list_sources.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <exception>
#include <thread>

#include "ext/errors.h"
#include "ext/limit_transactions.h"
#include "gui/busy_wait.h"
#include "limits/limit_list_bf.h"
#include "limits/limit_list_cl.h"
#include "mainframe/frame_commands.h"

namespace {

LimitListSources& Sources() {
    static LimitListSources sources;
    return sources;
}

LimitDialogHooks& Hooks() {
    static LimitDialogHooks hooks;
    return hooks;
}

// Runs `send` on a thread of its own while this thread serves its events;
// what the send threw is thrown here.
template <class Send>
LimitReply SendWhilePumping(Send send) {
    // The worker writes `reply` and `error` through references, so this thread leaves both alone
    // until `done` is seen and the worker is joined.
    LimitReply reply;
    std::exception_ptr error;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        try {
            send(reply);
        } catch (...) {
            // An exception leaving a thread's function would end the process, so it is carried
            // over to the waiting thread instead.
            error = std::current_exception();
        }
        // The release store pairs with the acquire load in the loop below.
        done.store(true, std::memory_order_release);
    });
    // The send ends by its reply or by the connection's time-out. Off the
    // GUI thread WaitPump does nothing: the wait sleeps there.
    const bool gui = QCoreApplication::instance() != nullptr &&
                     QThread::currentThread() == QCoreApplication::instance()->thread();
    while (!done.load(std::memory_order_acquire)) {
        if (gui)
            WaitPump();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Joined before the rethrow, since destroying a std::thread that is still joinable terminates
    // the program.
    worker.join();
    if (error) std::rethrow_exception(error);
    return reply;
}

}  // namespace

LimitReply CLimitListSender::ChangeBFMoney(const std::string& firm_code,
                                           const std::string& brokerage_firm,
                                           const std::string& money_limit,
                                           const std::string& pledge_limit) {
    // Checked before a worker exists, so the error reaches the caller directly.
    if (!m_connection) throw ext::ZvTransactionError(2, "no transaction connection");
    CZvMQConnection& connection = *m_connection;
    return SendWhilePumping([&](LimitReply& reply) {
        FutChangeBFMoney(connection, firm_code, brokerage_firm, money_limit, pledge_limit,
                         reply.code, reply.text);
    });
}

LimitReply CLimitListSender::ChangeClientMoney(const ClientMoneyRequest& r) {
    if (!m_connection) throw ext::ZvTransactionError(2, "no transaction connection");
    CZvMQConnection& connection = *m_connection;
    return SendWhilePumping([&](LimitReply& reply) {
        FutChangeClientMoney(connection, r.firm_code, r.operation, r.client_number, r.money_limit,
                             r.pledge_limit, r.liquidity_ratio, r.margin_coefficient,
                             r.limit_autocorrection, r.spot_autocorrection, r.spot_buy_limit,
                             r.futures_discount, r.check_free_money, r.clearing_sessions,
                             reply.code, reply.text);
    });
}

void SetLimitListSources(const LimitListSources& sources) {
    // The struct is copied, but its pointers stay borrowed: the objects behind them must live
    // until the sources are set again.
    Sources() = sources;
}

const LimitListSources& AppLimitListSources() {
    return Sources();
}

void SetLimitDialogHooks(const LimitDialogHooks& hooks) {
    Hooks() = hooks;
}

const LimitDialogHooks& AppLimitDialogHooks() {
    return Hooks();
}

void RegisterLimitListDialogs() {
    const auto make = [](CLimitListBase* dialog) -> QDialog* {
        // A dialog that fails its initialisation is deleted here, and the frame gets null instead
        // of a half-built window.
        if (!dialog->OnInitDialog()) {
            delete dialog;
            return nullptr;
        }
        dialog->show();
        return dialog;
    };
    RegisterFrameWindow(frame_cmd::kLimitFirm,
                        [make](QWidget* parent) { return make(new CLimitBFDlg(parent)); });
    RegisterFrameWindow(frame_cmd::kLimitClient,
                        [make](QWidget* parent) { return make(new CLimitClDlg(parent)); });
}
