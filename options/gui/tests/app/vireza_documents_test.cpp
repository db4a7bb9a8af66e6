// The options terminal's document templates: the seven it registers, in
// the order and with the classes it has, and its own documents made in the
// futures terminal's places.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "doc_templates.h"
#include "stand_ins.h"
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
    for (DocTemplate which : {DocTemplate::trade, DocTemplate::deal, DocTemplate::money,
                              DocTemplate::market_maker, DocTemplate::update})
        EXPECT_FALSE(docs.entries[static_cast<size_t>(which)].make);
}

}  // namespace
