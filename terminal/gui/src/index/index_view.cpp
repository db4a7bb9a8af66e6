/*
 * A dockable list pane over the rows of an index document, and the child window class for it.
 * OnInitialUpdate builds the list, fills it and then registers the view with the document and the
 * poster; after that OnUpdateQueryRow brings the row count up to date. The list stores no texts:
 * CellText and ItemImage read the document's rows under its lock. The column layout is shared by
 * all the views and is what SaveColumns and RestoreColumns work on.
 */
#include "gui/index_view.h"

#include <QApplication>
#include <QScreen>
#include <QImage>
#include <algorithm>
#include <exception>
#include <mutex>

#include "base/column_layout.h"
#include "base/language_modules.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/trade/grid_columns.h"
#include "controls/list_view_ctrl.h"
#include "gui/qt_ui_poster.h"

namespace qc = QorControls;

namespace {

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
    // The loaded bitmap may have a palette or no alpha channel. ARGB32 is needed so that the loop
    // can write fully transparent pixels.
    strip = strip.convertToFormat(QImage::Format_ARGB32);
    // The mask leaves alpha out of the test, so black counts whatever its alpha is. Writing 0
    // makes the pixel transparent.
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
    // The static makes the registration run once, at the first call, however many views ask for
    // the table.
    static const bool registered =
        CLanguageModules::Instance().RegisterColumnTable(g_index_columns);
    (void)registered;
    return g_index_columns;
}

CColumnLayout& CIndexVqnView::Layout() {
    // One layout for the whole process. It outlives the views, so a view opened later starts with
    // the columns as they were left.
    static CColumnLayout layout(kColumns);
    return layout;
}

CIndexVqnView::CIndexVqnView(const CIndexVqnViewContext& context, QWidget* parent)
    : CListPane({IDC_LIST, IDS_STATUS, IDS_CAPTION, IDR_MENU, ID_OPTIONS, kOptionsGroup}, Layout(),
                parent),
      m_ctx(context) {
    setObjectName(GetViewKey());
}

// Undoes the registrations of OnInitialUpdate in reverse order. Both calls are also made when
// OnInitialUpdate never ran.
CIndexVqnView::~CIndexVqnView() {
    if (m_ctx.poster != nullptr) m_ctx.poster->Unregister(ui_target::index_view, this);
    if (m_ctx.document != nullptr) m_ctx.document->RemoveIndexView(this);
}

void CIndexVqnView::OnInitialUpdate() {
    // An existing list means the set-up is done. A second call would otherwise create another list
    // and register the view twice.
    if (m_list != nullptr) return;
    CreateList(GetColumnTable(), kColumns);
    m_list->SetImageList(ArrowImages());
    Refresh();
    ApplyProperties();
    m_list->ApplyColumnLayout(Layout(), AlignColumns());
    // The view registers last, when the list has its columns, pictures and first row count, so no
    // update can meet a half-built pane.
    if (m_ctx.document != nullptr) m_ctx.document->AddIndexView(this);
    if (m_ctx.poster != nullptr) m_ctx.poster->Register(ui_target::index_view, this);
}

int CIndexVqnView::OnUpdateQueryRow() {
    try {
        if (m_list == nullptr || m_ctx.document == nullptr) return 0;
        {
            // The count and the clearing of the change mark share one lock, so a row that arrives
            // in between is not lost. The scope ends before the list is refreshed: painting may
            // ask for CellText and ItemImage, which take the same non-recursive mutex.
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
        // std::exception is already reported inside the call; the handler here stops whatever else
        // is thrown.
        OnUpdateQueryRow();
    } catch (...) {
    }
}

int CIndexVqnView::ItemCount() const {
    if (m_ctx.document == nullptr) return 0;
    std::lock_guard<std::mutex> lock(m_ctx.document->Lock());
    return static_cast<int>(m_ctx.document->Rows().size());
}

// The row reference is copied under the lock and formatted after it, which keeps the lock short.
std::string CIndexVqnView::CellText(int row, int column) const {
    if (m_ctx.document == nullptr || row < 0) return std::string();
    vqn::row_ref r;
    {
        std::lock_guard<std::mutex> lock(m_ctx.document->Lock());
        const auto& rows = m_ctx.document->Rows();
        // The document can shrink after the list was given its count, so a row asked for may no
        // longer exist.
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

void CIndexVqnView::ApplyProperties() {
    CListPane::ApplyProperties();
    // A static call, not bound to this view's list. Without settings the tips are on.
    qc::CListViewCtrl::EnableHeaderToolTips(m_ctx.settings == nullptr ||
                                            m_ctx.settings->OptionToolTip != 0);
}

void CIndexVqnView::GetInitialRect(Docking::Rect& rect) const {
    // The right half, 220 pixels below the middle, 150 high.
    const QRect area =
        Docking::FrameWorkingArea(MainFrame(), Docking::WorkingArea::FreeClient, false);
    // An area of 1600 by 900 at the origin gives half = 800 and top = 450 + 220, hence the
    // rectangle 800, 670, 1600, 820.
    const int half = area.width() / 2;
    const int right = area.left() + area.width();
    const int left = std::max(0, right - half);
    const int top = area.top() + area.height() / 2 + 220;
    rect = {left, top, left + half, top + 150};
}

QSize CIndexVqnView::MaxTrackSize(const QSize& client) const {
    if (m_list == nullptr || m_list->GetColumnCount() == 0) return client;
    const int rows = m_list->GetItemCount();
    const QSize extent = ListExtent(client, rows, kMinHeight, false);
    // Without rows the height stays the client's.
    return QSize(extent.width(), rows > 0 ? extent.height() : client.height());
}

void CIndexVqnView::SaveColumns(tinyxml2::XMLElement* grids) {
    if (grids != nullptr) SaveGridColumns(grids, GetViewKey(), Layout());
}

bool CIndexVqnView::RestoreColumns(const tinyxml2::XMLElement* grids) {
    // The layout gets its full number of columns before anything is loaded, so it is usable even
    // when grids is null and the result is false.
    Layout().SetSize(kColumns);
    return grids != nullptr && LoadGridColumns(grids, GetViewKey(), Layout());
}

bool RegisterIndexVqnView(const CIndexVqnViewContext* context) {
    // The lambda holds the pointer and reads the context each time a view is created. The context
    // must therefore be non-null and outlive the registration.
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
    // A newer window may have taken over the pointer. Clearing it only when it is still this one
    // keeps the newer window reachable.
    if (g_pIndexVqnWnd == this) g_pIndexVqnWnd = nullptr;
}

bool CMDIIndexVqnWnd::PreCreateWindow(WinRect& rect, uint32_t& style) {
    QScreen* primary = QApplication::primaryScreen();
    const QSize screen = primary != nullptr ? primary->availableGeometry().size() : QSize();
    // 500 by 150 at the left edge, ending at the full screen's middle.
    rect.left = 0;
    // With 1040 available pixels in height, top is 520 - 150 = 370 and bottom is 520.
    rect.top = screen.height() / 2 - 150;
    rect.right = 500;
    rect.bottom = rect.top + 150;
    return CNoMaxMDIChildWnd::PreCreateWindow(rect, style);
}
