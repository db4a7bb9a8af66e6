// The money and index documents as the application holds its documents:
// made by their templates (DocTemplate::money, DocTemplate::index_vqn) on
// the "base" connection, with their panes' classes registered over a
// process-wide context that names the document while it exists; detached
// from their streams at exit, deleted with the application. Their panes'
// column layouts go into the layout file and come back from it through the
// main frame's column keepers. GUI thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/index/index_vqn_doc.h"
#include "base/money/money_doc.h"
#include "ext/ref_ptr.h"
#include "gui/index_view.h"
#include "gui/money_view.h"
#include "tradeapp/doc_templates.h"
#include "tradeapp/stand_ins.h"

class CMainFrame;
class CZvFutInfoDataStream;

// What the two documents and their panes take from the application.
struct CWindowDocInputs {
    CZvMQConnection* base = nullptr;
    CQtUiPoster* poster = nullptr;
    CTradeAppSettings* settings = nullptr;
    // The firms' status for the grand total (none: every firm counts as 0).
    ext::ref_ptr<CZvFutInfoDataStream> fut_info;
    bool client_login = false;
    std::string user_code;
    // The terminal's own money document and pane form (empty, null: the
    // futures terminal's).
    std::function<std::unique_ptr<CMoneyDoc>(const CMoneyDocSettings&, bool client_login)>
        make_money_doc;
    const CMoneyViewForm* money_form = nullptr;
};

class CMoneyAppDocument final : public CAppDocument {
  public:
    CMoneyAppDocument(const CDocTemplateInfo& info, const CWindowDocInputs& in);
    ~CMoneyAppDocument() override;
    bool OnNewDocument() override;
    void DetachStreams() override;
    CMoneyDoc& Document() { return *m_doc; }

  private:
    std::unique_ptr<CMoneyDoc> m_doc;
};

class CIndexAppDocument final : public CAppDocument {
  public:
    CIndexAppDocument(const CDocTemplateInfo& info, const CWindowDocInputs& in);
    ~CIndexAppDocument() override;
    bool OnNewDocument() override;
    void DetachStreams() override;
    CIndexVqnDoc& Document() { return *m_doc; }

  private:
    std::unique_ptr<CIndexVqnDoc> m_doc;
};

// Makes and opens the document into `member`; false (the protocol told)
// when it could not be made or opened.
bool OpenMoneyDocument(const CDocTemplateInfo& info, const CWindowDocInputs& in,
                       std::unique_ptr<CAppDocument>& member);
bool OpenIndexDocument(const CDocTemplateInfo& info, const CWindowDocInputs& in,
                       std::unique_ptr<CAppDocument>& member);

// The panes' contexts, valid for the process's life.
CMoneyViewContext& MoneyViewContext();
CIndexVqnViewContext& IndexViewContext();

// The two panes' column keepers on the main frame, and their layouts read
// from its layout file at once.
void ConnectWindowDocColumns(CMainFrame& frame);
