// The options terminal's document templates, in the futures terminal's
// order: its own traded-contracts and orders-log documents (plain documents
// of their template until they have their windows), the market maker with
// its options view, no indices document, the options trade document
// (deals and books of the options session, the options positions); the
// rest as the futures terminal has them.
#include <memory>

#include "doc_templates.h"
#include "stand_ins.h"
#include "vireza/opt_instruments.h"
#include "vireza/opt_trade_doc.h"
#include "vireza/vireza_app.h"
#include "vireza_frame.h"

namespace {

// The look-ups the options trade document reads through, made before it
// and gone after it.
struct OptTradeLookups {
    explicit OptTradeLookups(const CTerminalDocuments::Stores& stores)
        : positions(stores.options, stores.futures), instruments(stores.options) {}
    COptStoresPositionLookup positions;
    COptInstrumentLookup instruments;
};

class CVirezaTradeDoc : private OptTradeLookups, public COptTradeDoc {
  public:
    CVirezaTradeDoc(const CTradeAppSettings& settings, const CTerminalDocuments::Stores& stores)
        : OptTradeLookups(stores), COptTradeDoc(settings, &positions, &instruments) {}
};

CTerminalDocuments::Make PlainDocument() {
    return [](const CDocTemplateInfo& info) {
        return std::make_unique<CAppDocument>(info.resource_id, info.document);
    };
}

CTerminalDocuments MakeDocuments() {
    CTerminalDocuments docs;
    auto& common = docs.entries[static_cast<size_t>(DocTemplate::fut_common)];
    common.info = CDocTemplateInfo{105, "COptCommonDoc", "CNoMaxMDIChildWnd", "COptCommonView"};
    common.make = PlainDocument();
    docs.entries[static_cast<size_t>(DocTemplate::market_maker)].info =
        CDocTemplateInfo{107, "CMarketMakerDoc", "CMDIMarketMakerWnd", "COptMMView"};
    docs.entries[static_cast<size_t>(DocTemplate::index_vqn)].present = false;
    auto& orders_log = docs.entries[static_cast<size_t>(DocTemplate::orders_log)];
    orders_log.info =
        CDocTemplateInfo{105, "COptOrdersLogDoc", "CNoMaxMDIChildWnd", "COptOrdersLogView"};
    orders_log.make = PlainDocument();
    docs.make_trade = [](const CTradeAppSettings& settings,
                         const CTerminalDocuments::Stores& stores) -> std::unique_ptr<CTradeDoc> {
        return std::make_unique<CVirezaTradeDoc>(settings, stores);
    };
    docs.make_commands = MakeVirezaFrame;
    return docs;
}

}  // namespace

const CTerminalDocuments& VirezaDocuments() {
    static const CTerminalDocuments docs = MakeDocuments();
    return docs;
}
