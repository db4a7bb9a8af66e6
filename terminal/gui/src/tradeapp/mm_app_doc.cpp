/*
 * Ties the market-maker document to the main frame and to the panes that are made by class name.
 * One static context tells those panes which document to read: the constructor copies its own
 * context there, and the destructor clears it if it still points at this document. The two New
 * methods open a pane through an adapter that calls the docking base class's AddView.
 */
#include "mm_app_doc.h"

#include "docking/core/tab_pane.h"
#include "mainframe/main_frame.h"

namespace {

// The panes made by class name read this context: the live document's.
CMMViewContext& RegisteredContext() {
    static CMMViewContext context;
    return context;
}

// The main frame as the pane opening uses it: the panes dock.
struct DockingFrame {
    CMainFrame& frame;
    void AddView(const std::string& key, QWidget* view, const std::string& caption,
                 const Docking::Rect& rect) {
        frame.Docking::CMDIDockFrame::AddView(key, view, caption, rect);
    }
    void ActivateView(const std::string& key) { frame.ActivateView(key); }
    void SetPaneOnCurrentDesk(const std::string& key, bool add) {
        frame.SetPaneOnCurrentDesk(key, add);
    }
    int32_t CurrentDeskNumber() { return frame.CurrentDeskNumber(); }
    // The key's tab still shows `view` (a closed view's tab has none).
    bool HoldsView(const std::string& key, QWidget* view) const {
        const Docking::CTabPane* pane = frame.FindPane(key);
        const int tab = pane ? pane->FindTab(key) : -1;
        return tab >= 0 && pane->Tabs()[static_cast<size_t>(tab)].view ==
                               dynamic_cast<Docking::IPaneView*>(view);
    }
};

}  // namespace

// m_instruments is declared before m_view, so it reads the stores out of `view` before `view` is
// moved from.
CMarketMakerAppDocument::CMarketMakerAppDocument(const CDocTemplateInfo& info,
                                                 CMarketMakerDocSettings settings,
                                                 CMMViewContext view)
    : CAppDocument(info.resource_id, info.document),
      m_instruments(view.futures, view.options),
      m_view(std::move(view)) {
    settings.instruments = &m_instruments;
    m_doc = std::make_unique<CMarketMakerDoc>(std::move(settings));
    m_view.document = m_doc.get();
    // Registration runs once with the static context's address; a later document just overwrites
    // the contents.
    static const bool registered = RegisterMarketMakerViews(&RegisteredContext());
    (void)registered;
    RegisteredContext() = m_view;
}

CMarketMakerAppDocument::~CMarketMakerAppDocument() {
    // m_doc is still whole here, so its views can be found and detached before it is freed.
    for (const char* key : {mm::kFutViewKey, mm::kOptViewKey})
        if (auto* view = dynamic_cast<CMMView*>(m_doc->FindMarketMakerView(key)))
            view->DetachDocument();
    if (RegisteredContext().document == m_doc.get()) RegisteredContext() = CMMViewContext{};
}

CMMView* CMarketMakerAppDocument::NewFutMMView(CMainFrame& frame) {
    DockingFrame docking{frame};
    return OpenMarketMakerPane(docking, m_view, false);
}

CMMView* CMarketMakerAppDocument::NewOptMMView(CMainFrame& frame) {
    DockingFrame docking{frame};
    return OpenMarketMakerPane(docking, m_view, true);
}
