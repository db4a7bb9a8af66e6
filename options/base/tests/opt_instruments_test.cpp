// The options as the trade document's instruments: an option of the
// options store read as an instrument record, kept while the store keeps the
// same record of it, and an own deal of an option filed by the options
// trade document only through that look-up (the futures store does not
// know an option's id).
#include "vireza/opt_instruments.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "base/app_globals.h"
#include "base/stores/fut_sess_contents_store.h"
#include "ext/row.h"
#include "ext/schemes/fut_user_deal.h"
#include "ext/session_ids.h"
#include "no_options.h"
#include "testing/ext_fixture.h"
#include "testing/row_maker.h"
#include "vireza/opt_trade_doc.h"

namespace {

namespace t = ext::schemes::opt_sess_contents;
using O = t::opt_sess_contents;

class OptInstrumentsTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        m_futures = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(nullptr));
        m_futures->Create();
        m_options = ext::ref_ptr<CZvOptSessContentsDataStream>(
            new CZvOptSessContentsDataStream(nullptr, m_futures));
        m_options->Create();
    }
    void TearDown() override {
        m_options.reset();
        m_futures.reset();
        ExtTest::TearDown();
    }
    void PutOption(int32_t isin_id, const std::string& code, int32_t roundto) {
        exttest::RowMaker<O> row(CreateOptSessContentsScheme);
        row.Repl(isin_id, ++m_revision)
            .Set(O::isin_id, isin_id)
            .Set(O::fut_isin_id, 10)
            .Set(O::short_isin, code)
            .Set(O::isin, "OPT" + code)
            .Set(O::code_vcb, std::string("IDX"))
            .Set(O::roundto, roundto)
            .Set(O::d_exec_end, ZvTIME{2027, 3, 18, 18, 45, 0, 0, 0});
        m_options->OnData(row.Record(), O::kIndex);
    }

    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_futures;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_options;
    int64_t m_revision = 0;
};

TEST_F(OptInstrumentsTest, AnOptionReadsAsAnInstrumentKeptWhileItsRecordIs) {
    PutOption(101, "IDX100CC7", 2);
    COptInstrumentLookup lookup(m_options);

    const auto first = lookup.GetInstrument(101);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->isin_id, 101);
    EXPECT_EQ(first->short_isin, "IDX100CC7");
    EXPECT_EQ(first->isin, "OPTIDX100CC7");
    EXPECT_EQ(first->code_vcb, "IDX");
    EXPECT_EQ(first->roundto, 2);
    EXPECT_EQ(first->d_exp, m_options->GetRecord(101)->d_exec_end);
    EXPECT_NE(first->d_exp, 0);
    EXPECT_EQ(lookup.GetInstrument(101).get(), first.get());

    // A new revision of the option is read anew; the old record stays as it was.
    PutOption(101, "IDX105CC7", 3);
    const auto second = lookup.GetInstrument(101);
    EXPECT_NE(second.get(), first.get());
    EXPECT_EQ(second->short_isin, "IDX105CC7");
    EXPECT_EQ(second->roundto, 3);
    EXPECT_EQ(first->short_isin, "IDX100CC7");

    // Unknown ids, and a look-up without a store, give the empty record.
    for (const int32_t id : {0, 999}) {
        const auto none = lookup.GetInstrument(id);
        ASSERT_TRUE(none);
        EXPECT_EQ(none->isin_id, 0);
    }
    COptInstrumentLookup without{ext::ref_ptr<CZvOptSessContentsDataStream>()};
    EXPECT_EQ(without.GetInstrument(101)->isin_id, 0);
}

TEST_F(OptInstrumentsTest, TheOptionsDocumentFilesAnOptionDealThroughTheOptions) {
    PutOption(101, "IDX100CC7", 2);
    using D = ext::schemes::fut_user_deal::user_deal;
    ext::row_buffer<D> row;
    const auto put_int = [&](auto field, auto value) {
        std::memcpy(row.data() + field.offset, &value, sizeof value);
    };
    const auto put_text = [&](ext::text_field f, const std::string& v) {
        std::memset(row.data() + f.offset, 0, f.size());
        std::memcpy(row.data() + f.offset, v.data(), std::min<size_t>(v.size(), f.chars));
    };
    put_int(D::id_deal, int64_t{77});
    put_int(D::isin_id, int32_t{101});
    put_int(D::amount, int32_t{2});
    put_text(D::code_buy, "FA00C01");
    put_text(D::code_sell, "FB00C02");
    put_text(D::login_buy, "node1");

    g_szFirmCode.Set("FA00");
    CTradeAppSettings settings;
    settings.re_ask_period = 60000;
    settings.close_wait_ms = 10000;
    settings.node_name = "node1";
    settings.instruments = m_futures.get();  // the day's futures: no option among them
    NoOptions positions;
    COptInstrumentLookup options(m_options);
    for (const bool through_options : {false, true}) {
        SCOPED_TRACE(through_options ? "with the options" : "with the futures");
        COptTradeDoc doc(settings, &positions, through_options ? &options : nullptr);
        doc.OnNewDealFromEntry(row.data());
        EXPECT_EQ(doc.GetDealsCountByCode(-1, ""), through_options ? 1u : 0u);
    }
    EXPECT_EQ(exttest::CountOf(Log(), "isin not found  : 101"), 1);
}

}  // namespace
