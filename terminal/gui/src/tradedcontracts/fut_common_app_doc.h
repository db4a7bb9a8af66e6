// The traded contracts document as the application holds its documents:
// made by the template DocTemplate::fut_common, its stream asked to close
// at exit, deleted with the application. Command 317 and a layout key
// holding "FutCommonViewKey" open its one pane.
#pragma once

#include <QPointer>
#include <memory>

#include "base/futcommon/fut_common_doc.h"
#include "fut_common_view.h"
#include "tradeapp/doc_templates.h"
#include "tradeapp/stand_ins.h"

class CMainFrame;

class CFutCommonAppDocument final : public CAppDocument {
  public:
    CFutCommonAppDocument(const CDocTemplateInfo& info, const CTradeAppSettings* settings,
                          CZvMQConnection* trade, ext::CZvFutSessContentsDataStream* instruments)
        : CAppDocument(info.resource_id, info.document),
          m_doc(std::make_unique<CFutCommonDoc>(settings, trade, instruments)) {}
    ~CFutCommonAppDocument() override {
        if (m_view) m_view->DetachDocument();
    }
    bool OnNewDocument() override { return m_doc->OnNewDocument(); }
    void DetachStreams() override {
        CAppDocument::DetachStreams();
        m_doc->RequestStreamClose();
    }
    CFutCommonDoc& Document() { return *m_doc; }

    // The pane of the current desk opens, or is activated when the document
    // has one; either way its key goes on the current desk.
    void NewFutCommonView(CMainFrame& frame, const CFutCommonView::Options& options);
    CFutCommonView* View() const { return m_view; }
    // The pane's caption with the user's code, after a firm change.
    void UpdateViewsCaption(const std::string& own_code);
    void OnFirmChanged(const std::string& own_code) override {
        UpdateViewsCaption(own_code);
        if (m_view) m_view->OnUpdate();
    }
    // The header tips of every list, when the document has its pane.
    void EnableToolTips(bool enable);

  private:
    std::unique_ptr<CFutCommonDoc> m_doc;
    QPointer<CFutCommonView> m_view;
};
