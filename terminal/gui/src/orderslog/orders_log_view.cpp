/*
 * Shows the orders log as a list whose rows are read on demand from the document's record cache. A
 * timer tick passes the record count and the load progress to the controls; when a cell's text is
 * wanted, CellText goes through Fields, which reads missing records, formats one as an export line
 * and splits it at the tabs. Records sit in m_rows and their split texts in m_texts, and the texts
 * must be cleared when their formatting changes. The child controls come to exist in
 * OnInitialUpdate, so methods that can run earlier check for null.
 */
#include "gui/orders_log_view.h"

#include <QApplication>
#include <QFileDialog>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <algorithm>

#include "base/format_helpers.h"
#include "base/language_modules.h"
#include "base/orderslog/orders_log_doc.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "controls/core/qor_properties.h"
#include "controls/core/sys_colors.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "controls/qor_progress_ctrl.h"
#include "controls/sys_color.h"
#include "ext/wire_text.h"
#include "gui/trade_app.h"
#include "mainframe/main_frame.h"
#include "mainframe/menu_shape.h"

namespace qc = QorControls;

namespace {

// The 15 columns: instrument, price, amount, rest, client, sell mark,
// action, time, order number, who, comment, to firm, USD, expiry, deal
// price.
ListColumnDef g_orders_log_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 1640, 1, nullptr, 2880},
    {nullptr, qc::LVCFMT_RIGHT, 1641, 1, nullptr, 2881},
    {nullptr, qc::LVCFMT_RIGHT, 1642, 1, nullptr, 2882},
    {nullptr, qc::LVCFMT_RIGHT, 1643, 1, nullptr, 2883},
    {nullptr, qc::LVCFMT_CENTER, 1644, 1, nullptr, 2884},
    {nullptr, qc::LVCFMT_LEFT, 1645, 1, nullptr, 2885},
    {nullptr, qc::LVCFMT_LEFT, 1646, 1, nullptr, 2886},
    {nullptr, qc::LVCFMT_CENTER, 1647, 1, nullptr, 2887},
    {nullptr, qc::LVCFMT_RIGHT, 1648, 1, nullptr, 2888},
    {nullptr, qc::LVCFMT_LEFT, 1649, 1, nullptr, 2889},
    {nullptr, qc::LVCFMT_LEFT, 1650, 1, nullptr, 2890},
    {nullptr, qc::LVCFMT_LEFT, 1651, 1, nullptr, 2891},
    {nullptr, qc::LVCFMT_RIGHT, 1652, 1, nullptr, 2892},
    {nullptr, qc::LVCFMT_CENTER, 1655, 1, nullptr, 2895},
    {nullptr, qc::LVCFMT_CENTER, 1656, 1, nullptr, 2896},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// The price columns, which get triads.
constexpr int kPriceColumn = 1, kDealPriceColumn = 14;

QString Res(uint32_t id) {
    return QString::fromStdString(LoadResString(id));
}

QMainWindow* MainFrame() {
    return g_pMainFrame;
}

// The export line's fields in the application's text: the line is of one
// code page (the exchange's), its tabs part the fields.
std::vector<std::string> FieldsOf(const std::string& line) {
    std::string text = ext::FromWireText(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    std::vector<std::string> fields;
    size_t from = 0;
    // Each tab closes a field and the rest of the line becomes one more, so A, tab, tab, 5 gives
    // "A", "" and "5". Empty fields are kept because the position decides the column.
    for (size_t tab = text.find('\t'); tab != std::string::npos; tab = text.find('\t', from)) {
        fields.push_back(text.substr(from, tab - from));
        from = tab + 1;
    }
    fields.push_back(text.substr(from));
    return fields;
}

// No format: every application text is empty.
class CNoFormat final : public orderslog::IExportFormat {
  public:
    // Used when the options bring no formatter, so that display and export still run: prices lose
    // their decimals and contract values are 0.
    std::string InstrumentName(int32_t) override { return {}; }
    std::string OrderPriceFormat(int32_t) override { return "%.0f"; }
    double ContractValue(int32_t, double, double) override { return 0; }
    std::string FirmCode() override { return {}; }
    int ProfitDigits() override { return 2; }
    std::string SellWord() override { return {}; }
    std::string ActionWord(int) override { return {}; }
};

}  // namespace

// The names and resource numbers of the futures log. The longer constructor takes another set, and
// the menu code converts command numbers between the two.
const CFutOrdersLogView::Ids CFutOrdersLogView::kFutIds{
    "CFutOrdersLogView", "FutOrdersLogViewKey", IDC_LIST,       IDC_PROGRESS,        IDR_MENU,
    IDS_STATUS,          IDS_CAPTION,           IDS_NOT_ONLINE, g_orders_log_columns};

CFutOrdersLogView::CFutOrdersLogView(CFutOrdersLogDoc* document, Options options, QWidget* parent)
    : CFutOrdersLogView(kFutIds, document, std::move(options), parent) {}

CFutOrdersLogView::CFutOrdersLogView(const Ids& ids, CFutOrdersLogDoc* document, Options options,
                                     QWidget* parent)
    : CMenuDockView(parent), m_ids(ids), m_document(document), m_options(std::move(options)) {
    setObjectName(m_ids.view_key);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);  // the background is never erased
    // Only connected here; OnInitialUpdate starts the timer once the list exists.
    connect(&m_timer, &QTimer::timeout, this, [this] { OnUpdate(); });
}

CFutOrdersLogView::~CFutOrdersLogView() {
    m_timer.stop();
    // Widths are stored while the document pointer is still set. After DetachDocument they get no
    // further than m_layout, and no stream is stopped.
    StoreColumnWidths();
    if (m_document) m_document->StopOrdersLogStream();
}

void CFutOrdersLogView::DetachDocument() {
    // With a null document OnUpdate returns early and cells come back empty, so the pane may
    // outlive the document.
    m_timer.stop();
    m_document = nullptr;
}

void CFutOrdersLogView::SetColumns(const CColumnLayout& layout) {
    // Grown first so that the copy has room for each incoming column, then cut back: with kColumns
    // at 15, a stored layout of 17 is copied at size 17 and ends at 15.
    m_layout.SetSize(std::max(layout.count, kColumns));
    m_layout.Copy(layout);
    m_layout.SetSize(kColumns);
}

void CFutOrdersLogView::SetToolTips(bool on) {
    m_options.tool_tips = on;
    qc::CListViewCtrl::EnableHeaderToolTips(on);
}

void CFutOrdersLogView::OnInitialUpdate() {
    CLanguageModules::Instance().RegisterColumnTable(m_ids.columns);
    SetCaption(LoadResString(m_ids.caption));

    m_list = new qc::CListViewCtrl(this, this);
    m_list->setObjectName(QString::number(m_ids.list));
    m_list->setGeometry(rect());
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->SetShowSelectionAlways(true);
    // Columns must be in the list before their order, visibility and, further down, their widths
    // can be applied from m_layout.
    m_list->InsertColumns(m_ids.columns, kColumns);
    m_list->ResetHeaderItemFlags();
    m_list->SetColumnOrderAndVisibility(m_layout);
    qc::CListViewCtrl::EnableHeaderToolTips(m_options.tool_tips);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowContextMenu(m_list->viewport()->mapToGlobal(at)); });

    m_progress = new qc::CQorProgressCtrl(this);
    m_progress->setObjectName(QString::number(m_ids.progress));
    m_progress->setGeometry(0, 0, 10, 10);
    m_progress->SetBkColor(qc::SysColor(qc::COLOR_WINDOW));
    m_progress->SetBarColors(qc::SysColor(qc::COLOR_ACTIVECAPTION), qc::SysColor(qc::COLOR_WINDOW));
    m_progress->setRange(0, 100);
    m_progress->setValue(0);

    OnUpdate();
    ApplyProperties();
    m_list->ApplyColumnLayout(m_layout, m_options.need_align_columns);
    // The period is in milliseconds, and a setting of 100 is raised to 250.
    m_timer.start(std::max(m_options.re_ask_period, 250));
}

void CFutOrdersLogView::PlaceChildren() {
    if (!m_list || !m_progress) return;
    // Painting is off while both children move, so no half-placed state is drawn. A pane lower
    // than the progress bar gives the list height 0 rather than a negative one.
    setUpdatesEnabled(false);
    const int w = width(), h = height();
    m_list->setGeometry(0, 0, w, std::max(h - kProgressHeight, 0));
    if (m_options.need_align_columns) m_list->AutoSizeColumns(true, -1);
    m_progress->setGeometry(0, h - kProgressHeight, w, kProgressHeight);
    setUpdatesEnabled(true);
}

void CFutOrdersLogView::OnUpdate() {
    if (!m_list || !m_document) return;
    // The record count is 64-bit but the list counts in int, hence the cap.
    const auto count =
        static_cast<int>(std::min<uint64_t>(m_document->Cache().GetCacheRecordCount(), INT32_MAX));
    // Only a changed count reaches the model: the page and its rows stay.
    m_list->SetItemCount(count);
    if (m_options.need_align_columns) m_list->AutoSizeColumns(true, -1);
    m_progress->setValue(m_document->GetLoadProgress());
    // Repainted even when the count is unchanged, since the caller may just have cleared the
    // texts.
    m_list->viewport()->update();
}

int CFutOrdersLogView::ItemCount() const {
    return m_list ? m_list->GetItemCount() : 0;
}

// Both ends are included, so rows 100 to 139 count as 40 records. If they could push the map past
// its limit, the map is emptied whole before the read rather than trimmed. The text map then loses
// the rows that the record map no longer holds.
void CFutOrdersLogView::ReadRange(int64_t first, int64_t last) const {
    ++m_range_reads;
    // The row cache stays within its limit with the range added.
    if (m_rows.size() + static_cast<size_t>(last - first + 1) > orderslog::kMaxMapEntries + 1)
        m_rows.clear();
    m_document->Cache().ReadCacheRange(first, last, m_rows);
    // The texts follow the records the cache keeps.
    for (auto it = m_texts.begin(); it != m_texts.end();)
        it = m_rows.contains(it->first) ? std::next(it) : m_texts.erase(it);
}

// The pointer leads into m_texts and is good only until that row is erased or the texts are
// cleared, so CellText copies its field at once. Null means no document, a negative row or no such
// record.
const std::vector<std::string>* CFutOrdersLogView::Fields(int row) const {
    if (!m_document || row < 0) return nullptr;
    if (const auto it = m_texts.find(row); it != m_texts.end()) return &it->second;
    if (!m_rows.contains(row)) {
        // The cache hint: the first missing row of the page reads the whole
        // page at once; a row off the page is read alone.
        int64_t first = row, last = row;
        if (m_list) {
            // With a top index of 200 and 30 rows per page, bottom is 230: one row past the page
            // count, unless the list ends sooner. A miss at row 212 then reads 200 to 230.
            const int top = m_list->GetTopIndex();
            const int bottom = std::min(top + m_list->GetCountPerPage(), ItemCount() - 1);
            if (row >= top && row <= bottom) first = top, last = bottom;
        }
        ReadRange(first, last);
    }
    const auto record = m_rows.find(row);
    if (record == m_rows.end()) return nullptr;
    CNoFormat none;
    orderslog::IExportFormat& format = m_options.format ? *m_options.format : none;
    std::vector<std::string> fields =
        FieldsOf(orderslog::FormatExportLine(record->second, format, m_options.usd_rate));
    // Digits are grouped before the texts are stored, so a change of m_triads must clear m_texts.
    if (m_triads)
        for (int c : {kPriceColumn, kDealPriceColumn})
            if (c < static_cast<int>(fields.size())) DivideOnTriads(fields[c]);
    return &(m_texts[row] = std::move(fields));
}

std::string CFutOrdersLogView::CellText(int row, int column) const {
    const std::vector<std::string>* fields = Fields(row);
    if (fields == nullptr || column < 0 || column >= static_cast<int>(fields->size())) return {};
    return (*fields)[column];
}

void CFutOrdersLogView::ShowContextMenu(const QPoint& global) {
    QMenu menu(this);
    FillContextMenu(menu);
    if (QAction* chosen = menu.exec(global)) OnCommand(chosen->data().toInt());
}

void CFutOrdersLogView::FillContextMenu(QMenu& menu) const {
    menu.setObjectName(QString::number(m_ids.menu));
    const int style = m_list ? m_list->GetGridStyle() : 0;
    const struct {
        int id;
        int bit;  // -1: the triads; 0: no check mark
    } items[] = {{ID_HORZ_GRID, qc::PROP_GRID_HORZ},
                 {ID_VERT_GRID, qc::PROP_GRID_VERT},
                 {ID_HORZ_HIGHLIGHT, qc::PROP_ZEBRA_ROWS},
                 {ID_VERT_HIGHLIGHT, qc::PROP_ZEBRA_COLUMNS},
                 {ID_COLUMNS, 0},
                 {ID_TRIADS, -1},
                 {ID_EXPORT, 0},
                 {0, 0},
                 {ID_SETTINGS, 0}};
    for (const auto& item : items) {
        if (item.id == 0) {
            menu.addSeparator();
            continue;
        }
        // The terminal's command: the same place after its menu's number.
        const int id = item.id - IDR_MENU + m_ids.menu;
        // An item 5 above IDR_MENU gets the number m_ids.menu + 5. The action carries it as its
        // data, which ShowContextMenu hands to OnCommand.
        QAction* action = menu.addAction(QString::fromStdString(LoadResMenuText(m_ids.menu, id)));
        action->setData(id);
        if (item.bit != 0) {
            action->setCheckable(true);
            action->setChecked(item.bit < 0 ? m_triads : (style & item.bit) != 0);
        }
    }
    // The options item's picture from the terminal's menu strip.
    SetMenuStripIcons(menu, screen(), {ID_SETTINGS - IDR_MENU + m_ids.menu});
}

void CFutOrdersLogView::OnCommand(int id) {
    // The shared grid handler is asked first, with the first grid number moved to this view's
    // menu. What it declines is shifted back to the futures numbers for the switch.
    const int first_grid = ID_HORZ_GRID - IDR_MENU + m_ids.menu;
    if (!m_list || OnGridCommand(id, first_grid, *m_list)) return;
    // The futures number of the command.
    switch (id - m_ids.menu + IDR_MENU) {
        case ID_COLUMNS:
            OnColumns();
            break;
        case ID_TRIADS:
            OnDivideOnTriads();
            break;
        case ID_EXPORT:
            OnExport();
            break;
        case ID_SETTINGS:
            if (m_options.show_options) m_options.show_options();
            break;
        default:
            break;
    }
}

void CFutOrdersLogView::OnDivideOnTriads() {
    ToggleTriads(m_triads);
    // The stored texts hold prices in the former grouping and must go before the repaint.
    m_texts.clear();
    OnUpdate();
}

void CFutOrdersLogView::OnColumns() {
    ChooseColumns(*m_list, m_layout);
    if (m_options.need_align_columns) m_list->AutoSizeColumns(true, -1);
    // Stored under the same key that COrdersLogPanes looks up when it makes the pane.
    if (m_document) m_document->SetViewColumns(m_key, m_layout);
}

void CFutOrdersLogView::OnExport() {
    if (!m_document) return;
    // Export needs a complete load: at 99 percent a message appears and no path is asked for.
    if (m_document->GetLoadProgress() != 100) {
        ProtocolMessageBox(1, LoadResString(m_ids.not_online).c_str(), MB_OK);
        return;
    }
    std::string path;
    // A callback in the options replaces the file dialog. An empty path from either one ends the
    // export without a message.
    if (m_options.ask_export_path) {
        path = m_options.ask_export_path();
    } else {
        QFileDialog dialog(MainFrame() ? static_cast<QWidget*>(MainFrame()) : this);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix("tsv");
        dialog.setNameFilters({"Tab Separated Values (*.tsv)", "All Files (*.*)"});
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().front().toStdString();
    }
    if (path.empty()) return;
    CNoFormat none;
    // The call carries no row range and no layout, so the column order and visibility on screen
    // play no part in it.
    m_document->Cache().ExportToFile(path, m_options.format ? *m_options.format : none,
                                     m_options.usd_rate);
}

void CFutOrdersLogView::ApplyProperties() {
    CMenuDockView::ApplyProperties();
    if (!m_list) return;
    const bool triads =
        m_list->ApplyAppearance(Properties(), HasViewFont() ? &ViewFont() : nullptr);
    // Texts are dropped only when the grouping changed, so a new colour or font keeps the
    // formatted rows.
    if (triads != m_triads) {
        m_triads = triads;
        m_texts.clear();
        OnUpdate();
    }
    if (m_options.need_align_columns) m_list->AutoSizeColumns(true, -1);
    qc::CListViewCtrl::EnableHeaderToolTips(m_options.tool_tips);
    PlaceChildren();
}

void CFutOrdersLogView::StoreColumnWidths() {
    if (!m_list) return;
    m_layout.SetSize(kColumns);
    for (int i = 0; i < kColumns && i < m_list->GetColumnCount(); ++i)
        m_layout.items[i].width = m_list->columnWidth(i);
    if (m_document) m_document->SetViewColumns(m_key, m_layout);
}

// Half the width and a quarter of the height at the top left: a working area of 1600 by 900 gives
// 800 by 225. A negative left edge becomes 0.
QRect CFutOrdersLogView::InitialRectIn(const QRect& working) {
    const int w = working.width(), h = working.height();
    return QRect(std::max(0, working.left()), working.top(), w / 2, h / 4);
}

void CFutOrdersLogView::GetInitialRect(Docking::Rect& rect) const {
    const QRect working = Docking::FrameWorkingArea(MainFrame());
    const QRect r = InitialRectIn(working);
    // Right and bottom are left plus width and top plus height, because QRect::right() and
    // QRect::bottom() are one less.
    rect = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
}

bool CFutOrdersLogView::event(QEvent* e) {
    if (auto* m = qc::CMessageEvent::From(e); m && m->Message() == kWmInitialUpdate) {
        OnInitialUpdate();
        return true;
    }
    return CMenuDockView::event(e);
}

void CFutOrdersLogView::resizeEvent(QResizeEvent* e) {
    CMenuDockView::resizeEvent(e);
    // A resize can come before the controls are built; PlaceChildren then returns at once.
    PlaceChildren();
}

void CFutOrdersLogView::focusInEvent(QFocusEvent* e) {
    CMenuDockView::focusInEvent(e);
    const QString text = Res(m_ids.status);
    // A callback in the options takes the place of the main frame's status bar. With neither of
    // them the text is dropped.
    if (m_options.show_status) {
        m_options.show_status(text);
    } else if (QMainWindow* frame = MainFrame(); frame && frame->statusBar()) {
        frame->statusBar()->showMessage(text);
        frame->statusBar()->repaint();
    }
}
