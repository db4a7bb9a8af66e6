/*
 * Connects the two spot-limit windows to the application's stores and transaction connection. One
 * static object holds the sources, and the registered factories hand them to a window when it is
 * made. SpotSender picks the sender, whose methods run the transaction through RunWhileWaiting,
 * and SpotSendAndTell wraps such a send and turns its reply or its exception into a report. The
 * static object has no lock, so sources must be set and read on one thread.
 */
#include "limits/limit_spot_sources.h"

#include <QBoxLayout>
#include <QDialog>
#include <QGroupBox>
#include <string>
#include <vector>

#include "base/limits/limit_sender.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "ext/errors.h"
#include "ext/limit_transactions.h"
#include "ext/service_transactions.h"
#include "ext/stream_locker.h"
#include "gui/busy_wait.h"
#include "gui/trade_app.h"
#include "limits/limit_list.h"
#include "limits/limit_spot_bf.h"
#include "limits/limit_spot_cl.h"
#include "mainframe/frame_commands.h"
#include "mainframe/main_frame.h"

namespace {

// Declared ahead because RegisterSpotLimitDialogs calls it before its definition; both unnamed
// namespace blocks are the same namespace within this source file.
void RegisterClientSpotLimitDialog();

SpotLimitSources& Sources() {
    static SpotLimitSources sources;
    return sources;
}

}  // namespace

CZvMQConnection& CSpotLimitSender::Connection() const {
    // Checked before the wait starts, so a null connection throws straight to the caller and no
    // transaction is attempted.
    if (!m_connection)
        throw ext::ZvTransactionError(ext::kTxSystemError, "no transaction connection");
    return *m_connection;
}

void CSpotLimitSender::ChangeMoney(const std::string& firm, const std::string& limit,
                                   int32_t autocorrection, int32_t& code, std::string& text) {
    CZvMQConnection& c = Connection();
    // The lambda captures the arguments, `code` and `text` by reference, so they must outlive the
    // worker's run.
    limits::RunWhileWaiting([&] { FutChangeMoney(c, firm, limit, autocorrection, code, text); },
                            WaitPump);
}

void CSpotLimitSender::ChangeBrokerVcb(const std::string& firm, int32_t mode,
                                       const std::string& asset, const std::string& limit,
                                       int32_t& code, std::string& text) {
    CZvMQConnection& c = Connection();
    limits::RunWhileWaiting([&] { FutChangeBrokerVCB(c, firm, mode, asset, limit, code, text); },
                            WaitPump);
}

void CSpotLimitSender::ChangeProhibition(const std::string& firm, int32_t who, int32_t prohibit,
                                         int64_t mask, int32_t& code, std::string& text) {
    CZvMQConnection& c = Connection();
    limits::RunWhileWaiting(
        [&] { FutChangeBFTradeModeProhibition(c, firm, who, prohibit, mask, code, text); },
        WaitPump);
}

void CSpotLimitSender::ChangeClientVcb(const std::string& firm, int32_t mode,
                                       const std::string& client, const std::string& asset,
                                       const std::string& limit, int32_t& code, std::string& text) {
    CZvMQConnection& c = Connection();
    limits::RunWhileWaiting(
        [&] { FutChangeClientVcb(c, firm, mode, client, asset, std::string(), limit, code, text); },
        WaitPump);
}

void SetSpotLimitSources(const SpotLimitSources& sources) {
    // Replaces the shared object in place: references from AppSpotLimitSources see the new values,
    // while a copy taken earlier keeps the old pointers.
    Sources() = sources;
}

const SpotLimitSources& AppSpotLimitSources() {
    return Sources();
}

void RegisterSpotLimitDialogs() {
    // The sources are read when the factory runs, not at registration, so they may be set after
    // this call.
    RegisterFrameWindow(frame_cmd::kLimitFirmSpot, [](QWidget* parent) -> QDialog* {
        auto* dialog = new CLimitBFVCBDlg(AppSpotLimitSources(), parent);
        if (!dialog->OnInitDialog()) {
            // Deleting the dialog also detaches it from its parent; the null result means that no
            // window was made.
            delete dialog;
            return nullptr;
        }
        dialog->show();
        return dialog;
    });
    RegisterClientSpotLimitDialog();
}

namespace {

void RegisterClientSpotLimitDialog() {
    RegisterFrameWindow(frame_cmd::kLimitClientSpot, [](QWidget* parent) -> QDialog* {
        auto* dialog = new CLimitClVCBDlg(AppSpotLimitSources(), parent);
        if (!dialog->OnInitDialog()) {
            delete dialog;
            return nullptr;
        }
        dialog->show();
        return dialog;
    });
}

}  // namespace

namespace limits {

ext::ref_ptr<CZvExInfoDataStream> SpotExInfo(const SpotLimitSources& sources) {
    // Calling an empty std::function would throw std::bad_function_call, hence the test.
    return sources.ex_info ? sources.ex_info() : ext::ref_ptr<CZvExInfoDataStream>();
}

ISpotLimitSender& SpotSender(const SpotLimitSources& sources,
                             std::unique_ptr<ISpotLimitSender>& own) {
    if (sources.sender) return *sources.sender;
    // Made on the first send and kept by the caller, so a later change of `transaction` does not
    // reach a sender already made.
    if (!own) own = std::make_unique<CSpotLimitSender>(sources.transaction);
    return *own;
}

void ShowSpotStatus(const SpotLimitSources& sources, uint32_t id) {
    const std::string text = LoadResString(id);
    if (sources.show_status)
        sources.show_status(QString::fromStdString(text));
    else if (g_pMainFrame)
        g_pMainFrame->SetStatusText(text);
}

int32_t SpotSendAndTell(const char* name, BusyCursor& cursor,
                        const std::function<void(int32_t&, std::string&)>& send) {
    // Stays -1 if `send` returns without setting a code, so that is not taken for success, which
    // is 0.
    int32_t code = -1;
    std::string text;
    try {
        send(code, text);
    } catch (const ext::ZvTransactionError& e) {
        cursor.End();
        ReportSendFailure(e.code(), kSetFailedText);
        return -1;
    }
    // A refusal with a text ends the wait cursor before the report; code 0, or an empty text,
    // leaves it to the caller.
    if (code != 0 && !text.empty()) cursor.End();
    ReportSendResult(name, code, text);
    return code;
}

CLimitListView* MakeSpotSellList(QorControls::IListOwnerData* owner, QGroupBox* group, int id,
                                 std::function<int(const std::string&)> find, QWidget* add,
                                 QWidget* remove) {
    auto* list = new CLimitListView(owner, group);
    list->setObjectName(QString::number(id));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->SetShowSelectionAlways(true);
    list->setFrameShape(QFrame::StyledPanel);
    list->setFrameShadow(QFrame::Plain);
    list->find = std::move(find);
    // Installs itself on `group`, which must not have a layout yet; adding the buttons makes them
    // children of `group` too.
    auto* layout = new QVBoxLayout(group);
    layout->addWidget(list, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(add);
    buttons->addWidget(remove);
    layout->addLayout(buttons);
    return list;
}

// Strips spaces and tabs only, so "AB \t" gives "AB" and a text of blanks alone gives an empty
// string.
std::string TrimRightBlanks(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
    return text;
}

}  // namespace limits

int64_t BuildTradeModeMask(const ext::ref_ptr<CZvFutInfoDataStream>& store) {
    if (!store) return 0;
    namespace t = futinfo::t;
    uint64_t mask = 0;
    std::vector<int32_t> skipped;
    {
        // The inner block limits the reader's lock to the loop.
        ext::CZvDSLockReader<CZvFutInfoDataStream> reader(store);
        for (const auto& row : reader->TradeModes()) {
            if (!row) continue;
            if ((ext::ReadField(row->data(), t::trade_modes::status) & 0x100) == 0) continue;
            const int32_t id = ext::ReadField(row->data(), t::trade_modes::trade_mode_id);
            // Id 1 sets bit 0 and id 64 sets bit 63; id 0 or 65 would shift by an amount outside 0
            // to 63, which is undefined.
            if (id < 1 || id > 64)
                skipped.push_back(id);
            else
                mask |= uint64_t{1} << (id - 1);
        }
    }
    // Written after the store's lock is released.
    for (const int32_t id : skipped)
        ProtocolMessageBox("BuildTradeModeMask: trade_mode_id " + std::to_string(id) +
                           " outside 1 to 64 skipped");
    // With id 64 present the result is negative, so test the mask against zero or by bits, not by
    // sign.
    return static_cast<int64_t>(mask);
}
