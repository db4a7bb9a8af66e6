/*
 * Draws and drives the report list: column setup and sizing, sorting, copying, refreshing and cell
 * painting. Header and model signals mark a column cache dirty, and painting, measuring and
 * copying rebuild it when needed. A paint pass first fixes the colours and font and fills the
 * background, then lets the base view reach PaintCell through the delegate. Lists with an owner
 * keep no rows here, so sorting them only emits a request and Refresh pulls the new row count.
 * UpdateChangedRows compares what was last painted with the present texts and colours, and
 * repaints only rows that differ.
 */
#include "controls/list_view_ctrl.h"

#include <QClipboard>
#include <QCollator>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QtMath>
#include <algorithm>

#include "base/column_layout.h"
#include "base/language_modules.h"
#include "controls/core/qor_properties.h"
#include "controls/flat_header_ctrl.h"
#include "controls/gdi.h"
#include "controls/list_models.h"
#include "controls/sys_color.h"
#include "list/list_cell_delegate.h"
#include "list/list_text_cache.h"

namespace QorControls {

namespace {

// Texts by the user's collation, as the system's string comparison does.
class CollatorTextOrder final : public ITextOrder {
  public:
    int Compare(std::string_view a, std::string_view b) const override {
        // The views need not end in a zero byte, so their sizes are passed along.
        return m_collator.compare(QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())),
                                  QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())));
    }

  private:
    QCollator m_collator;
};

QString FromUtf8(const char* text) {
    return text ? QString::fromUtf8(text) : QString();
}

}  // namespace

CListViewCtrl::CListViewCtrl(QWidget* parent)
    : CBaseListViewCtrl(parent), m_texts(std::make_unique<CListTextCache>()) {
    Init();
}

CListViewCtrl::CListViewCtrl(IListOwnerData* owner, QWidget* parent)
    : CBaseListViewCtrl(owner, parent), m_texts(std::make_unique<CListTextCache>()) {
    Init();
}

CListViewCtrl::~CListViewCtrl() = default;

// Shared by both constructors. The base class must already have made the model, because its column
// signals are connected here.
void CListViewCtrl::Init() {
    m_colors.background = SysColor(COLOR_WINDOW);
    m_colors.text = SysColor(COLOR_WINDOWTEXT);
    m_colors.zebra = 0xFFF0F0;
    m_colors.zebra_text = SysColor(COLOR_WINDOWTEXT);
    m_grid_color = SysColor(COLOR_BTNFACE);

    m_header = new CFlatHeaderCtrl(this);
    // Installing the header makes the table view connect its own double-click resizing, so this
    // has to precede the disconnect below.
    setHorizontalHeader(m_header);
    // A divider's double click sizes its column to the visible rows.
    disconnect(m_header, &QHeaderView::sectionHandleDoubleClicked, this, nullptr);
    connect(m_header, &QHeaderView::sectionHandleDoubleClicked, this,
            [this](int column) { AutoSizeColumns(true, column); });
    connect(m_header, &QHeaderView::sectionClicked, this, &CListViewCtrl::OnColumnClick);
    connect(m_header, &QHeaderView::sectionMoved, this, [this] {
        MarkCacheDirty();
        viewport()->update();
    });
    // Hiding or showing a column, by any path, changes the shown columns.
    connect(m_header, &QHeaderView::sectionResized, this, [this](int, int old_size, int size) {
        // Hiding and showing reach this handler as a resize to or from 0. An ordinary drag, say
        // from 80 to 95, leaves the cache valid, since it stores no widths.
        if (old_size == 0 || size == 0) MarkCacheDirty();
    });
    connect(ListModel(), &QAbstractItemModel::columnsInserted, this, [this] { MarkCacheDirty(); });
    connect(ListModel(), &QAbstractItemModel::columnsRemoved, this, [this] { MarkCacheDirty(); });

    m_delegate = new CListCellDelegate(this);
    setItemDelegate(m_delegate);
    // paintEvent paints every pixel: the empty part, then the cells.
    viewport()->setAutoFillBackground(false);
}

// ---- colours and style

void CListViewCtrl::RepaintAll() {
    viewport()->update();
}

// Returns the previous style, as the colour setters below do with theirs, so a caller can restore
// it. An unchanged value costs no repaint.
int CListViewCtrl::SetGridStyle(int style) {
    const int old = m_grid_style;
    m_grid_style = style;
    if (old != style) RepaintAll();
    return old;
}

COLORREF CListViewCtrl::SetColor(COLORREF& field, COLORREF color) {
    const COLORREF old = field;
    field = color;
    if (old != color) RepaintAll();
    return old;
}

COLORREF CListViewCtrl::SetBkColor(COLORREF color) {
    return SetColor(m_colors.background, color);
}
COLORREF CListViewCtrl::SetZebraColor(COLORREF color) {
    return SetColor(m_colors.zebra, color);
}
COLORREF CListViewCtrl::SetTextColor(COLORREF color) {
    return SetColor(m_colors.text, color);
}
COLORREF CListViewCtrl::SetZebraTextColor(COLORREF color) {
    return SetColor(m_colors.zebra_text, color);
}

COLORREF CListViewCtrl::SetGridColor(COLORREF color) {
    const COLORREF old = m_grid_color;
    m_grid_color = color;
    // While neither line style is set, the new colour is just stored and no repaint is asked for.
    if (old != color && (m_grid_style & (LIST_GRID_HORZ | LIST_GRID_VERT))) RepaintAll();
    return old;
}

bool CListViewCtrl::SetExtendGrid(bool on) {
    const bool old = m_extend_grid;
    m_extend_grid = on;
    if (old != on) RepaintAll();
    return old;
}

// Applies the grid, colours and font. The divideOnTriads setting has no use here and is handed to
// the caller as the result. A null font keeps the present one.
bool CListViewCtrl::ApplyAppearance(const CQorProperties& properties, const QFont* font) {
    SetGridStyle(properties.gridStyle);
    SetZebraColor(properties.clrGridZebra);
    SetZebraTextColor(properties.clrGridZebraText);
    SetExtendGrid(properties.drawNonClient != 0);
    if (font != nullptr) setFont(*font);
    return properties.divideOnTriads != 0;
}

// ---- columns

void CListViewCtrl::InsertColumns(const ListColumnDef* table, int count) {
    if (!table) return;
    // A table ends at its entry with title id 0, whatever the count says.
    int n = 0;
    while (n < count && table[n].titleId != 0) ++n;
    // Table entry i becomes column i, ahead of columns already present, and starts with width 0.
    for (int i = 0; i < n; ++i) InsertColumn(i, FromUtf8(table[i].title), table[i].format, 0);
    for (int i = 0; i < n; ++i) {
        // The header's records follow the model's insert signal, so types and tips can be set only
        // once the columns exist.
        m_header->SetColumnType(i, table[i].headerFlags);
        if (table[i].tip && *table[i].tip) m_header->SetColumnTip(i, FromUtf8(table[i].tip));
    }
}

int CListViewCtrl::InsertColumn(int index, const QString& title, int format, int width) {
    index = CBaseListViewCtrl::InsertColumn(index, title, format, width);
    // Column 0's format is also kept here, and RefreshColumnCache uses this copy. The index tested
    // is the one the base class returned, not the one asked for.
    if (index == 0) m_first_format = format;
    MarkCacheDirty();
    return index;
}

int CListViewCtrl::InsertDummyColumn() {
    return InsertColumn(0, QString(), LVCFMT_LEFT, 0);
}

bool CListViewCtrl::DeleteFirstColumn() {
    // Read before the removal: the format of column 1 is needed once that column has become the
    // first. With fewer than two columns, left is used.
    const int next = GetColumnCount() >= 2 ? ListModel()->ColumnFormat(1) : LVCFMT_LEFT;
    const bool deleted = ListModel()->RemoveColumn(0);
    MarkCacheDirty();
    if (deleted) m_first_format = next;
    return deleted;
}

// Slots are in visual order, left to right, and each names its logical column. Hidden columns are
// included with shown set to false, so callers must filter them.
std::vector<ListColumnSlot> CListViewCtrl::ColumnSlots() const {
    std::vector<ListColumnSlot> columns(static_cast<size_t>(m_header->count()));
    for (int v = 0; v < m_header->count(); ++v) {
        const int column = m_header->logicalIndex(v);
        columns[static_cast<size_t>(v)] = {column, m_header->sectionSize(column),
                                           !m_header->isSectionHidden(column)};
    }
    return columns;
}

void CListViewCtrl::RefreshColumnCache() {
    // Both caches are rebuilt on every refresh: a column deleted and another
    // inserted leave the count as it was, not the alignments.
    const int count = GetColumnCount();
    m_formats.assign(static_cast<size_t>(count), LVCFMT_LEFT);
    for (int i = 0; i < count; ++i)
        m_formats[static_cast<size_t>(i)] = i == 0 ? m_first_format : ListModel()->ColumnFormat(i);
    m_cached_count = count;
    m_order = m_header->GetOrderArray();
    m_counters = VisibleColumnCounters(ColumnSlots(), count);
    m_cache_dirty = false;
}

// Anything that reads m_formats, m_order or m_counters should come through here first. The count
// is compared as well, in case the number of columns changed without the dirty mark.
void CListViewCtrl::EnsureColumnCache() {
    if (m_cache_dirty || m_cached_count != GetColumnCount()) RefreshColumnCache();
}

bool CListViewCtrl::ShowColumn(int column, bool show) {
    if (column < 0 || column >= GetColumnCount()) return false;
    const bool done = m_header->ShowColumn(column, show);
    // A column that comes back with no remembered width would be shown but zero pixels wide, so it
    // gets room for its title.
    if (done && show && m_header->sectionSize(column) == 0)
        m_header->resizeSection(column,
                                QFontMetrics(font()).horizontalAdvance(GetColumnTitle(column)) +
                                    GetHeaderExtraWidth(column));
    MarkCacheDirty();
    viewport()->update();
    return done;
}

void CListViewCtrl::ResetHeaderItemFlags() {
    for (int i = 0; i < GetColumnCount(); ++i) m_header->SetItemFlags(i, 2);
    m_header->viewport()->update();
}

void CListViewCtrl::EnableHeaderToolTips(bool on) {
    CFlatHeaderCtrl::EnableToolTips(on);
}

// ShowColumn and AutoSizeColumns add this to the title's width; zero leaves the bare title.
int CListViewCtrl::GetHeaderExtraWidth(int) const {
    return 0;
}

// Fits shown columns to their titles and cell texts. A column of -1 means all of them; otherwise
// that one and the last shown column are measured, and the rest keep -1 as their measured value.
// AutoSizeWidths then turns the measurements and the viewport's width into final widths.
void CListViewCtrl::AutoSizeColumns(bool visible_rows, int column) {
    EnsureColumnCache();
    if (GetColumnCount() == 0) return;
    // Holds back repaints until all columns are resized. The return for a list without columns
    // comes before this, so updates are not left switched off.
    setUpdatesEnabled(false);
    const QFontMetrics fm(font());
    const int count = GetItemCount();
    const int per_page = GetCountPerPage();
    int first = 0;
    int last = count;
    // Limits the measuring to one page, with last exclusive. With 50 rows, 20 to a page and row 40
    // on top, rows 40 to 49 are measured.
    if (visible_rows && count > per_page) {
        first = GetTopIndex();
        last = std::min(first + per_page, count);
    }
    const int image_width = ImageList().isEmpty() ? 0 : ImageList().front().width();

    std::vector<AutoSizeSlot> shown;
    for (const ListColumnSlot& slot : ColumnSlots())
        if (slot.shown) shown.push_back({slot.column, slot.width, -1});
    for (size_t i = 0; i < shown.size(); ++i) {
        const int c = shown[i].column;
        if (column != -1 && c != column && i + 1 != shown.size()) continue;
        int widest = fm.horizontalAdvance(GetColumnTitle(c)) + GetHeaderExtraWidth(c);
        // The sorted column also needs room for the arrow beside its title.
        if (c == m_header->GetSortColumn()) widest += std::max(m_header->SortArrowWidth(), 0);
        widest = std::max(widest, MeasureColumn(c, first, last, false));
        // PaintCell insets the text by 3 on both sides and starts an image 4 from the left, so the
        // margins cover that with a little to spare. A widest text of 60 gives 70, or 88 in column
        // 0 with images 16 wide.
        shown[i].measured = c == 0 && image_width > 0 ? widest + image_width + 12 : widest + 10;
    }
    const std::vector<int> widths = AutoSizeWidths(shown, viewport()->width());
    for (size_t i = 0; i < shown.size(); ++i)
        if (widths[i] != shown[i].current) m_header->resizeSection(shown[i].column, widths[i]);
    setUpdatesEnabled(true);
    m_header->viewport()->update();
}

// Chooses between measured and stored widths. Forcing measures and leaves the layout untouched; a
// layout not yet applied is measured once and then marked. After that the stored widths are used,
// unless none of them is above zero, which would leave no column visible.
void CListViewCtrl::ApplyColumnLayout(CColumnLayout& layout, bool force) {
    if (force) {
        AutoSizeColumns(true, -1);
        return;
    }
    if (layout.applied == 0) {
        AutoSizeColumns(true, -1);
        layout.applied = 1;
        return;
    }
    const int n = layout.HasItems() ? std::min(GetColumnCount(), layout.count) : 0;
    bool any = false;
    for (int i = 0; i < n; ++i) any = any || layout.items[static_cast<size_t>(i)].width > 0;
    if (!any) {
        AutoSizeColumns(true, -1);
        return;
    }
    for (int i = 0; i < n; ++i) {
        const int width = layout.items[static_cast<size_t>(i)].width;
        // A negative width leaves its column alone, while zero is applied. Items go by logical
        // column, so a moved column still gets its own width, and a hidden one just remembers it.
        if (width >= 0) m_header->SetColumnWidth(i, width);
    }
}

// ---- sorting

void CListViewCtrl::SetSortColumn(int column, bool ascending) {
    m_sort.column = column;
    m_sort.ascending = ascending;
}

void CListViewCtrl::OnColumnClick(int column) {
    if (ApplyHeaderClick(m_sort, column, m_grid_style)) Sort();
}

// Returns 1 when the rows were sorted or a sort was requested, and 0 when the style forbids it or
// the column doesn't exist. The arrow moves first in both cases. With an owner the rows are not
// touched here, so whoever handles sortRequested must reorder the data.
int CListViewCtrl::Sort() {
    if ((m_grid_style & LIST_STYLE_NO_SORT) || m_sort.column < 0 ||
        m_sort.column >= GetColumnCount())
        return 0;
    m_header->SetSortColumn(m_sort.column, m_sort.ascending);
    m_sort_type = m_header->GetColumnType(m_sort.column);
    if (IsOwnerData()) {
        emit sortRequested(m_sort.column, m_sort.ascending);
        return 1;
    }
    RowsModel()->SortRows(m_sort.column, m_sort_type, m_sort.ascending, CollatorTextOrder());
    return 1;
}

// ---- clipboard

void CListViewCtrl::CopyToClipboard() {
    // Takes the titles and then all rows, selected or not, in the visual order of the slots. Two
    // columns A and B with one row 1 and 2 give A, tab, B, a line break, then 1, tab, 2, with no
    // break at the end.
    EnsureColumnCache();
    const std::vector<int> shown = ShownColumns(ColumnSlots());
    QString text;
    // Tabs stand between shown columns only.
    for (size_t i = 0; i < shown.size(); ++i) {
        if (i > 0) text += QLatin1Char('\t');
        text += m_header->ItemText(shown[i]);
    }
    const int rows = GetItemCount();
    for (int row = 0; row < rows; ++row) {
        text += QLatin1Char('\n');
        for (size_t i = 0; i < shown.size(); ++i) {
            if (i > 0) text += QLatin1Char('\t');
            text += ListModel()->CellText(row, shown[i]);
        }
    }
    if (!text.isEmpty()) QGuiApplication::clipboard()->setText(text);
}

void CListViewCtrl::keyPressEvent(QKeyEvent* e) {
    // The view's own copy (the current cell only) never runs.
    if ((e->modifiers() & Qt::ControlModifier) &&
        (e->key() == Qt::Key_C || e->key() == Qt::Key_Insert)) {
        CopyToClipboard();
        e->accept();
        return;
    }
    CBaseListViewCtrl::keyPressEvent(e);
}

// ---- owner data

void CListViewCtrl::Refresh() {
    CListOwnerDataModel* model = OwnerDataModel();
    if (!model) {
        viewport()->update();
        return;
    }
    if (IListOwnerData* owner = Owner()) SetItemCount(owner->ItemCount());
    const int count = GetItemCount();
    const int first = rowAt(0);
    if (count == 0 || first < 0) return;
    int last = rowAt(viewport()->height() - 1);
    // No row lies at the bottom edge when the rows end above it, so the range runs to the final
    // row.
    if (last < 0) last = count - 1;
    model->RowsChanged(first, last);
}

// ---- painting

ListColors CListViewCtrl::Colors() const {
    ListColors c = m_colors;
    c.window_text = SysColor(COLOR_WINDOWTEXT);
    c.btn_face = SysColor(COLOR_BTNFACE);
    c.highlight = SysColor(COLOR_HIGHLIGHT);
    c.highlight_text = SysColor(COLOR_HIGHLIGHTTEXT);
    return c;
}

void CListViewCtrl::focusInEvent(QFocusEvent* e) {
    CBaseListViewCtrl::focusInEvent(e);
    // Focus alters the look of the current row and of selected cells anywhere in view, so the
    // whole viewport is repainted.
    viewport()->update();
}

void CListViewCtrl::focusOutEvent(QFocusEvent* e) {
    CBaseListViewCtrl::focusOutEvent(e);
    viewport()->update();
}

// Colours and font are settled before the base class paints, because PaintCell reads
// m_paint_colors and m_texts for each cell.
void CListViewCtrl::paintEvent(QPaintEvent* e) {
    EnsureColumnCache();
    m_paint_colors = Colors();
    m_texts->SetFont(viewport()->font());
    {
        // This painter must be gone before the base class opens its own: Qt allows one active
        // painter on a widget at a time. The block ends its life in time.
        QPainter p(viewport());
        p.setClipRegion(e->region());
        PaintBackground(p);
    }
    CBaseListViewCtrl::paintEvent(e);
}

// Remembers what a cell shows so that UpdateChangedRows can compare later. Entries grow to reach
// the column, and colours are kept only while a hook is set.
void CListViewCtrl::KeepPainted(int row, int column, const QString& text, uint64_t colors) {
    if (column < 0) return;
    std::vector<QString>& texts = m_painted[row];
    if (static_cast<int>(texts.size()) <= column) texts.resize(static_cast<size_t>(column) + 1);
    texts[static_cast<size_t>(column)] = text;
    if (!m_cell_colors) return;
    std::vector<uint64_t>& kept = m_painted_colors[row];
    if (static_cast<int>(kept.size()) <= column) kept.resize(static_cast<size_t>(column) + 1);
    kept[static_cast<size_t>(column)] = colors;
}

void CListViewCtrl::SetCellColorHook(CellColorHook hook) {
    m_cell_colors = std::move(hook);
    // The kept colours came from the former hook and would be compared with the new one's. The
    // repaint records them again.
    m_painted_colors.clear();
    viewport()->update();
}

uint64_t CListViewCtrl::OwnCellColors(int row, int column) const {
    COLORREF text = 0, back = 0;
    if (!m_cell_colors || !m_cell_colors(row, column, text, back)) return 0;
    // Bit 48 marks that the hook gave colours, so black on black still differs from 0, which means
    // none. Text colour fills bits 24 to 47 and the background the lowest 24: text 0x0000FF on
    // 0xFFFFFF packs to 0x10000FFFFFFFF.
    return (uint64_t{1} << 48) | (static_cast<uint64_t>(text & 0xFFFFFF) << 24) | (back & 0xFFFFFF);
}

// Repaints the rows in view whose text or hook colours differ from what was last painted. The
// first call also switches recording on; nothing is recorded before that, so all rows in view are
// repainted and thereby recorded. Changes of image or selection are not noticed here.
void CListViewCtrl::UpdateChangedRows() {
    m_keep_painted = true;
    const int count = GetItemCount();
    const int columns = GetColumnCount();
    const int height = viewport()->height();
    int first = rowAt(0);
    int last = rowAt(height - 1);
    if (count <= 0 || columns <= 0 || first < 0) {
        m_painted.clear();
        m_painted_colors.clear();
        viewport()->update();
        return;
    }
    if (last < 0) last = count - 1;
    // Rows out of sight are painted afresh when they come into it.
    for (auto it = m_painted.begin(); it != m_painted.end();)
        it = it->first < first || it->first > last ? m_painted.erase(it) : std::next(it);
    for (auto it = m_painted_colors.begin(); it != m_painted_colors.end();)
        it = it->first < first || it->first > last ? m_painted_colors.erase(it) : std::next(it);
    const int width = viewport()->width();
    for (int row = first; row <= last; ++row) {
        const auto it = m_painted.find(row);
        bool changed = it == m_painted.end();
        // A row without a record counts as changed from the start, which also keeps this loop from
        // using the end iterator. Hidden and zero-width columns are skipped, as PaintCell doesn't
        // record them.
        for (int column = 0; !changed && column < columns; ++column) {
            if (isColumnHidden(column) || columnWidth(column) <= 0) continue;
            const std::vector<QString>& texts = it->second;
            changed = column >= static_cast<int>(texts.size()) ||
                      texts[static_cast<size_t>(column)] != ListModel()->CellText(row, column);
            if (changed || !m_cell_colors) continue;
            const auto kept = m_painted_colors.find(row);
            changed = kept == m_painted_colors.end() ||
                      column >= static_cast<int>(kept->second.size()) ||
                      kept->second[static_cast<size_t>(column)] != OwnCellColors(row, column);
        }
        // One differing cell repaints its whole row across the viewport.
        if (changed) viewport()->update(QRect(0, rowViewportPosition(row), width, rowHeight(row)));
    }
}

// Gathers the geometry and colours for PlanListBackground, which decides the rectangles. The lines
// are drawn after the fills so that they stay on top.
void CListViewCtrl::PaintBackground(QPainter& p) {
    ListBackgroundInput in;
    in.client = FromQRect(viewport()->rect());
    in.grid_style = m_grid_style;
    in.extend_grid = m_extend_grid;
    in.item_count = GetItemCount();
    in.top_row = GetTopIndex();
    in.rows_top = in.item_count > 0 ? rowViewportPosition(in.top_row) : 0;
    in.row_height = RowHeight();
    in.rows_per_page = GetCountPerPage();
    // Scrolled 30 pixels to the right, the columns start at -30 in viewport coordinates.
    in.columns_left = -m_header->offset();
    in.columns = ColumnSlots();
    in.base = SysColor(isEnabled() ? COLOR_WINDOW : COLOR_BTNFACE);
    in.background = m_colors.background;
    in.zebra = m_colors.zebra;
    in.grid = m_grid_color;
    const ListBackground plan = PlanListBackground(in);
    for (const ListFill& f : plan.fills) FillSolidRect(p, f.rect, f.color);
    for (const ListFill& f : plan.lines) FillSolidRect(p, f.rect, f.color);
}

// Paints one cell in layers: back colour, image, text, then grid lines. paintEvent must have run
// its preparations in the same pass, as the colours and the text font come from there.
void CListViewCtrl::PaintCell(QPainter& p, const QRect& rect, const QModelIndex& index) {
    const Rect cell = FromQRect(rect);
    if (cell.Width() <= 0 || !index.isValid()) return;
    EnsureColumnCache();
    const int row = index.row();
    const int column = index.column();

    ListCellState s;
    s.enabled = isEnabled();
    s.list_focused = hasFocus() || viewport()->hasFocus();
    const QModelIndex current = currentIndex();
    // Focus belongs to the whole row of the current cell, and only while the list or its viewport
    // has the keyboard.
    s.focus_row = s.list_focused && current.isValid() && current.row() == row;
    s.selected = selectionModel() && selectionModel()->isSelected(index);
    s.show_selection_always = ShowSelectionAlways();
    s.row = row;
    s.visible_index =
        column < static_cast<int>(m_counters.size()) ? m_counters[static_cast<size_t>(column)] : 0;
    s.grid_style = m_grid_style;
    CellColors colors = ListCellColors(s, m_paint_colors);
    const uint64_t own = OwnCellColors(row, column);
    // The hook's colours give way to the disabled look, the focus row and a selection in a focused
    // list. A selected cell in an unfocused list does take them.
    if (own != 0 && s.enabled && !s.focus_row && !(s.selected && s.list_focused))
        colors = {static_cast<COLORREF>((own >> 24) & 0xFFFFFF),
                  static_cast<COLORREF>(own & 0xFFFFFF)};
    p.fillRect(rect, ToQColor(colors.back));

    Rect area = cell;
    if (column == 0 && !ImageList().isEmpty()) {
        const int image = GetItemImage(row);
        if (image >= 0) {
            const QPixmap& first = ImageList().front();
            if (image < ImageList().size()) {
                const QPixmap& pixmap = ImageList()[image];
                p.drawPixmap(cell.left + 4, cell.top + (cell.Height() - pixmap.height()) / 2,
                             pixmap);
            }
            // The indent uses the first image's width, so texts line up whatever the row's own
            // image measures. From a cell at 100 with images 16 wide, area.left becomes 120 and
            // the text starts at 123. An image number past the list draws nothing but still
            // indents; a negative one does neither.
            area.left = cell.left + 4 + first.width();
        }
    }
    area.left += 3;
    area.right -= 3;
    const QString text = ListModel()->CellText(row, column);
    // Stores the hook's answer even where the state overrode it, because UpdateChangedRows
    // compares against the hook and not against the colours shown.
    if (m_keep_painted) KeepPainted(row, column, text, own);
    if (!text.isEmpty() && area.Width() > 0) {
        const int format = column < static_cast<int>(m_formats.size())
                               ? m_formats[static_cast<size_t>(column)]
                               : LVCFMT_LEFT;
        const Qt::Alignment align = format == LVCFMT_RIGHT    ? Qt::AlignRight
                                    : format == LVCFMT_CENTER ? Qt::AlignHCenter
                                                              : Qt::AlignLeft;
        p.setPen(ToQColor(colors.text));
        // The reference points into the cache and may end with the next Get, which can clear it,
        // so it is used up within this cell.
        const QStaticText& laid = m_texts->Get(text);
        const QSizeF size = laid.size();
        const QRect r = ToQRect(area);
        if (size.width() <= area.Width()) {
            // Widths are rounded up so that no fraction of a glyph is lost at the edge. In an area
            // from 10 to 110, a text 41 wide starts at 69 when right-aligned and at 39 when
            // centred.
            const int x = align == Qt::AlignRight ? area.right - qCeil(size.width())
                          : align == Qt::AlignHCenter
                              ? area.left + (area.Width() - qCeil(size.width())) / 2
                              : area.left;
            p.drawStaticText(QPoint(x, r.top() + (r.height() - qCeil(size.height())) / 2), laid);
        } else {
            // Too wide: cut with an ellipsis at the end.
            const QString cut = p.fontMetrics().elidedText(text, Qt::ElideRight, area.Width());
            p.drawText(r, static_cast<int>(align | Qt::AlignVCenter | Qt::TextSingleLine), cut);
        }
    }
    // Drawn last, so the back colour and the text can't cover the lines.
    if (m_grid_style & (LIST_GRID_HORZ | LIST_GRID_VERT)) {
        const QColor grid = ToQColor(m_grid_color);
        for (const Rect& line : ListCellGridLines(cell, row, m_grid_style))
            p.fillRect(ToQRect(line), grid);
    }
}

}  // namespace QorControls
