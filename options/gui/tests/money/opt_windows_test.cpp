// The options terminal's market-maker and money panes offscreen over
// documents handed rows without a connection: the options captions and
// headings, the premium column of the money pane (empty on the pledges
// row, like the full-collateral column), the firm's own row for a dealer
// and the client's row for a single client's login.
#include "vireza/opt_windows.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "ext/schemes/mm.h"
#include "ext/streams/window_streams.h"
#include "testing/ext_fixture.h"
#include "testing/row_maker.h"
#include "zezize_ru.h"

namespace optwindows {
namespace {

using money::part;

std::string Heading(QorControls::CListViewCtrl* list, int column) {
    return list->GetColumnTitle(column).toStdString();
}

class OptWindowsTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        SetResourceModule(&ZezizeRussianTable);
        g_szFirmCode.Set("FZ00");
        m_settings.OptionMoneyCopeck = 1;
        m_money = std::make_unique<vireza::COptMoneyDoc>(CMoneyDocSettings{}, false);
        m_part = ext::ref_ptr<CZvPartDataStream>(new CZvPartDataStream(nullptr));
        m_money->UseStream(m_part);
        m_ctx.document = m_money.get();
        m_ctx.settings = &m_settings;
        m_ctx.form = &vireza::OptMoneyViewForm();
    }
    void TearDown() override {
        m_money.reset();
        SetResourceModule(nullptr);
        ExtTest::TearDown();
    }
    void Part(int64_t id, const std::string& code, double amount, double premium) {
        exttest::RowMaker<part> m(CreatePartScheme);
        m.Repl(id, id).Set(part::client_code, code).Set(part::money_amount, amount);
        m.Set(part::vm_reserve, 7).Set(part::premium, premium);
        m.Set(part::pledge_amount, 1000).Set(part::money_pledge_amount, 5);
        m_part->NotifyRecord(m.data());
    }

    CTradeAppSettings m_settings;
    std::unique_ptr<vireza::COptMoneyDoc> m_money;
    ext::ref_ptr<CZvPartDataStream> m_part;
    CMoneyViewContext m_ctx;
};

TEST_F(OptWindowsTest, TheMoneyPaneShowsThePremiumOfTheFirmsOrTheClientsRow) {
    Part(1, "FZ00", 1234567.5, 250.25);
    Part(2, "FZ00001", 10, 3);
    CMoney firm(m_ctx);
    QorControls::SendMessage(&firm, 0x0364);
    ASSERT_NE(firm.List(), nullptr);
    EXPECT_EQ(firm.GetCaption(), "Состояние счета");
    EXPECT_EQ(Heading(firm.List(), 0), " Начальные");
    EXPECT_EQ(Heading(firm.List(), 3), "Премия");
    EXPECT_EQ(Heading(firm.List(), 5), "Залоги полн. обесп.");
    // The dealer sees the firm's own row; its premium, not the variation
    // margin, in column 3; the pledges row has neither premium nor full
    // collateral; the total row's premium is the premium.
    const struct {
        int row, column;
        const char* text;
    } cells[] = {
        {0, 0, "1 234 567.50"}, {0, 3, "250.25"}, {1, 3, ""},         {1, 5, ""},
        {2, 3, "250.25"},       {0, 5, "5.00"},   {1, 0, "1 000.00"}, {2, 0, "1 235 567.50"}};
    for (const auto& c : cells)
        EXPECT_EQ(firm.CellText(c.row, c.column), c.text) << c.row << "," << c.column;
    m_settings.OptionMoneyCopeck = 0;
    EXPECT_EQ(firm.CellText(0, 3), "250");

    // A single client's login sees its client's row.
    CMoneyViewContext client_ctx = m_ctx;
    client_ctx.client_user = true;
    client_ctx.user_code = "FZ00001";
    CMoney client(client_ctx);
    QorControls::SendMessage(&client, 0x0364);
    EXPECT_EQ(client.CellText(0, 0), "10");
    EXPECT_EQ(client.CellText(0, 3), "3");
    EXPECT_EQ(client.CellText(1, 3), "");
}

TEST_F(OptWindowsTest, AMoneyDocumentWithoutItsConnectionFailsToOpen) {
    vireza::COptMoneyDoc dealer(CMoneyDocSettings{}, false);
    EXPECT_FALSE(dealer.OnNewDocument());
    auto client = vireza::MakeOptMoneyDoc(CMoneyDocSettings{}, true);
    ASSERT_NE(client, nullptr);
    EXPECT_FALSE(client->OnNewDocument());
    // The firm-only stream keeps its own name.
    ext::ref_ptr<CZvPartDataStream> filtered(new CZvPartDataStream(
        nullptr, vireza::kFirmOnlyPartStreamName, vireza::kFirmOnlyPartFilter));
    EXPECT_EQ(std::string(filtered->GetName().c_str()), "VALMO_PART_REPL filtered (BF only)");
}

TEST_F(OptWindowsTest, TheMarketMakerPanesTakeTheOptionsCaptionAndHeadings) {
    auto stream = ext::ref_ptr<CZvMMDataStream>(new CZvMMDataStream(nullptr, nullptr));
    stream->Create();
    auto doc = std::make_unique<CMarketMakerDoc>(CMarketMakerDocSettings{});
    doc->UseStream(stream);
    CMMViewContext context;
    context.document = doc.get();
    context.form = &vireza::OptMMViewForm();
    EXPECT_TRUE(context.form->opens_options_pane);
    EXPECT_EQ(LoadResString(context.CaptionId()), "Обязательства Маркет-Мейкера");
    COptMMView options(context);
    options.OnInitialUpdate();
    EXPECT_EQ(options.GetCaption(), "Обязательства Маркет-Мейкера");
    EXPECT_EQ(Heading(options.List(), 10), "СЦС");
    EXPECT_EQ(Heading(options.List(), 11), "P/C");
    CFutMMView futures(context);
    futures.OnInitialUpdate();
    EXPECT_EQ(Heading(futures.List(), 0), "Инстр");
    EXPECT_EQ(Heading(futures.List(), 10), "Нач.");
    EXPECT_EQ(Heading(futures.List(), 11), "Конец");
    options.DetachDocument();
    futures.DetachDocument();
}

}  // namespace
}  // namespace optwindows
