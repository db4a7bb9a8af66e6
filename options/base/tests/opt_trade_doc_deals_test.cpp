// The options trade document's deal side without a router, against the
// futures terminal's document on the same rows: what a new life of either
// deal stream clears and tells, no repo stream, the instrument windows'
// settings under the options names, and a refresh asked for again from a
// message handled while one runs.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <memory>
#include <string>

#include "base/app_globals.h"
#include "base/trade/aggr_stream.h"
#include "no_options.h"
#include "testing/ext_fixture.h"
#include "vireza/opt_trade_doc.h"

namespace {

using deal_ref = CTradeDoc::deal_ref;

deal_ref MakeDeal(int64_t id, const std::string& buyer_client, bool non_system) {
    deal_ref d(new DealRecord);
    d->id_deal = id;
    d->replRev = id;
    d->isin_id = 7;
    d->amount = 1;
    d->price = 100;
    if (!buyer_client.empty()) {
        d->buyer_firm = "FA00";
        d->buyer_client = buyer_client;
    }
    d->non_system = non_system;
    if (non_system) d->kind = "N";
    return d;
}

class OptDealsTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        g_szFirmCode.Set("FA00");
        m_settings.re_ask_period = 60000;  // no refresh call during a case
        m_settings.close_wait_ms = 10000;
    }
    std::unique_ptr<CTradeDoc> Make(bool options) {
        if (options) return std::make_unique<COptTradeDoc>(m_settings, &m_lookup);
        return std::make_unique<CTradeDoc>(m_settings);
    }
    // Two market deals, an own deal and an own off-system deal; the flags
    // the filing set are taken.
    static void Fill(CTradeDoc& doc) {
        doc.AddDeal(MakeDeal(1, "", false), true);
        doc.AddDeal(MakeDeal(2, "", false), true);
        doc.AddDeal(MakeDeal(3, "C1", false), true);
        doc.AddDeal(MakeDeal(4, "C2", true), true);
        doc.TakeDealChanges();
    }
    static size_t NonSystem(CTradeDoc& doc) {
        CZvLockGuard lock(doc.GetDealsLock());
        size_t n = 0;
        for (const auto& [firm, list] : doc.NonSystemDealsByFirm()) n += list.size();
        return n;
    }
    NoOptions m_lookup;
    CTradeAppSettings m_settings;
};

// The options document: an own deals' new life clears the own and the
// off-system deals and tells only the off-system deals dialog; an all
// deals' one clears the market deals and tells nobody. The futures
// document clears more and tells every deals window.
TEST_F(OptDealsTest, ANewDealLifeClearsAndTellsAsTheTerminalDoes) {
    struct Case {
        bool options;
        bool own_life;  // else the all deals'
        size_t all_left, own_left, non_system_left;
        CTradeDoc::DealChanges told;
    };
    const Case cases[] = {
        {true, true, 2, 0, 0, {false, false, true, false}},
        {true, false, 0, 2, 1, {false, false, false, false}},
        {false, true, 0, 0, 0, {true, true, true, false}},
        {false, false, 0, 2, 1, {true, false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.options ? "options" : "futures") +
                     (c.own_life ? ", own deals" : ", all deals"));
        auto doc = Make(c.options);
        Fill(*doc);
        ASSERT_EQ(doc->GetDealsCount(-1, true), 2u);
        ASSERT_EQ(doc->GetDealsCountByCode(-1, ""), 2u);
        ASSERT_EQ(NonSystem(*doc), 1u);
        if (c.own_life)
            doc->OnDealsLifeNumChanged(2);
        else
            doc->OnAllDealsLifeNumChanged(2);
        EXPECT_EQ(doc->GetDealsCount(-1, true), c.all_left);
        EXPECT_EQ(doc->GetDealsCountByCode(-1, ""), c.own_left);
        EXPECT_EQ(NonSystem(*doc), c.non_system_left);
        const CTradeDoc::DealChanges told = doc->TakeDealChanges();
        EXPECT_EQ(told.all, c.told.all);
        EXPECT_EQ(told.own, c.told.own);
        EXPECT_EQ(told.non_system, c.told.non_system);
        // The deals come back after a new life: the hand-over starts again.
        doc->AddDeal(MakeDeal(5, "C1", false), true);
        doc->AddDeal(MakeDeal(6, "", false), true);
        EXPECT_EQ(doc->GetDealsCountByCode(-1, ""), c.own_left + 1);
        EXPECT_EQ(doc->GetDealsCount(-1, true), c.all_left + 1);
    }
    const std::string log = Log();
    EXPECT_EQ(exttest::CountOf(log, "OnDealsLifeNumChanged()"), 2);
    EXPECT_EQ(exttest::CountOf(log, "OnAllDealsLifeNumChanged()"), 2);
}

// The book and deal streams carry the options session chosen at start-up.
TEST_F(OptDealsTest, TheStreamsFilterOnTheOptionsSession) {
    const int32_t old = g_nOptSessId.load();
    g_nOptSessId = 7101;
    m_settings.fut_sess_id = 5101;
    COptTradeDoc options(m_settings, &m_lookup);
    CTradeDoc futures(m_settings);
    g_nOptSessId = old;
    EXPECT_NE(options.SessionFilter().find("7101"), std::string::npos) << options.SessionFilter();
    EXPECT_EQ(options.SessionFilter().find("5101"), std::string::npos);
    EXPECT_NE(futures.SessionFilter().find("5101"), std::string::npos);
}

// The refresh makes the book and deal streams anew but no repo stream (a
// document without connections logs each stream it could not make).
TEST_F(OptDealsTest, TheRefreshMakesNoRepoStream) {
    for (bool options : {false, true}) {
        auto doc = Make(options);
        doc->ReGetAllData();  // through the futures document's type
        const std::string log = Log();
        EXPECT_EQ(exttest::CountOf(log, "CTradeDoc::InitTradeDealsStream() Runtime error"),
                  options ? 2 : 1);
        EXPECT_EQ(exttest::CountOf(log, "CTradeDoc::InitTradeRepoDealsStream() Runtime error"), 1)
            << (options ? "options" : "futures");
        EXPECT_FALSE(doc->RepoStream());
    }
}

// The instrument windows' settings: read from and written to the options
// elements; the futures terminal's elements in the same file stay its own.
TEST_F(OptDealsTest, ColumnLayoutsLiveUnderTheOptionsNames) {
    tinyxml2::XMLDocument xml;
    ASSERT_EQ(xml.Parse(R"(<Layout><Grids>
      <FutQuotesColumns key="SiZ6" sort="1"><FutFirstLVColumns><Column pos="0" order="0" visible="1" width="5"/></FutFirstLVColumns></FutQuotesColumns>
      <OptQuotesColumns key="Si70000BL6" sort="2">
        <OptFirstLVColumns><Column pos="0" order="1" visible="1" width="50"/><Column pos="1" order="0" visible="0" width="30"/></OptFirstLVColumns>
        <OptSecondLVColumns><Column pos="0" order="0" visible="1" width="7"/></OptSecondLVColumns>
      </OptQuotesColumns>
    </Grids></Layout>)"),
              tinyxml2::XML_SUCCESS);
    m_settings.layout_document = &xml;
    COptTradeDoc doc(m_settings, &m_lookup);
    ASSERT_TRUE(doc.RestoreColumns());
    EXPECT_EQ(doc.GetViewColumns("SiZ6"), nullptr);
    const auto* read = doc.GetViewColumns("Si70000BL6");
    ASSERT_NE(read, nullptr);
    ASSERT_EQ(read->first.count, 2);
    EXPECT_EQ(read->first.items[0].width, 50);
    EXPECT_EQ(read->first.items[1].visible, 0);
    EXPECT_EQ(read->second.count, 1);
    EXPECT_EQ(doc.GetViewSort("Si70000BL6"), 2);

    CColumnLayout first, second;
    first.Copy(read->first);
    first.items[0].width = 64;
    second.Copy(read->second);
    doc.SetViewColumns("RI150000BX6", first, second);
    doc.SetViewSort("RI150000BX6", 1);
    tinyxml2::XMLElement* grids = xml.RootElement()->FirstChildElement("Grids");
    doc.SaveColumns(grids);
    int opt = 0, fut = 0;
    for (auto* e = grids->FirstChildElement(); e != nullptr; e = e->NextSiblingElement()) {
        const std::string name = e->Name();
        if (name == "FutQuotesColumns") ++fut;
        if (name != "OptQuotesColumns") continue;
        ++opt;
        ASSERT_NE(e->FirstChildElement("OptFirstLVColumns"), nullptr);
        ASSERT_NE(e->FirstChildElement("OptSecondLVColumns"), nullptr);
        EXPECT_EQ(e->FirstChildElement("FutFirstLVColumns"), nullptr);
    }
    EXPECT_EQ(opt, 2);
    EXPECT_EQ(fut, 1);
    // Read back by a new document.
    COptTradeDoc again(m_settings, &m_lookup);
    ASSERT_TRUE(again.RestoreColumns());
    const auto* saved = again.GetViewColumns("RI150000BX6");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->first.items[0].width, 64);
    EXPECT_EQ(again.GetViewSort("RI150000BX6"), 1);
}

// A message handled while the refresh waits for the old book stream asks
// for the refresh again: that call returns at once (no second wait), and
// the first goes on once the stream is closed.
class RefreshAgainPump : public IMessagePump {
  public:
    void PumpMessageOrSleep() override {
        ++depth;
        if (depth > max_depth) max_depth = depth;
        ++pumps;
        if (pumps == 1) {
            doc->ReGetAllData();
            ++reentered;
        }
        if (pumps == 3) stream->SetState(ext::CZvDataStreamBase::kRemoved);
        --depth;
    }
    CTradeDoc* doc = nullptr;
    ext::CZvDataStreamBase* stream = nullptr;
    int depth = 0, max_depth = 0, pumps = 0, reentered = 0;
};

TEST_F(OptDealsTest, ARefreshAskedForDuringARefreshReturnsAtOnce) {
    RefreshAgainPump pump;
    m_settings.pump = &pump;
    auto doc = std::make_unique<COptTradeDoc>(m_settings, &m_lookup);
    ext::ref_ptr<CZvAggrDataStream> book(
        new CZvFutAggr5DataStream(nullptr, ext::terminal_kind::options));
    doc->AdoptAggrStream(book);
    pump.doc = doc.get();
    pump.stream = book.get();
    CTradeDoc& base = *doc;
    base.ReGetAllData();
    EXPECT_EQ(pump.reentered, 1);
    EXPECT_EQ(pump.max_depth, 1);  // the inner call did not wait
    EXPECT_EQ(pump.pumps, 3);
    EXPECT_TRUE(book->IsClosed());
    // The outer call went on to the deal streams (once).
    EXPECT_EQ(exttest::CountOf(Log(), "CTradeDoc::InitTradeDealsStream() Runtime error"), 1);
    m_settings.pump = nullptr;
}

}  // namespace
