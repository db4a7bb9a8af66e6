/*
 * Shows the obligations in a document's stream as a list, futures in one pane and options in
 * another. The list owns no data: a timer sets its row count from the stream, and texts and
 * pictures are worked out on request from a record fetched under the stream's lock. The base class
 * does the list, menu, layout and document work, while the two derived classes supply the record
 * type, the cell text and the default columns. The list exists only from OnInitialUpdate on, so
 * methods that may run earlier test for it. A view joins its document there and leaves it in
 * DetachDocument or the destructor.
 */
#include "gui/mm_view.h"

#include <QApplication>
#include <QBitmap>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QScreen>
#include <QStatusBar>
#include <algorithm>
#include <vector>

#include "base/app_globals.h"
#include "base/language_modules.h"
#include "base/res_string.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "base/terminal_names.h"
#include "controls/core/qor_properties.h"
#include "controls/list_view_ctrl.h"
#include "marketmaker/mm_cells.h"

namespace qc = QorControls;

namespace {

constexpr int kColumnsCount = mm::kColumnCount;

// The entries stand in the order of the column numbers in mmcells::FutCellText; moving one here
// alone would put its heading over another column's text. The entry of zeros closes the table and
// is no column.
ListColumnDef g_fut_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 1671, 1, nullptr, 2700},
    {nullptr, qc::LVCFMT_RIGHT, 1672, 1, nullptr, 2701},
    {nullptr, qc::LVCFMT_RIGHT, 1673, 1, nullptr, 2702},
    {nullptr, qc::LVCFMT_RIGHT, 1674, 1, nullptr, 2703},
    {nullptr, qc::LVCFMT_RIGHT, 1675, 1, nullptr, 2704},
    {nullptr, qc::LVCFMT_RIGHT, 1676, 1, nullptr, 2705},
    {nullptr, qc::LVCFMT_RIGHT, 1677, 1, nullptr, 2706},
    {nullptr, qc::LVCFMT_RIGHT, 1678, 1, nullptr, 2707},
    {nullptr, qc::LVCFMT_RIGHT, 1679, 1, nullptr, 2708},
    {nullptr, qc::LVCFMT_LEFT, 1680, 1, nullptr, 2709},
    {nullptr, qc::LVCFMT_CENTER, 1681, 1, nullptr, 2710},
    {nullptr, qc::LVCFMT_CENTER, 1682, 1, nullptr, 2711},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// The first ten entries equal those of the futures table, because mmcells fills these columns with
// the same code for both. The last two are the strike offset and the put or call text.
ListColumnDef g_opt_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 1671, 1, nullptr, 2700},
    {nullptr, qc::LVCFMT_RIGHT, 1672, 1, nullptr, 2701},
    {nullptr, qc::LVCFMT_RIGHT, 1673, 1, nullptr, 2702},
    {nullptr, qc::LVCFMT_RIGHT, 1674, 1, nullptr, 2703},
    {nullptr, qc::LVCFMT_RIGHT, 1675, 1, nullptr, 2704},
    {nullptr, qc::LVCFMT_RIGHT, 1676, 1, nullptr, 2705},
    {nullptr, qc::LVCFMT_RIGHT, 1677, 1, nullptr, 2706},
    {nullptr, qc::LVCFMT_RIGHT, 1678, 1, nullptr, 2707},
    {nullptr, qc::LVCFMT_RIGHT, 1679, 1, nullptr, 2708},
    {nullptr, qc::LVCFMT_LEFT, 1680, 1, nullptr, 2709},
    {nullptr, qc::LVCFMT_RIGHT, 1683, 1, nullptr, 2712},
    {nullptr, qc::LVCFMT_LEFT, 1684, 1, nullptr, 2713},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// Goes by the object name, so that another top-level QMainWindow is not mistaken for the frame.
// Null when there is none.
QMainWindow* MainFrame() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* frame = qobject_cast<QMainWindow*>(w);
            frame && frame->objectName() == TerminalWindowClass("MAINFRAME_WND").c_str())
            return frame;
    return nullptr;
}

// The four sign pictures of bitmap 142 (10 x 11 each, black transparent):
// none, С, К, СК; none when the bitmap is missing.
QList<QPixmap> SignPictures() {
    constexpr int kWidth = 10, kCount = 4;
    QList<QPixmap> pictures;
    const auto png = LoadResBitmap(CMMView::IDB_SIGNS);
    QImage bitmap;
    // The strip must be at least 40 pixels wide, since the fourth picture is cut from x = 30 to
    // 39. The pictures' order is that of the numbers SignPicture returns.
    if (png.empty() || !bitmap.loadFromData(png.data(), static_cast<int>(png.size()), "PNG") ||
        bitmap.width() < kWidth * kCount)
        return pictures;
    for (int i = 0; i < kCount; ++i) {
        QPixmap picture = QPixmap::fromImage(bitmap.copy(i * kWidth, 0, kWidth, bitmap.height()));
        picture.setMask(picture.createMaskFromColor(Qt::black));
        pictures.push_back(picture);
    }
    return pictures;
}

// A new reference to row `row` of the stream's vector `rows`, taken under
// the stream's lock; empty past the end.
template <class Ref>
Ref RecordAt(CMarketMakerDoc* doc, int row,
             const std::vector<Ref>& (CZvMMDataStream::*rows)() const) {
    if (doc == nullptr || !doc->Stream() || row < 0) return {};
    // The row may come from an older count, so it is checked against the vector while the lock is
    // held. The returned reference is made before `reader` gives the lock up, so the record stays
    // alive for the caller even if the stream drops it.
    auto reader = doc->LockStream();
    const std::vector<Ref>& all = ((*reader).*rows)();
    return static_cast<size_t>(row) < all.size() ? all[static_cast<size_t>(row)] : Ref();
}

}  // namespace

// A form without a caption of its own, marked by 0, gets the default one, as does a missing form.
int CMMViewContext::CaptionId() const {
    return form != nullptr && form->caption != 0 ? form->caption : CMMView::IDS_CAPTION;
}

// Only connects the timer; it is started in OnInitialUpdate, once there is a list to update.
CMMView::CMMView(const CMMViewContext& context, ListColumnDef* columns, QWidget* parent)
    : CMenuDockView(parent), m_ctx(context), m_columns(columns), m_layout(kColumnsCount) {
    setFocusPolicy(Qt::StrongFocus);
    connect(&m_timer, &QTimer::timeout, this, [this] { OnUpdate(); });
}

// After DetachDocument the document pointer is null, so the view is not removed a second time.
CMMView::~CMMView() {
    m_timer.stop();
    if (m_ctx.document != nullptr) m_ctx.document->RemoveMarketMakerView(this);
}

// Builds the list and then fills it. The columns must be inserted before the stored order and
// visibility can be applied to them, and the view joins the document last, when the list is ready
// for its calls.
void CMMView::OnInitialUpdate() {
    CLanguageModules::Instance().RegisterColumnTable(m_columns);
    SetCaption(LoadResString(m_ctx.CaptionId()));
    m_list = new qc::CListViewCtrl(static_cast<qc::IListOwnerData*>(this), this);
    m_list->setObjectName(QString::number(IDC_LIST));
    m_list->setGeometry(rect());
    m_list->InsertColumns(m_columns, kColumnsCount);
    m_list->ResetHeaderItemFlags();
    m_layout.SetSize(kColumnsCount);
    m_list->SetColumnOrderAndVisibility(m_layout);
    m_list->SetImageList(SignPictures());
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { ShowContextMenu(m_list->viewport()->mapToGlobal(at)); });
    EnableHeaderToolTips(true);
    OnUpdate();
    ApplyProperties();
    m_list->ApplyColumnLayout(m_layout, m_ctx.align_columns);
    // Never faster than every 250 ms: a period of 100 becomes 250, one of 1000 stays.
    m_timer.start(static_cast<int>(std::max<uint32_t>(m_ctx.re_ask_period, 250)));
    if (m_ctx.document != nullptr) m_ctx.document->AddMarketMakerView(this);
}

void CMMView::ShowContextMenu(const QPoint& global) {
    QMenu menu(this);
    menu.setObjectName(QString::number(IDR_MENU));
    // 0: a separator.
    for (const int id : {ID_HORZ_GRID, ID_VERT_GRID, ID_HORZ_HIGHLIGHT, ID_VERT_HIGHLIGHT,
                         ID_COLUMNS, ID_TRIADS, 0, ID_SETTINGS}) {
        if (id == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(
            QString::fromStdString(LoadResMenuText(IDR_MENU, static_cast<uint32_t>(id))));
        action->setData(id);
        // These two open a dialog or call a hook instead of switching something, so they carry no
        // check mark.
        if (id == ID_COLUMNS || id == ID_SETTINGS) continue;
        action->setCheckable(true);
        // The distance from ID_HORZ_GRID is the bit number in gridStyle: an id two above it tests
        // bit 2, value 4. The grid and highlight ids must therefore keep their distances.
        action->setChecked(id == ID_TRIADS
                               ? m_triads
                               : (Properties().gridStyle & (1 << (id - ID_HORZ_GRID))) != 0);
    }
    // exec() returns null when the menu is closed without a choice.
    if (QAction* chosen = menu.exec(global)) OnCommand(chosen->data().toInt());
}

// Lets the view outlive its document. With the pointer cleared, the later calls that look for a
// document find none, and the list is emptied so that no row is left to ask for.
void CMMView::DetachDocument() {
    m_timer.stop();
    if (m_ctx.document != nullptr) m_ctx.document->RemoveMarketMakerView(this);
    m_ctx.document = nullptr;
    if (m_list != nullptr) m_list->SetItemCount(0);
}

// The count is true only while the lock is held. The stream may change before a row is painted,
// which is why RecordAt checks the row again.
int CMMView::ItemCount() const {
    if (m_ctx.document == nullptr || !m_ctx.document->Stream()) return 0;
    auto reader = m_ctx.document->LockStream();
    return static_cast<int>(RowCount(*reader));
}

void CMMView::OnUpdate() {
    if (m_list == nullptr) return;
    m_list->SetItemCount(ItemCount());
    if (m_ctx.align_columns) m_list->AutoSizeColumns();
    // Repainted even when the count is unchanged, because the values in the existing rows may have
    // changed.
    m_list->viewport()->update();
}

void CMMView::OnCommand(int id) {
    // OnGridCommand is offered the id first; only what it does not handle reaches the switch.
    if (m_list == nullptr || OnGridCommand(id, ID_HORZ_GRID, *m_list)) return;
    switch (id) {
        case ID_SETTINGS:
            if (m_ctx.show_options) m_ctx.show_options();
            break;
        case ID_COLUMNS:
            ChooseColumns(*m_list, m_layout);
            if (m_ctx.align_columns) m_list->AutoSizeColumns();
            if (m_ctx.document != nullptr) m_ctx.document->SetViewColumns(m_pane_key, m_layout);
            break;
        case ID_TRIADS:
            m_triads = !m_triads;
            // Kept in the properties as well, because ApplyProperties sets m_triads from what
            // ApplyAppearance returns for them.
            Properties().divideOnTriads = m_triads ? 1 : 0;
            OnUpdate();
            break;
        default:
            break;
    }
}

// Copies the current widths into the layout and hands it to the document under the pane's key. The
// loop stops at the shorter of the table and the list.
void CMMView::StoreColumnWidths() {
    if (m_list == nullptr) return;
    m_layout.SetSize(kColumnsCount);
    for (int i = 0; i < kColumnsCount && i < m_list->GetColumnCount(); ++i)
        m_layout.items[i].width = m_list->columnWidth(i);
    if (m_ctx.document != nullptr) m_ctx.document->SetViewColumns(m_pane_key, m_layout);
}

// May run before the list is built; then only the base class part takes effect. OnInitialUpdate
// calls it again once there is a list.
void CMMView::ApplyProperties() {
    CMenuDockView::ApplyProperties();
    if (m_list == nullptr) return;
    const bool triads =
        m_list->ApplyAppearance(Properties(), HasViewFont() ? &ViewFont() : nullptr);
    // Prices are formatted on request, so a changed digit grouping needs no more than an update of
    // the list.
    if (triads != m_triads) {
        m_triads = triads;
        OnUpdate();
    }
    if (m_ctx.align_columns) m_list->AutoSizeColumns();
    PlaceList();
}

// The list class's function is static, so the switch does not belong to this pane's list alone.
void CMMView::EnableHeaderToolTips(bool enable) {
    qc::CListViewCtrl::EnableHeaderToolTips(enable);
}

// The left half and top quarter of the frame's working area: 1600 x 800 at 0, 0 gives 0, 0, 800,
// 200. A negative left edge is moved to 0.
void CMMView::GetInitialRect(Docking::Rect& rect) const {
    const QRect working = Docking::FrameWorkingArea(MainFrame());
    const int x = std::max(working.left(), 0);
    rect = {x, working.top(), x + working.width() / 2, working.top() + working.height() / 4};
}

void CMMView::PlaceList() {
    if (m_list == nullptr) return;
    // Updates are held back so that the new size and the new column widths appear in one repaint.
    setUpdatesEnabled(false);
    m_list->setGeometry(rect());
    if (m_ctx.align_columns) m_list->AutoSizeColumns();
    setUpdatesEnabled(true);
}

// Qt can send a resize before OnInitialUpdate; PlaceList then returns at once.
void CMMView::resizeEvent(QResizeEvent* e) {
    CMenuDockView::resizeEvent(e);
    PlaceList();
}

void CMMView::focusInEvent(QFocusEvent* e) {
    CMenuDockView::focusInEvent(e);
    if (QMainWindow* frame = MainFrame())
        frame->statusBar()->showMessage(QString::fromStdString(LoadResString(IDS_STATUS)));
}

// --- futures -----------------------------------------------------------

CFutMMView::CFutMMView(const CMMViewContext& context, QWidget* parent)
    : CMMView(context,
              context.form && context.form->fut_columns ? context.form->fut_columns : g_fut_columns,
              parent) {
    setObjectName(mm::kFutViewKey);
}

ListColumnDef* CFutMMView::GetColumnTable() {
    return g_fut_columns;
}

mm::fut_ref CFutMMView::Record(int row) const {
    return RecordAt(m_ctx.document, row, &CZvMMDataStream::FutRecords);
}

// Fetches the record anew for each cell, so two cells of a row may come from different states of
// the stream. The instrument store is asked only after the stream's lock is released, so the two
// are not held together here.
std::string CFutMMView::CellText(int row, int column) const {
    const mm::fut_ref record = Record(row);  // the stream's lock is left here
    if (!record) return std::string();
    ext::ref_ptr<FutSessContentsRecord> instrument;
    std::string name;
    if (m_ctx.futures) {
        instrument = m_ctx.futures->GetInstrument(record->isin_id);
        // Only column 0 shows the name, so the other columns skip the lookup.
        if (column == 0) name = m_ctx.futures->GetInstrumentName(record->isin_id);
    }
    if (!instrument)
        instrument = ext::ref_ptr<FutSessContentsRecord>(new FutSessContentsRecord(nullptr));
    return mmcells::FutCellText(*record, *instrument, name, column, DividesOnTriads());
}

// -1 stands for a row that is gone; SignPicture itself returns 0 to 3, so the two cannot be
// confused.
int CFutMMView::RowPicture(int row) const {
    const mm::fut_ref record = Record(row);
    return record ? mmcells::SignPicture(record->spread_sign, record->amount_sign) : -1;
}

// --- options -----------------------------------------------------------

COptMMView::COptMMView(const CMMViewContext& context, QWidget* parent)
    : CMMView(context,
              context.form && context.form->opt_columns ? context.form->opt_columns : g_opt_columns,
              parent) {
    setObjectName(mm::kOptViewKey);
}

ListColumnDef* COptMMView::GetColumnTable() {
    return g_opt_columns;
}

mm::opt_ref COptMMView::Record(int row) const {
    return RecordAt(m_ctx.document, row, &CZvMMDataStream::OptRecords);
}

std::string COptMMView::CellText(int row, int column) const {
    const mm::opt_ref record = Record(row);
    if (!record) return std::string();
    ext::ref_ptr<OptSessContentsRecord> series;
    if (m_ctx.options) series = m_ctx.options->GetRecord(record->isin_id);
    // A series that is not in the store is replaced by a blank record, so the obligation's own
    // figures can still be shown. The name in column 0 then comes from that record too.
    if (!series) series = ext::ref_ptr<OptSessContentsRecord>(new OptSessContentsRecord(nullptr));
    // The full code while the instrument-code switch is on, else the short.
    const std::string name =
        column != 0 ? std::string() : (g_bFullIsin.load() ? series->isin : series->short_isin);
    return mmcells::OptCellText(*record, *series, name, column, DividesOnTriads());
}

int COptMMView::RowPicture(int row) const {
    const mm::opt_ref record = Record(row);
    return record ? mmcells::SignPicture(record->spread_sign, record->amount_sign) : -1;
}

// The factories keep the pointer and read the context whenever a view is created, so it must
// outlive the registrations. Both results are taken before they are combined, so a failure of the
// first does not skip the second.
bool RegisterMarketMakerViews(const CMMViewContext* context) {
    const bool fut = Docking::RegisterDockViewClass("CFutMMView", [context](QWidget* parent) {
        return static_cast<Docking::CDockView*>(new CFutMMView(*context, parent));
    });
    const bool opt = Docking::RegisterDockViewClass("COptMMView", [context](QWidget* parent) {
        return static_cast<Docking::CDockView*>(new COptMMView(*context, parent));
    });
    return fut && opt;
}
