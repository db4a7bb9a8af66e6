/*
 * Builds and runs the dialog that changes one client's limits. The constructor makes the controls,
 * connects them and ends in OnInitDialog, which fills the combos and calls FillAllFields; choosing
 * another client clears the edits and fills again. FillAllFields also keeps the flags and three
 * texts it read, so that OnSetLimitNew can hand both the screen and the kept values to
 * PlanClientSet. The two sending paths plan a request first, send it if the plan allows, and close
 * the dialog when the send is accepted; otherwise it stays open with its contents.
 */
#include "limits/limit_cl_set_dlg.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <utility>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_combo_drop_list.h"
#include "controls/qor_edit.h"
#include "controls/qor_static.h"
#include "gui/window_helpers.h"
#include "limits/limit_set_fill.h"

namespace {

using QorControls::CQorComboBox;

constexpr uint32_t kYes = 6220, kNo = 6221;
constexpr int kCheckBoxKind = 3;
// The position in this array is the index used throughout: m_yes_no, kInverted and the flags
// arrays in ShowKeptFlags and KeptSwitch follow the same order. Moving one entry, say 7404 from
// index 2, means moving it in all of them, or a combo would show and send another switch's flag.
constexpr int kYesNoIds[3] = {CLimitClSetDlg::kAutoLimit, CLimitClSetDlg::kAutoSpot,
                              CLimitClSetDlg::kDiscount};
// The no-futures-discount flag shows "Да" when it is 0.
constexpr bool kInverted[3] = {false, false, true};

// Qt reports the main Return key and the keypad's Enter as different keys, so both are tested.
bool IsEnter(const QKeyEvent* e) {
    return e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
}

}  // namespace

CLimitClSetDlg::CLimitClSetDlg(QWidget* parent, const std::string& client_code)
    : CLimitClSetDlg(AppLimitSetSources(), parent, client_code) {}

// m_money is computed from the member m_sources, since the parameter has been moved from by then;
// this relies on m_sources being declared before m_money in the class.
CLimitClSetDlg::CLimitClSetDlg(LimitSetSources sources, QWidget* parent,
                               const std::string& client_code)
    : QDialog(parent),
      m_sources(std::move(sources)),
      m_money(LimitMoneyDocument(m_sources)),
      m_client(client_code),
      m_parts(this, IDD) {
    setObjectName(QStringLiteral("CLimitClSetDlg"));
    setWindowTitle(m_parts.Text(0));
    CLimitSetParts& p = m_parts;
    m_client_source = std::make_unique<COwnCodesDataSource>(m_sources.fut_info);
    m_client_combo = new QorControls::CQorComboBoxDataBind(this);
    m_client_combo->setObjectName(QString::number(m_sources.ids.client));
    m_client_combo->setMinimumWidth(220);
    for (int i = 0; i < 3; ++i) {
        m_yes_no[i] = new CQorComboBox(this);
        m_yes_no[i]->setObjectName(QString::number(kYesNoIds[i]));
    }
    // Made before the layouts, which place these edits by id.
    for (const int id : {kLiquidity, kCoeffGo, kNewMoney, kNewPledge, kNewSpot, kClearings})
        p.Amount(id);

    auto* switches = new QGridLayout;
    switches->addWidget(p.Label(7320), 0, 0);
    switches->addWidget(m_yes_no[0], 0, 1);
    switches->addWidget(p.Label(7321), 1, 0);
    switches->addWidget(m_yes_no[1], 1, 1);
    switches->addWidget(p.Label(1001), 2, 0);
    switches->addWidget(m_yes_no[2], 2, 1);
    switches->addWidget(p.Label(7319), 0, 2);
    switches->addWidget(Edit(kCoeffGo), 0, 3);
    switches->addWidget(p.Label(7318), 1, 2);
    switches->addWidget(Edit(kLiquidity), 1, 3);
    switches->addWidget(p.Label(7325), 2, 2);
    switches->addWidget(Edit(kClearings), 2, 3);
    QGridLayout* spot = p.Grid({6001, 6002, 6003}, {6000}, {{kCurrentSpot, kUsedSpot, kNewSpot}});
    QGridLayout* money =
        p.Grid({7306, 7310, 7311, 7312}, {7313, 7314, 7315},
               {{7270, 7271, 7272, kNewMoney}, {7274, 7275, 7276, kNewPledge}, {7278, 7279, 7280}});
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(p.Button(kCheckFree, kCheckBoxKind));
    buttons->addStretch();
    buttons->addWidget(p.Button(kSet));
    buttons->addWidget(p.Button(kRestore));
    buttons->addWidget(p.Button(kExit));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_client_combo);
    layout->addLayout(switches);
    layout->addLayout(spot);
    layout->addLayout(money);
    layout->addLayout(buttons);

    m_client_combo->installEventFilter(this);
    connect(m_client_combo, &QorControls::CQorComboBoxDataBind::SelChange, this,
            [this] { OnSelchangeClient(); });
    connect(Button(kSet), &QAbstractButton::clicked, this, [this] { OnSetLimitNew(); });
    connect(Button(kRestore), &QAbstractButton::clicked, this, [this] { OnSetLimitOld(); });
    connect(Button(kExit), &QAbstractButton::clicked, this, &QDialog::reject);
    // Runs last because it uses the combos and buttons made above.
    OnInitDialog();
}

// Qt deletes child widgets in the base class destructor, after the members are gone. Left to that,
// the combo would outlive m_client_source, to which SetSource gave it a raw pointer.
CLimitClSetDlg::~CLimitClSetDlg() {
    // The combo goes before its source.
    delete m_client_combo;
}

// Null for an id other than 7402, 7403 and 7404.
CQorComboBox* CLimitClSetDlg::YesNo(int id) const {
    for (int i = 0; i < 3; ++i)
        if (kYesNoIds[i] == id) return m_yes_no[i];
    return nullptr;
}

void CLimitClSetDlg::OnInitDialog() {
    WaitCursor cursor;
    // The order sets the indices: 0 is the text 6220, 1 is 6221. The items must be there before
    // ShowKeptFlags, since setCurrentIndex cannot choose an item that does not exist yet.
    for (CQorComboBox* c : m_yes_no) {
        c->addItem(QString::fromStdString(LoadResString(kYes)));
        c->addItem(QString::fromStdString(LoadResString(kNo)));
    }
    m_client_combo->SetSource(m_client_source.get());
    if (!m_client.empty()) m_client_combo->FindAndSelect(0, m_client.c_str());
    ShowKeptFlags();
    if (m_sources.settings != nullptr && m_sources.settings->CheckFreeMoney != 0)
        Button(kCheckFree)->SetCheck(1);
    GetAdditionalProperties();
    // Called directly, so the first fill does not depend on the selection above raising SelChange.
    FillAllFields();
}

void CLimitClSetDlg::GetAdditionalProperties() {
    try {
        ApplyDialogWndFont(this);
    } catch (...) {
        ProtocolMessageBox("CLimitClSetDlg::GetAdditionalProperties(). Exception");
    }
}

void CLimitClSetDlg::ShowKeptFlags() {
    const int32_t flags[3] = {m_auto_limit, m_auto_spot, m_no_fut_discount};
    for (int i = 0; i < 3; ++i)
        m_yes_no[i]->setCurrentIndex(m_flags_known ? limits::IndexOfFlag(flags[i], kInverted[i])
                                                   : -1);
}

// Takes the stored flag through the same IndexOfFlag and SwitchOf steps as the combo goes through
// in OnSetLimitNew, so a combo nobody touched yields an equal value, inversion included.
int32_t CLimitClSetDlg::KeptSwitch(int i) const {
    const int32_t flags[3] = {m_auto_limit, m_auto_spot, m_no_fut_discount};
    return m_flags_known
               ? limits::SwitchOf(limits::IndexOfFlag(flags[i], kInverted[i]), kInverted[i])
               : -1;
}

// Keeps the first three characters of the chosen text; a shorter or empty text is taken whole. The
// edits are cleared here because FillAllFields can return early, for a client without a record or
// without limits, and would otherwise leave the previous client's numbers on screen.
void CLimitClSetDlg::OnSelchangeClient() {
    m_client = m_client_combo->GetSelectedText().substr(0, 3);
    m_parts.Clear({kLiquidity, kCoeffGo, 7270, kNewMoney, 7271, 7272, 7274, kNewPledge, 7275, 7276,
                   7278, 7279, 7280, kCurrentSpot, kNewSpot, kUsedSpot, kClearings});
    FillAllFields();
}

void CLimitClSetDlg::FillAllFields() {
    try {
        limits::ClientTexts c;
        if (!ReadLimitClientFill(m_money, g_szFirmCode.Get(), m_client, &c)) {
            // Nothing is known of this client: no switch is chosen (sent as
            // -1), rather than the previous client's.
            m_flags_known = false;
            m_kept_liquidity.clear();
            m_kept_coeff_go.clear();
            m_kept_clearings.clear();
            ShowKeptFlags();
            return;
        }
        m_flags_known = true;
        m_auto_limit = c.auto_limit;
        m_auto_spot = c.auto_spot;
        m_no_fut_discount = c.no_fut_discount;
        ShowKeptFlags();
        m_kept_liquidity = c.liquidity;
        m_kept_coeff_go = c.coeff_go;
        m_kept_clearings = c.clearings;
        // A record can exist without limits: its switches are already shown and its texts kept,
        // but the edits are left as they are, which is empty after OnSelchangeClient.
        if (!c.grid.limits) return;
        m_parts.SetText(kLiquidity, c.liquidity);
        m_parts.SetText(kCoeffGo, c.coeff_go);
        ShowGrid(m_parts, c.grid, kChosenGrid);
        m_parts.SetText(kNewMoney, c.new_money);
        m_parts.SetText(kNewPledge, c.new_pledge);
        m_parts.SetText(kCurrentSpot, c.spot_current);
        m_parts.SetText(kNewSpot, c.spot_new);
        m_parts.SetText(kUsedSpot, c.spot_used);
        m_parts.SetText(kClearings, c.clearings);
    } catch (...) {
        ProtocolMessageBox("CLimitClSetDlg::FillAllFields. unexpected exception");
    }
}

void CLimitClSetDlg::OnSetLimitNew() {
    try {
        limits::ClientSetInputs in;
        in.client = m_client;
        in.liquidity = m_parts.EditText(kLiquidity);
        in.coeff_go = m_parts.EditText(kCoeffGo);
        in.new_money = m_parts.EditText(kNewMoney);
        in.new_pledge = m_parts.EditText(kNewPledge);
        in.new_spot = m_parts.EditText(kNewSpot);
        in.clearings = m_parts.EditText(kClearings);
        // The current values come from the screen, not from the document, so the plan works with
        // the figures the user saw even if the document has changed since.
        in.current_money = m_parts.EditText(7271);
        in.current_pledge = m_parts.EditText(7275);
        in.current_spot = m_parts.EditText(kCurrentSpot);
        in.auto_limit = limits::SwitchOf(m_yes_no[0]->currentIndex(), kInverted[0]);
        in.auto_spot = limits::SwitchOf(m_yes_no[1]->currentIndex(), kInverted[1]);
        in.no_fut_discount = limits::SwitchOf(m_yes_no[2]->currentIndex(), kInverted[2]);
        in.check_free_money = Button(kCheckFree)->GetCheck() == 1;
        in.kept_auto_limit = KeptSwitch(0);
        in.kept_auto_spot = KeptSwitch(1);
        in.kept_no_fut_discount = KeptSwitch(2);
        in.kept_liquidity = m_kept_liquidity;
        in.kept_coeff_go = m_kept_coeff_go;
        in.kept_clearings = m_kept_clearings;
        limits::ClientMoneyRequest request;
        // False ends the attempt without sending, and the dialog stays open.
        if (!limits::PlanClientSet(g_szFirmCode.Get(), in, &request)) return;
        limits::ILimitSender& sender = LimitSenderOf(m_sources, m_own_sender);
        if (limits::SendLimitRequest(sender, request) == limits::SendOutcome::kAccepted) {
            // Kept for later openings in this run, never written.
            if (m_sources.settings != nullptr)
                m_sources.settings->CheckFreeMoney = in.check_free_money ? 1 : 0;
            // accept() hides the dialog first, so the pause runs with it off the screen.
            accept();
            PauseAfterLimitDialog();
        }
    } catch (...) {
        ProtocolMessageBox("CLimitClSetDlg::OnSetLimitNew. CException");
    }
}

void CLimitClSetDlg::OnSetLimitOld() {
    try {
        limits::ClientMoneyRequest request;
        // 7270 and 7274 are the values to go back to, 7271 and 7275 the current ones, as in
        // OnSetLimitNew. What is typed in the edits for new values plays no part.
        if (!limits::PlanClientRestore(g_szFirmCode.Get(), m_client, m_parts.EditText(7270),
                                       m_parts.EditText(7274), m_parts.EditText(7271),
                                       m_parts.EditText(7275), &request))
            return;
        limits::ILimitSender& sender = LimitSenderOf(m_sources, m_own_sender);
        if (limits::SendLimitRequest(sender, request) == limits::SendOutcome::kAccepted) {
            accept();
            PauseAfterLimitDialog();
        }
    } catch (...) {
        ProtocolMessageBox("CLimitClSetDlg::OnSetLimitOld. CException");
    }
}

// Returning true stops the key at the combo. Passed on, the same Enter could reach keyPressEvent
// and send the limits.
bool CLimitClSetDlg::eventFilter(QObject* watched, QEvent* e) {
    if (limits::ToggleDropListOnEnter(watched, e, m_client_combo)) return true;
    return QDialog::eventFilter(watched, e);
}

// Enter is taken before QDialog, whose own handling clicks the default button. Other keys go on to
// it, so Escape still closes the dialog.
void CLimitClSetDlg::keyPressEvent(QKeyEvent* e) {
    if (IsEnter(e)) {
        OnSetLimitNew();
        return;
    }
    QDialog::keyPressEvent(e);
}
