/*
 * Wraps QTableView as a report-style list that either stores its rows itself or asks an owner
 * object for them. The constructor fixes the mode: it creates one of two models, and m_model
 * points to it for what both can do, such as columns, counts and cell text. Calls that edit rows
 * work only with stored rows, and setting the item count only with an owner; in the other mode
 * they do nothing or report failure. Row height is one value for the whole list, taken from the
 * font unless set.
 */
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <algorithm>
#include <stdexcept>

#include "controls/list_models.h"
#include "controls/list_view_ctrl.h"

namespace QorControls {

// The model is a child of the view, so Qt deletes it along with the view. m_model must be set
// before Init, which hands it to the table.
CBaseListViewCtrl::CBaseListViewCtrl(QWidget* parent) : QTableView(parent) {
    m_rows_model = new CListRowsModel(this);
    m_model = m_rows_model;
    Init();
}

CBaseListViewCtrl::CBaseListViewCtrl(IListOwnerData* owner, QWidget* parent) : QTableView(parent) {
    m_owner_model = new CListOwnerDataModel(owner, this);
    m_model = m_owner_model;
    Init();
}

CBaseListViewCtrl::~CBaseListViewCtrl() = default;

void CBaseListViewCtrl::Init() {
    setModel(m_model);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setShowGrid(false);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    verticalHeader()->hide();
    // Without this the style's minimum section size would stop small row heights from taking
    // effect.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    ApplyRowHeight();
}

IListOwnerData* CBaseListViewCtrl::Owner() const {
    return m_owner_model ? m_owner_model->Owner() : nullptr;
}

int CBaseListViewCtrl::GetColumnCount() const {
    return m_model->columnCount();
}

int CBaseListViewCtrl::InsertColumn(int index, const QString& title, int format, int width) {
    // The model may place the column elsewhere than asked, so its returned index is the one to
    // resize and to give back.
    index = m_model->InsertColumn(index, title, format);
    horizontalHeader()->resizeSection(index, std::max(width, 0));
    return index;
}

QString CBaseListViewCtrl::GetColumnTitle(int column) const {
    return m_model->ColumnTitle(column);
}

int CBaseListViewCtrl::GetItemCount() const {
    return m_model->rowCount();
}

int CBaseListViewCtrl::InsertItem(int row, const QString& text) {
    if (!m_rows_model) return -1;
    // The row actually used can differ from the one asked for; the text must go to that row, and
    // the caller gets its number.
    row = m_rows_model->InsertRow(row);
    m_rows_model->SetText(row, 0, text);
    return row;
}

bool CBaseListViewCtrl::DeleteItem(int row) {
    return m_rows_model && m_rows_model->RemoveRow(row);
}

bool CBaseListViewCtrl::SetItemText(int row, int column, const QString& text) {
    return m_rows_model && m_rows_model->SetText(row, column, text);
}

QString CBaseListViewCtrl::GetItemText(int row, int column) const {
    return m_model->CellText(row, column);
}

bool CBaseListViewCtrl::SetItemData(int row, quintptr data) {
    return m_rows_model && m_rows_model->SetItemData(row, data);
}

quintptr CBaseListViewCtrl::GetItemData(int row) const {
    return m_rows_model ? m_rows_model->ItemData(row) : 0;
}

bool CBaseListViewCtrl::SetItemImage(int row, int image) {
    return m_rows_model && m_rows_model->SetImage(row, image);
}

int CBaseListViewCtrl::GetItemImage(int row) const {
    if (m_owner_model) {
        IListOwnerData* owner = m_owner_model->Owner();
        // The owner is asked only for rows inside the current count; anything else gives -1, as
        // does a missing owner.
        return owner != nullptr && row >= 0 && row < m_owner_model->rowCount() ? owner->ItemImage(row)
                                                                                : -1;
    }
    return m_rows_model ? m_rows_model->Image(row) : -1;
}

namespace {

// The row written by SetRowTexts4 and AppendRowTexts3: item state cleared
// (not selected, not current), image 0, columns from texts[1..].
void WriteRow(QTableView* view, CListRowsModel* rows, int row, bool insert,
              const QStringList& texts, int columns) {
    // Overwriting a row that does not exist turns into an insert, and the row number returned by
    // the model is used from here on.
    if (insert || row < 0 || row >= rows->rowCount()) row = rows->InsertRow(row);
    const QModelIndex first = rows->index(row, 0);
    if (view->selectionModel()) {
        // An overwritten row would otherwise stay selected with its new content. Rows widens the
        // deselection from the first cell to the full row.
        view->selectionModel()->select(first,
                                       QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        if (view->selectionModel()->currentIndex().row() == row)
            view->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    rows->SetImage(row, 0);
    // texts[0] is not written: column 0 takes texts[1]. That is why 4 columns need at least 5
    // texts and 3 columns need 4.
    for (int c = 0; c < columns; ++c) rows->SetText(row, c, texts[c + 1]);
}

}  // namespace

void CBaseListViewCtrl::SetRowTexts4(int row, const QStringList& texts) {
    // Checked before the mode, so a short list throws with either model and no row is touched.
    if (texts.size() < 5) throw std::invalid_argument("SetRowTexts4: fewer than 5 texts");
    if (m_rows_model) WriteRow(this, m_rows_model, row, false, texts, 4);
}

// Always inserts, whereas SetRowTexts4 overwrites an existing row.
void CBaseListViewCtrl::AppendRowTexts3(int row, const QStringList& texts) {
    if (texts.size() < 4) throw std::invalid_argument("AppendRowTexts3: fewer than 4 texts");
    if (m_rows_model) WriteRow(this, m_rows_model, row, true, texts, 3);
}

void CBaseListViewCtrl::AutoSizeThreeColumns() {
    // Holds back painting until all widths are set, so the columns do not visibly jump one by one.
    setUpdatesEnabled(false);
    QHeaderView* header = horizontalHeader();
    for (int column = 0; column < std::min(3, GetColumnCount()); ++column) {
        if (header->isSectionHidden(column)) continue;
        // The widest of title and all cells plus 10 pixels, so 60 becomes 70. Every row is read,
        // which takes time in a long list.
        int width = MeasureColumn(column, 0, GetItemCount(), true) + 10;
        // The last column in display order fills the rest of the list.
        if (header->visualIndex(column) == header->count() - 1)
            width = std::max(width, viewport()->width() - header->sectionPosition(column));
        header->resizeSection(column, width);
    }
    setUpdatesEnabled(true);
}

void CBaseListViewCtrl::DeleteAllRows() {
    if (m_rows_model) m_rows_model->RemoveAllRows();
}

bool CBaseListViewCtrl::SetItemCount(int count) {
    return m_owner_model && m_owner_model->SetItemCount(count);
}

void CBaseListViewCtrl::ResetItemCount(int count) {
    if (m_owner_model) m_owner_model->ResetItemCount(count);
}

void CBaseListViewCtrl::SetRowHeight(int height) {
    // 0, or a negative value turned into 0, brings back the height taken from the font.
    m_row_height = std::max(height, 0);
    ApplyRowHeight();
}

int CBaseListViewCtrl::RowHeight() const {
    return verticalHeader()->defaultSectionSize();
}

void CBaseListViewCtrl::ApplyRowHeight() {
    // A font height of 15 gives rows of 19 pixels.
    const int height = m_row_height > 0 ? m_row_height : QFontMetrics(font()).height() + 4;
    verticalHeader()->setDefaultSectionSize(height);
}

void CBaseListViewCtrl::SetImageList(QList<QPixmap> images) {
    m_images = std::move(images);
    viewport()->update();
}

void CBaseListViewCtrl::SetShowSelectionAlways(bool on) {
    if (on == m_show_selection_always) return;
    m_show_selection_always = on;
    viewport()->update();
}

int CBaseListViewCtrl::GetTopIndex() const {
    // rowAt returns -1 when no row lies at the top, as in an empty list; callers then get 0.
    const int row = rowAt(0);
    return row < 0 ? 0 : row;
}

int CBaseListViewCtrl::GetCountPerPage() const {
    // Counts whole rows only: 205 pixels with rows of 20 give 10. The inner max avoids a division
    // by zero.
    return std::max(viewport()->height() / std::max(RowHeight(), 1), 0);
}

// Returns the widest text in pixels without any padding. The range leaves out last and is cut to
// the existing rows, so -2 to 50 in a list of 10 reads rows 0 to 9. An empty range gives the title
// width, or 0 without the title.
int CBaseListViewCtrl::MeasureColumn(int column, int first, int last, bool title) const {
    const QFontMetrics fm(font());
    int widest = title ? fm.horizontalAdvance(GetColumnTitle(column)) : 0;
    for (int row = std::max(first, 0); row < std::min(last, GetItemCount()); ++row)
        widest = std::max(widest, fm.horizontalAdvance(m_model->CellText(row, column)));
    return widest;
}

void CBaseListViewCtrl::changeEvent(QEvent* e) {
    QTableView::changeEvent(e);
    // Keeps rows in step with a new font; a height set by SetRowHeight still wins.
    if (e->type() == QEvent::FontChange) ApplyRowHeight();
}

}  // namespace QorControls
