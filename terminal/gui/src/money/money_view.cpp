/*
 * Shows one row of the money document as a table with a fixed number of lines, each cell formatted
 * on demand under the document's lock. OnInitialUpdate builds the list and then enters the pane
 * with the document and the poster; the destructor takes it out of both. The column layout is a
 * single static object shared by all CMoney panes, so it can be saved and loaded while no pane is
 * open. The MDI child window at the end sets its starting rectangle and keeps a global pointer to
 * itself.
 */
#include "gui/money_view.h"

#include <QApplication>
#include <QScreen>
#include <algorithm>
#include <exception>
#include <mutex>

#include "base/app_globals.h"
#include "base/column_layout.h"
#include "base/protocol.h"
#include "base/settings.h"
#include "base/terminal_names.h"
#include "base/trade/grid_columns.h"
#include "controls/list_view_ctrl.h"
#include "gui/qt_ui_poster.h"

CColumnLayout& CMoney::Layout() {
    // Made at first use, so the pane's base constructor and the static column methods can both
    // rely on it.
    static CColumnLayout layout(kColumns);
    return layout;
}

namespace {

int CaptionOf(const CMoneyViewContext& context) {
    // A form whose caption is 0 keeps the default caption.
    return context.form != nullptr && context.form->caption != 0 ? context.form->caption
                                                                 : CMoney::IDS_CAPTION;
}

}  // namespace

CMoney::CMoney(const CMoneyViewContext& context, QWidget* parent)
    : CListPane({IDC_LIST, IDS_STATUS, CaptionOf(context), IDR_MENU, ID_OPTIONS, kOptionsGroup},
                Layout(), parent),
      m_ctx(context) {
    setObjectName(GetViewKey());
}

CMoney::~CMoney() {
    // Both registrations go before the base part and its list are destroyed, so neither holder
    // keeps a pointer to a deleted pane.
    if (m_ctx.poster != nullptr) m_ctx.poster->Unregister(ui_target::money_view, this);
    if (m_ctx.document != nullptr) m_ctx.document->RemoveMoneyView(this);
}

void CMoney::OnInitialUpdate() {
    if (m_list != nullptr) return;
    CreateList(m_ctx.form != nullptr && m_ctx.form->columns != nullptr ? m_ctx.form->columns
                                                                       : GetMoneyColumnTable(),
               kColumns);
    RefreshView();
    ApplyProperties();
    // Set once and not on refresh: the lines are different figures of one record, so new data
    // changes the cells but not their number.
    m_list->SetItemCount(kRows);
    m_list->ApplyColumnLayout(Layout(), AlignColumns());
    // Entered with the document and the poster last, when the list is complete and can take an
    // update.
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
    // Held through the formatting as well as the choice of the row. form->cell_text therefore runs
    // under this std::mutex and must not lock it again.
    std::lock_guard<std::mutex> lock(doc->Lock());
    const money::row_ref shown =
        doc->ShownRow(g_szFirmCode.Get(), m_ctx.client_user, m_ctx.user_code);
    if (!shown) return std::string();
    if (m_ctx.form != nullptr && m_ctx.form->cell_text != nullptr)
        return m_ctx.form->cell_text(shown.get(), row, column, copecks);
    return MoneyCellText(shown.get(), row, column, copecks);
}

void CMoney::ApplyProperties() {
    CListPane::ApplyProperties();
}

void CMoney::GetInitialRect(Docking::Rect& rect) const {
    const QRect working = Docking::FrameWorkingArea(MainFrame(), Docking::WorkingArea::FreeClient);
    // The right half, from the vertical middle, 110 pixels high.
    const int half = working.width() / 2;
    // A working area at 0,0 of 1000 by 600 gives left 500, top 300 and right 1000.
    const int right = working.left() + working.width();
    const int left = std::max(0, right - half);
    const int top = working.top() + working.height() / 2;
    rect = {left, top, right, top + kMinHeight};
}

QSize CMoney::MaxTrackSize(const QSize& screen) const {
    return ListExtent(screen, kRows, kMinHeight, true);
}

void CMoney::SaveColumns(tinyxml2::XMLElement* grids) {
    if (grids != nullptr) SaveGridColumns(grids, GetViewKey(), Layout());
}

bool CMoney::LoadColumns(const tinyxml2::XMLElement* grids) {
    // Sized even without an XML node, so the layout has kColumns entries whatever the result.
    Layout().SetSize(kColumns);
    return grids != nullptr && LoadGridColumns(grids, GetViewKey(), Layout());
}

bool RegisterMoneyView(const CMoneyViewContext* context) {
    // The lambda keeps the pointer and reads the context each time a pane is made, so the context
    // must outlive the registration.
    return Docking::RegisterDockViewClass("CMoney", [context](QWidget* parent) {
        return static_cast<Docking::CDockView*>(new CMoney(*context, parent));
    });
}

CMDIMoneyWnd* g_pMoneyWnd = nullptr;

CMDIMoneyWnd::CMDIMoneyWnd(QWidget* parent) : CNoMaxMDIChildWnd(parent) {
    setObjectName(QString::fromStdString(TerminalWindowClass("MONEY_MDI_CHILD_WND")));
    g_pMoneyWnd = this;
}

CMDIMoneyWnd::~CMDIMoneyWnd() {
    // A window created later may already have taken the global pointer, which then stays.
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
