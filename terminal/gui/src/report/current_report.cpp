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

QString Res(uint32_t id) {
    return QString::fromStdString(AnsiToUtf8Text(LoadResString(id)));
}

QString DialogText(uint32_t control) {
    return QString::fromStdString(LoadResDialogText(CReport::IDD, control));
}

// "Text (*.txt)|*.txt|All (*.*)|*.*||" as Qt's "Text (*.txt);;All (*.*)".
QString QtFilter(const QString& filter) {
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

constexpr int kListIds[5] = {CReport::IDC_DEALS, CReport::IDC_COMMON, CReport::IDC_POSITIONS,
                             CReport::IDC_MONEY, CReport::IDC_MM};

int Slot(int id) {
    for (int i = 0; i < 5; ++i)
        if (kListIds[i] == id) return i;
    return -1;
}

}  // namespace

// A report list as the list control's owner data.
class CReport::ListOwner : public qc::IListOwnerData {
  public:
    ListOwner(const CReportListBase* list, const CReportMarketMakerList* mm)
        : m_list(list), m_mm(mm) {}
    int ItemCount() const override { return m_list->ItemCount(); }
    std::string CellText(int row, int column) const override {
        return m_list->CellText(row, column);
    }
    int ItemImage(int row) const override { return m_mm ? m_mm->ImageOf(row) : -1; }

  private:
    const CReportListBase* m_list;
    const CReportMarketMakerList* m_mm;
};

namespace {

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
    m_settings.deal_choice = 7;
    const ReportListOptions& options = m_sources.options;
    m_deal_list = std::make_unique<CReportDealList>(m_sources.deals, options, m_choices);
    m_common_list = std::make_unique<CReportCommonList>(m_sources.stores, options);
    m_position_list = std::make_unique<CReportPositionList>(m_sources.positions, m_sources.stores,
                                                            options, m_choices);
    m_money_list = std::make_unique<CReportMoneyList>(m_sources.stores, options);
    m_mm_list = std::make_unique<CReportMarketMakerList>(m_sources.stores, options);
    const CReportListBase* data[5] = {m_deal_list.get(), m_common_list.get(), m_position_list.get(),
                                      m_money_list.get(), m_mm_list.get()};
    for (int i = 0; i < 5; ++i) {
        m_owners[i] = std::make_unique<ListOwner>(data[i], i == 4 ? m_mm_list.get() : nullptr);
        m_lists[i] = new qc::CListViewCtrl(m_owners[i].get(), this);
        m_lists[i]->setObjectName(QString::number(kListIds[i]));
        m_lists[i]->setSelectionBehavior(QAbstractItemView::SelectRows);
    }
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QString::number(IDC_TAB));
    m_deals_title = new QLabel(DialogText(IDC_DEALS_TITLE), this);
    m_deals_title->setObjectName(QString::number(IDC_DEALS_TITLE));
    m_pos_title = new QLabel(DialogText(IDC_POS_TITLE), this);
    m_pos_title->setObjectName(QString::number(IDC_POS_TITLE));

    auto combo = [this](int id) {
        auto* c = new qc::CQorComboBox(this);
        c->setObjectName(QString::number(id));
        return c;
    };
    m_first_field = combo(IDC_FIRST_FIELD);
    m_first_order = combo(IDC_FIRST_ORDER);
    m_second_order = combo(IDC_SECOND_ORDER);
    m_encoding = combo(IDC_ENCODING);
    m_open_mode = combo(IDC_OPEN_MODE);
    m_deal_choice = combo(IDC_DEAL_CHOICE);
    m_grouping = combo(IDC_GROUPING);
    m_client = new qc::CQorComboBoxDataBind(this);
    m_client->setObjectName(QString::number(IDC_CLIENT));
    m_second_field = new qc::CQorEdit(this);
    m_second_field->setObjectName(QString::number(IDC_SECOND_FIELD));
    m_second_field->setReadOnly(true);
    m_dbf = new QCheckBox(DialogText(IDC_DBF), this);
    m_dbf->setObjectName(QString::number(IDC_DBF));
    m_txt = new QCheckBox(DialogText(IDC_TXT), this);
    m_txt->setObjectName(QString::number(IDC_TXT));
    m_save = new qc::CQorButton(0, DialogText(IDC_SAVE), this);
    m_save->setObjectName(QString::number(IDC_SAVE));
    m_exit = new qc::CQorButton(1, DialogText(IDC_EXIT), this);
    m_exit->setObjectName(QString::number(IDC_EXIT));

    // The lists: side by side under their titles, or in the tab control.
    auto* lists = new QGridLayout;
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

    connect(m_first_field, &QComboBox::activated, this, [this] { OnSelchangeFirstField(); });
    connect(m_first_order, &QComboBox::activated, this, [this] { OnSelchangeFirstOrder(); });
    connect(m_second_order, &QComboBox::activated, this, [this] { OnSelchangeSecondOrder(); });
    connect(m_deal_choice, &QComboBox::activated, this, [this] { OnSelchangeDeals(); });
    connect(m_grouping, &QComboBox::activated, this, [this] { OnSelchangePositions(); });
    connect(m_client, &qc::CQorComboBoxDataBind::SelChange, this, [this] { OnSelchangeClient(); });
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int i) { OnTcnSelchangeTab(i); });
    connect(m_save, &QAbstractButton::clicked, this, [this] { OnMakeReport(); });
    connect(m_exit, &QAbstractButton::clicked, this, [this] { accept(); });
    m_client->installEventFilter(this);
    m_timer.setObjectName(QString::number(kTimerId));
    connect(&m_timer, &QTimer::timeout, this, [this] { OnTimer(); });
}

CReport::~CReport() {
    m_timer.stop();
    if (m_client) m_client->removeEventFilter(this);
}

qc::CListViewCtrl* CReport::List(int id) const {
    const int slot = Slot(id);
    return slot < 0 ? nullptr : m_lists[slot];
}

const CReportListBase* CReport::ReportList(int id) const {
    switch (id) {
        case IDC_DEALS:
            return m_deal_list.get();
        case IDC_COMMON:
            return m_common_list.get();
        case IDC_POSITIONS:
            return m_position_list.get();
        case IDC_MONEY:
            return m_money_list.get();
        case IDC_MM:
            return m_mm_list.get();
        default:
            return nullptr;
    }
}

void CReport::LoadCaptions() {
    CLanguageModules& modules = CLanguageModules::Instance();
    modules.RegisterColumnTable(m_deal_list->Columns());
    modules.RegisterColumnTable(m_position_list->Columns());
    modules.RegisterColumnTable(m_common_list->Columns());
    modules.RegisterColumnTable(m_money_list->Columns());
    modules.RegisterColumnTable(m_mm_list->Columns());
}

void CReport::GetAdditionalProperties() {
    try {
        ApplyDialogWndFont(this);
    } catch (...) {
        ProtocolMessageBox(0, "CReport::GetAdditionalProperties(). Exception", 0);
    }
}

void CReport::showEvent(QShowEvent* e) {
    if (!m_initialised) OnInitDialog();
    QDialog::showEvent(e);
}

bool CReport::OnInitDialog() {
    if (m_initialised) return true;
    m_initialised = true;
    try {
        LoadCaptions();
        const bool firms = m_sources.firms;
        m_settings = ReadReportSettings(m_sources.ini_file, firms);
        auto fill = [](QComboBox* combo, std::initializer_list<uint32_t> ids) {
            const QSignalBlocker quiet(combo);
            combo->clear();
            for (uint32_t id : ids) combo->addItem(Res(id));
        };
        fill(m_first_field, {1360, 1361});
        fill(m_first_order, {1362, 1363});
        fill(m_second_order, {1362, 1363});
        fill(m_encoding, {1391, 1392});
        fill(m_open_mode, {1393, 1394});
        {
            const QSignalBlocker quiet(m_deal_choice);
            m_deal_choice->clear();
            if (firms) m_deal_choice->addItem(Res(1384), 6);
            m_deal_choice->addItem(Res(1385), 7);
            m_deal_choice->addItem(Res(1386), 11);
        }
        if (firms) {
            fill(m_grouping, {1389, 1390});
        } else {
            m_client->setEnabled(false);
            m_grouping->setEnabled(false);
        }
        LoadData();
        {
            const QSignalBlocker quiet(m_client);
            m_client->SetSource(m_sources.own_codes);
            RestoreCodeSelection();
        }
        SyncChoices();
        WaitCursor wait;

        qc::CListViewCtrl::EnableHeaderToolTips(m_sources.tool_tips);
        const int lists = firms ? (m_sources.market_maker ? 5 : 4) : 2;
        for (int i = 0; i < 5; ++i) {
            qc::CListViewCtrl* list = m_lists[i];
            list->setSelectionBehavior(QAbstractItemView::SelectRows);
            if (i >= lists) continue;
            const CReportListBase* data = ReportList(kListIds[i]);
            list->InsertColumns(data->Columns(), data->ColumnCount());
            list->AutoSizeColumns(false, -1);
        }
        GetAdditionalProperties();

        if (m_sources.tab_control != 0) {
            m_deals_title->hide();
            m_pos_title->hide();
            m_tabs->show();
            const QSignalBlocker quiet(m_tabs);
            const uint32_t titles[5] = {1382, 1383, 1381, 1380, 1670};
            for (int i = 0; i < lists; ++i) m_tabs->addTab(m_lists[i], Res(titles[i]));
            for (int i = lists; i < 5; ++i) m_lists[i]->hide();
            m_tabs->setCurrentIndex(0);
        } else {
            m_tabs->hide();
            for (int id : {IDC_MONEY, IDC_COMMON, IDC_MM}) List(id)->hide();
            m_deals_title->show();
            m_pos_title->show();
            m_lists[0]->show();
            m_lists[2]->show();
        }
        if (m_sources.status_text) m_sources.status_text(LoadResString(269));
        m_timer.start(static_cast<int>(std::max<uint32_t>(m_sources.refresh_ms, 1)));
    } catch (...) {
        ProtocolMessageBox(0, "CReport::OnInitDialog(). Exception", 0);
    }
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
    if (SelectComboByData(m_deal_choice, m_settings.deal_choice) < 0 && m_deal_choice->count() > 0)
        m_deal_choice->setCurrentIndex(0);
}

void CReport::SaveData() {
    m_settings.sort_field = std::max(m_first_field->currentIndex(), 0);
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

void CReport::SyncChoices() {
    m_choices.deal_choice = m_settings.deal_choice;
    m_choices.sort_field = m_settings.sort_field;
    m_choices.ascending = m_settings.time_order != 0;
    m_choices.grouping = m_settings.grouping;
    m_choices.code_key = GetSelectedCodePrefix();
    m_choices.all_codes = IsAllCodesSelected();
}

std::string CReport::GetSelectedCodePrefix() const {
    if (!m_client || IsAllCodesSelected()) return {};
    return m_client->GetSelectedText().substr(0, 3);
}

bool CReport::IsAllCodesSelected() const {
    const std::string text = m_client ? m_client->GetSelectedText() : std::string();
    return text.empty() || text == LoadResString(1432);
}

void CReport::RestoreCodeSelection() {
    const std::string text = m_sources.selections ? m_sources.selections->GetSelection(
                                                        GetSelectionKey(), g_szFirmCode.Get())
                                                  : std::string();
    const QSignalBlocker quiet(m_client);
    if (!m_sources.own_codes) return;
    if (text.empty() || m_client->FindAndSelect(-1, text.c_str()) < 0)
        m_client->SelectSourceItem(0);
}

void CReport::RefreshList(int id) {
    const int slot = Slot(id);
    if (slot < 0 || !m_ready) return;
    auto* list = const_cast<CReportListBase*>(ReportList(id));
    list->Refresh();
    m_lists[slot]->SetItemCount(list->ItemCount());
    m_lists[slot]->viewport()->update();
}

void CReport::RefreshAll() {
    RefreshList(IDC_DEALS);
    RefreshList(IDC_COMMON);
    if (!m_sources.firms) return;
    RefreshList(IDC_POSITIONS);
    RefreshList(IDC_MONEY);
    RefreshList(IDC_MM);
}

void CReport::OnTimer() {
    RefreshAll();
}

void CReport::OnSelchangeClient() {
    if (m_sources.selections)
        m_sources.selections->SetSelection(GetSelectionKey(), g_szFirmCode.Get(),
                                           m_client->GetSelectedText());
    SyncChoices();
    RefreshList(IDC_DEALS);
    RefreshList(IDC_POSITIONS);
}

void CReport::OnSelchangeFirstField() {
    m_settings.sort_field = std::max(m_first_field->currentIndex(), 0);
    const QSignalBlocker q1(m_first_order), q2(m_second_order);
    const int order = std::clamp(m_settings.time_order, 0, 1);
    if (m_settings.sort_field == 1) {
        // Instruments always ascend; the direction orders the times within.
        m_first_order->setCurrentIndex(1);
        m_first_order->setEnabled(false);
        m_second_order->setCurrentIndex(order);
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
    RefreshList(IDC_DEALS);
}

void CReport::OnSelchangeFirstOrder() {
    m_settings.sort_field = std::max(m_first_field->currentIndex(), 0);
    if (m_settings.sort_field == 0)
        m_settings.time_order = std::max(m_first_order->currentIndex(), 0);
    SyncChoices();
    RefreshList(IDC_DEALS);
}

void CReport::OnSelchangeSecondOrder() {
    m_settings.sort_field = std::max(m_first_field->currentIndex(), 0);
    if (m_settings.sort_field == 1)
        m_settings.time_order = std::max(m_second_order->currentIndex(), 0);
    SyncChoices();
    RefreshList(IDC_DEALS);
}

void CReport::OnSelchangeDeals() {
    const int at = m_deal_choice->currentIndex();
    m_settings.deal_choice = at < 0 ? 7 : m_deal_choice->itemData(at).toInt();
    SyncChoices();
    RefreshList(IDC_DEALS);
}

void CReport::OnSelchangePositions() {
    m_settings.grouping = std::max(m_grouping->currentIndex(), 0);
    SyncChoices();
    RefreshList(IDC_POSITIONS);
}

void CReport::OnTcnSelchangeTab(int index) {
    // The tab control's page stack shows the list of the tab; any other
    // index shows the deals.
    if (index >= 0 && index < m_tabs->count()) return;
    const QSignalBlocker quiet(m_tabs);
    m_tabs->setCurrentIndex(0);
}

void CReport::LockControls() {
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
    m_first_order->setEnabled(m_settings.sort_field == 0);
    m_second_order->setEnabled(m_settings.sort_field == 1);
    m_client->setEnabled(m_sources.firms);
    m_grouping->setEnabled(m_sources.firms);
}

void CReport::Pump() {
    if (m_sources.pump)
        m_sources.pump();
    else
        PumpMessageOrSleep(false);
}

void CReport::OnMakeReport() {
    SaveData();
    if (m_settings.txt_file == 0 && m_settings.dbf_file == 0) {
        ProtocolMessageBox(1, LoadResString(1374).c_str(), MB_OK);
        return;
    }
    if (m_busy) return;
    LockControls();
    uint32_t question = 0;
    if (m_sources.quick_start)
        question = 1403;
    else if (m_sources.deals_complete && !m_sources.deals_complete())
        question = 1402;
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
    const bool overwrite_prompt = m_settings.open_mode == kOpenCreate;
    std::string path;
    if (m_sources.choose_file) {
        path = m_sources.choose_file(folder, name, overwrite_prompt);
    } else {
        QFileDialog box(this, QString(), QString::fromStdString(folder), QtFilter(Res(1373)));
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
    const std::string refusal = DbfNameRefusal(path, name);
    if (!refusal.empty()) {
        ProtocolMessageBox(1, refusal.c_str(), MB_OK);
        UnlockControls();
        return;
    }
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
    plat::UniqueFd dbf, txt;
    if (m_settings.dbf_file != 0) {
        dbf = OpenReportFile(DbfPathFor(path), m_settings.open_mode, ec);
        if (!dbf) {
            m_settings.dbf_file = 0;
            ProtocolMessageBox(1, LoadResString(kIdsDbfWriteError).c_str(), MB_OK);
        }
    }
    if (m_settings.txt_file != 0) {
        txt = OpenReportFile(path, m_settings.open_mode, ec);
        if (!txt) {
            m_settings.txt_file = 0;
            ProtocolMessageBox(1, LoadResString(kIdsFileOpenError).c_str(), MB_OK);
        }
    }
    const deal_list deals = m_deal_list->CollectDeals();
    if (m_settings.dbf_file == 0 && m_settings.txt_file == 0) return;
    if (!WriteReportFolder(m_sources.ini_file, path))
        ProtocolMessageBox("CReport::OnMakeReport(). PathToReportFile could not be written");
    Pump();
    CPumpStep pump([this] { Pump(); });
    const DealTextContext& context = m_sources.options.deals;
    if (m_settings.dbf_file != 0) {
        const DbfWriteResult r = WriteDbfFile(dbf.get(), deals, m_settings.encoding,
                                              m_settings.open_mode, time, context, &pump);
        if (r.error != 0) ProtocolMessageBox(1, LoadResString(r.error).c_str(), MB_OK);
    }
    if (m_settings.txt_file == 0) return;
    TextReportParts parts;
    parts.time = time;
    parts.encoding = m_settings.encoding;
    parts.firms = m_sources.firms;
    parts.market_maker = m_sources.firms && m_sources.market_maker;
    auto utf8 = [](uint32_t id) { return AnsiToUtf8Text(LoadResString(id)); };
    parts.money_title = utf8(1380);
    parts.positions_title = utf8(1381);
    parts.deals_title = utf8(DealsTitleId(m_settings.deal_choice));
    parts.instruments_title = utf8(1383);
    parts.mm_title = utf8(1670);
    parts.code_line = AnsiToUtf8Text(LoadResStringWith(kIdsCodeLine, m_client->GetSelectedText()));
    for (const ListColumnDef* c = m_deal_list->Columns(); c && c->titleId != 0; ++c)
        parts.deal_captions.push_back(c->title ? AnsiToUtf8Text(c->title) : std::string());
    auto table = [](const CReportListBase* list) {
        return [list](IListOutput& out) {
            OneTableToFile(out, list->Columns(), *list, list->ColumnCount(), 1);
        };
    };
    parts.money_table = table(m_money_list.get());
    parts.positions_table = table(m_position_list.get());
    parts.common_table = table(m_common_list.get());
    parts.mm_table = table(m_mm_list.get());
    try {
        WriteTextReport(txt.get(), parts, deals, context, &pump);
    } catch (const std::system_error&) {
        ProtocolMessageBox(1, LoadResString(kIdsFileOpenError).c_str(), MB_OK);
    }
}

void CReport::keyPressEvent(QKeyEvent* e) {
    // Enter presses the default button, "В&ыход".
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && e->modifiers() == 0) {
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
            return true;
        }
    }
    return QDialog::eventFilter(watched, e);
}

void CReport::accept() {
    if (m_busy) return;
    SaveData();
    WriteReportSettings(m_sources.ini_file, m_settings);
    m_timer.stop();
    QDialog::accept();
    DropKeysAfterDialog();
}

void CReport::reject() {
    if (m_busy) return;
    m_timer.stop();
    QDialog::reject();
    DropKeysAfterDialog();
}
