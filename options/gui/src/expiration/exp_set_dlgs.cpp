// The setting dialogs of an expiration rule (280) and of an exercise price
// (282).
#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>
#include <utility>

#include "base/app_globals.h"
#include "base/order_send.h"
#include "base/protocol.h"
#include "base/res_format.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/stores/opt_sess_contents_store.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_edit.h"
#include "expiration/exp_dialogs.h"
#include "ext/scoped_lock.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "mainframe/main_frame.h"
#include "vireza/exp_rules.h"

namespace vireza {

namespace {

namespace qc = QorControls;
namespace ex = expiration;

// The kind of the four radio buttons; the push buttons are made with kind 0.
constexpr int kRadioKind = 9;
// The group boxes and statics.
constexpr int kContractLabel = 6000, kOutOfMoneyBox = 6053, kStatusBox = 6054;
// Control numbers are counted per dialog, so 6000 here and kContractLabel above don't clash:
// DialogText takes the dialog's IDD along with the number.
constexpr int kFuturesLabel = 6000, kPriceLabel = 6001;
constexpr uint32_t kNumberRange = 61715;
// The price text sent: at most 25 characters.
constexpr int kMaxSentChars = 25;

// Control 0 stands for the dialog itself: both constructors take their window title with it.
QString DialogText(int idd, int control) {
    return QString::fromStdString(
        LoadResDialogText(static_cast<uint32_t>(idd), static_cast<uint32_t>(control)));
}

// With no main frame or an empty string the call does nothing, so the status line keeps the text
// it had.
void ShowStatus(int idd) {
    const std::string status = LoadResString(static_cast<uint32_t>(idd));
    if (g_pMainFrame && !status.empty()) g_pMainFrame->SetStatusText(status);
}

// The decimal id becomes the object name, which is how CExpRulesSetDlg::Button finds a button
// later. `parent` owns the button.
qc::CQorButton* MakeButton(QWidget* parent, int idd, int id, int kind) {
    auto* b = new qc::CQorButton(kind, DialogText(idd, id), parent);
    b->setObjectName(QString::number(id));
    return b;
}

qc::CQorComboBox* MakeCombo(QWidget* parent) {
    auto* c = new qc::CQorComboBox(parent);
    c->setObjectName(QStringLiteral("391"));
    c->setMinimumWidth(180);
    return c;
}

// A failure to set the font is reported and swallowed, so the constructor that called this goes on
// and the dialog still opens.
void ApplyFont(QWidget* dialog, const char* name) {
    try {
        ApplyDialogWndFont(dialog);
    } catch (...) {
        ProtocolMessageBox(std::string(name) + "::GetAdditionalProperties(). Exception");
    }
}

}  // namespace

// --- rule ------------------------------------------------------------------

CExpRulesSetDlg::CExpRulesSetDlg(const CExpRulesDlg& parent, std::string code)
    : QDialog(const_cast<CExpRulesDlg*>(&parent)),
      m_sources(parent.Sources()),
      m_contracts(parent.Contracts()),
      m_firm(parent.Firm()),
      m_code(std::move(code)) {
    setObjectName(QStringLiteral("CExpRulesSetDlg"));
    setWindowTitle(DialogText(IDD, 0));
    m_combo = MakeCombo(this);
    auto* label = new QLabel(DialogText(IDD, kContractLabel), this);
    auto* deny_box = new QGroupBox(DialogText(IDD, kOutOfMoneyBox), this);
    // The radio buttons are children of their group box and not of the dialog. Button() still
    // reaches them because findChild searches the whole tree below the dialog.
    m_allow = MakeButton(deny_box, IDD, kAllow, kRadioKind);
    m_prohibit = MakeButton(deny_box, IDD, kProhibit, kRadioKind);
    qc::SetDialogGroupStart(m_allow, true);
    auto* deny_layout = new QVBoxLayout(deny_box);
    deny_layout->addWidget(m_allow);
    deny_layout->addWidget(m_prohibit);
    auto* status_box = new QGroupBox(DialogText(IDD, kStatusBox), this);
    m_on = MakeButton(status_box, IDD, kOn, kRadioKind);
    m_off = MakeButton(status_box, IDD, kOff, kRadioKind);
    qc::SetDialogGroupStart(m_on, true);
    auto* status_layout = new QVBoxLayout(status_box);
    status_layout->addWidget(m_on);
    status_layout->addWidget(m_off);
    m_set = MakeButton(this, IDD, kSet, 0);
    auto* exit = MakeButton(this, IDD, kExit, 0);
    auto* top = new QHBoxLayout;
    top->addWidget(label);
    top->addWidget(m_combo, 1);
    auto* boxes = new QHBoxLayout;
    boxes->addWidget(deny_box);
    boxes->addWidget(status_box);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_set);
    buttons->addWidget(exit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(boxes);
    layout->addLayout(buttons);
    // QComboBox sends `activated` only for a choice by the user. FillCombo's setCurrentIndex
    // therefore doesn't run the handler, and the constructor has to fill the radio buttons itself.
    connect(m_combo, &QComboBox::activated, this, [this] { OnCbnSelchangeContract(); });
    connect(m_set, &QAbstractButton::clicked, this, [this] { OnSet(); });
    connect(exit, &QAbstractButton::clicked, this, &QDialog::reject);

    ApplyFont(this, "CExpRulesSetDlg");
    WaitCursor cursor;
    // The combo goes first: it may clear m_code, and FillRadioButton looks the rule up by m_code.
    FillCombo();
    FillRadioButton();
    ShowStatus(IDD);
}

qc::CQorButton* CExpRulesSetDlg::Button(int id) const {
    return findChild<qc::CQorButton*>(QString::number(id));
}

// Row 0 is the entry for all contracts and goes with an empty m_code; the codes follow in the
// order of m_contracts. With contracts A and B and m_code B, count() is 2 when B's turn comes, so
// row 2 is selected.
void CExpRulesSetDlg::FillCombo() {
    m_combo->clear();
    m_combo->addItem(QString::fromStdString(LoadResString(ex::kAllContracts)));
    int selected = 0;
    for (const std::string& code : m_contracts) {
        // count() is read before addItem, so it is the row this code is about to get.
        if (code == m_code) selected = m_combo->count();
        m_combo->addItem(QString::fromStdString(code));
    }
    m_combo->setCurrentIndex(selected);
    // A code that isn't in the list falls back to row 0. Clearing it keeps m_code equal to what
    // the combo shows, since OnSet sends m_code and not the combo's text.
    if (selected == 0) m_code.clear();
}

void CExpRulesSetDlg::OnCbnSelchangeContract() {
    const int index = m_combo->currentIndex();
    // Row 0 holds a display text, which must not be taken for a contract code; the test also
    // covers -1, no selection.
    m_code = index <= 0 ? std::string() : m_combo->currentText().toStdString();
    FillRadioButton();
}

// Shows the stored rule of m_code for the firm. With no options store or no such rule the choice
// shown is "allow" and "off". Both buttons of a pair are set explicitly.
void CExpRulesSetDlg::FillRadioButton() {
    try {
        int32_t deny = 0, active = 0;
        bool found = false;
        if (m_sources.options) {
            // The lock covers the search and the reading of the record. The two fields are copied
            // out, so the controls are set after the lock is released.
            ext::scoped_lock lock(m_sources.options->GetLock());
            if (const OptExpRuleRecord* rule = ex::FindRule(*m_sources.options, m_firm, m_code)) {
                found = true;
                deny = rule->is_deny_out_money;
                active = rule->pr_active;
            }
        }
        // Only the one bit of each field counts here; other bits that are set don't change what is
        // shown.
        const bool prohibit = found && (deny & ex::kDenyOutOfMoneyBit);
        const bool on = found && (active & ex::kActiveBit);
        m_allow->SetCheck(prohibit ? 0 : 1);
        m_prohibit->SetCheck(prohibit ? 1 : 0);
        m_on->SetCheck(on ? 1 : 0);
        m_off->SetCheck(on ? 0 : 1);
        update();
    } catch (...) {
        ProtocolMessageBox("CExpRulesSetDlg::FillRadioButton(). unexpected exception");
    }
}

// Sends the choice as numbers: prohibit gives deny 1, allow gives 0; on gives status 2, off gives
// 0. For "allow" and "on" the call gets 0 and 2. An empty m_code means all contracts.
void CExpRulesSetDlg::OnSet() {
    try {
        WaitCursor cursor;
        const int32_t deny = m_prohibit->GetCheck() == 1 ? 1 : 0;
        const int32_t status = m_on->GetCheck() == 1 ? 2 : 0;
        // The dialog closes only when set_rule returns true. After a refusal, or with no callback
        // set, it stays open with the user's choice.
        if (m_sources.set_rule && m_sources.set_rule(m_code, "0", deny, status)) accept();
    } catch (...) {
        ProtocolMessageBox("CExpRulesSetDlg::OnSet(). uexpected exception");
    }
}

// Enter sets the rule whichever control has the focus, as long as the key reaches the dialog.
// Other keys keep QDialog's handling, so Escape still rejects.
void CExpRulesSetDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        OnSet();
        return;
    }
    QDialog::keyPressEvent(e);
}

// --- price -----------------------------------------------------------------

CExpPricesSetDlg::CExpPricesSetDlg(const ExpirationSources& sources, int32_t fut_isin_id,
                                   QWidget* parent)
    : QDialog(parent), m_sources(sources), m_futures(fut_isin_id) {
    setObjectName(QStringLiteral("CExpPricesSetDlg"));
    setWindowTitle(DialogText(IDD, 0));
    // The key of the firm's prices, read before any store lock.
    m_firm = m_sources.firm_filter ? m_sources.firm_filter() : std::string();
    m_combo = MakeCombo(this);
    m_price = new qc::CQorEdit(this);
    m_price->setObjectName(QString::number(kPrice));
    m_price->setMaxLength(kMaxPriceChars);
    m_set = MakeButton(this, IDD, kSet, 0);
    auto* exit = MakeButton(this, IDD, kExit, 0);
    auto* fields = new QVBoxLayout;
    fields->addWidget(new QLabel(DialogText(IDD, kFuturesLabel), this));
    fields->addWidget(m_combo);
    fields->addWidget(new QLabel(DialogText(IDD, kPriceLabel), this));
    fields->addWidget(m_price);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_set);
    buttons->addWidget(exit);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(fields);
    layout->addLayout(buttons);
    connect(m_combo, &QComboBox::activated, this, [this] { OnCbnSelchangeContract(); });
    // `textChanged` comes for setText as well as for typing, so a price put in by FillEditBox
    // passes through the character filter too.
    connect(m_price, &QLineEdit::textChanged, this, [this] { OnEnUpdatePrice(); });
    connect(m_set, &QAbstractButton::clicked, this, [this] { OnSet(); });
    connect(exit, &QAbstractButton::clicked, this, &QDialog::reject);

    ApplyFont(this, "CExpPricesSetDlg");
    WaitCursor cursor;
    // FillCombo settles m_futures, which FillEditBox then uses as the key of the price.
    FillCombo();
    FillEditBox();
    ShowStatus(IDD);
}

// Returns 0 for "no futures" when there is no futures store or the code is empty, as it is with an
// empty combo.
int32_t CExpPricesSetDlg::FuturesOfCode(const std::string& code) const {
    if (!m_sources.futures || code.empty()) return 0;
    return m_sources.futures->FindInstrumentByCode(code)->isin_id;
}

void CExpPricesSetDlg::FillCombo() {
    m_combo->clear();
    std::vector<std::string> codes;
    if (m_sources.options) {
        // The codes are copied out under the lock, so the loop below looks up futures and fills
        // the combo without holding it.
        ext::scoped_lock lock(m_sources.options->GetLock());
        codes = ex::FuturesCodes(m_sources.options->Series());
    }
    int selected = 0;
    for (const std::string& code : codes) {
        // The test for 0 matters: without a futures store FuturesOfCode returns 0 for every code,
        // and an unset m_futures would match each row, leaving the last one selected.
        if (m_futures != 0 && FuturesOfCode(code) == m_futures) selected = m_combo->count();
        m_combo->addItem(QString::fromStdString(code));
    }
    m_combo->setCurrentIndex(m_combo->count() > 0 ? selected : -1);
    // Read back from the row shown, so a futures that isn't in the list is replaced by the first
    // row's, and an empty combo gives 0.
    m_futures = FuturesOfCode(m_combo->currentText().toStdString());
}

void CExpPricesSetDlg::OnCbnSelchangeContract() {
    m_futures = FuturesOfCode(m_combo->currentText().toStdString());
    FillEditBox();
}

// Shows the firm's stored price for m_futures; the edit is emptied when there is no store or no
// such price.
void CExpPricesSetDlg::FillEditBox() {
    try {
        std::string text;
        if (m_sources.options) {
            ext::scoped_lock lock(m_sources.options->GetLock());
            if (const OptExpPriceRecord* price =
                    ex::FindPrice(*m_sources.options, m_firm, m_futures))
                text = ex::PriceText(price->exp_price, m_futures, m_sources.futures);
        }
        // Done after the lock's block has ended, because a changed text runs OnEnUpdatePrice,
        // which takes the same lock.
        m_price->setText(QString::fromStdString(text));
        update();
    } catch (...) {
        ProtocolMessageBox("CExpPricesSetDlg::FillEditBox(). unexpected exception");
    }
}

// Removes characters that don't belong in a number, one per call; setText signals the change and
// so calls this again until none is left. If "1a2b" is pasted, the first pass leaves "12b" and the
// nested one "12".
void CExpPricesSetDlg::OnEnUpdatePrice() {
    int32_t roundto = 0;
    if (m_sources.options) {
        ext::scoped_lock lock(m_sources.options->GetLock());
        roundto = ex::SeriesRoundTo(m_sources.options->Series(), m_futures);
    }
    const std::string text = m_price->text().toStdString();
    const size_t bad = FirstBadNumericChar(text, roundto == 0, false);
    if (bad == std::string::npos) return;
    // The beep sounds when there are no settings, and otherwise only while OptionBeepAnyError is
    // on.
    if (!m_sources.settings || m_sources.settings->OptionBeepAnyError) QApplication::beep();
    // One character removed; the change runs the filter again.
    const int caret = m_price->cursorPosition();
    // `bad` counts UTF-8 bytes while QString counts UTF-16 units, so the prefix is converted back
    // and measured. A two-byte letter in it would count as one position.
    const int at = QString::fromUtf8(text.data(), static_cast<int>(bad)).size();
    QString rest = m_price->text();
    rest.remove(at, 1);
    m_price->setText(rest);
    // setText moves the cursor to the end, so it is put back, one step left if it stood after the
    // removed character. With "1a2" and the cursor at 2, `at` is 1 and the cursor goes to 1,
    // between the digits.
    m_price->setCursorPosition(std::min(caret > at ? caret - 1 : caret, int(rest.size())));
}

// Checks the price and stores nothing, despite the name. On failure it names the allowed range,
// then focuses and selects the text so that typing replaces it.
bool CExpPricesSetDlg::SaveData() {
    bool ok = false;
    const double price = m_price->text().trimmed().toDouble(&ok);
    if (ok && ex::PriceInRange(price)) return true;
    ProtocolMessageBox(1, FormatResString(kNumberRange, ex::kMinPrice, ex::kMaxPrice).c_str(),
                       MB_OK | MB_ICONEXCLAMATION);
    m_price->setFocus();
    m_price->selectAll();
    return false;
}

void CExpPricesSetDlg::OnSet() {
    try {
        WaitCursor cursor;
        if (!SaveData()) return;
        // The typed text is sent and not the parsed double, so the digits don't pass through a
        // second formatting.
        const std::string text = m_price->text().left(kMaxSentChars).toStdString();
        // As with the rule, a false result or a missing callback leaves the dialog open.
        if (m_sources.set_price && m_sources.set_price(m_futures, text)) accept();
    } catch (...) {
        ProtocolMessageBox("CExpPricesSetDlg::OnSet(). uexpected exception");
    }
}

// Enter goes through OnSet and thus through SaveData's range check.
void CExpPricesSetDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        OnSet();
        return;
    }
    QDialog::keyPressEvent(e);
}

}  // namespace vireza
