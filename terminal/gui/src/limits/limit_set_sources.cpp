/*
 * Holds the sources of the limit-setting dialogs, chooses the sender they use, lists the firms for
 * their combos, and supplies the amount edit and the modal run they share. ConnectLimitSetDialogs
 * ties the three dialogs to the hooks through which the limit lists open them, so it has to run
 * before a list's button can open one. LimitSenderOf prefers a sender given in the sources and
 * otherwise makes one over the connection with a wait cursor.
 */
#include "limits/limit_set_sources.h"

#include <QApplication>
#include <algorithm>

#include "base/res_string.h"
#include "base/stores/fut_info_store.h"
#include "controls/core/numeric_text.h"
#include "ext/scoped_lock.h"
#include "gui/busy_wait.h"
#include "gui/protocol_box.h"
#include "gui/window_helpers.h"
#include "limits/limit_bf_set_dlg.h"
#include "limits/limit_bf_transfer_dlg.h"
#include "limits/limit_cl_set_dlg.h"
#include "limits/limit_list_sources.h"

namespace {

// The connection's sender with the wait cursor while each transaction is
// under way (a failure's box then shows the normal cursor).
class CCursorLimitSender final : public limits::ILimitSender {
  public:
    explicit CCursorLimitSender(CZvMQConnection* connection)
        : m_sender(connection, [] { WaitPump(); }) {}
    void ChangeBFMoney(const limits::BFMoneyRequest& r, int32_t& code, std::string& text) override {
        // The cursor object's scope is this call, so it also ends when the send throws.
        WaitCursor cursor;
        m_sender.ChangeBFMoney(r, code, text);
    }
    void ExchangeBFMoney(const limits::BFTransferRequest& r, int32_t& code,
                         std::string& text) override {
        WaitCursor cursor;
        m_sender.ExchangeBFMoney(r, code, text);
    }
    void ChangeClientMoney(const limits::ClientMoneyRequest& r, int32_t& code,
                           std::string& text) override {
        WaitCursor cursor;
        m_sender.ChangeClientMoney(r, code, text);
    }

  private:
    limits::CConnectionLimitSender m_sender;
};

LimitSetSources& Sources() {
    static LimitSetSources sources;
    return sources;
}

}  // namespace

void SetLimitSetSources(LimitSetSources sources) {
    Sources() = std::move(sources);
}

const LimitSetSources& AppLimitSetSources() {
    return Sources();
}

limits::ILimitSender& LimitSenderOf(const LimitSetSources& sources,
                                    std::unique_ptr<limits::ILimitSender>& owned) {
    if (sources.sender != nullptr) return *sources.sender;
    // Made on first use and then reused: once `owned` is filled, a different `transaction` in the
    // sources has no effect on it.
    if (!owned) owned = std::make_unique<CCursorLimitSender>(sources.transaction);
    return *owned;
}

std::vector<std::string> LimitFirmEntries(const ext::ref_ptr<CZvFutInfoDataStream>& store,
                                          bool with_clearing, size_t* records) {
    std::vector<std::string> entries;
    *records = 0;
    // `*records` is already 0 here, so a caller without a store sees no firms.
    if (!store) return entries;
    namespace t = futinfo::t;
    ext::scoped_lock lock(store->GetLock());
    const auto& firms = store->FirmMap();
    *records = firms.size();
    for (const auto& [code, row] : firms) {
        // The map's key is longer than the firm's code: "FZ01000" is cut to "FZ01" and kept, while
        // "FZ00000" gives "FZ00" and is skipped without `with_clearing`. `*records` still counts
        // the skipped ones.
        const std::string firm = code.substr(0, std::min<size_t>(code.size(), 4));
        if (!with_clearing && firm.size() == 4 && firm.compare(2, 2, "00") == 0) continue;
        entries.push_back(firm + " " + std::string(ext::ReadField(row->data(), t::diler::name)));
    }
    return entries;
}

void PauseAfterLimitDialog() {
    DropQueuedKeys();
}

CLimitAmountEdit::CLimitAmountEdit(QWidget* parent) : CQorEditNumeric(parent) {
    connect(this, &QLineEdit::textChanged, this, &CLimitAmountEdit::OnChanged);
}

bool CLimitAmountEdit::IsAmountText(const QString& text) {
    // Empty is accepted so the edit can be cleared, and so that the initial empty m_last is itself
    // a valid text to go back to.
    if (text.isEmpty()) return true;
    if (text.size() > kMaxChars) return false;
    const std::string s = text.toStdString();
    if (!QorControls::IsNumericEditText(s)) return false;
    for (const char c : s)
        if (c >= '0' && c <= '9') return true;
    return false;
}

void CLimitAmountEdit::OnChanged() {
    const QString now = text();
    if (IsAmountText(now)) {
        m_last = now;
        return;
    }
    const int caret = cursorPosition();
    // setText emits textChanged and enters this method again; m_last passed the test before, so
    // the inner call returns at once.
    setText(m_last);  // accepted again on the way
    // A refused character typed at position 3 has moved the caret to 4, so one step back restores
    // it; the bounds cover an empty or shorter text.
    setCursorPosition(qBound(0, caret - 1, static_cast<int>(m_last.size())));
    QApplication::beep();
}

void ConnectLimitSetDialogs() {
    LimitDialogHooks hooks;
    hooks.firm_set = [](QWidget* parent, const std::string& firm) {
        // Each dialog is a temporary that lives until DoModal returns, so nothing of it outlasts
        // the hook's call.
        CLimitBFSetDlg(parent, firm).DoModal();
    };
    hooks.firm_transfer = [](QWidget* parent, const std::string& firm) {
        CLimitBFTransferDlg(parent, firm).DoModal();
    };
    hooks.client_set = [](QWidget* parent, const std::string& client) {
        CLimitClSetDlg(parent, client).DoModal();
    };
    SetLimitDialogHooks(hooks);
}

int RunFirmLimitDialog(QDialog& dialog, bool has_firms) {
    // The dialog object already exists here but is not executed; callers see the same result as
    // for Cancel.
    if (!has_firms) {
        PauseAfterLimitDialog();
        ProtocolMessageBox(1, LoadResString(7500).c_str(), MB_OK | MB_ICONEXCLAMATION);
        return IDCANCEL;
    }
    return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}
