// What the main frame does when a setting changed what its windows show:
// the instrument combos of the deal and position views filled again, the
// money view and the instruments windows refreshed, the instruments
// windows handed over to be built again, a tab pane's inactive views
// hidden; what lies with the documents goes through the context's hooks.
#include "docking/core/tab_pane.h"
#include "frame_commands.h"
#include "gui/deal_views.h"
#include "gui/money_view.h"
#include "gui/my_form_view.h"
#include "gui/pos_view.h"
#include "main_frame.h"

void CMainFrame::RefillInstrumentLists() {
    // Each keeps the instrument it shows; a name it no longer lists shows
    // under " All contracts".
    if (auto* deals = dynamic_cast<CDealFormView*>(g_pDealFormView.data()))
        deals->FillIsinCombo(false);
    if (auto* repo = dynamic_cast<CRepoDealsView*>(g_pRepoDealsView.data()))
        repo->FillInstrumentCombo(false);
    if (auto* own = dynamic_cast<COwnDealFormView*>(g_pOwnDealFormView.data()))
        own->RefillIsinCombo(false);
    if (auto* own_repo = dynamic_cast<COwnRepoDealsView*>(g_pOwnRepoDealsView.data()))
        own_repo->FillInstrumentCombo(false);
    if (auto* positions = dynamic_cast<CPosView*>(g_pPosView.data())) positions->RefreshView();
}

void CMainFrame::RefreshAllWindow() {
    if (m_ctx.refresh_all_windows) m_ctx.refresh_all_windows();
}

void CMainFrame::UpdateTradedContractsViews() {
    if (m_ctx.update_traded_contracts) m_ctx.update_traded_contracts();
}

void CMainFrame::RefreshMoneyView() {
    if (auto* money = dynamic_cast<CMoney*>(g_pMoneyView.data())) money->RefreshView();
}

void CMainFrame::RefreshInstrumentWindows() {
    for (IInstrumentWindow* window : InstrumentWindows())
        if (auto* view = dynamic_cast<CMyFormView*>(window)) view->RefreshView();
}

bool CMainFrame::ReInitAggrStream() {
    return m_ctx.reinit_aggr_stream && m_ctx.reinit_aggr_stream();
}

std::vector<IInstrumentWindow*> CMainFrame::InstrumentWindows() {
    std::vector<IInstrumentWindow*> windows;
    for (const auto& [key, view] : m_views) {
        if (!view || key.rfind(view_keys::kInstrument, 0) != 0) continue;
        if (auto* window = dynamic_cast<IInstrumentWindow*>(view.data())) windows.push_back(window);
    }
    return windows;
}

void CMainFrame::HideInactiveViews(const std::string& view_key) {
    if (Docking::CTabPane* pane = FindPane(view_key)) pane->HideInactiveViews();
}

void CMainFrame::SetDocumentToolTips(bool enable) {
    if (m_ctx.document_tool_tips) m_ctx.document_tool_tips(enable);
}
