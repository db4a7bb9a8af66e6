/*
 * Builds a dialog around one chosen firm and sends a changed money limit for it. The constructor
 * creates the controls by numeric id through m_parts, wires them, and fills them last; whether
 * that worked is kept in m_has_firms for DoModal. Each choice in the combo renews m_firm_code,
 * empties the firm's grid and reads the figures again. Both limit buttons and Enter end in
 * SetLimit, which plans a request from the texts on screen, sends it and closes the dialog only if
 * it is accepted.
 */
#include "limits/limit_bf_set_dlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <exception>
#include <utility>

#include "base/app_globals.h"
#include "base/money/money_doc.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_edit.h"
#include "controls/qor_static.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "limits/limit_set_fill.h"
#include "mainframe/main_frame.h"

namespace {

using QorControls::CQorButton;
using QorControls::CQorComboBox;
using QorControls::CQorEdit;

constexpr uint32_t kNoValues = 1058;

}  // namespace

CLimitBFSetDlg::CLimitBFSetDlg(QWidget* parent, const std::string& firm_code)
    : CLimitBFSetDlg(AppLimitSetSources(), parent, firm_code) {}

// Members are initialised in the order the class declares them, so m_sources is ready before
// m_money is found through it. The parameter has been moved from by then, so the body must use
// m_sources.
CLimitBFSetDlg::CLimitBFSetDlg(LimitSetSources sources, QWidget* parent,
                               const std::string& firm_code)
    : QDialog(parent),
      m_sources(std::move(sources)),
      m_money(LimitMoneyDocument(m_sources)),
      m_firm_code(firm_code),
      m_parts(this, IDD) {
    setObjectName(QStringLiteral("CLimitBFSetDlg"));
    setWindowTitle(m_parts.Text(0));
    CLimitSetParts& p = m_parts;

    QGroupBox* sum = p.Group(7290);
    // The first list has one id for each cell of a row, the second one for each row: here two and
    // three, for three rows of two cells.
    sum->setLayout(
        p.Grid({7291, 7292}, {7293, 7294, 7295}, {{7250, 7251}, {7252, 7253}, {7254, 7255}}));
    QGroupBox* clearing = p.Group(7300);
    auto* clearing_layout = new QVBoxLayout(clearing);
    m_clearing_code = p.Label(kClearingCode);
    clearing_layout->addWidget(m_clearing_code);
    clearing_layout->addLayout(
        p.Grid({7301, 7302}, {7303, 7304, 7305}, {{7260, 7261}, {7262, 7263}, {7264, 7265}}));
    m_firm = new CQorComboBox(this);
    m_firm->setObjectName(QString::number(m_sources.ids.firm));
    m_firm->setMinimumWidth(200);
    p.Amount(kNew);
    QGridLayout* chosen =
        p.Grid({7306, 7310, 7311, 7312}, {7313, 7314, 7315},
               {{7270, 7271, 7272, 7273}, {7274, 7275, 7276}, {7278, 7279, 7280}});
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(p.Button(kSet));
    buttons->addWidget(p.Button(kRestore));
    buttons->addWidget(p.Button(kExit));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sum);
    layout->addWidget(clearing);
    layout->addWidget(m_firm);
    layout->addLayout(chosen);
    layout->addLayout(buttons);

    // The activated signal fires on a user's choice, not on setCurrentIndex, which is why
    // OnInitDialog calls OnSelchangeFirm itself.
    connect(m_firm, &QComboBox::activated, this, [this] { OnSelchangeFirm(); });
    connect(Button(kSet), &QAbstractButton::clicked, this, [this] { OnSetLimitNew(); });
    connect(Button(kRestore), &QAbstractButton::clicked, this, [this] { OnSetLimitOld(); });
    connect(Button(kExit), &QAbstractButton::clicked, this, &CLimitBFSetDlg::reject);
    // This has to stay last, as it writes to the combo, the label and the grid cells made above.
    m_has_firms = OnInitDialog();
}

CLimitBFSetDlg::~CLimitBFSetDlg() = default;

CQorEdit* CLimitBFSetDlg::Edit(int id) const {
    return m_parts.Edit(id);
}

CQorButton* CLimitBFSetDlg::Button(int id) const {
    return m_parts.FindButton(id);
}

int CLimitBFSetDlg::DoModal() {
    return RunFirmLimitDialog(*this, m_has_firms);
}

bool CLimitBFSetDlg::OnInitDialog() {
    WaitCursor cursor;
    size_t records = 0;
    const std::vector<std::string> entries = LimitFirmEntries(m_sources.fut_info, false, &records);
    // The test is on the records counted, not on the entries listed, so the list can still be
    // empty further down; the index is then -1.
    if (records < 2) return false;
    int chosen = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        m_firm->addItem(QString::fromStdString(entries[i]));
        // The first four characters of an entry are its firm code. The size test keeps a shorter
        // code from matching an equally short entry. Without a match the first entry is chosen.
        if (entries[i].compare(0, 4, m_firm_code) == 0 && m_firm_code.size() == 4)
            chosen = static_cast<int>(i);
    }
    m_firm->setCurrentIndex(entries.empty() ? -1 : chosen);
    GetAdditionalProperties();
    // Replaces the code given to the constructor with that of the entry shown, so the two agree
    // even when the given firm was not in the list.
    OnSelchangeFirm();
    return true;
}

void CLimitBFSetDlg::GetAdditionalProperties() {
    try {
        ApplyDialogWndFont(this);
    } catch (...) {
        ProtocolMessageBox("CLimitBFSetDlg::GetAdditionalProperties(). Exception");
    }
}

void CLimitBFSetDlg::OnSelchangeFirm() {
    m_firm_code = LimitComboCode(m_firm->currentText(), 4);
    // Clearing comes first because FillAllFields may stop early or find no limits, and the
    // previous firm's figures would then stand under the new firm's name.
    m_parts.Clear({7270, 7273, 7271, 7272, 7274, 7275, 7276, 7278, 7279, 7280});
    FillAllFields();
}

void CLimitBFSetDlg::FillAllFields() {
    // Built from the global firm code, not from the chosen firm: "AB12" gives "AB00".
    m_clearing_code->setText(QString::fromStdString(g_szFirmCode.Get().substr(0, 2) + "00"));
    try {
        const LimitFirmFill fill = ReadLimitFirmFill(m_money, m_firm_code);
        if (!fill.has_firms) return;
        ShowSumGroup(m_parts, fill.sum, 7250);
        ShowSumGroup(m_parts, fill.first, 7260);
        // A firm without limits keeps its cells blank, while both sum groups above have already
        // been renewed.
        if (fill.chosen.limits) {
            ShowGrid(m_parts, fill.chosen, kChosenGrid);
            m_parts.SetText(kNew, limits::NoBlanks(fill.chosen.money_amount));
        }
    } catch (...) {
        ProtocolMessageBox("CLimitBFSetDlg::FillAllFields. unexpected exception");
    }
}

// Common path of both buttons: `value` is the wanted limit and kCurrent the one shown now.
// PlanBFSet fills the request and decides whether to go on; catch_line tells in the message which
// button's action failed.
void CLimitBFSetDlg::SetLimit(const QString& value, const char* catch_line) {
    try {
        limits::BFMoneyRequest request;
        const limits::SetStep step =
            limits::PlanBFSet(g_szFirmCode.Get(), m_firm->currentText().toStdString(),
                              value.toStdString(), m_parts.EditText(kCurrent), &request);
        if (step == limits::SetStep::kNothing) return;
        if (step == limits::SetStep::kNoValues) {
            if (g_pMainFrame) g_pMainFrame->SetStatusText(LoadResString(kNoValues));
            return;
        }
        // The second argument is a member, so a sender stored in it outlives this call.
        limits::ILimitSender& sender = LimitSenderOf(m_sources, m_own_sender);
        // With any other outcome the dialog stays open and the typed value is kept for another
        // try.
        if (limits::SendLimitRequest(sender, request) == limits::SendOutcome::kAccepted) {
            accept();
            PauseAfterLimitDialog();
        }
    } catch (...) {
        ProtocolMessageBox(catch_line);
    }
}

void CLimitBFSetDlg::OnSetLimitNew() {
    SetLimit(Edit(kNew)->text(), "CLimitBFSetDlg::OnSetLimitNew. CException");
}

void CLimitBFSetDlg::OnSetLimitOld() {
    // Takes yesterday's limit from the cell on screen, which is empty if the firm had no limits to
    // show.
    SetLimit(Edit(kOld)->text(), "CLimitBFSetDlg::OnSetLimitOld. CException");
}

void CLimitBFSetDlg::reject() {
    // The dialog is hidden before the pause, in the same order as after an accepted request.
    QDialog::reject();
    PauseAfterLimitDialog();
}

void CLimitBFSetDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        OnSetLimitNew();
        // Returning here keeps Enter from QDialog, which would click its default button as well.
        // Other keys go on, so Escape still reaches reject().
        return;
    }
    QDialog::keyPressEvent(e);
}
