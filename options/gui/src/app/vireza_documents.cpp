// The options terminal's document templates, in the futures terminal's
// order: its own traded option contracts document, its own orders-log
// document (the options day's orders log and own orders), the market maker with
// its options view, no indices document, the options trade document
// (deals and books of the options session, the options positions); the
// rest as the futures terminal has them. The current report takes the
// options form.
#include <memory>

#include "base/app_globals.h"
#include "base/selections/app_selections.h"
#include "base/settings.h"
#include "base/stores/opt_sess_contents_store.h"
#include "contracts/opt_common_app_doc.h"
#include "doc_templates.h"
#include "ext/session_ids.h"
#include "gui/trade_app.h"
#include "orders_log_app_doc.h"
#include "positions/opt_pos_view.h"
#include "stand_ins.h"
#include "vireza/opt_instruments.h"
#include "vireza/opt_orders_log_doc.h"
#include "vireza/opt_orders_log_format.h"
#include "vireza/opt_orders_log_view.h"
#include "vireza/opt_orders_view.h"
#include "vireza/opt_report_dialog.h"
#include "vireza/opt_trade_doc.h"
#include "vireza/opt_windows.h"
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

CTerminalDocuments MakeDocuments() {
    // The positions view is the options one (registered before the deals
    // document registers the futures one).
    vireza::RegisterOptPosView();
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
    docs.mm_form = &vireza::OptMMViewForm();
    docs.money_form = &vireza::OptMoneyViewForm();
    docs.make_money_doc = vireza::MakeOptMoneyDoc;
    docs.entries[static_cast<size_t>(DocTemplate::index_vqn)].present = false;
    auto& orders_log = docs.entries[static_cast<size_t>(DocTemplate::orders_log)];
    orders_log.info =
        CDocTemplateInfo{105, "COptOrdersLogDoc", "CNoMaxMDIChildWnd", "COptOrdersLogView"};
    // The options orders-log document over the application's settings and
    // the options day, its layouts read from the frame's layout file; its
    // texts and the own-orders panes read the options contracts, and a
    // pane's deletion is the options order's.
    orders_log.make = [](const CDocTemplateInfo& info) -> std::unique_ptr<CAppDocument> {
        CTradeApp* app = CTradeApp::Instance();
        CFutOrdersLogDoc::Settings settings;
        if (app) {
            CTradeAppSettings& app_settings = app->Settings();
            app_settings.fut_sess_id = g_nFutSessId;
            if (g_pMainFrame != nullptr && g_pMainFrame->Document() != nullptr)
                app_settings.layout_document = &g_pMainFrame->Document()->Doc();
            settings.app = &app_settings;
            settings.make_stores = [] { return MakeOptOwnOrderStores({}); };
        }
        auto doc = std::make_unique<COrdersLogAppDocument>(
            info, std::make_unique<COptOrdersLogDoc>(std::move(settings), g_nOptSessId));
        if (app) {
            doc->SetFormat(
                std::make_unique<COptOrdersLogFormat>(app->OptSessContents(), &app->Settings()));
            OptOrdersViewsSources sources;
            sources.document = &doc->Document();
            sources.options = app->OptSessContents();
            sources.settings = &app->Settings();
            if (CAppSelections* selections = CAppSelections::Current()) {
                sources.selections = &selections->selections;
                sources.own_codes = &selections->own_codes_all;
            }
            sources.transactions = [] {
                CTradeApp* running = CTradeApp::Instance();
                return running ? running->Transactions() : nullptr;
            };
            ConnectOptOrdersViews(sources);
            // The own-orders panes outlive the document (the main frame goes
            // last): they let go of it before it goes.
            static_cast<COptOrdersLogDoc&>(doc->Document()).SetOnDestroy([] {
                ConnectOptOrdersViews({});
            });
        }
        // Its panes: the options orders log and own orders, no multi-leg
        // orders.
        doc->Panes().SetForm(
            {{{"COptOrdersLogView", COptOrdersLogView::GetViewKey()},
              {"COptOrdersView", COptOrdersView::GetViewKey()},
              {nullptr, nullptr}}},
            [](CFutOrdersLogDoc* document, const CFutOrdersLogView::Options& options,
               QWidget* parent) -> CFutOrdersLogView* {
                return new COptOrdersLogView(static_cast<COptOrdersLogDoc*>(document), options,
                                             parent);
            });
        return doc;
    };
    docs.make_trade = [](const CTradeAppSettings& settings,
                         const CTerminalDocuments::Stores& stores) -> std::unique_ptr<CTradeDoc> {
        return std::make_unique<CVirezaTradeDoc>(settings, stores);
    };
    docs.report_form = [](CurrentReportSources& sources,
                          const CTerminalDocuments::ReportStores& app) {
        auto stores = std::make_shared<vireza::OptReportDialogStores>();
        stores->options.firm_code = g_szFirmCode.Get();
        stores->options.short_isin_names = app.short_names;
        stores->options.profit_digits = app.profit_digits;
        CZvOptSessContentsDataStream* options = app.options;
        stores->options.option = [options](int32_t isin_id) {
            if (!options) return vireza::option_ref();
            ext::scoped_lock lock(options->GetLock());
            const auto it = options->IdMap().find(isin_id);
            return it == options->IdMap().end() ? vireza::option_ref() : it->second;
        };
        stores->options.usd_rate = [] { return g_dUsdRate.load(); };
        stores->positions = vireza::MakeOptPositionStores(app.options, app.vm);
        if (auto* trade = dynamic_cast<COptTradeDoc*>(app.trade))
            stores->book = &trade->Positions();
        vireza::AddCurrentInstrumentStores(stores->lists, app.options, [] {
            COptCommonAppDocument* common = COptCommonAppDocument::Current();
            return common ? common->Document().OptCommonRef()
                          : ext::ref_ptr<CZvOptCommonDataStream>();
        });
        vireza::AddMarketMakerStores(stores->lists, app.market_maker);
        vireza::UseOptReportForm(sources, std::move(stores));
    };
    docs.make_commands = MakeVirezaFrame;
    docs.forget_last_order = vireza::ForgetLastOrder;
    return docs;
}

}  // namespace

const CTerminalDocuments& VirezaDocuments() {
    static const CTerminalDocuments docs = MakeDocuments();
    return docs;
}
