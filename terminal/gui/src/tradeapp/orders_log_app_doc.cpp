/*
 * Opens the orders-log document's panes in the main frame, and visits or counts active orders.
 * Each opening wraps the frame in an adapter on the stack and passes it to m_panes. The counter
 * keeps a function that finds the document, not the document itself, so it works with one made
 * later or not at all.
 */
#include "orders_log_app_doc.h"

#include <cstdlib>

#include "base/ownorders/fut_order_book_store.h"

namespace {

// The main frame as the panes' frame.
class CMainPaneFrame final : public IOrdersPaneFrame {
  public:
    explicit CMainPaneFrame(CMainFrame& frame) : m_frame(frame) {}
    QWidget* Widget() override { return &m_frame; }
    int32_t CurrentDeskNumber() override { return m_frame.CurrentDeskNumber(); }
    void ActivateView(const std::string& key) override { m_frame.ActivateView(key); }
    void DockView(const std::string& key, Docking::CDockView* view, const std::string& caption,
                  const Docking::Rect& rect) override {
        m_frame.Docking::CMDIDockFrame::AddView(key, view, caption, rect);
    }
    void SetPaneOnCurrentDesk(const std::string& key) override {
        m_frame.SetPaneOnCurrentDesk(key, true);
    }

  private:
    CMainFrame& m_frame;
};

}  // namespace

void COrdersLogAppDocument::NewOrdersLogView(CMainFrame& frame,
                                             const CFutOrdersLogView::Options& options) {
    // The assignment replaces the stored options as a whole, so the fallback format has to be
    // filled in after it.
    m_panes.Options() = options;
    if (m_panes.Options().format == nullptr) m_panes.Options().format = m_format.get();
    CMainPaneFrame pane_frame(frame);
    m_panes.NewOrdersLogView(pane_frame);
}

void COrdersLogAppDocument::NewOrdersView(CMainFrame& frame) {
    CMainPaneFrame pane_frame(frame);
    m_panes.NewOrdersView(pane_frame);
}

void COrdersLogAppDocument::NewMultilegOrdersView(CMainFrame& frame) {
    CMainPaneFrame pane_frame(frame);
    m_panes.NewMultilegOrdersView(pane_frame);
}

bool COrdersLogAppDocument::VisitActiveOrders(
    const std::function<void(const FrameActiveOrder&)>& visit) {
    // The reader lives until the return, so `visit` runs while the store is locked and should be
    // short. Empty entries are skipped.
    const auto reader = m_doc->GetOrderBookReader();
    if (!reader) return false;
    for (const auto& order : reader->GetAllOrders()) {
        if (!order) continue;
        visit(FrameActiveOrder{order->id_ord(), order->isin_id(), std::string(order->firm_code()),
                               std::string(order->client_key()), order->price});
    }
    return true;
}

long COrdersLogCounter::CountActiveOrders(int pass, const std::string& firm_code,
                                          const std::string& client_code) {
    // A set variable wins over the document, even with text that is no number: atol then gives 0.
    if (const char* count = std::getenv("ZEZIZE_TEST_OWN_ORDERS")) return std::atol(count);
    CFutOrdersLogDoc* document = m_document ? m_document() : nullptr;
    return document != nullptr ? document->CountActiveOrders(pass, firm_code, client_code) : 0;
}
