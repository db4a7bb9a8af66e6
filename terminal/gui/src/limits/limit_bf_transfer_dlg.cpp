/*
 * Builds a dialog with two firm choosers, a donor and a recipient, and sends a transfer of money
 * between them. Each side has its own code, combo and grid of cells, while FillAllFields serves
 * both and also renews the sum group they share. The constructor creates and wires the controls,
 * then fills both sides through OnInitDialog, whose result DoModal passes on. OnFundsTransfer, run
 * by the button or by Enter, works from the stored codes, so each change of a combo must go
 * through its OnSelchange method to keep them in step.
 */
#include "limits/limit_bf_transfer_dlg.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <utility>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_edit.h"
#include "gui/window_helpers.h"
#include "limits/limit_set_fill.h"

namespace {

using QorControls::CQorComboBox;

constexpr int kCheckBoxKind = 3;

}  // namespace

CLimitBFTransferDlg::CLimitBFTransferDlg(QWidget* parent, const std::string& firm_code)
    : CLimitBFTransferDlg(AppLimitSetSources(), parent, firm_code) {}

// Both sides start from the same firm code, so the user has to change at least one of them to name
// two different firms.
CLimitBFTransferDlg::CLimitBFTransferDlg(LimitSetSources sources, QWidget* parent,
                                         const std::string& firm_code)
    : QDialog(parent),
      m_sources(std::move(sources)),
      m_money(LimitMoneyDocument(m_sources)),
      m_donor(firm_code),
      m_recipient(firm_code),
      m_parts(this, IDD) {
    setObjectName(QStringLiteral("CLimitBFTransferDlg"));
    setWindowTitle(m_parts.Text(0));
    CLimitSetParts& p = m_parts;
    // The combos are first made as children of the dialog; adding them to a group's layout hands
    // them to that group. The object name carries the numeric id: the donor's comes from
    // m_sources, the recipient's is the constant kRecipient.
    const auto combo = [this](int id) {
        auto* c = new CQorComboBox(this);
        c->setObjectName(QString::number(id));
        c->setMinimumWidth(200);
        return c;
    };

    QGroupBox* sum = p.Group(7290);
    sum->setLayout(
        p.Grid({7291, 7292}, {7293, 7294, 7295}, {{7250, 7251}, {7252, 7253}, {7254, 7255}}));
    QGroupBox* donor = p.Group(6000);
    auto* donor_layout = new QVBoxLayout(donor);
    m_donor_combo = combo(m_sources.ids.firm);
    donor_layout->addWidget(m_donor_combo);
    p.Amount(kAmount);
    // Only the first row has a fifth cell, the amount to move; the other two rows stop at four,
    // although there are five headings.
    donor_layout->addLayout(p.Grid(
        {7306, 7310, 7311, 7360, 7312}, {7313, 7314, 7315},
        {{7270, 7271, 7272, 7362, kAmount}, {7274, 7275, 7276, 7364}, {7278, 7279, 7280, 7366}}));
    donor_layout->addWidget(p.Button(kClearing, kCheckBoxKind));
    QGroupBox* recipient = p.Group(6001);
    auto* recipient_layout = new QVBoxLayout(recipient);
    m_recipient_combo = combo(kRecipient);
    recipient_layout->addWidget(m_recipient_combo);
    recipient_layout->addLayout(
        p.Grid({7331, 7332, 7333, 7361}, {7335, 7336, 7337},
               {{7338, 7341, 7344, 7363}, {7339, 7342, 7345, 7365}, {7340, 7343, 7346, 7367}}));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(p.Button(kTransfer));
    buttons->addWidget(p.Button(kExit));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sum);
    layout->addWidget(donor);
    layout->addWidget(recipient);
    layout->addLayout(buttons);

    connect(m_donor_combo, &QComboBox::activated, this, [this] { OnSelchangeDonor(); });
    connect(m_recipient_combo, &QComboBox::activated, this, [this] { OnSelchangeRecipient(); });
    connect(Button(kTransfer), &QAbstractButton::clicked, this, [this] { OnFundsTransfer(); });
    connect(Button(kExit), &QAbstractButton::clicked, this, &CLimitBFTransferDlg::reject);
    // Runs after all controls exist, because it fills both combos and both grids.
    m_has_firms = OnInitDialog();
}

CLimitBFTransferDlg::~CLimitBFTransferDlg() = default;

int CLimitBFTransferDlg::DoModal() {
    return RunFirmLimitDialog(*this, m_has_firms);
}

bool CLimitBFTransferDlg::OnInitDialog() {
    WaitCursor cursor;
    size_t records = 0;
    const std::vector<std::string> entries = LimitFirmEntries(m_sources.fut_info, true, &records);
    // Leaves both combos empty and the grids unfilled; DoModal learns of it through m_has_firms.
    if (records < 2) return false;
    int chosen = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        m_donor_combo->addItem(QString::fromStdString(entries[i]));
        m_recipient_combo->addItem(QString::fromStdString(entries[i]));
        // Testing m_donor alone is enough, since the recipient still holds the same code here. If
        // several entries match, the last one wins; if none does, index 0 stays.
        if (m_donor.size() == 4 && entries[i].compare(0, 4, m_donor) == 0)
            chosen = static_cast<int>(i);
    }
    m_donor_combo->setCurrentIndex(entries.empty() ? -1 : chosen);
    // One index fits both combos because they were filled from the same entries in the same order.
    m_recipient_combo->setCurrentIndex(entries.empty() ? -1 : chosen);
    GetAdditionalProperties();
    // Setting the index in code does not fire activated, so both sides are loaded by hand. These
    // calls also replace the two starting codes with those of the entries shown.
    OnSelchangeDonor();
    OnSelchangeRecipient();
    return true;
}

void CLimitBFTransferDlg::GetAdditionalProperties() {
    try {
        // A failure to set the font is reported and swallowed here, so OnInitDialog still goes on
        // to fill both sides.
        ApplyDialogWndFont(this);
    } catch (...) {
        ProtocolMessageBox("CLimitBFTransferDlg::GetAdditionalProperties(). Exception");
    }
}

void CLimitBFTransferDlg::OnSelchangeDonor() {
    m_donor = LimitComboCode(m_donor_combo->currentText(), 4);
    m_parts.Clear({7270, 7271, 7272, 7362, 7274, 7275, 7276, 7364, 7278, 7279, 7280, 7366});
    FillAllFields(true);
}

void CLimitBFTransferDlg::OnSelchangeRecipient() {
    m_recipient = LimitComboCode(m_recipient_combo->currentText(), 4);
    // These are the twelve cells of the recipient's grid, three rows of four. They are emptied
    // before the fill, which leaves them untouched when the firm has no limits or the read throws.
    m_parts.Clear({7338, 7341, 7344, 7363, 7339, 7342, 7345, 7365, 7340, 7343, 7346, 7367});
    FillAllFields(false);
}

// The flag picks both the code to read and the grid to write: true means m_donor with kDonorGrid,
// false m_recipient with kRecipientGrid. The two must stay paired, or one firm's figures would
// appear on the other side.
void CLimitBFTransferDlg::FillAllFields(bool donor) {
    try {
        const LimitFirmFill fill = ReadLimitFirmFill(m_money, donor ? m_donor : m_recipient);
        if (!fill.has_firms) return;
        // Written before the limits test, so the sum group is renewed even for a firm that has
        // none. Either side may write it, and the last one filled is what shows.
        ShowSumGroup(m_parts, fill.sum, 7250);
        if (!fill.chosen.limits) return;
        ShowGrid(m_parts, fill.chosen, donor ? kDonorGrid : kRecipientGrid);
        // The amount starts as the donor's initial money, without the
        // blanks the numeric edit refuses.
        if (donor) m_parts.SetText(kAmount, limits::NoBlanks(fill.chosen.money_amount));
    } catch (...) {
        ProtocolMessageBox("CLimitBFTransferDlg::FillAllFields. unexpected exception");
    }
}

void CLimitBFTransferDlg::OnFundsTransfer() {
    try {
        limits::BFTransferRequest request;
        // The amount is passed as the text in the edit, and the check box counts as set only when
        // its state is exactly 1. If planning refuses, nothing is sent and the dialog stays open.
        if (!limits::PlanBFTransfer(g_szFirmCode.Get(), m_donor, m_recipient,
                                    m_parts.EditText(kAmount), Button(kClearing)->GetCheck() == 1,
                                    &request))
            return;
        limits::ILimitSender& sender = LimitSenderOf(m_sources, m_own_sender);
        // Only acceptance closes the dialog; after any other outcome the firms and amount stay as
        // entered.
        if (limits::SendLimitRequest(sender, request) == limits::SendOutcome::kAccepted) {
            // accept() hides the dialog and sets the result, but the modal loop returns only after
            // this handler ends, so the pause runs with the dialog already off the screen.
            accept();
            PauseAfterLimitDialog();
        }
    } catch (...) {
        ProtocolMessageBox("CLimitBFTransferDlg::OnFundsTransfer. CException");
    }
}

void CLimitBFTransferDlg::reject() {
    // The base call comes first, so that the dialog is gone before the pause starts. The exit
    // button and Escape both arrive here.
    QDialog::reject();
    PauseAfterLimitDialog();
}

void CLimitBFTransferDlg::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        OnFundsTransfer();
        // Without this return QDialog would also handle Enter and click its default button, which
        // could start a second transfer.
        return;
    }
    QDialog::keyPressEvent(e);
}
