#include "gui/money_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStatusBar>
#include <QMainWindow>
#include <algorithm>
#include <exception>
#include <mutex>

#include "base/app_globals.h"
#include "base/column_layout.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/trade/grid_columns.h"
#include "controls/core/qor_properties.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "gui/qt_ui_poster.h"
#include "money/frame_area.h"

namespace qc = QorControls;

namespace {

constexpr uint32_t kWmInitialUpdate = 0x0364;

}  // namespace

CColumnLayout& CMoney::Layout() {
    static CColumnLayout layout(kColumns);
    return layout;
}

CMoney::CMoney(const CMoneyViewContext& context, QWidget* parent)
    : CMenuDockView(parent), m_ctx(context) {
    setObjectName(GetViewKey());
    setFocusPolicy(Qt::StrongFocus);
}

CMoney::~CMoney() {
    if (m_ctx.poster != nullptr) m_ctx.poster->Unregister(ui_target::money_view, this);
    if (m_ctx.document != nullptr) m_ctx.document->RemoveMoneyView(this);
}

bool CMoney::AlignColumns() const {
    return m_ctx.settings != nullptr && m_ctx.settings->OptionNeedAlignColumns != 0;
}

void CMoney::OnInitialUpdate() {
    if (m_list != nullptr) return;
    ListColumnDef* columns = GetMoneyColumnTable();
    SetCaption(LoadResString(IDS_CAPTION));
    m_list = new qc::CListViewCtrl(static_cast<qc::IListOwnerData*>(this), this);
    m_list->setObjectName(QString::number(IDC_LIST));
    m_list->setGeometry(rect());
    m_list->InsertColumns(columns, kColumns);
    m_list->ResetHeaderItemFlags();
    Layout().SetSize(kColumns);
    m_list->SetColumnOrderAndVisibility(Layout());
    // No row is ever drawn focused or selected.
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        FillContextMenu(menu);
        if (QAction* chosen = menu.exec(m_list->viewport()->mapToGlobal(at)))
            OnCommand(chosen->data().toInt());
    });
    qc::CListViewCtrl::EnableHeaderToolTips(m_ctx.settings == nullptr ||
                                            m_ctx.settings->OptionToolTip != 0);
    RefreshView();
    ApplyProperties();
    m_list->SetItemCount(kRows);
    m_list->ApplyColumnLayout(Layout(), AlignColumns());
    if (m_ctx.document != nullptr) m_ctx.document->AddMoneyView(this);
    if (m_ctx.poster != nullptr) m_ctx.poster->Register(ui_target::money_view, this);
}

int CMoney::OnUpdateQuery() {
    try {
        if (m_list == nullptr) return 0;
        if (AlignColumns()) m_list->AutoSizeColumns();
        m_list->Refresh();
        m_list->viewport()->update();
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CMoney::OnUpdateQuery(). Exception", MB_OK);
    }
    return 0;
}

std::string CMoney::CellText(int row, int column) const {
    CMoneyDoc* doc = m_ctx.document;
    if (doc == nullptr) return std::string();
    const bool copecks = m_ctx.settings != nullptr && m_ctx.settings->OptionMoneyCopeck != 0;
    std::lock_guard<std::mutex> lock(doc->Lock());
    const money::row_ref shown = doc->ShownRow(g_szFirmCode.Get(), m_ctx.client_user, m_ctx.user_code);
    if (!shown) return std::string();
    return MoneyCellText(shown.get(), row, column, copecks);
}

void CMoney::FillContextMenu(QMenu& menu) const {
    menu.setObjectName(QString::number(IDR_MENU));
    menu.setTitle(QString::fromStdString(LoadResMenuText(IDR_MENU, 0)));
    const int style = m_list != nullptr ? m_list->GetGridStyle() : 0;
    const struct {
        int id;
        int bit;  // 0: no check mark
    } items[] = {{ID_HORZ_GRID, qc::PROP_GRID_HORZ},      {ID_VERT_GRID, qc::PROP_GRID_VERT},
                 {ID_HORZ_HIGHLIGHT, qc::PROP_ZEBRA_ROWS}, {ID_VERT_HIGHLIGHT, qc::PROP_ZEBRA_COLUMNS},
                 {ID_COLUMNS, 0},                         {0, 0},
                 {ID_OPTIONS, 0}};
    for (const auto& item : items) {
        if (item.id == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action =
            menu.addAction(QString::fromStdString(LoadResMenuText(IDR_MENU, item.id)));
        action->setData(item.id);
        if (item.bit != 0) {
            action->setCheckable(true);
            action->setChecked((style & item.bit) != 0);
        }
    }
}

void CMoney::OnCommand(int id) {
    if (m_list == nullptr) return;
    switch (id) {
        case ID_HORZ_GRID: OnHorizontalGrid(*m_list); break;
        case ID_VERT_GRID: OnVerticalGrid(*m_list); break;
        case ID_HORZ_HIGHLIGHT: OnHorizontalHighlight(*m_list); break;
        case ID_VERT_HIGHLIGHT: OnVerticalHighlight(*m_list); break;
        case ID_COLUMNS:
            ChooseColumns(*m_list, Layout());
            if (AlignColumns()) m_list->AutoSizeColumns();
            break;
        case ID_OPTIONS:
            if (m_ctx.show_options) m_ctx.show_options(kOptionsGroup);
            break;
        default: break;
    }
}

void CMoney::ApplyProperties() {
    CMenuDockView::ApplyProperties();
    if (m_list == nullptr) return;
    const qc::CQorProperties& p = Properties();
    m_list->SetGridStyle(p.gridStyle);
    m_list->SetZebraColor(p.clrGridZebra);
    m_list->SetZebraTextColor(p.clrGridZebraText);
    m_list->SetExtendGrid(p.drawNonClient != 0);
    if (HasViewFont()) m_list->setFont(ViewFont());
    if (AlignColumns()) m_list->AutoSizeColumns();
}

void CMoney::StoreColumnWidths() {
    if (m_list == nullptr) return;
    Layout().SetSize(kColumns);
    for (int i = 0; i < kColumns && i < m_list->GetColumnCount(); ++i)
        Layout().items[i].width = m_list->columnWidth(i);
}

void CMoney::GetInitialRect(Docking::Rect& rect) const {
    const QRect working = PaneFreeArea(this, true);
    // The right half, from the vertical middle, 110 pixels high.
    const int half = working.width() / 2;
    const int right = working.left() + working.width();
    const int left = std::max(0, right - half);
    const int top = working.top() + working.height() / 2;
    rect = {left, top, right, top + kMinHeight};
}

QSize CMoney::MaxTrackSize(const QSize& screen) const {
    if (m_list == nullptr) return screen;
    int width = 0;
    for (int i = 0; i < m_list->GetColumnCount(); ++i)
        if (!m_list->isColumnHidden(i)) width += m_list->columnWidth(i);
    if (m_list->GetGridStyle() & 0x800000) width += 1;
    if (m_list->GetCountPerPage() < kRows) width += m_list->verticalScrollBar()->sizeHint().width();
    width = std::min(width + 4, screen.width());
    int height = m_list->horizontalHeader()->height() + m_list->RowHeight() * kRows +
                 m_list->horizontalScrollBar()->sizeHint().height() + 4;
    if (m_list->GetGridStyle() & 0x800000) height += 1;
    height = std::min(std::max(height, kMinHeight), screen.height());
    return QSize(width, height);
}

void CMoney::SaveColumns(tinyxml2::XMLElement* grids) {
    if (grids != nullptr) SaveGridColumns(grids, GetViewKey(), Layout());
}

bool CMoney::LoadColumns(const tinyxml2::XMLElement* grids) {
    Layout().SetSize(kColumns);
    return grids != nullptr && LoadGridColumns(grids, GetViewKey(), Layout());
}

bool CMoney::event(QEvent* e) {
    if (auto* message = qc::CMessageEvent::From(e)) {
        if (message->Message() == kWmInitialUpdate) {
            OnInitialUpdate();
            return true;
        }
        if (message->Message() == kWmRefreshView) {
            message->result = OnUpdateQuery();
            return true;
        }
    }
    return CMenuDockView::event(e);
}

void CMoney::PlaceList() {
    if (m_list == nullptr) return;
    setUpdatesEnabled(false);
    m_list->setGeometry(rect());
    if (AlignColumns()) m_list->AutoSizeColumns();
    setUpdatesEnabled(true);
    update();
}

void CMoney::resizeEvent(QResizeEvent* e) {
    CMenuDockView::resizeEvent(e);
    PlaceList();
}

void CMoney::focusInEvent(QFocusEvent* e) {
    CMenuDockView::focusInEvent(e);
    if (QMainWindow* frame = PaneMainFrame(this); frame && frame->statusBar())
        frame->statusBar()->showMessage(QString::fromStdString(LoadResString(IDS_STATUS)));
}

bool RegisterMoneyView(const CMoneyViewContext* context) {
    return Docking::RegisterDockViewClass("CMoney", [context](QWidget* parent) {
        return static_cast<Docking::CDockView*>(new CMoney(*context, parent));
    });
}

CMDIMoneyWnd* g_pMoneyWnd = nullptr;

CMDIMoneyWnd::CMDIMoneyWnd(QWidget* parent) : CNoMaxMDIChildWnd(parent) {
    setObjectName(kWindowClass);
    g_pMoneyWnd = this;
}

CMDIMoneyWnd::~CMDIMoneyWnd() {
    if (g_pMoneyWnd == this) g_pMoneyWnd = nullptr;
}

bool CMDIMoneyWnd::PreCreateWindow(WinRect& rect, uint32_t& style) {
    QScreen* primary = QApplication::primaryScreen();
    const QSize screen = primary != nullptr ? primary->availableGeometry().size() : QSize();
    // 500 by 110 at the right edge of the full screen, from its middle.
    rect.left = std::max(0, screen.width() - 500);
    rect.top = screen.height() / 2;
    rect.right = rect.left + 500;
    rect.bottom = rect.top + 110;
    return CNoMaxMDIChildWnd::PreCreateWindow(rect, style);
}
