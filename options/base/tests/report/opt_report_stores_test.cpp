// The options current report's current-instruments list over the
// application's stores handed rows: the options store's ordered options and
// the traded option contracts stream's records, as the options terminal
// gives them to the report.
#include <gtest/gtest.h>

#include <string>

#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "ext/schemes/opt_common.h"
#include "ext/scoped_lock.h"
#include "ext/streams/common_streams.h"
#include "testing/ext_fixture.h"
#include "testing/row_maker.h"
#include "vireza/opt_report.h"

namespace {

using exttest::RowMaker;
using Option = ext::schemes::opt_sess_contents::opt_sess_contents;
using OptCommon = ext::schemes::opt_common::common;

// RowMaker is handed a function that takes only the scheme pointer, as CreateOptSessContentsScheme
// is below. CreateOptCommonScheme takes one argument more, so this adapter fills it with null.
ZvErrCode BuildOptCommon(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return CreateOptCommonScheme(nullptr, scheme);
}

class OptReportStoresTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        m_futures = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(nullptr));
        m_futures->Create();
        // The options stream is built over the futures stream, so the futures stream has to exist
        // first.
        m_options = ext::ref_ptr<CZvOptSessContentsDataStream>(
            new CZvOptSessContentsDataStream(nullptr, m_futures));
        m_options->Create();
        m_common = ext::ref_ptr<CZvOptCommonDataStream>(new CZvOptCommonDataStream(nullptr));
        m_common->Create();
        CZvOptSessContentsDataStream* options = m_options.get();
        // The lambda holds a plain pointer, not a reference count: it may be called only while
        // m_options still holds the stream, that is, before TearDown.
        m_report.option = [options](int32_t isin_id) {
            // The lock covers both the search and the copying of the found reference, since the
            // return value is made before the lock is released. An unknown id gives a null
            // reference.
            ext::scoped_lock lock(options->GetLock());
            const auto it = options->IdMap().find(isin_id);
            return it == options->IdMap().end() ? vireza::option_ref() : it->second;
        };
    }
    void TearDown() override {
        m_common.reset();
        m_options.reset();
        m_futures.reset();
        ExtTest::TearDown();
    }
    void PutOption(int32_t isin_id, int32_t sort_order, uint32_t signs) {
        RowMaker<Option> row(CreateOptSessContentsScheme);
        // One counter serves both tables, so each row put has a higher revision than the row
        // before it, whichever stream gets it.
        row.Repl(isin_id, ++m_revision)
            .Set(Option::isin_id, isin_id)
            .Set(Option::short_isin, "O" + std::to_string(isin_id))
            .Set(Option::isin, "OPT" + std::to_string(isin_id))
            .Set(Option::roundto, 2)
            .Set(Option::signs, signs)
            .Set(Option::sort_order, sort_order);
        m_options->OnData(row.Record(), Option::kIndex);
    }
    void PutCommon(int32_t isin_id, double best_sell, int32_t deals) {
        RowMaker<OptCommon> row(BuildOptCommon);
        row.Repl(isin_id, ++m_revision)
            .Set(OptCommon::isin_id, isin_id)
            .Set(OptCommon::best_sell, best_sell)
            .Set(OptCommon::deal_count, deals);
        m_common->OnData(row.Record(), OptCommon::kIndex);
    }

    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_futures;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_options;
    ext::ref_ptr<CZvOptCommonDataStream> m_common;
    vireza::OptReportOptions m_report;
    int64_t m_revision = 0;
};

// Rows are the store's listed options in its order; an option shows its
// cells only with a traded-contracts record, and none once the stream is
// gone.
TEST_F(OptReportStoresTest, CurrentInstrumentsFollowTheOptionsOrderAndTheirRecords) {
    // The sort orders 2, 1, 3 differ from the order of arrival, so a list that merely kept arrival
    // order would give 101, 102, 103 and fail.
    PutOption(101, 2, 0x50);
    PutOption(102, 1, 0x50);
    PutOption(103, 3, 0x40);
    PutCommon(101, 25.5, 7);
    ext::ref_ptr<CZvOptCommonDataStream> stream = m_common;
    vireza::OptListStores stores;
    // The getter reads the local variable by reference each time. Resetting that variable below
    // makes the getter return null while m_common still keeps the stream itself alive.
    vireza::AddCurrentInstrumentStores(stores, m_options.get(), [&stream] { return stream; });
    vireza::COptReportCommonList list(stores, m_report);
    list.SetReady(true);
    list.Refresh();
    std::vector<int32_t> listed;
    {
        ext::scoped_lock lock(m_options->GetLock());
        for (const auto& o : m_options->Options()) listed.push_back(o->isin_id);
    }
    ASSERT_EQ(list.ItemCount(), static_cast<int>(listed.size()));
    ASSERT_EQ(listed, (std::vector<int32_t>{102, 101, 103}));
    EXPECT_EQ(list.CellText(0, 0), "");  // 102: no record
    EXPECT_EQ(list.CellText(1, 0), "O101");
    // The expected text comes from the option's own FormatPrice, so the cell must follow that
    // option's number of decimals.
    EXPECT_EQ(list.CellText(1, 1), m_options->GetRecord(101)->FormatPrice(25.5));
    EXPECT_EQ(list.CellText(1, 12), "7");
    EXPECT_EQ(list.CellText(3, 0), "");  // past the end
    // There is no Refresh after this: the cell text is looked up through the getter at the time of
    // the call, not kept from the last Refresh.
    stream.reset();
    EXPECT_EQ(list.CellText(1, 0), "");
}

}  // namespace
