/*
 * Lets the user set how many contracts of an option position are to go to expiration. Choosing a
 * series or a client reloads the held position and the standing amount, and the new amount starts
 * out equal to the standing one. Pressing the button checks the amount against the position, sends
 * the request through the callback in PosContext() and closes the dialog on reply code 0. The
 * position book and the options store are shared and read under their own locks, which are
 * released before anything is shown or sent.
 */
#include "positions/expirat_set_dlg.h"

#include <QApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QStatusBar>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <utility>
#include <vector>

#include "base/app_globals.h"
#include "base/order_send.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "ext/errors.h"
#include "ext/scoped_lock.h"
#include "gui/deal_views.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "mainframe/main_frame.h"
#include "positions/opt_pos_view.h"

namespace qc = QorControls;

namespace vireza {

namespace {

QString Res(uint32_t id) {
    return QString::fromStdString(LoadResString(id));
}

// Control 0 stands for the dialog's title; other numbers are the texts of its controls.
QString DialogText(int control) {
    return QString::fromStdString(LoadResDialogText(CExpiratSetDlg::IDD, control));
}

// The number of an edit's text; 0 for an empty or unreadable one.
int32_t NumberOf(const QLineEdit* edit) {
    bool ok = false;
    // toInt() also fails on a number too large for an int, so such a text counts as 0 as well.
    const int value = edit->text().trimmed().toInt(&ok);
    return ok ? value : 0;
}

}  // namespace

CExpiratSetDlg::CExpiratSetDlg(int32_t isin_id, const std::string& client, QWidget* parent)
    : QDialog(parent), m_isin_id(isin_id), m_client_code(client) {
    setObjectName(QString::number(IDD));
    setWindowTitle(DialogText(0));
    m_series = new qc::CQorComboBox(this);
    m_series->setObjectName(QString::number(IDC_SERIES));
    m_client = new qc::CQorComboBoxDataBind(this);
    m_client->setObjectName(QString::number(IDC_CLIENT));
    m_position = new QLineEdit(this);
    m_position->setObjectName(QString::number(IDC_POSITION));
    m_position->setReadOnly(true);
    m_standing = new QLineEdit(this);
    m_standing->setObjectName(QString::number(IDC_STANDING));
    m_standing->setReadOnly(true);
    m_new = new QLineEdit(this);
    m_new->setObjectName(QString::number(IDC_NEW));
    m_new->setMaxLength(static_cast<int>(kNumericFieldChars));
    m_set = new QPushButton(DialogText(IDC_SET), this);
    m_set->setObjectName(QString::number(IDC_SET));
    m_set->setDefault(true);
    auto* grid = new QGridLayout(this);
    grid->addWidget(m_series, 0, 0, 1, 2);
    grid->addWidget(m_client, 1, 0, 1, 2);
    const struct {
        int label;
        QLineEdit* edit;
    } rows[] = {{6000, m_position}, {6001, m_standing}, {6002, m_new}};
    // The two combos fill grid rows 0 and 1. The three fields then take rows 2 to 4, and row is
    // left at 5 for the button.
    int row = 2;
    for (const auto& r : rows) {
        auto* label = new QLabel(DialogText(r.label), this);
        label->setObjectName(QString::number(r.label));
        grid->addWidget(label, row, 0);
        grid->addWidget(r.edit, row, 1);
        ++row;
    }
    grid->addWidget(m_set, row, 0, 1, 2);

    // The client combo on the client codes, the opener's code chosen.
    m_client->SetSource(DealViewsContext().own_codes);
    // A negative result means the opener's code is not in the list; the first client is chosen
    // instead.
    if (m_client->FindAndSelect(-1, client.c_str()) < 0) m_client->SelectSourceItem(0);
    // Every series of the session, the opener's chosen.
    std::vector<std::pair<std::string, int32_t>> series;
    if (const auto& options = PosContext().options) {
        const bool full = g_bFullIsin.load();
        // The codes are copied out under the lock, so sorting and filling the combo can run after
        // it is released.
        ext::scoped_lock lock(options->GetLock());
        for (const auto& option : options->Options())
            if (option)
                series.emplace_back(full ? option->isin : option->short_isin, option->isin_id);
    }
    // Sorted by the code as displayed, so the order can differ between full and short codes.
    // Series with equal codes keep the store's order.
    std::stable_sort(series.begin(), series.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [code, id] : series) {
        m_series->addItem(QString::fromStdString(code), id);
        // The item just added is the last one, so its index is the count less one. The id stored
        // with each item is what the other methods read back.
        if (id == isin_id) m_series->setCurrentIndex(m_series->count() - 1);
    }
    try {
        ApplyDialogWndFont(this);
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CExpiratSetDlg::GetAdditionalProperties(). Exception", MB_OK);
    }
    // Connected after the combos are filled, so the filling does not trigger reloads; the direct
    // call at the end does the first one.
    connect(m_series, &QComboBox::currentIndexChanged, this, [this] { OnComboboxSelChange(); });
    connect(m_client, &qc::CQorComboBoxDataBind::SelChange, this,
            [this] { OnComboboxSelChange(); });
    connect(m_new, &QLineEdit::textEdited, this, [this] { FilterNewAmount(); });
    connect(m_set, &QPushButton::clicked, this, [this] { OnSetAmountNew(); });
    OnComboboxSelChange();
}

// Removes one refused character and calls itself until none is left, as with pasted text: if x and
// y are refused, "1x2y" becomes "12y" and then "12". The call is needed because setText() does not
// emit textEdited.
void CExpiratSetDlg::FilterNewAmount() {
    const std::string text = m_new->text().toStdString();
    const size_t bad = FirstBadNumericChar(text, true, true);
    if (bad == std::string::npos) return;
    // The position found is a byte offset in UTF-8, while QString counts UTF-16 units. Converting
    // the part before it gives the right index for the removal.
    const QString before = QString::fromUtf8(text.data(), static_cast<int>(bad));
    QString rest = m_new->text();
    rest.remove(before.size(), 1);
    m_new->setText(rest);
    FilterNewAmount();
}

void CExpiratSetDlg::OnComboboxSelChange() {
    try {
        // The client code is the first three characters of the selected text. OnSetAmountNew()
        // cuts it the same way, so the position shown and the request sent concern the same
        // client.
        const std::string client = m_client->GetSelectedText().substr(0, 3);
        const int index = m_series->currentIndex();
        const int32_t isin_id = index < 0 ? -1 : m_series->itemData(index).toInt();
        m_position->clear();
        m_standing->clear();
        m_new->clear();
        const std::string firm = g_szFirmCode.Get();
        int64_t quantity = 0;
        bool found = false;
        if (COptPositionBook* book = PositionBook()) {
            // Covers the search alone; the quantity is copied out and the fields are set after the
            // lock has gone.
            CZvLockGuard lock(book->PositionsLock());
            const auto f = book->ByClient().find(firm);
            if (f != book->ByClient().end()) {
                const auto c = f->second.find(client);
                if (c != f->second.end())
                    for (const auto& p : c->second)
                        if (p && p->isin_id == isin_id) {
                            quantity = p->pos;
                            found = true;
                            break;
                        }
            }
        }
        if (found) m_position->setText(QString::number(quantity));
        // The new amount can be entered for a position of at least 1. A zero or negative one is
        // displayed, but the field and the button are disabled.
        const bool enabled = found && quantity >= 1;
        m_new->setEnabled(enabled);
        m_set->setEnabled(enabled);
        const QString standing = QString::number(
            ExpirationAmount(PosContext().options.get(), firm, client, isin_id, false));
        m_standing->setText(standing);
        // Starting from the standing amount lets OnSetAmountNew() recognise an unchanged field by
        // comparing the two texts.
        m_new->setText(standing);
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CExpiratSetDlg::OnComboboxSelChange. Exception", MB_OK);
    }
}

void CExpiratSetDlg::OnSetAmountNew() {
    WaitCursor wait;
    try {
        const int32_t amount = NumberOf(m_new);
        const int32_t positions = NumberOf(m_position);
        // Widened to 64 bits because the absolute value of the lowest 32-bit number does not fit
        // in 32 bits. With 10 held, entering 12 shows the message, puts 10 back in the field and
        // sends nothing.
        if (amount > std::abs(static_cast<int64_t>(positions))) {
            const std::string shown = m_position->text().toStdString();
            char text[512];
            std::snprintf(text, sizeof text, LoadResString(IDS_TOO_MANY).c_str(), shown.c_str());
            m_new->setText(m_position->text());
            ProtocolMessageBox(1, text, MB_OK);
            return;
        }
        // An unchanged amount sends no request, and the dialog stays open.
        if (m_new->text() == m_standing->text()) return;
        if (m_new->text().isEmpty()) {
            const QString note = Res(IDS_NO_AMOUNT);
            if (DealViewsContext().show_status)
                DealViewsContext().show_status(note);
            else if (QMainWindow* frame = g_pMainFrame; frame && frame->statusBar())
                frame->statusBar()->showMessage(note);
        }
        const OptPosContext& context = PosContext();
        std::string isin;
        // The series is looked up again by its id, so the request carries the full code even when
        // the list shows short ones. The lock ends with this block and is not held while the
        // request waits for its reply. A series no longer in the store leaves the code empty.
        if (const auto& options = context.options) {
            ext::scoped_lock lock(options->GetLock());
            const int index = m_series->currentIndex();
            const auto it =
                options->IdMap().find(index < 0 ? -1 : m_series->itemData(index).toInt());
            if (it != options->IdMap().end() && it->second) isin = it->second->isin;
        }
        const ExpirationRequest request{g_szFirmCode.Get(), 12,
                                        m_client->GetSelectedText().substr(0, 3), isin, amount};
        int32_t code = 0;
        std::string reply;
        try {
            // A missing callback is thrown as a transaction error, so it reaches the user by the
            // same route as a failed request.
            if (!context.change_expiration)
                throw ext::ZvTransactionError(ext::kTxSystemError, "no connection");
            context.change_expiration(request, code, reply);
        } catch (const ext::ZvTransactionError& e) {
            ShowExpirationError(e.code());
            return;
        }
        // Code 0 alone closes the dialog. Any other reply is shown and leaves it open with the
        // amount still in the field, as a transaction error does.
        if (code == 0) {
            accept();
            return;
        }
        ShowExpirationReply(code, reply);
    } catch (const std::exception&) {
        ProtocolMessageBox("CExpiratSetDlg::OnSetAmountNew. CException");
    }
}

}  // namespace vireza
