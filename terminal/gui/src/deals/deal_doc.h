// The deals document (template DocTemplate::deal): no data of its own; it
// groups the deals views, registers their classes when it is made, and
// re-applies their display properties for the settings dialog. The views'
// column layouts reach the layout file through the main frame's column
// keepers. GUI thread only.
#pragma once

#include <memory>

#include "tradeapp/doc_templates.h"
#include "tradeapp/stand_ins.h"

class CMainFrame;

class CDealDoc final : public CAppDocument {
  public:
    explicit CDealDoc(const CDocTemplateInfo& info);
    bool OnNewDocument() override;
    // Each open deals view applies its property set again.
    void ApplyPropertiesToViews();
};

// Makes and opens the document into `member`; false (the protocol told)
// when it could not be made.
bool OpenDealDocument(const CDocTemplateInfo& info, std::unique_ptr<CAppDocument>& member);

// The deals and positions views' column keepers on the main frame, and
// their layouts read from its layout file at once.
void ConnectDealViewColumns(CMainFrame& frame);
