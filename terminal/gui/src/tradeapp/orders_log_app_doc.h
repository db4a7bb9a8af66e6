// The orders-log document as the application holds its documents: made by
// the template DocTemplate::orders_log, detached from its streams at exit,
// deleted with the application.
#pragma once

#include <QPointer>
#include <memory>

#include "base/orderslog/orders_log_doc.h"
#include "gui/orders_log_view.h"
#include "doc_templates.h"
#include "stand_ins.h"

class CMainFrame;

class COrdersLogAppDocument final : public CAppDocument {
  public:
    COrdersLogAppDocument(const CDocTemplateInfo& info, CFutOrdersLogDoc::Settings settings)
        : CAppDocument(info.resource_id, info.document),
          m_doc(std::make_unique<CFutOrdersLogDoc>(std::move(settings))) {}
    bool OnNewDocument() override { return m_doc->OnNewDocument(); }
    void DetachStreams() override {
        CAppDocument::DetachStreams();
        m_doc->DetachStreams();
    }
    CFutOrdersLogDoc& Document() { return *m_doc; }

    // Command 346: the stream starts (or restarts) and the pane of the
    // current desk opens, or is activated when the document has one.
    void NewOrdersLogView(CMainFrame& frame, const CFutOrdersLogView::Options& options);
    CFutOrdersLogView* OrdersLogView() const { return m_log_view; }

  private:
    std::unique_ptr<CFutOrdersLogDoc> m_doc;
    QPointer<CFutOrdersLogView> m_log_view;
};
