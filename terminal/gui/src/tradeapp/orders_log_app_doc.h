// The orders-log document as the application holds its documents: made by
// the template DocTemplate::orders_log, detached from its streams at exit,
// deleted with the application. It opens the document's panes in the main
// frame and counts the user's active orders for the frame's exit question.
#pragma once

#include <memory>

#include "base/orderslog/orders_log_doc.h"
#include "doc_templates.h"
#include "gui/orders_log_format.h"
#include "gui/orders_log_panes.h"
#include "gui/orders_log_view.h"
#include "mainframe/main_frame.h"
#include "stand_ins.h"

class COrdersLogAppDocument final : public CAppDocument {
  public:
    COrdersLogAppDocument(const CDocTemplateInfo& info, CFutOrdersLogDoc::Settings settings)
        : CAppDocument(info.resource_id, info.document),
          m_doc(std::make_unique<CFutOrdersLogDoc>(std::move(settings))),
          m_panes(m_doc.get(), {}) {}
    // A terminal's own form of the document (the options terminal's).
    COrdersLogAppDocument(const CDocTemplateInfo& info, std::unique_ptr<CFutOrdersLogDoc> doc)
        : CAppDocument(info.resource_id, info.document),
          m_doc(std::move(doc)),
          m_panes(m_doc.get(), {}) {}
    // Its orders-log pane outlives it (the main frame goes last): m_panes,
    // declared after m_doc, goes first and makes the pane let go of it.
    bool OnNewDocument() override { return m_doc->OnNewDocument(); }
    void DetachStreams() override {
        CAppDocument::DetachStreams();
        m_doc->DetachStreams();
    }
    CFutOrdersLogDoc& Document() { return *m_doc; }
    COrdersLogPanes& Panes() { return m_panes; }
    // The texts the orders-log pane and its export use when its options
    // give none.
    void SetFormat(std::unique_ptr<orderslog::IExportFormat> format) {
        m_format = std::move(format);
    }

    // Commands 346, 339 and 378 in the main frame: a pane of the current
    // desk opens, or is activated when the document has one (346 starts or
    // restarts the orders-log stream first).
    void NewOrdersLogView(CMainFrame& frame, const CFutOrdersLogView::Options& options);
    void NewOrdersView(CMainFrame& frame);
    void NewMultilegOrdersView(CMainFrame& frame);
    CFutOrdersLogView* OrdersLogView() const { return m_panes.OrdersLogView(); }

    // The active orders of the user's orders list, under the own-orders
    // store's lock (command 311); false without a store.
    bool VisitActiveOrders(const std::function<void(const FrameActiveOrder&)>& visit);

  private:
    std::unique_ptr<CFutOrdersLogDoc> m_doc;
    std::unique_ptr<orderslog::IExportFormat> m_format;
    COrdersLogPanes m_panes;  // after m_doc and m_format: it goes first
};

// The frame's count of the user's active orders: the orders-log document's
// (none while there is none). A run test sets the count instead
// (ZEZIZE_TEST_OWN_ORDERS).
class COrdersLogCounter final : public IOwnOrdersCounter {
  public:
    explicit COrdersLogCounter(std::function<CFutOrdersLogDoc*()> document)
        : m_document(std::move(document)) {}
    long CountActiveOrders(int pass, const std::string& firm_code,
                           const std::string& client_code) override;

  private:
    std::function<CFutOrdersLogDoc*()> m_document;
};
