/*
 * Shows the RF and firm rows of the futures info store and lets the user switch the firm the
 * application works under, or toggle a row's operator flag. The constructor picks one of two
 * layouts from the row counts, and only the choice layout can switch or toggle. A timer then
 * copies the store's rows into a snapshot, which the list draws from and the handlers index by
 * selected row. Accepting another firm's code runs the switch, which replaces the global firm
 * codes before it refreshes menus, dialogs and panes. The shared sources have to be set before a
 * dialog is constructed, because the layout and the timer period are read from them once.
 */
#include "diler_choice.h"

#include <QAction>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <algorithm>

#include "base/app_globals.h"
#include "base/language_modules.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/stores/fut_info_store.h"
#include "controls/list_view_ctrl.h"
#include "ext/row.h"
#include "ext/scoped_lock.h"
#include "ext/user_props.h"
#include "firm_views.h"
#include "gui/busy_wait.h"
#include "gui/trade_app.h"
#include "gui/window_helpers.h"
#include "mainframe/main_frame.h"

namespace qc = QorControls;

namespace {

namespace t = ext::schemes::fut_info;

constexpr uint32_t IDS_HELP = 1270;
constexpr int kNameItem = 363;
constexpr int32_t kOperatorSign = 0x8, kClearingSign = 0x4;

// The text pointers start out null, and the table goes to RegisterColumnTable before InsertColumns
// uses it. InsertColumns is told of four columns, which leaves the closing zero row out.
ListColumnDef g_columns[] = {
    {nullptr, qc::LVCFMT_CENTER, 1250, 1, nullptr, 2970},
    {nullptr, qc::LVCFMT_LEFT, 1251, 1, nullptr, 2971},
    {nullptr, qc::LVCFMT_CENTER, 1252, 1, nullptr, 2972},
    {nullptr, qc::LVCFMT_CENTER, 1253, 1, nullptr, 2973},
    {nullptr, 0, 0, 0, nullptr, 0},
};

DilerChoiceSources& Sources() {
    static DilerChoiceSources sources;
    return sources;
}

// Reads one option through a pointer to member. The fallback stands in only when there are no
// settings at all, so a stored 0 is returned as 0.
int Setting(int32_t CTradeAppSettings::*field, int fallback) {
    const CTradeAppSettings* s = Sources().settings;
    return s ? s->*field : fallback;
}

// Counts of RF and firm rows, under the store's lock.
std::pair<size_t, size_t> RowCounts(CZvFutInfoDataStream* store) {
    // No store counts as no rows, which makes the constructor choose IDD_RIGHTS.
    if (!store) return {0, 0};
    ext::scoped_lock lock(store->GetLock());
    return {store->RFMap().size(), store->FirmMap().size()};
}

}  // namespace

// Replaces the whole set at once. An open dialog looks the sources up again at each use, so its
// next tick already reads the new store.
void SetDilerChoiceSources(DilerChoiceSources sources) {
    Sources() = std::move(sources);
}

const DilerChoiceSources& GetDilerChoiceSources() {
    return Sources();
}

FirmDialogsVariant& VariantFirmDialogs() {
    static FirmDialogsVariant variant;
    return variant;
}

// Copies the fields out while the lock is held, so drawing and the handlers later work without it.
// RF rows come first, then firms, each group in its map's order; a null store gives an empty list.
std::vector<DilerChoiceRow> ReadDilerChoiceRows(CZvFutInfoDataStream* store) {
    std::vector<DilerChoiceRow> rows;
    if (!store) return rows;
    ext::scoped_lock lock(store->GetLock());
    rows.reserve(store->RFMap().size() + store->FirmMap().size());
    for (const auto& [code, rf] : store->RFMap()) {
        // Empty entries are skipped here but counted by RowCounts, so the list can be shorter than
        // the counts that chose the layout.
        if (!rf) continue;
        DilerChoiceRow row;
        row.rf = true;
        row.code = ext::ReadField(rf->data(), t::RF::code);
        row.operator_flag = ext::ReadField(rf->data(), t::RF::rf_input) != 0;
        row.clearing_flag = ext::ReadField(rf->data(), t::RF::op_input) != 0;
        rows.push_back(std::move(row));
    }
    for (const auto& [code, firm] : store->FirmMap()) {
        if (!firm) continue;
        DilerChoiceRow row;
        row.code = ext::ReadField(firm->data(), t::diler::client_code);
        row.name = ext::ReadField(firm->data(), t::diler::name);
        // For a firm both flags are bits of one field: signs of 0xC sets both, 0x4 only the
        // clearing flag. An RF row has a separate field for each flag and leaves the name empty.
        const int32_t signs = ext::ReadField(firm->data(), t::diler::signs);
        row.operator_flag = (signs & kOperatorSign) != 0;
        row.clearing_flag = (signs & kClearingSign) != 0;
        rows.push_back(std::move(row));
    }
    return rows;
}

// The list's rows as read at the last tick.
class CDilerChoice::Rows final : public qc::IListOwnerData {
  public:
    int ItemCount() const override { return static_cast<int>(rows.size()); }
    // A row outside the snapshot gives empty text instead of reading past the vector.
    std::string CellText(int row, int column) const override {
        if (row < 0 || row >= ItemCount()) return {};
        const DilerChoiceRow& r = rows[static_cast<size_t>(row)];
        switch (column) {
            case 0:
                return r.code;
            case 1:
                return r.name;
            case 2:
                return r.operator_flag ? "1" : "0";
            case 3:
                return r.clearing_flag ? "1" : "0";
            default:
                return {};
        }
    }
    std::vector<DilerChoiceRow> rows;
};

CDilerChoice::CDilerChoice(QWidget* parent) : QDialog(parent), m_rows(std::make_unique<Rows>()) {
    const auto [rfs, firms] = RowCounts(Sources().fut_info);
    // One firm and no RF row gives IDD_RIGHTS; a second firm or a single RF row gives IDD_CHOICE.
    // The layout stays as chosen here even if rows arrive later, and OnInitDialog needs it set to
    // look up its texts.
    m_template = firms > 1 || rfs > 0 ? IDD_CHOICE : IDD_RIGHTS;
    setObjectName(QString::number(m_template));
    setWindowTitle(QString::fromStdString(LoadResDialogText(m_template, 0)));
    OnInitDialog();
}

CDilerChoice::~CDilerChoice() {
    m_timer.stop();
}

void CDilerChoice::OnInitDialog() {
    // 1: the columns' texts, the labels.
    static const bool registered = CLanguageModules::Instance().RegisterColumnTable(g_columns);
    (void)registered;
    auto* layout = new QVBoxLayout(this);
    for (int i = 0; i < 3; ++i) {
        m_labels[i] =
            new QLabel(QString::fromStdString(LoadResDialogText(m_template, 6000 + i)), this);
        m_labels[i]->setObjectName(QString::number(6000 + i));
        m_labels[i]->setWordWrap(true);
    }
    // 2: the list.
    m_list = new qc::CListViewCtrl(m_rows.get(), this);
    m_list->setObjectName(QString::number(kList));
    m_list->setFrameShape(QFrame::Panel);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    const auto button = [this](int id) {
        auto* b = new QPushButton(QString::fromStdString(LoadResDialogText(m_template, id)), this);
        b->setObjectName(QString::number(id));
        // Without this a focused push button in a dialog would take Enter over from the default
        // button.
        b->setAutoDefault(false);
        return b;
    };
    // 3: the buttons of the variant.
    m_exit = button(2);
    connect(m_exit, &QPushButton::clicked, this, &CDilerChoice::reject);
    if (m_template == IDD_CHOICE) {
        m_list->setSelectionMode(QAbstractItemView::SingleSelection);
        m_help = button(436);
        m_change = button(700);
        m_switch = button(1);
        m_switch->setDefault(true);
        // Stays disabled until OnItemChanged finds a firm row selected.
        m_switch->setEnabled(false);
        connect(m_help, &QPushButton::clicked, this, &CDilerChoice::OnHelp);
        connect(m_change, &QPushButton::clicked, this, &CDilerChoice::OnOperatorInput);
        connect(m_switch, &QPushButton::clicked, this, &CDilerChoice::accept);
        // Both signals lead to the same handler, which reads the selection itself, so it does not
        // matter which of them comes first.
        connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                [this] { OnItemChanged(); });
        connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                [this] { OnItemChanged(); });
        layout->addWidget(m_labels[0]);
        layout->addWidget(m_list);
        auto* flag = new QHBoxLayout;
        flag->addWidget(m_labels[1]);
        flag->addWidget(m_change);
        layout->addLayout(flag);
        auto* go = new QHBoxLayout;
        go->addWidget(m_labels[2]);
        go->addWidget(m_switch);
        layout->addLayout(go);
        auto* bottom = new QHBoxLayout;
        bottom->addStretch();
        bottom->addWidget(m_help);
        bottom->addWidget(m_exit);
        layout->addLayout(bottom);
    } else {
        // Nothing to choose: no row is ever shown selected, Enter closes.
        m_list->setSelectionMode(QAbstractItemView::NoSelection);
        m_list->setFocusPolicy(Qt::NoFocus);
        m_exit->setDefault(true);
        layout->addWidget(m_list);
        for (QLabel* label : m_labels) layout->addWidget(label);
        auto* bottom = new QHBoxLayout;
        bottom->addStretch();
        bottom->addWidget(m_exit);
        layout->addLayout(bottom);
    }
    // 4: the font; centred on the owner.
    GetAdditionalProperties();
    // Lines up the two centres: an owner at (100, 100) of 800 by 600 has its centre at (499, 399),
    // a dialog of 400 by 300 has its own at (199, 149), so the dialog moves to (300, 250).
    if (QWidget* owner = parentWidget()) move(owner->geometry().center() - rect().center());
    // 5: the columns.
    qc::CListViewCtrl::EnableHeaderToolTips(Setting(&CTradeAppSettings::OptionToolTip, 1) != 0);
    m_list->InsertColumns(g_columns, 4);
    m_list->AutoSizeColumns(true, -1);
    // 6: the refresh timer; the rows come with its first tick.
    const uint32_t period =
        Sources().settings ? std::max<uint32_t>(Sources().settings->re_ask_period, 250) : 250;
    // The period never drops below 250 ms: a setting of 100 gives 250, one of 1000 stays 1000. The
    // list is therefore empty for at least that long after opening.
    m_timer.setInterval(static_cast<int>(period));
    connect(&m_timer, &QTimer::timeout, this, &CDilerChoice::OnRefreshTimer);
    m_timer.start();
    // 7: the status text.
    if (g_pMainFrame) g_pMainFrame->SetStatusText(LoadResString(m_template));
}

void CDilerChoice::GetAdditionalProperties() {
    try {
        ApplyDialogWndFont(this);
    } catch (...) {
        ProtocolMessageBox("CDilerChoice::GetAdditionalProperties(). Exception");
    }
}

void CDilerChoice::OnRefreshTimer() {
    m_rows->rows = ReadDilerChoiceRows(Sources().fut_info);
    // The rows are replaced before the list learns their number, so the count it holds matches the
    // snapshot CellText reads.
    m_list->SetItemCount(m_rows->ItemCount());
    if (Setting(&CTradeAppSettings::OptionNeedAlignColumns, 0) != 0)
        m_list->AutoSizeColumns(true, -1);
    // Values can change while the number of rows stays the same, so a repaint is asked for on
    // every tick.
    m_list->viewport()->update();
}

// Gives the topmost selected row, as Qt does not promise an order for the selected indexes, or -1
// when nothing is selected.
int CDilerChoice::SelectedRow() const {
    const QModelIndexList rows = m_list->selectionModel()->selectedRows();
    if (rows.isEmpty()) return -1;
    int first = rows.front().row();
    for (const QModelIndex& index : rows) first = std::min(first, index.row());
    return first;
}

void CDilerChoice::OnItemChanged() {
    // Exceptions are caught here because they must not pass from a slot into Qt's event loop.
    try {
        // The button exists only in the choice layout.
        if (!m_switch) return;
        const int row = SelectedRow();
        if (row < 0) return;
        const bool firm = row < m_rows->ItemCount() && !m_rows->rows[static_cast<size_t>(row)].rf;
        m_switch->setEnabled(firm);
    } catch (...) {
        ProtocolMessageBox("CDilerChoice::OnItemChangedListView(). Exception");
    }
}

void CDilerChoice::OnOperatorInput() {
    if (m_template != IDD_CHOICE) return;
    try {
        const int row = SelectedRow();
        if (row < 0 || row >= m_rows->ItemCount()) {
            ProtocolMessageBox(1, LoadResString(Sources().select_error_text).c_str(),
                               MB_OK | MB_ICONERROR);
            return;
        }
        // A copy, not a reference: the message box below runs its own event loop, in which the
        // timer can tick and replace the rows.
        const DilerChoiceRow r = m_rows->rows[static_cast<size_t>(row)];
        // The request is the opposite of the flag shown. Only setting it asks for confirmation;
        // clearing it goes straight through.
        const int32_t value = r.operator_flag ? 0 : 1;
        if (value == 1 && Setting(&CTradeAppSettings::OptionWarningSetOperatorFlag, 1) != 0) {
            // Unless OptionConfirmYesCancel is on, the second button is the default, so a stray
            // Enter answers No.
            const uint32_t def =
                Setting(&CTradeAppSettings::OptionConfirmYesCancel, 0) ? 0 : MB_DEFBUTTON2;
            if (ProtocolMessageBox(1, LoadResString(Sources().set_flag_text).c_str(),
                                   MB_YESNO | MB_ICONQUESTION | def) != IDYES)
                return;
        }
        if (r.rf) {
            // The RF callback gets the first two characters of the code, the firm callback the
            // first four. The row is not changed here; the list shows whatever a later tick reads
            // from the store.
            if (Sources().rf_operator_input)
                Sources().rf_operator_input(r.code.substr(0, 2), value);
        } else if (Sources().bf_operator_input) {
            Sources().bf_operator_input(r.code.substr(0, 4), value);
        }
    } catch (...) {
        ProtocolMessageBox("CDilerChoice::OnOperatorInput(). Exception");
    }
}

void CDilerChoice::OnHelp() {
    QMessageBox box(QMessageBox::NoIcon, windowTitle(),
                    QString::fromStdString(LoadResString(IDS_HELP)), QMessageBox::Ok, this);
    box.exec();
}

void CDilerChoice::accept() {
    // 1: nothing to switch to.
    if (m_template != IDD_CHOICE) {
        reject();
        return;
    }
    // 2: the selected row's code.
    const int row = SelectedRow();
    // Checked again at this point, since the snapshot may have become shorter than the selected
    // row number.
    if (row < 0 || row >= m_rows->ItemCount()) {
        ProtocolMessageBox(1, LoadResString(Sources().select_error_text).c_str(),
                           MB_OK | MB_ICONERROR);
        return;
    }
    // An RF row is no firm to work for (Switch stays disabled on it).
    if (m_rows->rows[static_cast<size_t>(row)].rf) return;
    const std::string code = m_rows->CellText(row, 0).substr(0, 256);
    // 3: another firm.
    if (code != g_szOwnClientCode) SwitchTo(code);
    // 4.
    m_timer.stop();
    // The firm already in use skips the switch, but the dialog still closes as accepted.
    QDialog::accept();
    DropKeysAfterDialog();
}

// The codes are replaced first, so that the refreshes below run under the new firm. The steps on
// the frame are skipped when there is no main frame; the remaining ones still run.
void CDilerChoice::SwitchTo(const std::string& code) {
    const DilerChoiceSources& sources = Sources();
    // a: the firm texts.
    const std::string own = code.substr(0, 7);
    if (sources.set_firm_codes) {
        sources.set_firm_codes(own);
    } else {
        g_szOwnClientCode = own;
        // The firm code is the first four characters of the own code: "AB12345" gives "AB12".
        g_szFirmCode.Set(own.substr(0, 4));
    }
    // b: the user's properties for the firm.
    if (sources.open_session_streams) (void)sources.open_session_streams();
    CMainFrame* frame = g_pMainFrame;
    if (frame) {
        // c: the user-name item of the menu bar.
        if (auto* bar = qobject_cast<QMenuBar*>(frame->menuWidget())) {
            const QString blanks(15, QLatin1Char(' '));
            for (QAction* item : bar->actions()) {
                if (item->data().toInt() != kNameItem) continue;
                item->setText(blanks + QString::fromStdString(g_strDealerName) + blanks);
                item->setEnabled(false);
            }
            bar->update();
        }
        // d.
        frame->ReSetButtons(false);
        frame->ReloadMenu();
        // e: the off-system dialogs of a firm without the rights.
        const auto rights = [frame](bool multileg) {
            // A missing callback counts as no rights, so the off-system dialogs are then hidden.
            const auto& has = frame->Context().firm_has_off_system_rights;
            return has && has(multileg);
        };
        const struct {
            int command;
            bool multileg;
        } off_system[] = {{frame_cmd::kNoSystemOrders, false},
                          {frame_cmd::kNoSystemDeals, false},
                          {frame_cmd::kNoSystemMultilegOrders, true},
                          {frame_cmd::kNoSystemRepoDeals, true}};
        for (const auto& d : off_system) {
            QDialog* dialog = frame->TradingWindow(d.command);
            if (dialog && dialog->isVisible() && !rights(d.multileg)) dialog->hide();
        }
        // f: the firm's spot limits filled again.
        if (QDialog* spot = frame->TradingWindow(frame_cmd::kLimitFirmSpot);
            spot && spot->isVisible()) {
            // The visible dialog gets a show event directly and runs its show handling again
            // without being hidden first. sendEvent delivers at once and does not take ownership,
            // so the event can live on the stack.
            QShowEvent shown;
            QCoreApplication::sendEvent(spot, &shown);
        }
    }
    // g.
    if (sources.update_traded_contracts) sources.update_traded_contracts();
    if (frame) frame->RefreshAllPanes();
    RefreshViewsAfterFirmChange();
}

// Qt also comes here on Escape and on the window's close button. The timer is stopped first, as in
// accept, and the firm codes stay as they were.
void CDilerChoice::reject() {
    m_timer.stop();
    QDialog::reject();
    DropKeysAfterDialog();
}
