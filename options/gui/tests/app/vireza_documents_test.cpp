// The options terminal's document templates: the seven it registers, in
// the order and with the classes it has, and its own documents made in the
// futures terminal's places.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc_templates.h"
#include "orders_log_app_doc.h"
#include "orderslog/recording_pane_frame.h"
#include "stand_ins.h"
#include "vireza/opt_orders_log_doc.h"
#include "vireza/opt_orders_log_view.h"
#include "vireza/vireza_app.h"

namespace {

TEST(VirezaDocuments, SevenTemplatesInTheOptionsTerminalsOrder) {
    const CTerminalDocuments& docs = VirezaDocuments();
    std::vector<std::string> lines;
    for (size_t i = 0; i < CTerminalDocuments::kCount; ++i)
        if (const auto info = docs.InfoOf(static_cast<DocTemplate>(i)))
            lines.push_back(std::to_string(info->resource_id) + " " + info->document + " " +
                            info->frame + " " + info->view);
    const std::vector<std::string> expected = {
        "103 CTradeDoc CMDIMyChildWnd CMyFormView",
        "105 COptCommonDoc CNoMaxMDIChildWnd COptCommonView",
        "104 CDealDoc CMDIDealChildWnd CDealFormView",
        "106 CMoneyDoc CMDIMoneyWnd CMoney",
        "107 CMarketMakerDoc CMDIMarketMakerWnd COptMMView",
        "105 COptOrdersLogDoc CNoMaxMDIChildWnd COptOrdersLogView",
        "112 CUpdateDocument CMDIUpdateWnd CUpdateView",
    };
    EXPECT_EQ(lines, expected);

    // Its own documents; the others are made by the futures terminal's
    // factories.
    for (DocTemplate which : {DocTemplate::fut_common, DocTemplate::orders_log}) {
        const auto& entry = docs.entries[static_cast<size_t>(which)];
        ASSERT_TRUE(entry.make);
        const auto doc = entry.make(*docs.InfoOf(which));
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->TemplateId(), 105);
        EXPECT_EQ(doc->Kind(), entry.info->document);
    }
    // The orders-log template makes the options orders-log document, with
    // the options layouts and pane classes.
    {
        const auto& entry = docs.entries[static_cast<size_t>(DocTemplate::orders_log)];
        const auto doc = entry.make(*docs.InfoOf(DocTemplate::orders_log));
        auto* app_doc = dynamic_cast<COrdersLogAppDocument*>(doc.get());
        ASSERT_NE(app_doc, nullptr);
        EXPECT_NE(dynamic_cast<COptOrdersLogDoc*>(&app_doc->Document()), nullptr);
        EXPECT_EQ(&app_doc->Document().GetVariant(), &COptOrdersLogDoc::kOptVariant);
    }
    for (DocTemplate which : {DocTemplate::trade, DocTemplate::deal, DocTemplate::money,
                              DocTemplate::market_maker, DocTemplate::update})
        EXPECT_FALSE(docs.entries[static_cast<size_t>(which)].make);
}

// The options orders-log document's panes: the orders log is the options
// pane under its own key (which restores it from a layout), opened once per
// document; no multi-leg orders pane opens.
TEST(VirezaDocuments, OrdersLogPanesAreTheOptionsPanes) {
    const CTerminalDocuments& docs = VirezaDocuments();
    const auto doc = docs.entries[static_cast<size_t>(DocTemplate::orders_log)].make(
        *docs.InfoOf(DocTemplate::orders_log));
    auto* app_doc = dynamic_cast<COrdersLogAppDocument*>(doc.get());
    ASSERT_NE(app_doc, nullptr);
    RecordingPaneFrame frame;
    frame.desk = 2;
    Docking::CDockView* view = app_doc->Panes().NewOrdersLogView(frame);
    ASSERT_NE(view, nullptr);
    EXPECT_NE(dynamic_cast<COptOrdersLogView*>(view), nullptr);
    ASSERT_EQ(frame.docked.size(), 1u);
    EXPECT_EQ(frame.docked[0].key, "OptOrdersLogViewKey#2");
    EXPECT_EQ(app_doc->Panes().NewOrdersLogView(frame), view);
    EXPECT_EQ(frame.activated, std::vector<std::string>{"OptOrdersLogViewKey#2"});
    EXPECT_EQ(app_doc->Panes().NewMultilegOrdersView(frame), nullptr);
    EXPECT_EQ(frame.docked.size(), 1u);
}

}  // namespace
