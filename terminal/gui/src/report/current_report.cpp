/*
 * Shows the current report as up to five live lists (deals, common, positions, money, market
 * maker) and writes it to text and DBF files. The constructor makes the widgets; the first show
 * fills them through OnInitDialog, after which m_ready lets RefreshList work. A choice that
 * affects a list goes into m_settings, SyncChoices copies it to m_choices, the object handed to
 * the lists, and the list is refreshed; a timer repeats the refresh. Saving runs with m_busy set,
 * because messages are still pumped during the write and the dialog must not close under it.
 */
#include "gui/current_report.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <ctime>
#include <system_error>

#include "base/app_globals.h"
#include "base/currentreport/report_files.h"
#include "base/language_modules.h"
#include "base/list_export.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/selections/combo_selections.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_button.h"
#include "controls/qor_combo_box.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_combo_drop_list.h"
#include "controls/qor_edit.h"
#include "gui/busy_wait.h"
#include "gui/window_helpers.h"

namespace qc = QorControls;
using namespace currentreport;

namespace {

// Strings of the string table are converted from ANSI to UTF-8 here, while DialogText passes its
// text on unconverted.
QString Res(uint32_t id) {
    return QString::fromStdString(AnsiToUtf8Text(LoadResString(id)));
}

QString DialogText(uint32_t control) {
    return QString::fromStdString(LoadResDialogText(CReport::IDD, control));
}

// "Text (*.txt)|*.txt|All (*.*)|*.*||" as Qt's "Text (*.txt);;All (*.*)".
QString QtFilter(const QString& filter) {
    // Parts come in pairs of name and pattern. The closing "||" leaves empty parts at the end, and
    // the first empty name stops the loop. Qt separates patterns by blanks, so
    // "Reports|*.txt;*.dbf||" becomes "Reports (*.txt *.dbf)".
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList out;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QString pattern = parts[i + 1];
        pattern.replace(QLatin1Char(';'), QLatin1Char(' '));
        out << parts[i] + " (" + pattern + ")";
    }
    return out.join(";;");
}

// Turns a control number into the slot shared by m_list_ids, m_lists and m_owners: 0 deals, 1
// common, 2 positions, 3 money, 4 market maker. An unknown number gives -1, which callers must
// test before indexing.
int Slot(const int (&ids)[5], int id) {
    for (int i = 0; i < 5; ++i)
        if (ids[i] == id) return i;
    return -1;
}

// The futures terminal's lists.
CurrentReportLists FuturesLists(const CurrentReportSources& sources, const ReportChoices& choices) {
    const ReportListOptions& options = sources.options;
    CurrentReportLists lists;
    lists.deals = std::make_unique<CReportDealList>(sources.deals, options, choices);
    lists.common = std::make_unique<CReportCommonList>(sources.stores, options);
    lists.positions =
        std::make_unique<CReportPositionList>(sources.positions, sources.stores, options, choices);
    lists.money = std::make_unique<CReportMoneyList>(sources.stores, options);
    auto mm = std::make_unique<CReportMarketMakerList>(sources.stores, options);
    // The plain pointer is taken before the unique_ptr is moved. Moving does not move the list
    // itself, so the lambda stays valid for as long as lists.mm owns it.
    const CReportMarketMakerList* rows = mm.get();
    lists.mm_image = [rows](int row) { return rows->ImageOf(row); };
    lists.mm = std::move(mm);
    return lists;
}

}  // namespace

// A report list as the list control's owner data.
class CReport::ListOwner : public qc::IListOwnerData {
  public:
    ListOwner(const CReportListBase* list, std::function<int(int)> image)
        : m_list(list), m_image(std::move(image)) {}
    int ItemCount() const override { return m_list->ItemCount(); }
    std::string CellText(int row, int column) const override {
        return m_list->CellText(row, column);
    }
    // The constructor passes an image function for slot 4 alone; rows of the other lists answer
    // -1.
    int ItemImage(int row) const override { return m_image ? m_image(row) : -1; }

  private:
    const CReportListBase* m_list;
    std::function<int(int)> m_image;
};

namespace {

// Wraps a callback as the pump interface that the file writers take, so a long write can let
// pending messages through.
class CPumpStep : public IReportPump {
  public:
    explicit CPumpStep(std::function<void()> step) : m_step(std::move(step)) {}
    void PumpPending() override {
        if (m_step) m_step();
    }

  private:
    std::function<void()> m_step;
};

}  // namespace

CReport::CReport(CurrentReportSources sources, QWidget* parent)
    : QDialog(parent), m_sources(std::move(sources)) {
    setObjectName("CReport");
    setWindowTitle(DialogText(0));
    // This holds until OnInitDialog reads the settings. SaveData falls back to the same 7 when no
    // deal kind is selected.
    m_settings.deal_choice = 7;
    const CurrentReportForm& form = m_sources.form;
    // A form may bring its own lists; otherwise the futures lists are made. Both get m_choices, so
    // later changes have to be made in that same object.
    m_report_lists = form.make_lists ? form.make_lists(m_sources, m_choices)
                                     : FuturesLists(m_sources, m_choices);
    m_deal_list = m_report_lists.deals.get();
    m_common_list = m_report_lists.common.get();
    m_position_list = m_report_lists.positions.get();
    m_money_list = m_report_lists.money.get();
    m_mm_list = m_report_lists.mm.get();
    // This order fixes the slots: the pointer arrays here and in ReportList, the tab captions and
    // the list counts in OnInitDialog all rely on it.
    const int ids[5] = {form.deals, form.common, form.positions, form.money, form.mm};
    std::copy(std::begin(ids), std::end(ids), m_list_ids);
    const CReportListBase* data[5] = {m_deal_list, m_common_list, m_position_list, m_money_list,
                                      m_mm_list};
    for (int i = 0; i < 5; ++i) {
        m_owners[i] = std::make_unique<ListOwner>(
            data[i], i == 4 ? m_report_lists.mm_image : std::function<int(int)>());
        m_lists[i] = new qc::CListViewCtrl(m_owners[i].get(), this);
        m_lists[i]->setObjectName(QString::number(m_list_ids[i]));
        m_lists[i]->setSelectionBehavior(QAbstractItemView::SelectRows);
    }
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QString::number(form.tab));
    m_deals_title = new QLabel(DialogText(form.deals_title), this);
    m_deals_title->setObjectName(QString::number(form.deals_title));
    m_pos_title = new QLabel(DialogText(form.positions_title), this);
    m_pos_title->setObjectName(QString::number(form.positions_title));

    auto combo = [this](int id) {
        auto* c = new qc::CQorComboBox(this);
        c->setObjectName(QString::number(id));
        return c;
    };
    m_first_field = combo(form.first_field);
    m_first_order = combo(form.first_order);
    m_second_order = combo(form.second_order);
    m_encoding = combo(form.encoding);
    m_open_mode = combo(form.open_mode);
    m_deal_choice = combo(form.deal_choice);
    m_grouping = combo(form.grouping);
    m_client = new qc::CQorComboBoxDataBind(this);
    m_client->setObjectName(QString::number(form.client));
    m_second_field = new qc::CQorEdit(this);
    m_second_field->setObjectName(QString::number(form.second_field));
    m_second_field->setReadOnly(true);
    m_dbf = new QCheckBox(DialogText(form.dbf), this);
    m_dbf->setObjectName(QString::number(form.dbf));
    m_txt = new QCheckBox(DialogText(form.txt), this);
    m_txt->setObjectName(QString::number(form.txt));
    m_save = new qc::CQorButton(0, DialogText(form.save), this);
    m_save->setObjectName(QString::number(form.save));
    m_exit = new qc::CQorButton(1, DialogText(IDC_EXIT), this);
    m_exit->setObjectName(QString::number(IDC_EXIT));

    // The lists: side by side under their titles, or in the tab control.
    auto* lists = new QGridLayout;
    // Both arrangements share one grid: titles with two lists in rows 0 and 1, tabs across row 2.
    // OnInitDialog hides the one not in use, and hidden widgets take no room in a layout.
    lists->addWidget(m_deals_title, 0, 0);
    lists->addWidget(m_pos_title, 0, 1);
    lists->addWidget(m_lists[0], 1, 0);
    lists->addWidget(m_lists[2], 1, 1);
    lists->addWidget(m_tabs, 2, 0, 1, 2);
    lists->setRowStretch(1, 1);
    lists->setRowStretch(2, 1);

    auto* sort = new QGroupBox(DialogText(6050), this);
    sort->setObjectName("6050");
    auto* sort_grid = new QGridLayout(sort);
    auto label = [this](int id) {
        auto* l = new QLabel(DialogText(id), this);
        l->setObjectName(QString::number(id));
        return l;
    };
    sort_grid->addWidget(label(1303), 0, 0);
    sort_grid->addWidget(m_first_field, 0, 1);
    sort_grid->addWidget(m_first_order, 0, 2);
    sort_grid->addWidget(label(1304), 1, 0);
    sort_grid->addWidget(m_second_field, 1, 1);
    sort_grid->addWidget(m_second_order, 1, 2);

    auto* choices = new QGridLayout;
    choices->addWidget(label(1307), 0, 0);
    choices->addWidget(m_encoding, 0, 1);
    choices->addWidget(label(1308), 1, 0);
    choices->addWidget(m_open_mode, 1, 1);
    choices->addWidget(label(1311), 0, 2);
    choices->addWidget(m_deal_choice, 0, 3);
    choices->addWidget(label(1301), 1, 2);
    choices->addWidget(m_client, 1, 3);
    choices->addWidget(label(1312), 2, 2);
    choices->addWidget(m_grouping, 2, 3);
    choices->addWidget(m_dbf, 2, 0, 1, 2);
    choices->addWidget(m_txt, 3, 0, 1, 2);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_save);
    buttons->addWidget(m_exit);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(lists, 1);
    layout->addWidget(sort);
    layout->addLayout(choices);
    layout->addLayout(buttons);
    // 418 by 340 dialog units of an 8-point font.
    resize(836, 680);

    // QComboBox::activated comes only from the user, so setting an index in code does not run
    // these handlers. The encoding, the open mode and the two check boxes have no handler because
    // no list depends on them; SaveData reads them when needed.
    connect(m_first_field, &QComboBox::activated, this, [this] { OnSelchangeFirstField(); });
    connect(m_first_order, &QComboBox::activated, this, [this] { OnSelchangeFirstOrder(); });
    connect(m_second_order, &QComboBox::activated, this, [this] { OnSelchangeSecondOrder(); });
    connect(m_deal_choice, &QComboBox::activated, this, [this] { OnSelchangeDeals(); });
    connect(m_grouping, &QComboBox::activated, this, [this] { OnSelchangePositions(); });
    connect(m_client, &qc::CQorComboBoxDataBind::SelChange, this, [this] { OnSelchangeClient(); });
    // Unlike activated, currentChanged also fires for changes made in code, which is why m_tabs is
    // blocked wherever the dialog sets its page.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int i) { OnTcnSelchangeTab(i); });
    connect(m_save, &QAbstractButton::clicked, this, [this] { OnMakeReport(); });
    connect(m_exit, &QAbstractButton::clicked, this, [this] { accept(); });
    // The filter sees Enter before the combo does, so the key can open its list instead of closing
    // the dialog.
    m_client->installEventFilter(this);
    m_timer.setObjectName(QString::number(kTimerId));
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
}

CReport::~CReport() {
    m_timer.stop();
    if (m_client) m_client->removeEventFilter(this);
}

qc::CListViewCtrl* CReport::List(int id) const {
    const int slot = Slot(m_list_ids, id);
    return slot < 0 ? nullptr : m_lists[slot];
}

const CReportListBase* CReport::ReportList(int id) const {
    // The array must keep the slot order of m_list_ids, or a control number would give another
    // list's rows.
    const CReportListBase* data[5] = {m_deal_list, m_common_list, m_position_list, m_money_list,
                                      m_mm_list};
    const int slot = Slot(m_list_ids, id);
    return slot < 0 ? nullptr : data[slot];
}

void CReport::LoadCaptions() {
    // OnInitDialog calls this before it inserts columns, so the tables are registered by the time
    // the headers are made from them.
    CLanguageModules& modules = CLanguageModules::Instance();
    modules.RegisterColumnTable(m_deal_list->Columns());
    modules.RegisterColumnTable(m_position_list->Columns());
    modules.RegisterColumnTable(m_common_list->Columns());
    modules.RegisterColumnTable(m_money_list->Columns());
    modules.RegisterColumnTable(m_mm_list->Columns());
}

void CReport::GetAdditionalProperties() {
    // The exception is caught here so that a font failure does not skip the rest of OnInitDialog,
    // which still has to arrange the lists and start the timer.
    try {
        ApplyDialogWndFont(this);
    } catch (...) {
        ProtocolMessageBox(0, "CReport::GetAdditionalProperties(). Exception", 0);
    }
}

void CReport::showEvent(QShowEvent* e) {
    // Filling waits for the first show; the dialog can be hidden and shown again without repeating
    // it.
    if (!m_initialised) OnInitDialog();
    QDialog::showEvent(e);
}

bool CReport::OnInitDialog() {
    if (m_initialised) return true;
    // The flag is set before the work, so a failed start is reported once and not tried again on
    // the next show.
    m_initialised = true;
    try {
        LoadCaptions();
        const bool firms = m_sources.firms;
        const CurrentReportForm& form = m_sources.form;
        m_settings = form.read_settings ? form.read_settings(m_sources.ini_file, firms)
                                        : ReadReportSettings(m_sources.ini_file, firms);
        // Loads the two captions of a combo, in index order: the settings store these indexes, so
        // the order of the ids gives them their meaning.
        auto fill = [](QComboBox* combo, const uint32_t(&ids)[2]) {
            const QSignalBlocker quiet(combo);
            combo->clear();
            for (uint32_t id : ids) combo->addItem(Res(id));
        };
        fill(m_first_field, form.fields);
        fill(m_first_order, form.orders);
        fill(m_second_order, form.orders);
        fill(m_encoding, form.encodings);
        fill(m_open_mode, form.open_modes);
        {
            const QSignalBlocker quiet(m_deal_choice);
            m_deal_choice->clear();
            // The kind travels as item data because its index varies: 7 is entry 1 with firms but
            // entry 0 without, where the first kind is left out. Code must therefore read the
            // data, not the index.
            if (firms) m_deal_choice->addItem(Res(form.deal_kinds[0]), 6);
            m_deal_choice->addItem(Res(form.deal_kinds[1]), 7);
            m_deal_choice->addItem(Res(form.deal_kinds[2]), 11);
        }
        if (firms) {
            fill(m_grouping, form.groupings);
        } else {
            // Without firms the grouping combo also stays empty, so LoadData checks its count
            // before selecting.
            m_client->setEnabled(false);
            m_grouping->setEnabled(false);
        }
        // The combos must be filled by now, since selecting an index in an empty one does nothing.
        // The refresh this call leads to has no effect yet, as m_ready is still false.
        LoadData();
        {
            const QSignalBlocker quiet(m_client);
            m_client->SetSource(m_sources.own_codes);
            RestoreCodeSelection();
        }
        // The choices are copied again because the client's code is known only after the client
        // combo has its source and selection.
        SyncChoices();
        WaitCursor wait;

        qc::CListViewCtrl::EnableHeaderToolTips(m_sources.tool_tips);
        // The slots in use always form a run from 0: all five for a market maker's firm, four for
        // another firm, and only deals and common without firms. Lists past the count get no
        // columns.
        const int lists = firms ? (m_sources.market_maker ? 5 : 4) : 2;
        for (int i = 0; i < 5; ++i) {
            qc::CListViewCtrl* list = m_lists[i];
            list->setSelectionBehavior(QAbstractItemView::SelectRows);
            if (i >= lists) continue;
            const CReportListBase* data = ReportList(m_list_ids[i]);
            list->InsertColumns(data->Columns(), data->ColumnCount());
            list->AutoSizeColumns(false, -1);
        }
        GetAdditionalProperties();

        if (m_sources.tab_control != 0) {
            m_deals_title->hide();
            m_pos_title->hide();
            m_tabs->show();
            const QSignalBlocker quiet(m_tabs);
            // addTab moves a list out of the grid into the tab's pages. Lists without a page must
            // be hidden, or they would stay visible as plain children of the dialog.
            for (int i = 0; i < lists; ++i) m_tabs->addTab(m_lists[i], Res(form.tabs[i]));
            for (int i = lists; i < 5; ++i) m_lists[i]->hide();
            m_tabs->setCurrentIndex(0);
        } else {
            m_tabs->hide();
            // Without tabs there is room for two lists only, deals and positions, so the other
            // three are hidden.
            for (int slot : {1, 3, 4}) m_lists[slot]->hide();
            m_deals_title->show();
            m_pos_title->show();
            m_lists[0]->show();
            m_lists[2]->show();
        }
        if (m_sources.status_text) m_sources.status_text(LoadResString(269));
        // A zero interval would make the timer fire on every pass of the event loop, so 0 becomes
        // 1 ms.
        m_timer.start(static_cast<int>(std::max<uint32_t>(m_sources.refresh_ms, 1)));
    } catch (...) {
        ProtocolMessageBox(0, "CReport::OnInitDialog(). Exception", 0);
    }
    // From here RefreshList does its work. The flag is set after a failure as well, so the dialog
    // still shows what it can, and RefreshAll gives the first rows without waiting for the timer.
    m_ready = true;
    m_deal_list->SetReady(true);
    m_common_list->SetReady(true);
    m_position_list->SetReady(true);
    m_money_list->SetReady(true);
    m_mm_list->SetReady(true);
    RefreshAll();
    return false;
}

void CReport::LoadData() {
    const QSignalBlocker q1(m_first_field), q2(m_first_order), q3(m_second_order);
    // Stored values are held to the two entries of each combo, so a sort field of 5 selects entry
    // 1. OnSelchangeFirstField then takes the field back from the combo and sets both direction
    // combos to match it.
    m_first_field->setCurrentIndex(std::clamp(m_settings.sort_field, 0, 1));
    const int order = std::clamp(m_settings.time_order, 0, 1);
    (m_settings.sort_field == 1 ? m_second_order : m_first_order)->setCurrentIndex(order);
    OnSelchangeFirstField();
    const QSignalBlocker q4(m_encoding), q5(m_open_mode), q6(m_grouping), q7(m_deal_choice);
    m_encoding->setCurrentIndex(std::clamp(m_settings.encoding, 0, 1));
    m_open_mode->setCurrentIndex(std::clamp(m_settings.open_mode, 0, 1));
    if (m_grouping->count() > 0) m_grouping->setCurrentIndex(std::clamp(m_settings.grouping, 0, 1));
    m_dbf->setChecked(m_settings.dbf_file != 0);
    m_txt->setChecked(m_settings.txt_file != 0);
    // A stored kind may not be on offer: 6 is absent without firms, so the search fails and the
    // first entry, 7, is selected.
    if (SelectComboByData(m_deal_choice, m_settings.deal_choice) < 0 && m_deal_choice->count() > 0)
        m_deal_choice->setCurrentIndex(0);
}

void CReport::SaveData() {
    // An empty combo has index -1, which is stored as 0 here and for the other indexes below.
    m_settings.sort_field = std::max(m_first_field->currentIndex(), 0);
    // Only the direction combo of the chosen field holds the user's order; the other is fixed at 1
    // and must not be stored.
    const QComboBox* order = m_settings.sort_field == 1 ? m_second_order : m_first_order;
    m_settings.time_order = std::max(order->currentIndex(), 0);
    m_settings.encoding = std::max(m_encoding->currentIndex(), 0);
    m_settings.open_mode = std::max(m_open_mode->currentIndex(), 0);
    m_settings.dbf_file = m_dbf->isChecked() ? 1 : 0;
    m_settings.txt_file = m_txt->isChecked() ? 1 : 0;
    m_settings.grouping = m_sources.firms ? std::max(m_grouping->currentIndex(), 0) : 0;
    const int at = m_deal_choice->currentIndex();
    m_settings.deal_choice = at < 0 ? 7 : m_deal_choice->itemData(at).toInt();
    SyncChoices();
}

// Has to run after a change to m_settings or to the client and before RefreshList, because the
// lists are given m_choices and not the settings.
void CReport::SyncChoices() {
    m_choices.deal_choice = m_settings.deal_choice;
    m_choices.sort_field = m_settings.sort_field;
    // Entry 1 of the direction combos is ascending, entry 0 descending.
    m_choices.ascending = m_settings.time_order != 0;
    m_choices.grouping = m_settings.grouping;
    m_choices.code_key = GetSelectedCodePrefix();
    m_choices.all_codes = IsAllCodesSelected();
}

std::string CReport::GetSelectedCodePrefix() const {
    if (!m_client || IsAllCodesSelected()) return {};
    // The code is the first three characters of the entry: "001 Name" gives "001". A shorter text
    // is taken whole. An empty result goes with all_codes being true.
    return m_client->GetSelectedText().substr(0, 3);
}

bool CReport::IsAllCodesSelected() const {
    const std::string text = m_client ? m_client->GetSelectedText() : std::string();
    // The entry for all codes is recognised by its text, string 1432. No selection counts as all
    // codes too, so an empty combo does not filter the lists.
    return text.empty() || text == LoadResString(1432);
}

void CReport::RestoreCodeSelection() {
    // The choice is remembered per selection key and firm code, so each firm gets its own client
    // back.
    const std::string text = m_sources.selections ? m_sources.selections->GetSelection(
                                                        GetSelectionKey(), g_szFirmCode.Get())
                                                  : std::string();
    // With signals blocked, restoring does not reach OnSelchangeClient, which would store the
    // choice again.
    const QSignalBlocker quiet(m_client);
    if (!m_sources.own_codes) return;
    // A remembered client that is no longer in the list gives way to the first entry.
    if (text.empty() || m_client->FindAndSelect(-1, text.c_str()) < 0)
        m_client->SelectSourceItem(0);
}

void CReport::RefreshList(int id) {
    const int slot = Slot(m_list_ids, id);
    // Refreshing before OnInitDialog has finished does nothing, so handlers may call this while
    // the combos are still being set.
    if (slot < 0 || !m_ready) return;
    auto* list = const_cast<CReportListBase*>(ReportList(id));
    // The rows are rebuilt first, then the view learns their number. The repaint is needed on its
    // own account, since cells can change while the count stays the same.
    list->Refresh();
    m_lists[slot]->SetItemCount(list->ItemCount());
    m_lists[slot]->viewport()->update();
}

void CReport::RefreshAll() {
    const CurrentReportForm& form = m_sources.form;
    RefreshList(form.deals);
    RefreshList(form.common);
    // Without firms the remaining three lists have no columns and are never shown, so they are not
    // rebuilt.
    if (!m_sources.firms) return;
    RefreshList(form.positions);
    RefreshList(form.money);
    RefreshList(form.mm);
}

void CReport::OnTimer() {
    RefreshAll();
}

void CReport::OnSelchangeClient() {
    // The client is stored at once, not on exit, so it is kept even when the dialog is cancelled.
    if (m_sources.selections)
        m_sources.selections->SetSelection(GetSelectionKey(), g_szFirmCode.Get(),
                                           m_client->GetSelectedText());
    SyncChoices();
    // Deals and positions are the lists built with the choices, so only they are refreshed here.
    RefreshList(m_sources.form.deals);
    RefreshList(m_sources.form.positions);
}

void CReport::OnSelchangeFirstField() {
    m_settings.sort_field = std::max(m_first_field->currentIndex(), 0);
    const QSignalBlocker q1(m_first_order), q2(m_second_order);
    // time_order outlives a change of field. With 0 stored, field 1 shows 1 in the locked first
    // combo and 0 in the second; going back to field 0 puts the 0 into the first combo and locks
    // the second at 1.
    const int order = std::clamp(m_settings.time_order, 0, 1);
    if (m_settings.sort_field == 1) {
        // Instruments always ascend; the direction orders the times within.
        m_first_order->setCurrentIndex(1);
        m_first_order->setEnabled(false);
        m_second_order->setCurrentIndex(order);
        // The test of m_busy keeps a change of field from enabling a combo that LockControls has
        // disabled.
        m_second_order->setEnabled(!m_busy);
        m_second_field->setText(Res(1360));
    } else {
        m_first_order->setCurrentIndex(order);
        m_first_order->setEnabled(!m_busy);
        m_second_order->setCurrentIndex(1);
        m_second_order->setEnabled(false);
        m_second_field->setText(Res(1361));
    }
    SyncChoices();
    RefreshList(m_sources.form.deals);
}

void CReport::OnSelchangeFirstOrder() {
    m_settings.sort_field = std::max(m_first_field->currentIndex(), 0);
    // With field 1 this combo only shows the fixed 1, which must not overwrite the stored
    // direction.
    if (m_settings.sort_field == 0)
        m_settings.time_order = std::max(m_first_order->currentIndex(), 0);
    SyncChoices();
    RefreshList(m_sources.form.deals);
}

void CReport::OnSelchangeSecondOrder() {
    m_settings.sort_field = std::max(m_first_field->currentIndex(), 0);
    // The reverse of OnSelchangeFirstOrder: the second combo gives the direction only while field
    // 1 is chosen.
    if (m_settings.sort_field == 1)
        m_settings.time_order = std::max(m_second_order->currentIndex(), 0);
    SyncChoices();
    RefreshList(m_sources.form.deals);
}

void CReport::OnSelchangeDeals() {
    const int at = m_deal_choice->currentIndex();
    m_settings.deal_choice = at < 0 ? 7 : m_deal_choice->itemData(at).toInt();
    SyncChoices();
    RefreshList(m_sources.form.deals);
}

void CReport::OnSelchangePositions() {
    m_settings.grouping = std::max(m_grouping->currentIndex(), 0);
    SyncChoices();
    RefreshList(m_sources.form.positions);
}

void CReport::OnTcnSelchangeTab(int index) {
    // The tab control's page stack shows the list of the tab; any other
    // index shows the deals.
    if (index >= 0 && index < m_tabs->count()) return;
    // Without the blocker, setting the page would emit currentChanged and call this handler again.
    const QSignalBlocker quiet(m_tabs);
    m_tabs->setCurrentIndex(0);
}

void CReport::LockControls() {
    // Disabling the controls does not stop Escape or the close box, so accept and reject test this
    // flag as well.
    m_busy = true;
    for (QWidget* w : std::initializer_list<QWidget*>{
             m_client, m_encoding, m_open_mode, m_deal_choice, m_grouping, m_first_field,
             m_first_order, m_second_order, m_dbf, m_txt, m_save, m_exit})
        w->setEnabled(false);
}

void CReport::UnlockControls() {
    m_busy = false;
    for (QWidget* w : std::initializer_list<QWidget*>{m_encoding, m_open_mode, m_deal_choice, m_dbf,
                                                      m_txt, m_save, m_exit, m_first_field})
        w->setEnabled(true);
    // These four go back to the state that the sort field and the firms setting call for, instead
    // of all being enabled.
    m_first_order->setEnabled(m_settings.sort_field == 0);
    m_second_order->setEnabled(m_settings.sort_field == 1);
    m_client->setEnabled(m_sources.firms);
    m_grouping->setEnabled(m_sources.firms);
}

void CReport::Pump() {
    // The pump from the sources takes the place of the standard one when it is given.
    if (m_sources.pump)
        m_sources.pump();
    else
        PumpMessageOrSleep(false);
}

void CReport::OnMakeReport() {
    // The controls are read first, so the report follows what is on the screen, including the
    // choices that have no handler.
    SaveData();
    if (m_settings.txt_file == 0 && m_settings.dbf_file == 0) {
        ProtocolMessageBox(1, LoadResString(m_sources.form.nothing_to_create).c_str(), MB_OK);
        return;
    }
    // Pumped messages could start a second report while one is being written. Once LockControls
    // has run, each way out below has to call UnlockControls, or the dialog could no longer be
    // closed.
    if (m_busy) return;
    LockControls();
    uint32_t question = 0;
    // At most one question is asked, and the quick start one comes first. Any answer but Yes gives
    // up the report.
    if (m_sources.quick_start)
        question = m_sources.form.quick_start;
    else if (m_sources.deals_complete && !m_sources.deals_complete())
        question = m_sources.form.deals_incomplete;
    if (question != 0 && ProtocolMessageBox(1, LoadResString(question).c_str(),
                                            MB_YESNO | MB_ICONQUESTION) != IDYES) {
        UnlockControls();
        return;
    }
    const std::time_t now = std::time(nullptr);
    std::tm time{};
    localtime_r(&now, &time);
    const std::string name = DefaultReportName(time);
    const std::string folder = ReadReportFolder(m_sources.ini_file);
    // A replace warning makes sense only when the file is created anew; in the other mode the file
    // box does not ask.
    const bool overwrite_prompt = m_settings.open_mode == kOpenCreate;
    std::string path;
    // A supplied chooser replaces the file box. Either way an empty path means that nothing was
    // chosen.
    if (m_sources.choose_file) {
        path = m_sources.choose_file(folder, name, overwrite_prompt);
    } else {
        QFileDialog box(this, QString(), QString::fromStdString(folder),
                        QtFilter(Res(m_sources.form.filter)));
        box.setAcceptMode(QFileDialog::AcceptSave);
        box.setDefaultSuffix("txt");
        box.selectFile(QString::fromStdString(name));
        if (!overwrite_prompt) box.setOption(QFileDialog::DontConfirmOverwrite, true);
        if (box.exec() == QDialog::Accepted && !box.selectedFiles().isEmpty())
            path = box.selectedFiles().front().toStdString();
    }
    if (path.empty()) {
        UnlockControls();
        return;
    }
    // An empty text means the name is accepted; otherwise it is the message to show, and no file
    // has been opened yet.
    const std::string refusal = DbfNameRefusal(path, name);
    if (!refusal.empty()) {
        ProtocolMessageBox(1, refusal.c_str(), MB_OK);
        UnlockControls();
        return;
    }
    // Catching everything here makes sure the controls are unlocked after a failed write.
    try {
        WriteReport(path);
    } catch (...) {
        ProtocolMessageBox(0, "CReport::OnMakeReport(). Exception", 0);
    }
    UnlockControls();
}

void CReport::WriteReport(const std::string& path) {
    WaitCursor wait;
    const std::time_t now = std::time(nullptr);
    std::tm time{};
    localtime_r(&now, &time);
    std::error_code ec;
    // The descriptors close themselves on every way out, early returns and exceptions included.
    plat::UniqueFd dbf, txt;
    if (m_settings.dbf_file != 0) {
        dbf = OpenReportFile(DbfPathFor(path), m_settings.open_mode, ec);
        if (!dbf) {
            // A file that cannot be opened drops only its own format, and the other is still
            // written. The check box is left alone, so the next SaveData turns the format on
            // again.
            m_settings.dbf_file = 0;
            ProtocolMessageBox(1, LoadResString(m_sources.form.dbf_error).c_str(), MB_OK);
        }
    }
    if (m_settings.txt_file != 0) {
        txt = OpenReportFile(path, m_settings.open_mode, ec);
        if (!txt) {
            m_settings.txt_file = 0;
            ProtocolMessageBox(1, LoadResString(m_sources.form.file_error).c_str(), MB_OK);
        }
    }
    // The deals are collected once, before the first Pump, so both files are written from the same
    // collection even if the timer refreshes the list in between.
    const deal_list deals = m_deal_list->CollectDeals();
    if (m_settings.dbf_file == 0 && m_settings.txt_file == 0) return;
    // Failing to remember the folder is only reported; the report is written all the same.
    if (!WriteReportFolder(m_sources.ini_file, path))
        ProtocolMessageBox("CReport::OnMakeReport(). PathToReportFile could not be written");
    Pump();
    CPumpStep pump([this] { Pump(); });
    const DealTextContext& context = m_sources.options.deals;
    if (m_settings.dbf_file != 0) {
        const DbfWriteResult r = WriteDbfFile(dbf.get(), deals, m_settings.encoding,
                                              m_settings.open_mode, time, context, &pump);
        // A DBF error is shown but does not end the method, so the text file still gets its turn.
        if (r.error != 0) {
            const CurrentReportForm& form = m_sources.form;
            const uint32_t id = r.error == kIdsDbfWriteError ? form.dbf_error : form.write_error;
            ProtocolMessageBox(1, LoadResString(id).c_str(), MB_OK);
        }
    }
    if (m_settings.txt_file == 0) return;
    const bool market_maker = m_sources.firms && m_sources.market_maker;
    TextReportParts parts;
    // A form may supply its own titles and captions; otherwise the futures ones are loaded and
    // converted to UTF-8. The four tables are set afterwards in both cases.
    if (m_sources.form.text_parts) {
        parts = m_sources.form.text_parts(m_settings, time, m_sources.firms, market_maker,
                                          m_client->GetSelectedText());
    } else {
        parts.time = time;
        parts.encoding = m_settings.encoding;
        parts.firms = m_sources.firms;
        parts.market_maker = market_maker;
        auto utf8 = [](uint32_t id) { return AnsiToUtf8Text(LoadResString(id)); };
        parts.money_title = utf8(1380);
        parts.positions_title = utf8(1381);
        parts.deals_title = utf8(DealsTitleId(m_settings.deal_choice));
        parts.instruments_title = utf8(1383);
        parts.mm_title = utf8(1670);
        parts.code_line =
            AnsiToUtf8Text(LoadResStringWith(kIdsCodeLine, m_client->GetSelectedText()));
        // The column table ends at a titleId of 0. A column without a title still adds an empty
        // caption, so captions and columns stay in step.
        for (const ListColumnDef* c = m_deal_list->Columns(); c && c->titleId != 0; ++c)
            parts.deal_captions.push_back(c->title ? AnsiToUtf8Text(c->title) : std::string());
    }
    // Makes a function that writes a list when it is called, from the rows held at that moment.
    // The captured pointer is valid because the dialog keeps its lists throughout the write.
    auto table = [](const CReportListBase* list) {
        return [list](IListOutput& out) {
            OneTableToFile(out, list->Columns(), *list, list->ColumnCount(), 1);
        };
    };
    parts.money_table = table(m_money_list);
    parts.positions_table = table(m_position_list);
    parts.common_table = table(m_common_list);
    parts.mm_table = table(m_mm_list);
    try {
        WriteTextReport(txt.get(), parts, deals, context, &pump);
    } catch (const std::system_error&) {
        // A failed write gets the form's own message; any other kind of exception passes on to
        // OnMakeReport, which reports it and unlocks the controls.
        ProtocolMessageBox(1, LoadResString(m_sources.form.write_error).c_str(), MB_OK);
    }
}

void CReport::keyPressEvent(QKeyEvent* e) {
    // Enter presses the default button, "В&ыход".
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == 0) {
        // Enter is used up even while the button is disabled, so QDialog cannot pass it to another
        // button during a save.
        if (m_exit->isEnabled()) accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

bool CReport::eventFilter(QObject* watched, QEvent* e) {
    // Enter in the client combo opens its list, or closes it when open.
    if (e->type() == QEvent::KeyPress && m_client && watched == m_client) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            const qc::CQorComboDropList* list = m_client->DropList();
            if (list && list->isVisible())
                m_client->hidePopup();
            else
                m_client->showPopup();
            // The key stops here; passed on, it could reach keyPressEvent and close the dialog.
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void CReport::accept() {
    // A close during a save is ignored, since WriteReport is still using the dialog's lists and
    // settings.
    if (m_busy) return;
    // Settings are written on this path only; reject leaves the file as it was.
    SaveData();
    WriteReportSettings(m_sources.ini_file, m_settings);
    m_timer.stop();
    QDialog::accept();
    DropKeysAfterDialog();
}

void CReport::reject() {
    if (m_busy) return;
    // The timer stops before the dialog closes, so no refresh runs for a dialog that is no longer
    // shown.
    m_timer.stop();
    QDialog::reject();
    DropKeysAfterDialog();
}
