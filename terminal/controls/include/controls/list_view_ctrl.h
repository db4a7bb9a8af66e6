// The report list of every table window.
//
// CBaseListViewCtrl is a QTableView of whole-row selection with fixed-height
// rows, no row header and no grid of its own, over one of two models: the
// rows model (the list holds its rows: texts, item data, image index; the row
// operations of the dialogs) or, when made with an owner, the owner-data
// model (the owner holds the rows; the list shows ItemCount of them and asks
// CellText only for the cells it paints).
//
// CListViewCtrl paints every cell itself: its colours and zebra by row or by
// shown column, grid lines, the selection by focus, and the empty part of
// the list with the grid and stripes continued when extend grid is on. It
// keeps caches of the display order and the column alignments, sizes
// columns to their texts, applies column layouts, sorts by a header click
// (the rows model by the column's type code; an owner-data list asks its
// owner through sortRequested) and copies the table to the clipboard on
// Ctrl+C and Ctrl+Insert. Its header is a CFlatHeaderCtrl.
//
// Colours and style set at any time stay (there is no creation step that
// resets them). GUI thread only.
#pragma once

#include <QList>
#include <QPixmap>
#include <QStringList>
#include <QTableView>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "controls/core/color.h"
#include "controls/core/list_geometry.h"
#include "controls/core/list_owner.h"
#include "controls/core/list_sort.h"

struct ListColumnDef;
class CColumnLayout;

namespace QorControls {

class CQorProperties;
class CFlatHeaderCtrl;
class CListModel;
class CListRowsModel;
class CListOwnerDataModel;
class CListCellDelegate;
class CListTextCache;

class CBaseListViewCtrl : public QTableView {
    Q_OBJECT

  public:
    // A list that holds its rows.
    explicit CBaseListViewCtrl(QWidget* parent = nullptr);
    // An owner-data list over `owner`, which outlives it.
    explicit CBaseListViewCtrl(IListOwnerData* owner, QWidget* parent = nullptr);
    ~CBaseListViewCtrl() override;

    bool IsOwnerData() const { return m_owner_model != nullptr; }
    IListOwnerData* Owner() const;
    CListModel* ListModel() const { return m_model; }

    // Columns: a column at `index` (clamped), answering its index.
    int GetColumnCount() const;
    virtual int InsertColumn(int index, const QString& title, int format = LVCFMT_LEFT,
                             int width = 0);
    QString GetColumnTitle(int column) const;

    // Rows. The row operations change the rows model only: on an owner-data
    // list they do nothing and answer false, -1 or 0.
    int GetItemCount() const;
    int InsertItem(int row, const QString& text);
    bool DeleteItem(int row);
    bool SetItemText(int row, int column, const QString& text);
    QString GetItemText(int row, int column) const;  // owner data: the owner's text
    bool SetItemData(int row, quintptr data);
    quintptr GetItemData(int row) const;
    bool SetItemImage(int row, int image);
    int GetItemImage(int row) const;

    // Row `row` (a new one when the list has no such row) with item state
    // cleared and image 0, its columns 0..3 set to texts[1..4] (texts[0] is
    // not shown). Fewer than 5 texts throw std::invalid_argument.
    void SetRowTexts4(int row, const QStringList& texts);
    // A new row at `row` likewise, columns 0..2 from texts[1..3]; fewer than
    // 4 texts throw std::invalid_argument.
    void AppendRowTexts3(int row, const QStringList& texts);
    // Columns 0, 1 and 2 sized to their title and texts; a last column fills
    // the rest of the list.
    void AutoSizeThreeColumns();
    void DeleteAllRows();

    // Owner data: the row count changes the model only when it differs;
    // ResetItemCount tells the list that every row is new.
    bool SetItemCount(int count);
    void ResetItemCount(int count);

    // The height of every row; 0 returns to the font's (line height + 4).
    void SetRowHeight(int height);
    int RowHeight() const;
    // The small images: a row's image index draws images[index] in column 0.
    void SetImageList(QList<QPixmap> images);
    const QList<QPixmap>& ImageList() const { return m_images; }
    // The selection drawn (in the button face) while the list has no focus.
    void SetShowSelectionAlways(bool on);
    bool ShowSelectionAlways() const { return m_show_selection_always; }

    // The first row on the page and the whole rows the page holds.
    int GetTopIndex() const;
    int GetCountPerPage() const;

  protected:
    CListRowsModel* RowsModel() const { return m_rows_model; }
    CListOwnerDataModel* OwnerDataModel() const { return m_owner_model; }
    // The widest of the column's title (when asked) and texts of rows
    // [first, last), in the list's font.
    int MeasureColumn(int column, int first, int last, bool title) const;
    void changeEvent(QEvent* e) override;

  private:
    void Init();
    void ApplyRowHeight();

    CListModel* m_model = nullptr;
    CListRowsModel* m_rows_model = nullptr;
    CListOwnerDataModel* m_owner_model = nullptr;
    QList<QPixmap> m_images;
    int m_row_height = 0;  // 0: from the font
    bool m_show_selection_always = false;
};

class CListViewCtrl : public CBaseListViewCtrl {
    Q_OBJECT

  public:
    explicit CListViewCtrl(QWidget* parent = nullptr);
    explicit CListViewCtrl(IListOwnerData* owner, QWidget* parent = nullptr);
    ~CListViewCtrl() override;

    CFlatHeaderCtrl* Header() const { return m_header; }

    // Colours and style: each answers the old value and repaints when the
    // value changed (the grid colour only while grid lines are on).
    int SetGridStyle(int style);
    COLORREF SetBkColor(COLORREF color);
    COLORREF SetZebraColor(COLORREF color);
    COLORREF SetTextColor(COLORREF color);
    COLORREF SetZebraTextColor(COLORREF color);
    COLORREF SetGridColor(COLORREF color);
    bool SetExtendGrid(bool on);
    // A table window's look from its property set: the grid style, the
    // zebra colours and the extend-grid flag, and `font` when given.
    // Answers whether the set asks for prices divided into triads, which
    // the window's texts follow.
    bool ApplyAppearance(const CQorProperties& properties, const QFont* font = nullptr);
    int GetGridStyle() const { return m_grid_style; }
    COLORREF GetBkColor() const { return m_colors.background; }
    COLORREF GetZebraColor() const { return m_colors.zebra; }
    COLORREF GetTextColor() const { return m_colors.text; }
    COLORREF GetZebraTextColor() const { return m_colors.zebra_text; }
    COLORREF GetGridColor() const { return m_grid_color; }
    bool GetExtendGrid() const { return m_extend_grid; }

    // Columns 0..count-1 from a column table: title, alignment, width 0, the
    // type code and the tip.
    void InsertColumns(const ListColumnDef* table, int count);
    int InsertColumn(int index, const QString& title, int format = LVCFMT_LEFT,
                     int width = 0) override;
    // An empty left-aligned column at 0; with DeleteFirstColumn an owner
    // gives its real first column any alignment.
    int InsertDummyColumn();
    // Column 0 deleted; the new first column keeps its alignment.
    bool DeleteFirstColumn();
    void RefreshColumnCache();
    // Hides or shows a column (width remembered; a column shown at width 0
    // gets its title's width); false for a column the list lacks.
    bool ShowColumn(int column, bool show);
    // Every column's header style flags set to 2.
    void ResetHeaderItemFlags();
    // Process-wide: the header's column tips on or off.
    static void EnableHeaderToolTips(bool on);
    // What a header cell needs beyond its title (pictures in the header).
    virtual int GetHeaderExtraWidth(int column) const;
    // Shown columns sized to their texts (all rows, or the page's when
    // `visible_rows` and more rows than a page); `column` -1 sizes all, else
    // that one; the last shown column fills the rest of the list.
    void AutoSizeColumns(bool visible_rows = true, int column = -1);
    // The layout's widths, or auto-sizing when forced, on a layout never
    // applied (which is marked applied) or one without any width above 0.
    void ApplyColumnLayout(CColumnLayout& layout, bool force);
    // The header's state into layout entries 0..count-1 (count -1: every
    // column): per display position the column, whether it is shown and
    // its title (at most 159 characters). False, with nothing read, when
    // the header or the layout has fewer than `count`.
    bool GetColumnState(CColumnLayout& layout, int count = -1) const;
    // The display order and the shown columns from layout entries
    // 0..count-1, painted once at the end; answers whether the order was
    // set (it is only for an order naming every column once). False, with
    // nothing changed, when the header or the layout has fewer than `count`.
    bool SetColumnState(int count, const CColumnLayout& layout);
    bool SetColumnOrderAndVisibility(const CColumnLayout& layout);
    // The column chooser over the list's columns, modal; its changes applied
    // (SetColumnState's answer) when it ends with "Apply" and something
    // changed, else false.
    bool ShowColumnsDialog();

    // Sorting: the sort column (-1 none) and direction; Sort answers 0 with
    // the no-sort bit, no sort column or one the header lacks.
    void SetSortColumn(int column, bool ascending);
    int GetSortColumn() const { return m_sort.column; }
    bool IsSortAscending() const { return m_sort.ascending; }
    int Sort();

    // The header line and every row, shown columns in display order,
    // tab-separated, lines joined by "\n".
    void CopyToClipboard();

    // Owner data: the count from the owner (when it changed) and the visible
    // rows repainted, each visible cell read again.
    void Refresh();
    // Owner data refreshed on a timer: repaints only the visible rows with a
    // cell whose text differs from the text last painted there (a row not
    // painted yet counts as changed). From the first call on, the list
    // keeps the texts of the visible rows it paints.
    void UpdateChangedRows();

    // A cell's own colours, asked for each cell painted, after the disabled
    // and the focused-selection rules and before the selection shown
    // always, the zebra and the list's colours: true with `text` and `back`
    // set paints the cell in them. Without a hook (the default) every cell
    // has the list's colours. UpdateChangedRows then also repaints a row
    // whose answer for a cell differs from the one last painted there.
    using CellColorHook = std::function<bool(int row, int column, COLORREF& text, COLORREF& back)>;
    void SetCellColorHook(CellColorHook hook);

    // Painting, for the cell delegate: one cell at `rect`.
    void PaintCell(QPainter& p, const QRect& rect, const QModelIndex& index);

  signals:
    // An owner-data list's header was clicked: the owner sorts its rows.
    void sortRequested(int column, bool ascending);

  protected:
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void OnColumnClick(int column);

  private:
    void Init();
    void EnsureColumnCache();
    void MarkCacheDirty() { m_cache_dirty = true; }
    std::vector<ListColumnSlot> ColumnSlots() const;
    void PaintBackground(QPainter& p);
    ListColors Colors() const;
    COLORREF SetColor(COLORREF& field, COLORREF color);
    void RepaintAll();
    void KeepPainted(int row, int column, const QString& text, uint64_t colors);
    // The hook's answer for a cell as one number (0: none or no hook).
    uint64_t OwnCellColors(int row, int column) const;

    CFlatHeaderCtrl* m_header = nullptr;
    CListCellDelegate* m_delegate = nullptr;
    int m_grid_style = 0;
    ListColors m_colors;        // background, text, zebra and zebra text; system colours per paint
    ListColors m_paint_colors;  // m_colors with the system colours of the paint under way
    COLORREF m_grid_color = 0;
    bool m_extend_grid = false;
    // The caches: display position -> column, column -> alignment, column
    // -> counter of shown columns.
    std::vector<int> m_order;
    std::vector<int> m_formats;
    std::vector<int> m_counters;
    bool m_cache_dirty = true;
    int m_first_format = LVCFMT_LEFT;
    int m_cached_count = 0;
    ListSortState m_sort;
    int m_sort_type = LIST_TYPE_TEXT;
    std::unique_ptr<CListTextCache> m_texts;
    // UpdateChangedRows: the texts painted in each row (by column), kept
    // for the visible rows only once it was called.
    bool m_keep_painted = false;
    std::unordered_map<int, std::vector<QString>> m_painted;
    // The hook's answers painted, kept like the texts (only with a hook).
    std::unordered_map<int, std::vector<uint64_t>> m_painted_colors;
    CellColorHook m_cell_colors;
};

}  // namespace QorControls
