// The market-maker document as the application holds its documents: made by
// the template DocTemplate::market_maker at start-up, its panes opened by
// command 332 (futures) or by the options terminal (options), detached from
// its stream at exit and deleted with the application. Its panes may outlive
// it (they are the main frame's until the frame goes): the document lets go
// of them first, and they show nothing from then on.
#pragma once

#include <memory>

#include "base/marketmaker/mm_doc.h"
#include "doc_templates.h"
#include "gui/mm_view.h"
#include "stand_ins.h"

class CMainFrame;

class CMarketMakerAppDocument final : public CAppDocument {
  public:
    // `view` is what the panes read besides the document; the instruments
    // that order the rows are its futures and options stores.
    CMarketMakerAppDocument(const CDocTemplateInfo& info, CMarketMakerDocSettings settings,
                            CMMViewContext view);
    ~CMarketMakerAppDocument() override;

    bool OnNewDocument() override { return m_doc->OnNewDocument(); }
    void DetachStreams() override {
        CAppDocument::DetachStreams();
        m_doc->DetachStream();
    }
    CMarketMakerDoc& Document() { return *m_doc; }
    const CMMViewContext& ViewContext() const { return m_view; }

    // The futures (options) pane of the current desk docks in the frame, or
    // the one the document has is activated and put on the current desk.
    CMMView* NewFutMMView(CMainFrame& frame);
    CMMView* NewOptMMView(CMainFrame& frame);

  private:
    mm::StoreInstruments m_instruments;
    CMMViewContext m_view;
    std::unique_ptr<CMarketMakerDoc> m_doc;
};
