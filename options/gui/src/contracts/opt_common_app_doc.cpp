#include "opt_common_app_doc.h"

#include "mainframe/main_frame.h"

void COptCommonAppDocument::NewOptCommonView(CMainFrame& frame,
                                             const COptCommonView::OptOptions& options) {
    const std::string key =
        std::string(COptCommonView::GetViewKey()) + "#" + std::to_string(frame.CurrentDeskNumber());
    if (m_view) {
        frame.ActivateView(key);
    } else {
        auto* view = new COptCommonView(m_doc.get(), options, &frame);
        m_view = view;
        view->SetSettingsKey(key);
        view->setProperty("windowId", 59649);
        const auto& filters = m_doc->Settings().Filters();
        if (const auto it = filters.find(key); it != filters.end()) view->SetFilter(it->second);
        const auto& columns = m_doc->Settings().Columns();
        if (const auto it = columns.find(key); it != columns.end())
            view->SetColumnLayout(it->second);
        view->OnInitialUpdate();
        Docking::Rect rect{};
        view->GetInitialRect(rect);
        frame.Docking::CMDIDockFrame::AddView(key, view, view->GetCaption(), rect);
    }
    frame.SetPaneOnCurrentDesk(key, true);
}
