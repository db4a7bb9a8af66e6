// The options terminal's document templates, in the futures terminal's
// order: its own traded-contracts and orders-log documents (plain documents
// of their template until they have their windows), the market maker with
// its options view, no indices document; the rest as the futures terminal
// has them.
#include <memory>

#include "base/settings.h"
#include "contracts/opt_common_app_doc.h"
#include "doc_templates.h"
#include "ext/session_ids.h"
#include "gui/trade_app.h"
#include "stand_ins.h"
#include "vireza/vireza_app.h"

namespace {

CTerminalDocuments::Make PlainDocument() {
    return [](const CDocTemplateInfo& info) {
        return std::make_unique<CAppDocument>(info.resource_id, info.document);
    };
}

CTerminalDocuments MakeDocuments() {
    CTerminalDocuments docs;
    auto& common = docs.entries[static_cast<size_t>(DocTemplate::fut_common)];
    common.info = CDocTemplateInfo{105, "COptCommonDoc", "CNoMaxMDIChildWnd", "COptCommonView"};
    // The traded option contracts document over the application's trade
    // connection and options store.
    common.make = [](const CDocTemplateInfo& info) -> std::unique_ptr<CAppDocument> {
        CTradeApp* app = CTradeApp::Instance();
        if (!app) return std::make_unique<CAppDocument>(info.resource_id, info.document);
        CTradeAppSettings& settings = app->Settings();
        settings.fut_sess_id = g_nFutSessId;
        return std::make_unique<COptCommonAppDocument>(
            info, std::make_unique<COptCommonDoc>(&settings, app->TradeConnection(),
                                                  app->OptSessContents(), g_nOptSessId));
    };
    docs.entries[static_cast<size_t>(DocTemplate::market_maker)].info =
        CDocTemplateInfo{107, "CMarketMakerDoc", "CMDIMarketMakerWnd", "COptMMView"};
    docs.entries[static_cast<size_t>(DocTemplate::index_vqn)].present = false;
    auto& orders_log = docs.entries[static_cast<size_t>(DocTemplate::orders_log)];
    orders_log.info =
        CDocTemplateInfo{105, "COptOrdersLogDoc", "CNoMaxMDIChildWnd", "COptOrdersLogView"};
    orders_log.make = PlainDocument();
    return docs;
}

}  // namespace

const CTerminalDocuments& VirezaDocuments() {
    static const CTerminalDocuments docs = MakeDocuments();
    return docs;
}
