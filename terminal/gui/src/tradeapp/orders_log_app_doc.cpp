#include "orders_log_app_doc.h"

#include "mainframe/main_frame.h"

void COrdersLogAppDocument::NewOrdersLogView(CMainFrame& frame,
                                             const CFutOrdersLogView::Options& options) {
    m_doc->StartOrdersLogStream();
    const std::string key =
        CFutOrdersLogDoc::PaneKey(CFutOrdersLogView::GetViewKey(), frame.CurrentDeskNumber());
    if (m_log_view) {
        frame.ActivateView(key);
    } else {
        auto* view = new CFutOrdersLogView(m_doc.get(), options, &frame);
        m_log_view = view;
        view->SetSettingsKey(key);
        view->setProperty("windowId", 59649);
        if (const CColumnLayout* layout = m_doc->ViewColumns(key)) view->SetColumns(*layout);
        view->OnInitialUpdate();
        Docking::Rect rect{};
        view->GetInitialRect(rect);
        frame.Docking::CMDIDockFrame::AddView(key, view, view->GetCaption(), rect);
    }
    frame.SetPaneOnCurrentDesk(key, true);
}
