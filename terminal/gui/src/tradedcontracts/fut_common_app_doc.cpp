/*
 * Opens the document's one pane and passes caption and tip changes to it. A new pane gets its
 * saved filter and columns before its first update and is then docked; while it lives, later calls
 * activate it. m_view is a QPointer, so it turns null when the pane is destroyed and the next call
 * builds a new one.
 */
#include "fut_common_app_doc.h"

#include "controls/list_view_ctrl.h"
#include "mainframe/main_frame.h"

void CFutCommonAppDocument::UpdateViewsCaption(const std::string& own_code) {
    if (m_view) m_view->SetOwnCode(own_code);
}

void CFutCommonAppDocument::EnableToolTips(bool enable) {
    if (m_view) QorControls::CListViewCtrl::EnableHeaderToolTips(enable);
}

void CFutCommonAppDocument::NewFutCommonView(CMainFrame& frame,
                                             const CFutCommonView::Options& options) {
    // The desk number is part of the key: desk 2 gives the view key followed by "#2".
    const std::string key =
        std::string(CFutCommonView::GetViewKey()) + "#" + std::to_string(frame.CurrentDeskNumber());
    if (m_view) {
        frame.ActivateView(key);
    } else {
        auto* view = new CFutCommonView(m_doc.get(), options, &frame);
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
