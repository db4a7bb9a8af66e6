#include "gui/index_view.h"

#include <QApplication>
#include <QHeaderView>
#include <QScreen>
#include <QImage>
#include <QMainWindow>
#include <QMenu>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStatusBar>
#include <algorithm>
#include <exception>
#include <mutex>

#include "base/column_layout.h"
#include "base/language_modules.h"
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
constexpr int kImageWidth = 10;

ListColumnDef g_index_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 1505, 1, nullptr, 2720},
    {nullptr, qc::LVCFMT_RIGHT, 1506, 1, nullptr, 2721},
    {nullptr, qc::LVCFMT_RIGHT, 1507, 1, nullptr, 2722},
    {nullptr, qc::LVCFMT_RIGHT, 1508, 1, nullptr, 2723},
    {nullptr, qc::LVCFMT_LEFT, 1509, 1, nullptr, 2724},
    {nullptr, qc::LVCFMT_RIGHT, 1510, 1, nullptr, 2725},
    {nullptr, qc::LVCFMT_RIGHT, 1511, 1, nullptr, 2726},
    {nullptr, qc::LVCFMT_RIGHT, 1512, 1, nullptr, 2727},
    {nullptr, qc::LVCFMT_RIGHT, 1513, 1, nullptr, 2728},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// The three pictures of bitmap 148, black as the mask colour; an empty
// list when the bitmap is missing.
QList<QPixmap> ArrowImages() {
    const auto bytes = LoadResBitmap(CIndexVqnView::IDB_ARROWS);
    QImage strip;
    if (bytes.empty() ||
        !strip.loadFromData(bytes.data(), static_cast<int>(bytes.size())) ||
        strip.width() < 3 * kImageWidth)
        return {};
    strip = strip.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < strip.height(); ++y)
        for (int x = 0; x < strip.width(); ++x)
            if ((strip.pixel(x, y) & 0xFFFFFFu) == 0) strip.setPixel(x, y, 0);
    QList<QPixmap> images;
    for (int i = 0; i < 3; ++i)
        images.push_back(
            QPixmap::fromImage(strip.copy(i * kImageWidth, 0, kImageWidth, strip.height())));
    return images;
}

}  // namespace

ListColumnDef* CIndexVqnView::GetColumnTable() {
    static const bool registered =
        CLanguageModules::Instance().RegisterColumnTable(g_index_columns);
    (void)registered;
    return g_index_columns;
}

CColumnLayout& CIndexVqnView::Layout() {
    static CColumnLayout layout(kColumns);
    return layout;
}

CIndexVqnView::CIndexVqnView(const CIndexVqnViewContext& context, QWidget* parent)
    : CMenuDockView(parent), m_ctx(context) {
    setObjectName(GetViewKey());
    setFocusPolicy(Qt::StrongFocus);
}

CIndexVqnView::~CIndexVqnView() {
    if (m_ctx.poster != nullptr) m_ctx.poster->Unregister(ui_target::index_view, this);
    if (m_ctx.document != nullptr) m_ctx.document->RemoveIndexView(this);
}

bool CIndexVqnView::AlignColumns() const {
    return m_ctx.settings != nullptr && m_ctx.settings->OptionNeedAlignColumns != 0;
}

void CIndexVqnView::OnInitialUpdate() {
    if (m_list != nullptr) return;
    ListColumnDef* columns = GetColumnTable();
    SetCaption(LoadResString(IDS_CAPTION));
    m_list = new qc::CListViewCtrl(static_cast<qc::IListOwnerData*>(this), this);
    m_list->setObjectName(QString::number(IDC_LIST));
    m_list->setGeometry(rect());
    m_list->SetImageList(ArrowImages());
    m_list->InsertColumns(columns, kColumns);
    m_list->ResetHeaderItemFlags();
    Layout().SetSize(kColumns);
    m_list->SetColumnOrderAndVisibility(Layout());
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        FillContextMenu(menu);
        if (QAction* chosen = menu.exec(m_list->viewport()->mapToGlobal(at)))
            OnCommand(chosen->data().toInt());
    });
    Refresh();
    ApplyProperties();
    m_list->ApplyColumnLayout(Layout(), AlignColumns());
    if (m_ctx.document != nullptr) m_ctx.document->AddIndexView(this);
    if (m_ctx.poster != nullptr) m_ctx.poster->Register(ui_target::index_view, this);
}

int CIndexVqnView::OnUpdateQueryRow() {
    try {
        if (m_list == nullptr || m_ctx.document == nullptr) return 0;
        {
            std::lock_guard<std::mutex> lock(m_ctx.document->Lock());
            m_list->SetItemCount(static_cast<int>(m_ctx.document->Rows().size()));
            m_ctx.document->ClearChanged();
        }
        if (AlignColumns()) m_list->AutoSizeColumns();
        m_list->Refresh();
        m_list->viewport()->update();
    } catch (const std::exception&) {
        ProtocolMessageBox(0, "CIndexVqnView::OnUpdateQueryRow(). Exception", MB_OK);
    }
    return 0;
}

void CIndexVqnView::Refresh() {
    try {
        OnUpdateQueryRow();
    } catch (...) {
    }
}

int CIndexVqnView::ItemCount() const {
    if (m_ctx.document == nullptr) return 0;
    std::lock_guard<std::mutex> lock(m_ctx.document->Lock());
    return static_cast<int>(m_ctx.document->Rows().size());
}

std::string CIndexVqnView::CellText(int row, int column) const {
    if (m_ctx.document == nullptr || row < 0) return std::string();
    vqn::row_ref r;
    {
        std::lock_guard<std::mutex> lock(m_ctx.document->Lock());
        const auto& rows = m_ctx.document->Rows();
        if (static_cast<size_t>(row) >= rows.size()) return std::string();
        r = rows[static_cast<size_t>(row)];
    }
    return IndexCellText(*r, column);
}

int CIndexVqnView::ItemImage(int row) const {
    if (m_ctx.document == nullptr || row < 0) return -1;
    std::lock_guard<std::mutex> lock(m_ctx.document->Lock());
    const auto& rows = m_ctx.document->Rows();
    if (static_cast<size_t>(row) >= rows.size()) return -1;
    return IndexArrow(*rows[static_cast<size_t>(row)]);
}

void CIndexVqnView::FillContextMenu(QMenu& menu) const {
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

void CIndexVqnView::OnCommand(int id) {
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

void CIndexVqnView::ApplyProperties() {
    CMenuDockView::ApplyProperties();
    if (m_list == nullptr) return;
    const qc::CQorProperties& p = Properties();
    m_list->SetGridStyle(p.gridStyle);
    m_list->SetZebraColor(p.clrGridZebra);
    m_list->SetZebraTextColor(p.clrGridZebraText);
    m_list->SetExtendGrid(p.drawNonClient != 0);
    if (HasViewFont()) m_list->setFont(ViewFont());
    if (AlignColumns()) m_list->AutoSizeColumns();
    qc::CListViewCtrl::EnableHeaderToolTips(m_ctx.settings == nullptr ||
                                            m_ctx.settings->OptionToolTip != 0);
    PlaceList();
}

void CIndexVqnView::StoreColumnWidths() {
    if (m_list == nullptr) return;
    Layout().SetSize(kColumns);
    for (int i = 0; i < kColumns && i < m_list->GetColumnCount(); ++i)
        Layout().items[i].width = m_list->columnWidth(i);
}

void CIndexVqnView::GetInitialRect(Docking::Rect& rect) const {
    // The right half, 220 pixels below the middle, 150 high.
    const QRect area = PaneFreeArea(this, false);
    const int half = area.width() / 2;
    const int right = area.left() + area.width();
    const int left = std::max(0, right - half);
    const int top = area.top() + area.height() / 2 + 220;
    rect = {left, top, left + half, top + 150};
}

QSize CIndexVqnView::MaxTrackSize(const QSize& client) const {
    QSize size = client;
    if (m_list == nullptr || m_list->GetColumnCount() == 0) return size;
    int width = 0;
    for (int i = 0; i < m_list->GetColumnCount(); ++i)
        if (!m_list->isColumnHidden(i)) width += m_list->columnWidth(i);
    width += 4;
    const int rows = m_list->GetItemCount();
    if (m_list->GetCountPerPage() < rows) width += m_list->verticalScrollBar()->sizeHint().width();
    size.setWidth(std::min(client.width(), width));
    if (rows > 0) {
        const int height = m_list->RowHeight() * rows + m_list->horizontalHeader()->height() +
                           m_list->horizontalScrollBar()->sizeHint().height() + 4;
        size.setHeight(std::min(client.height(), std::max(height, kMinHeight)));
    }
    return size;
}

void CIndexVqnView::SaveColumns(tinyxml2::XMLElement* grids) {
    if (grids != nullptr) SaveGridColumns(grids, GetViewKey(), Layout());
}

bool CIndexVqnView::RestoreColumns(const tinyxml2::XMLElement* grids) {
    Layout().SetSize(kColumns);
    return grids != nullptr && LoadGridColumns(grids, GetViewKey(), Layout());
}

bool CIndexVqnView::event(QEvent* e) {
    if (auto* message = qc::CMessageEvent::From(e)) {
        if (message->Message() == kWmInitialUpdate) {
            OnInitialUpdate();
            return true;
        }
        if (message->Message() == kWmRefreshView) {
            message->result = OnUpdateQueryRow();
            return true;
        }
    }
    return CMenuDockView::event(e);
}

void CIndexVqnView::PlaceList() {
    if (m_list == nullptr) return;
    setUpdatesEnabled(false);
    m_list->setGeometry(rect());
    if (AlignColumns()) m_list->AutoSizeColumns();
    setUpdatesEnabled(true);
}

void CIndexVqnView::resizeEvent(QResizeEvent* e) {
    CMenuDockView::resizeEvent(e);
    PlaceList();
}

void CIndexVqnView::focusInEvent(QFocusEvent* e) {
    CMenuDockView::focusInEvent(e);
    if (QMainWindow* frame = PaneMainFrame(this); frame && frame->statusBar())
        frame->statusBar()->showMessage(QString::fromStdString(LoadResString(IDS_STATUS)));
}

bool RegisterIndexVqnView(const CIndexVqnViewContext* context) {
    return Docking::RegisterDockViewClass("CIndexVqnView", [context](QWidget* parent) {
        return static_cast<Docking::CDockView*>(new CIndexVqnView(*context, parent));
    });
}

CMDIIndexVqnWnd* g_pIndexVqnWnd = nullptr;

CMDIIndexVqnWnd::CMDIIndexVqnWnd(QWidget* parent) : CNoMaxMDIChildWnd(parent) {
    setObjectName(kWindowClass);
    g_pIndexVqnWnd = this;
}

CMDIIndexVqnWnd::~CMDIIndexVqnWnd() {
    if (g_pIndexVqnWnd == this) g_pIndexVqnWnd = nullptr;
}

bool CMDIIndexVqnWnd::PreCreateWindow(WinRect& rect, uint32_t& style) {
    QScreen* primary = QApplication::primaryScreen();
    const QSize screen = primary != nullptr ? primary->availableGeometry().size() : QSize();
    // 500 by 150 at the left edge, ending at the full screen's middle.
    rect.left = 0;
    rect.top = screen.height() / 2 - 150;
    rect.right = 500;
    rect.bottom = rect.top + 150;
    return CNoMaxMDIChildWnd::PreCreateWindow(rect, style);
}
