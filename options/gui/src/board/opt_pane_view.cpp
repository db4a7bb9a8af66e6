/*
 * Draws the option board's list and turns clicks, keys and menu commands into changes of the row
 * model, the filter and the column layout. The timer and the handlers that change rows end in
 * OnUpdate, which refreshes the model, gives the list its row count and repaints; the list and its
 * bands then ask the view for texts and colours by row number. Right clicks and double clicks
 * leave the option under the cursor in m_current for later commands. OnInitialUpdate makes the
 * list and starts the timer. Changes go to m_settings under m_key until DetachDocument clears the
 * pointer.
 */
#include "opt_pane_view.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QStatusBar>
#include <algorithm>
#include <array>
#include <ctime>

#include "base/app_globals.h"
#include "base/color_table.h"
#include "base/language_modules.h"
#include "base/res_string.h"
#include "base/stores/opt_sess_contents_store.h"
#include "board/pane_view_filter_dlg.h"
#include "controls/core/qor_properties.h"
#include "controls/core/sys_colors.h"
#include "controls/sys_color.h"
#include "gui/app_listeners.h"
#include "gui/trade_app.h"
#include "mainframe/main_frame.h"
#include "vireza/opt_common_doc.h"

namespace qc = QorControls;
namespace vb = vireza::board;

namespace {

// The 41 columns of the board's table: titles and tips from the string
// table, the first left-aligned, the others right-aligned.
ListColumnDef* BoardColumns() {
    static std::array<ListColumnDef, vb::kColumnCount + 1> table = [] {
        std::array<ListColumnDef, vb::kColumnCount + 1> t{};
        for (int i = 0; i < vb::kColumnCount; ++i) {
            const vb::BoardColumn& c = vb::Columns()[static_cast<size_t>(i)];
            t[static_cast<size_t>(i)] = {nullptr,    i == 0 ? qc::LVCFMT_LEFT : qc::LVCFMT_RIGHT,
                                         c.title_id, 1,
                                         nullptr,    c.tip_id};
        }
        // RegisterColumnTable is given no count, so a zero entry after the last column ends the
        // table.
        t[vb::kColumnCount] = {nullptr, 0, 0, 0, nullptr, 0};
        return t;
    }();
    return table.data();
}

// The pictures of bitmap 147 (blank, boxed minus, boxed plus), magenta as
// the mask colour; an empty list when the bitmap is missing.
QList<QPixmap> BoardImages() {
    const auto bytes = LoadResBitmap(COptPaneView::IDB_IMAGES);
    QImage strip;
    constexpr int width = COptPaneView::kImageWidth;
    if (bytes.empty() || !strip.loadFromData(bytes.data(), static_cast<int>(bytes.size())) ||
        strip.width() < width)
        return {};
    strip = strip.convertToFormat(QImage::Format_ARGB32);
    // The test ignores the alpha byte, so magenta matches whatever its alpha; writing 0 makes the
    // pixel fully transparent, which needs the ARGB format set above.
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x)
            if ((strip.pixel(x, y) & 0xFFFFFFu) == 0xFF00FFu) strip.setPixel(x, y, 0);
    QList<QPixmap> images;
    for (int x = 0; x + width <= strip.width(); x += width)
        images.push_back(QPixmap::fromImage(strip.copy(x, 0, width, strip.height())));
    return images;
}

std::string MenuText(int id) {
    // The grid items and the columns read as the futures menu has them;
    // the board's own items are strings of their own.
    if (id == COptPaneView::ID_OPTIONS || id == COptPaneView::ID_HORZ_GRID ||
        id == COptPaneView::ID_VERT_GRID || id == COptPaneView::ID_COLUMNS)
        return LoadResMenuText(COptPaneView::IDR_MENU, static_cast<uint32_t>(id));
    return LoadResString(static_cast<uint32_t>(COptPaneView::kMenuTextBase + id));
}

}  // namespace

// --- the list ---------------------------------------------------------------

COptPaneListCtrl::COptPaneListCtrl(COptPaneView* view, QWidget* parent)
    : CListViewCtrl(view, parent), m_view(view) {}

// The base class draws the cells first, then each visible header row is painted over with one
// band; a row whose BandImage is 0 keeps its cells.
void COptPaneListCtrl::paintEvent(QPaintEvent* e) {
    CListViewCtrl::paintEvent(e);
    const int count = GetItemCount();
    if (count <= 0) return;
    // rowAt gives -1 where there is no row, so the top falls back to row 0 and a bottom below the
    // last row to the last one.
    const int first = std::max(rowAt(e->rect().top()), 0);
    int last = rowAt(e->rect().bottom());
    if (last < 0) last = count - 1;
    QPainter p(viewport());
    p.setClipRegion(e->region());
    const bool focused = hasFocus() || viewport()->hasFocus();
    const QModelIndex current = currentIndex();
    // The band starts at the scrolled left edge and reaches at least to the viewport's right one:
    // scrolled by 120 in a viewport 800 wide, left is -120 and the width 920, or the header's
    // length if that is greater.
    const int left = -horizontalOffset();
    const int width = std::max(viewport()->width() - left, horizontalHeader()->length());
    for (int row = first; row <= last; ++row) {
        const int image = m_view->BandImage(row);
        if (image == 0) continue;
        const QRect band(left, rowViewportPosition(row), width, rowHeight(row));
        // Both cases need the focus, so a header row that is selected in an unfocused list is
        // drawn in the unlit colours.
        const bool selected = selectionModel() && selectionModel()->isRowSelected(row, {});
        const bool lit =
            (focused && current.isValid() && current.row() == row) || (selected && focused);
        p.fillRect(band, qc::ToQColor(qc::SysColor(lit ? qc::COLOR_HIGHLIGHT : qc::COLOR_BTNFACE)));
        int text_left = band.left() + 4;
        // The image list is empty when the bitmap is missing; the text then starts 7 pixels from
        // the band's left edge, and 21 with a 10-pixel picture before it.
        if (image < ImageList().size()) {
            const QPixmap& pixmap = ImageList()[image];
            p.drawPixmap(text_left, band.top() + (band.height() - pixmap.height()) / 2, pixmap);
            text_left += pixmap.width() + 4;
        }
        const QRect area(text_left + 3, band.top(), band.right() - 3 - (text_left + 3),
                         band.height());
        if (area.width() <= 0) continue;
        p.setPen(qc::ToQColor(qc::SysColor(lit ? qc::COLOR_HIGHLIGHTTEXT : qc::COLOR_WINDOWTEXT)));
        const QString text = QString::fromStdString(m_view->BandText(row));
        p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                   p.fontMetrics().elidedText(text, Qt::ElideRight, area.width()));
    }
}

// --- the view ---------------------------------------------------------------

COptPaneView::COptPaneView(std::shared_ptr<vb::IBoardSource> source, COptCommonSettings* settings,
                           Options options, QWidget* parent)
    : CMenuDockView(parent),
      m_source(std::move(source)),
      m_settings(settings),
      m_options(std::move(options)),
      m_board(m_source.get()),
      m_layout(vb::kColumnCount) {
    // m_board reads through the raw pointer of m_source, so m_source has to stay declared before
    // m_board: it is then made first and destroyed last.
    setObjectName(GetViewKey());
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // A new layout shows the columns the table marks.
    for (int i = 0; i < vb::kColumnCount; ++i)
        m_layout.items[i].visible = vb::Columns()[static_cast<size_t>(i)].shown ? 1 : 0;
    connect(&m_timer, &QTimer::timeout, this, [this] { OnUpdate(); });
}

// The list is a child widget that the base destructor deletes, so its widths can still be read
// here. m_settings must be null or still alive by now.
COptPaneView::~COptPaneView() {
    m_timer.stop();
    StoreColumnWidths();
}

void COptPaneView::SetFilter(PaneViewFilter filter, uint8_t show_new) {
    m_filter = std::move(filter);
    m_show_new = show_new;
    RebuildBoard();
}

// The layout is first made large enough for the incoming one, then cut back to the board's
// columns: 45 saved columns get room for 45, then the size returns to 41. The list takes m_layout
// in OnInitialUpdate, so the call belongs before it.
void COptPaneView::SetColumns(const CColumnLayout& layout) {
    m_layout.SetSize(std::max(layout.count, vb::kColumnCount));
    m_layout.Copy(layout);
    m_layout.SetSize(vb::kColumnCount);
}

// KeepFolded hands out the board's own map; the address check keeps that same object from being
// set onto itself.
void COptPaneView::SetExpandedSeries(const vb::COptionBoard::FoldedState& folded) {
    if (&folded != &m_board.Folded()) m_board.SetExpandedSeries(folded);
}

void COptPaneView::RefreshCaption() {
    SetCaption(LoadResString(IDS_CAPTION));
}

// The widths are stored while m_settings is still set; after this the Keep methods hand nothing
// over, and KeepFolded only refreshes.
void COptPaneView::DetachDocument() {
    StoreColumnWidths();
    m_settings = nullptr;
}

void COptPaneView::SetDisplayOptions(bool need_align_columns, bool tool_tips) {
    m_options.need_align_columns = need_align_columns;
    m_options.tool_tips = tool_tips;
    qc::CListViewCtrl::EnableHeaderToolTips(tool_tips);
    OnUpdate();
}

vb::Switches COptPaneView::CurrentSwitches() const {
    return {m_options.period && m_options.period(), m_options.show_all && m_options.show_all()};
}

void COptPaneView::RebuildBoard() {
    m_board.SetFilter(m_filter);
    m_board.RebuildBoard(CurrentSwitches());
}

// Meant to run once, after the saved filter, columns and folded series are set, as each call makes
// a new list and connects it.
void COptPaneView::OnInitialUpdate() {
    CLanguageModules::Instance().RegisterColumnTable(BoardColumns());
    RefreshCaption();

    m_list = new COptPaneListCtrl(this, this);
    m_list->setObjectName(QString::number(IDC_LIST));
    m_list->setGeometry(rect());
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->SetShowSelectionAlways(true);
    m_list->SetImageList(BoardImages());
    m_list->InsertColumns(BoardColumns(), vb::kColumnCount);
    m_list->ResetHeaderItemFlags();
    m_list->SetColumnOrderAndVisibility(m_layout);
    qc::CListViewCtrl::EnableHeaderToolTips(m_options.tool_tips);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // The option under the cursor is taken first because FillContextMenu enables the desk and
        // contract items by m_current. exec returns null when the menu is dismissed.
        TakeCurrentInstrument(at);
        QMenu menu(this);
        FillContextMenu(menu);
        if (QAction* chosen = menu.exec(m_list->viewport()->mapToGlobal(at)))
            OnCommand(chosen->data().toInt());
    });
    connect(m_list, &QAbstractItemView::clicked, this, [this] { OnClick(); });
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        m_current = vb::COptionBoard::InstrumentAt(m_board.GetRow(index.row()), index.column());
        OnDoubleClick();
    });
    // Both need the filter: the viewport receives the mouse events, the list the key presses.
    m_list->viewport()->installEventFilter(this);
    m_list->installEventFilter(this);
    m_list->SetCellColorHook([this](int row, int column, uint32_t& text, uint32_t& back) {
        return CellColors(row, column, text, back);
    });

    OnUpdate();
    ApplyProperties();
    m_list->ApplyColumnLayout(m_layout, m_options.need_align_columns);
    RebuildBoard();
    OnUpdate();
    m_timer.start(std::max(m_options.re_ask_period, 250));
}

// The model is refreshed even while there is no list. With one, the row count is set before the
// repaint, so that the list does not ask for rows that are gone.
void COptPaneView::OnUpdate() {
    const int count = m_board.Refresh(CurrentSwitches());
    if (!m_list) return;
    m_list->SetItemCount(count);
    if (m_options.need_align_columns) m_list->AutoSizeColumns(true, -1);
    m_list->viewport()->update();
}

int COptPaneView::ItemCount() const {
    return m_board.RowCount();
}

std::string COptPaneView::CellText(int row, int column) const {
    vb::TextOptions options;
    options.triads = m_triads;
    options.full_isin = m_options.full_isin;
    options.volat_digits = std::clamp(m_options.volat_digits, 0, 5);
    return m_board.CellText(m_board.GetRow(row), column, options);
}

int COptPaneView::ItemImage(int row) const {
    return m_board.GetRow(row).IsHeader() ? -1 : 0;
}

std::string COptPaneView::BandText(int row) const {
    return m_board.HeaderText(m_board.GetRow(row), m_triads);
}

// A series without an entry in the folded map counts as unfolded; only a stored 0 gives the folded
// picture.
int COptPaneView::BandImage(int row) const {
    const vb::BoardRow r = m_board.GetRow(row);
    if (!r.IsHeader()) return 0;
    const auto it = m_board.Folded().find(r.key);
    return it != m_board.Folded().end() && it->second == 0 ? 2 : 1;
}

// When the board has no colour for the cell, text and back stay as the caller set them.
bool COptPaneView::CellColors(int row, int column, uint32_t& text, uint32_t& back) const {
    const int64_t now = m_options.now ? m_options.now() : static_cast<int64_t>(std::time(nullptr));
    vb::CellColors colors;
    if (!m_board.CellColor(m_board.GetRow(row), column, g_ColorTable, now,
                           g_nServerTimeOffset.load(), colors))
        return false;
    text = colors.text;
    back = colors.back;
    return true;
}

// The list can still hold a current row beyond the model's end until the next OnUpdate; such a row
// gives -1, as does a list with no current cell.
int COptPaneView::FocusedRow() const {
    if (!m_list || !m_list->currentIndex().isValid()) return -1;
    const int row = m_list->currentIndex().row();
    return row < m_board.RowCount() ? row : -1;
}

// The old value is cleared first, so a point outside the rows leaves no earlier option for the
// commands to act on.
int32_t COptPaneView::TakeCurrentInstrument(const QPoint& at) {
    m_current = 0;
    if (!m_list) return 0;
    const QModelIndex index = m_list->indexAt(at);
    if (index.isValid())
        m_current = vb::COptionBoard::InstrumentAt(m_board.GetRow(index.row()), index.column());
    return m_current;
}

void COptPaneView::KeepFolded() {
    if (m_settings) m_settings->SetExpandedSeries(m_key, m_board.Folded());
    OnUpdate();
}

void COptPaneView::KeepColumns() {
    if (m_settings) m_settings->SetViewColumns(m_key, m_layout);
}

void COptPaneView::KeepFilter() {
    if (!m_settings) return;
    optcommon::OptCommonFilter filter;
    filter.show_new = m_show_new != 0;
    for (const PaneViewFilterEntry& entry : m_filter)
        filter.rows->push_back({entry.isin_id, entry.selected != 0});
    m_settings->SetFilter(m_key, filter);
}

// The mouse press has already made the clicked row current, so FocusedRow names it; the folded map
// is handed over only when ToggleRow reports true.
void COptPaneView::OnClick() {
    const int row = FocusedRow();
    if (row >= 0 && m_board.ToggleRow(row)) KeepFolded();
}

void COptPaneView::OnDoubleClick() {
    if (FocusedRow() < 0 || m_current == 0) return;
    if (m_options.open_instrument) m_options.open_instrument(m_current);
}

void COptPaneView::OnContractSpec() {
    if (m_current != 0 && m_options.contract_spec) m_options.contract_spec(m_current);
}

// The items carry their command ids as data, which the menu handler in OnInitialUpdate passes to
// OnCommand. The folding commands are not offered here; they come from the keypad.
void COptPaneView::FillContextMenu(QMenu& menu) const {
    menu.setObjectName(QString::number(IDR_MENU));
    const int style = m_list ? m_list->GetGridStyle() : 0;
    QMenu* desks = menu.addMenu(QString::fromStdString(MenuText(ID_DESKS)));
    desks->setObjectName(QString::number(ID_DESKS));
    desks->setEnabled(m_current != 0);
    // Desk items are numbered from 7920, at most 32 of them: the third desk has id 7922 and the
    // last possible one 7951.
    if (g_pMainFrame)
        for (int i = 0; i < std::min(g_pMainFrame->GetDeskCount(), kMaxDesks); ++i)
            desks->addAction(QString::fromStdString(g_pMainFrame->GetDesk(i).name))
                ->setData(ID_FIRST_DESK + i);
    const struct {
        int id;
        int bit;  // -1: the triads; 0: no check mark
    } items[] = {{ID_CONTRACT, 0},
                 {ID_FILTER, 0},
                 {ID_HORZ_GRID, qc::PROP_GRID_HORZ},
                 {ID_VERT_GRID, qc::PROP_GRID_VERT},
                 {ID_COLUMNS, 0},
                 {ID_TRIADS, -1},
                 {ID_OPTIONS, 0}};
    for (const auto& item : items) {
        QAction* action = menu.addAction(QString::fromStdString(MenuText(item.id)));
        action->setData(item.id);
        if (item.id == ID_CONTRACT) action->setEnabled(m_current != 0);
        if (item.bit != 0) {
            action->setCheckable(true);
            action->setChecked(item.bit < 0 ? m_triads : (style & item.bit) != 0);
        }
    }
}

void COptPaneView::OnCommand(int id) {
    if (!m_list) return;
    switch (id) {
        case ID_ALL:
            m_board.ToggleAll();
            KeepFolded();
            return;
        case ID_UNFOLD:
        case ID_FOLD:
            if (const int row = FocusedRow();
                row >= 0 && m_board.SetRowUnfolded(row, id == ID_UNFOLD))
                KeepFolded();
            return;
        case ID_HORZ_GRID:
            OnHorizontalGrid(*m_list);
            return;
        case ID_VERT_GRID:
            OnVerticalGrid(*m_list);
            return;
        case ID_CONTRACT:
            OnContractSpec();
            return;
        case ID_FILTER:
            OnFilter();
            return;
        case ID_COLUMNS:
            OnColumns();
            return;
        case ID_TRIADS:
            OnDivideOnTriads();
            return;
        case ID_OPTIONS:
            if (m_options.show_options) m_options.show_options(kOptionsGroup);
            return;
        default:
            // The id less 7920 is the desk's index, so 7922 means index 2; ids from 7952 on are
            // ignored.
            if (id >= ID_FIRST_DESK && id < ID_FIRST_DESK + kMaxDesks) OnDesk(id - ID_FIRST_DESK);
            return;
    }
}

// m_filter and m_show_new are edited in place through the pointers. With neither run_filter nor a
// listed source nothing is accepted, so neither the rows nor the settings change.
void COptPaneView::OnFilter() {
    bool accepted = false;
    if (m_options.run_filter) {
        accepted = m_options.run_filter(&m_filter, &m_show_new);
    } else if (m_options.listed) {
        CPaneViewFilterDlg dialog(&m_filter, &m_show_new, m_options.listed.get(), this);
        accepted = dialog.exec() == QDialog::Accepted;
    }
    if (!accepted) return;
    RebuildBoard();
    KeepFilter();
    OnUpdate();
}

void COptPaneView::OnColumns() {
    ChooseColumns(*m_list, m_layout);
    if (m_options.need_align_columns) m_list->AutoSizeColumns(true, -1);
    KeepColumns();
}

void COptPaneView::OnDivideOnTriads() {
    ToggleTriads(m_triads);
    OnUpdate();
}

// Opens the option's window when the desk is the current one, else moves its pane to the other
// desk by key.
void COptPaneView::OnDesk(int index) {
    if (!g_pMainFrame || index >= g_pMainFrame->GetDeskCount()) return;
    if (index == g_pMainFrame->GetCurrentDeskIndex()) {
        OnDoubleClick();
        return;
    }
    if (FocusedRow() < 0 || m_current == 0 || !m_source) return;
    const optstore::record_ref option = m_source->Option(m_current);
    const CVirtDesk& desk = g_pMainFrame->GetDesk(index);
    std::string key = "MyFormViewKey#" + option->short_isin + "#" + std::to_string(desk.number);
    const std::string prefix = key;
    // rfind with position 0 tests whether the entry's key starts with the prefix. For code X and
    // desk number 3 that is MyFormViewKey#X#3; the first entry that matches gives its full key,
    // otherwise the built one is used.
    for (const auto& entry : desk.entries)
        if (entry && entry->key.rfind(prefix, 0) == 0) {
            key = entry->key;
            break;
        }
    g_pMainFrame->MovePaneToDesk(key, index);
}

// True means the key was used up. The same signs on the main keyboard lack the keypad modifier and
// are left to the usual handling.
bool COptPaneView::OnAccelerator(int key, Qt::KeyboardModifiers modifiers) {
    // Table 7790: the keypad's '*', '+' and '-'.
    if (!(modifiers & Qt::KeypadModifier)) return false;
    switch (key) {
        case Qt::Key_Asterisk:
            OnCommand(ID_ALL);
            return true;
        case Qt::Key_Plus:
            OnCommand(ID_UNFOLD);
            return true;
        case Qt::Key_Minus:
            OnCommand(ID_FOLD);
            return true;
        default:
            return false;
    }
}

// ApplyAppearance returns the triads setting, and an update is made only if it differs from the
// current one, since it changes the cell texts.
void COptPaneView::ApplyProperties() {
    CMenuDockView::ApplyProperties();
    if (!m_list) return;
    const bool triads =
        m_list->ApplyAppearance(Properties(), HasViewFont() ? &ViewFont() : nullptr);
    if (triads != m_triads) {
        m_triads = triads;
        OnUpdate();
    }
    if (m_options.need_align_columns) m_list->AutoSizeColumns(true, -1);
    qc::CListViewCtrl::EnableHeaderToolTips(m_options.tool_tips);
    m_list->setGeometry(rect());
}

void COptPaneView::StoreColumnWidths() {
    if (!m_list) return;
    m_layout.SetSize(vb::kColumnCount);
    for (int i = 0; i < vb::kColumnCount && i < m_list->GetColumnCount(); ++i)
        m_layout.items[i].width = m_list->columnWidth(i);
    KeepColumns();
}

// Right and bottom are left plus width and top plus height because QRect::right() is one less: at
// left 0 and width 800 it gives 799, the code 800.
void COptPaneView::GetInitialRect(Docking::Rect& rect) const {
    const QRect working = Docking::FrameWorkingArea(g_pMainFrame);
    rect = {working.left(), working.top(), working.left() + working.width(),
            working.top() + working.height()};
}

void COptPaneView::resizeEvent(QResizeEvent* e) {
    CMenuDockView::resizeEvent(e);
    if (!m_list) return;
    m_list->setUpdatesEnabled(false);
    m_list->setGeometry(rect());
    m_list->setUpdatesEnabled(true);
    if (m_options.need_align_columns) m_list->AutoSizeColumns(true, -1);
}

void COptPaneView::focusInEvent(QFocusEvent* e) {
    CMenuDockView::focusInEvent(e);
    if (QMainWindow* frame = g_pMainFrame; frame && frame->statusBar())
        frame->statusBar()->showMessage(QString::fromStdString(LoadResString(IDS_STATUS)));
}

void COptPaneView::keyPressEvent(QKeyEvent* e) {
    if (!OnAccelerator(e->key(), e->modifiers())) CMenuDockView::keyPressEvent(e);
}

// Returning true keeps the event from the list. A right double click takes the option afresh, its
// position being in the viewport's coordinates as indexAt expects.
bool COptPaneView::eventFilter(QObject* watched, QEvent* e) {
    if (m_list && watched == m_list->viewport() && e->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
        TakeCurrentInstrument(static_cast<QMouseEvent*>(e)->position().toPoint());
        OnContractSpec();
        return true;
    }
    if (m_list && watched == m_list && e->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(e);
        if (OnAccelerator(key->key(), key->modifiers())) return true;
    }
    return CMenuDockView::eventFilter(watched, e);
}
