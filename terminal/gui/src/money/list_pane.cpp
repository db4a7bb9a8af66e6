/*
 * Common part of the dock panes that show a single list: it creates the list, applies the column
 * layout, serves the context menu and computes the extent the list needs. The initial-update
 * message calls OnInitialUpdate while there is no list yet, and a derived pane calls CreateList
 * from there with its own columns. Methods that can run earlier test m_list for null. Later
 * resizes and property changes both end in PlaceList, which fits the list to the pane again.
 */
#include "gui/list_pane.h"

#include <QHeaderView>
#include <QMainWindow>
#include <QMenu>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStatusBar>
#include <algorithm>

#include "base/res_string.h"
#include "base/settings.h"
#include "base/trade/ui_post.h"
#include "controls/core/qor_properties.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "gui/window_helpers.h"

namespace qc = QorControls;

namespace {

constexpr uint32_t kWmInitialUpdate = 0x0364;

}  // namespace

CListPane::CListPane(const Ids& ids, CColumnLayout& layout, QWidget* parent)
    : CMenuDockView(parent), m_ids(ids), m_layout(layout) {
    setFocusPolicy(Qt::StrongFocus);
}

void CListPane::CreateList(ListColumnDef* columns, int count) {
    m_count = count;
    SetCaption(LoadResString(m_ids.caption));
    m_list = new qc::CListViewCtrl(static_cast<qc::IListOwnerData*>(this), this);
    m_list->setObjectName(QString::number(m_ids.list));
    m_list->setGeometry(rect());
    m_list->InsertColumns(columns, count);
    m_list->ResetHeaderItemFlags();
    // The layout gets one entry per column before the list reads order and visibility from it.
    m_layout.SetSize(count);
    m_list->SetColumnOrderAndVisibility(m_layout);
    // No row is ever drawn focused or selected.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // Built anew for each request, so the check marks show the current grid style. exec()
        // returns null when the menu is closed without a choice; otherwise the command id comes
        // back in the action's data.
        QMenu menu(this);
        FillContextMenu(menu);
        if (QAction* chosen = menu.exec(m_list->viewport()->mapToGlobal(at)))
            OnCommand(chosen->data().toInt());
    });
    const CTradeAppSettings* settings = AppSettings();
    // A static switch of the list class, not a property of this one list. Without settings the
    // tips are on.
    qc::CListViewCtrl::EnableHeaderToolTips(settings == nullptr || settings->OptionToolTip != 0);
}

QMainWindow* CListPane::MainFrame() const {
    if (auto* frame = qobject_cast<QMainWindow*>(MainFrameWindow())) return frame;
    return qobject_cast<QMainWindow*>(window());
}

bool CListPane::AlignColumns() const {
    const CTradeAppSettings* settings = AppSettings();
    return settings != nullptr && settings->OptionNeedAlignColumns != 0;
}

void CListPane::FillContextMenu(QMenu& menu) const {
    menu.setObjectName(QString::number(m_ids.menu));
    menu.setTitle(QString::fromStdString(LoadResMenuText(m_ids.menu, 0)));
    const int style = m_list != nullptr ? m_list->GetGridStyle() : 0;
    const int first = m_ids.options;
    // Ids are offsets from m_ids.options and must agree with OnCommand. With options = 100 the
    // entries carry 101 to 105, then a separator, then 100.
    const struct {
        int id;
        int bit;  // 0: no check mark
    } items[] = {{first + 1, qc::PROP_GRID_HORZ},  {first + 2, qc::PROP_GRID_VERT},
                 {first + 3, qc::PROP_ZEBRA_ROWS}, {first + 4, qc::PROP_ZEBRA_COLUMNS},
                 {first + 5, 0},                   {0, 0},
                 {first, 0}};
    for (const auto& item : items) {
        if (item.id == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action =
            menu.addAction(QString::fromStdString(LoadResMenuText(m_ids.menu, item.id)));
        action->setData(item.id);
        if (item.bit != 0) {
            action->setCheckable(true);
            action->setChecked((style & item.bit) != 0);
        }
    }
}

void CListPane::OnCommand(int id) {
    // OnGridCommand sees the id first, with options + 1 as the start of its range; the switch gets
    // what it did not handle.
    if (m_list == nullptr || OnGridCommand(id, m_ids.options + 1, *m_list)) return;
    switch (id - m_ids.options) {
        case 0: ShowOptions(m_ids.options_group); break;
        case 5:
            ChooseColumns(*m_list, m_layout);
            if (AlignColumns()) m_list->AutoSizeColumns();
            break;
        default: break;
    }
}

void CListPane::ApplyProperties() {
    CMenuDockView::ApplyProperties();
    if (m_list == nullptr) return;
    m_list->ApplyAppearance(Properties(), HasViewFont() ? &ViewFont() : nullptr);
    // The new appearance may change the space the cells need, so the list is placed and, if the
    // setting asks for it, its columns are fitted again.
    PlaceList();
}

void CListPane::StoreColumnWidths() {
    if (m_list == nullptr) return;
    m_layout.SetSize(m_count);
    // Both limits are needed: the layout has m_count entries, and the list may have fewer columns
    // than that.
    for (int i = 0; i < m_count && i < m_list->GetColumnCount(); ++i)
        m_layout.items[i].width = m_list->columnWidth(i);
}

QSize CListPane::ListExtent(const QSize& limit, int rows, int min_height, bool border) const {
    if (m_list == nullptr) return limit;
    const int extra = border && (m_list->GetGridStyle() & 0x800000) ? 1 : 0;
    // Visible columns of 100 and 60 pixels give a width of 164 when neither the border pixel nor
    // the vertical scroll bar is added.
    int width = extra + 4;
    for (int i = 0; i < m_list->GetColumnCount(); ++i)
        if (!m_list->isColumnHidden(i)) width += m_list->columnWidth(i);
    if (m_list->GetCountPerPage() < rows) width += m_list->verticalScrollBar()->sizeHint().width();
    const int height = m_list->horizontalHeader()->height() + m_list->RowHeight() * rows +
                       m_list->horizontalScrollBar()->sizeHint().height() + 4 + extra;
    // The limit is applied last and so wins over min_height: a computed height of 94 with a
    // minimum of 110 gives 110, but 90 if the limit is 90.
    return QSize(std::min(width, limit.width()),
                 std::min(std::max(height, min_height), limit.height()));
}

void CListPane::PlaceList() {
    if (m_list == nullptr) return;
    // Updates are off while the geometry and the column widths change, so the pane does not paint
    // the steps in between.
    setUpdatesEnabled(false);
    m_list->setGeometry(rect());
    if (AlignColumns()) m_list->AutoSizeColumns();
    setUpdatesEnabled(true);
    update();
}

bool CListPane::event(QEvent* e) {
    if (auto* message = qc::CMessageEvent::From(e)) {
        if (message->Message() == kWmInitialUpdate) {
            // A repeated message is taken as handled too, but does not build a second list.
            if (m_list == nullptr) OnInitialUpdate();
            return true;
        }
        if (message->Message() == kWmRefreshView) {
            message->result = OnRefreshMessage();
            return true;
        }
    }
    return CMenuDockView::event(e);
}

void CListPane::resizeEvent(QResizeEvent* e) {
    CMenuDockView::resizeEvent(e);
    PlaceList();
}

void CListPane::focusInEvent(QFocusEvent* e) {
    CMenuDockView::focusInEvent(e);
    if (QMainWindow* frame = MainFrame(); frame && frame->statusBar())
        frame->statusBar()->showMessage(QString::fromStdString(LoadResString(m_ids.status)));
}
