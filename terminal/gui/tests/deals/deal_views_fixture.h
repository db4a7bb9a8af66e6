// What the deals and positions views' offscreen tests share: a trade
// document without a connection over a session instrument store, the
// reference data and the variation-margin store, each handed rows made by
// the record library; the views' process-wide context pointed at them, the
// Russian resources, the zone pinned to UTC.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/format_helpers.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "base/stores/vm_store.h"
#include "base/trade/trade_doc.h"
#include "base/trade/ui_post.h"
#include "controls/core/combo_data_source.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"
#include "ext/records/time_value.h"
#include "ext/schemes/fut_info.h"
#include "ext/schemes/fut_sess_contents.h"
#include "ext/schemes/pos.h"
#include "ext/schemes/vm.h"
#include "gui/deal_views.h"
#include "gui/trade_app.h"
#include "testing/ext_fixture.h"
#include "testing/row_maker.h"
#include "trade/trade_test_support.h"
#include "zezize_ru.h"
#include "zvtest/child_process.h"

namespace dealviewstest {

// The firm's codes with the all-item first.
class CodesSource : public QorControls::CComboDataSource {
  public:
    int GetCount() const override { return 3; }
    // The texts are loaded once per process, on the first call, so the resource module has to be
    // set by then; SetUp sets it before a view can ask. Later tests reuse the loaded text even
    // though TearDown removes the module. An index outside 0 to 2 gives an empty string.
    std::string GetText(int index) const override {
        static const std::string texts[] = {LoadResString(1432), "001 first", "002 second"};
        return index >= 0 && index < 3 ? texts[index] : std::string();
    }
};

// A short form of one session contents row, filled by position, so the order of the fields matters
// to the lists given to PutInstruments. Only the number and the code have to be given; d_pg serves
// as the expiry date as well.
struct Instrument {
    int32_t isin_id;
    std::string code;
    uint32_t signs = 0;
    int32_t roundto = 2;
    ZvTIME d_pg{};
    int32_t rd = 0, rb = 0;  // a multi-leg instrument's legs
};

// The value starts zeroed, so the time of day stays at midnight. The casts narrow to whatever type
// each field has, and nothing checks the range: month 13 would be stored as it is.
inline ZvTIME Date(int year, int month, int day) {
    ZvTIME t{};
    t.year = static_cast<decltype(t.year)>(year);
    t.month = static_cast<decltype(t.month)>(month);
    t.day = static_cast<decltype(t.day)>(day);
    return t;
}

class DealViewsTest : public exttest::ExtTest {
  protected:
    using Contents = ext::schemes::fut_sess_contents::fut_sess_contents;

    // Builds from the bottom up: zone, resources and globals first, then the stores, then the
    // document, and last the context that points at them all. A view may be opened only after this
    // has run, since it finds its data through the context.
    void SetUp() override {
        ExtTest::SetUp();
        // Deal times are compared as text, such as "12:00:00", so they must not depend on the zone
        // of the machine.
        ext::SetTimeZone("UTC");
        SetResourceModule(&ZezizeRussianTable);
        g_szFirmCode.Set("FZ00");
        g_bFullIsin.store(false);
        g_nFirmCount = 1;
        // With this rate a price of 95123 is shown as 47561.500.
        g_dUsdRate.store(2.0);  // the "USD" column: half the price
        m_instruments = ext::ref_ptr<ext::CZvFutSessContentsDataStream>(
            new ext::CZvFutSessContentsDataStream(nullptr));
        m_instruments->Create();
        m_fut_info = ext::ref_ptr<CZvFutInfoDataStream>(new CZvFutInfoDataStream(nullptr));
        m_fut_info->Create();
        // The option store is built over the instrument store and the margin store over the option
        // store, so the three have to be made in this order.
        m_options = ext::ref_ptr<CZvOptSessContentsDataStream>(
            new CZvOptSessContentsDataStream(nullptr, m_instruments));
        m_options->Create();
        m_vm = ext::ref_ptr<CZvVMDataStream>(new CZvVMDataStream(nullptr, m_options));
        m_vm->Create();
        // Si: three decimals; the five-decimal spot; a multi-leg one the
        // combo leaves out.
        PutInstruments({{101, "SiZ6", 0, 0, Date(2026, 12, 15)},
                        {102, "USDRUB", 0x04, 2, Date(2026, 12, 20)},
                        {103, "SiZ6SiH7", 0x100, 0, Date(2027, 3, 15)}});
        // The lookup captures the fixture and reads m_instruments at each call, so it must be
        // withdrawn before the fixture goes; TearDown does this before it releases the store.
        InstrumentSource source;
        source.by_id = [this](int32_t id) { return m_instruments->GetInstrument(id); };
        SetInstrumentSource(source);
        m_settings.instruments = m_instruments.get();
        m_doc = std::make_unique<CTradeDoc>(m_settings);
        CDealViewsContext& context = DealViewsContext();
        // The context outlives a single test, so it is reset as a whole before being filled; a
        // field not set below then holds its default and nothing from an earlier test.
        context = CDealViewsContext{};
        context.trade_doc = m_doc.get();
        context.instruments = m_instruments;
        context.fut_info = m_fut_info;
        context.vm = m_vm;
        // A pointer, not a copy: a test changes m_settings after SetUp and the next view opened
        // sees the new values.
        context.settings = &m_settings;
        context.own_codes = &m_codes;
        // The two callbacks only record what a view asked for, so a test can check the request
        // without a main window.
        context.show_contract = [this](int32_t isin_id) { m_contracts.push_back(isin_id); };
        context.show_status = [this](const QString& text) { m_status = text.toStdString(); };
    }
    // Takes things down in the reverse order of use: views first, while the document and stores
    // they read still exist, then the context, the document, the lookup and the stores from the
    // dependent ones down to the instruments.
    void TearDown() override {
        m_views.clear();
        // Drops the context's own references to the stores and its plain pointers to fixture
        // members, which would dangle once the test object is gone.
        DealViewsContext() = CDealViewsContext{};
        m_doc.reset();
        SetInstrumentSource({});
        m_vm.reset();
        m_options.reset();
        m_fut_info.reset();
        m_instruments.reset();
        SetResourceModule(nullptr);
        g_nFirmCount = 0;
        g_dUsdRate.store(0);
        ext::SetTimeZone(nullptr);
        ExtTest::TearDown();
    }

    // Each row takes the next revision as its identifier too, so passing the same isin_id again
    // makes a second row and not a new revision of the first. The end of data is signalled once,
    // after the whole list.
    void PutInstruments(const std::vector<Instrument>& rows) {
        for (const Instrument& r : rows) {
            exttest::RowMaker<Contents> row(CreateFutSessContentsScheme);
            ++m_revision;
            row.Repl(m_revision, m_revision)
                .Set(Contents::isin_id, r.isin_id)
                .Set(Contents::signs, static_cast<int32_t>(r.signs))
                .Set(Contents::roundto, r.roundto)
                .Set(Contents::step_price, 1.0)
                .Set(Contents::min_step, 1.0)
                .Set(Contents::d_pg, r.d_pg)
                .Set(Contents::d_exp, r.d_pg)
                .Set(Contents::isin_id_rd, r.rd)
                .Set(Contents::isin_id_rb, r.rb)
                .Set(Contents::short_isin, r.code)
                .Set(Contents::isin, r.code + "-full");
            m_instruments->OnData(row.Record(), Contents::kIndex);
        }
        m_instruments->OnDataEnd();
    }
    // An instrument of the reference data only.
    void PutReferenceInstrument(int32_t isin_id, const std::string& code, const ZvTIME& d_pg) {
        using T = ext::schemes::fut_info::fut_instruments;
        // Goes to m_fut_info alone, so the session store that serves the instrument lookup does
        // not learn of this instrument.
        exttest::RowMaker<T> row(CreateFutInfoScheme);
        ++m_revision;
        row.Repl(m_revision, m_revision)
            .Set(T::isin_id, isin_id)
            .Set(T::short_isin, code)
            .Set(T::isin, code + "-full")
            .Set(T::d_pg, d_pg);
        m_fut_info->OnData(row.Record(), T::kIndex);
    }
    // Table cannot be deduced from the arguments and has to be named in the call. The row
    // identifier comes from the caller, so a second call with the same id carries a higher
    // revision of the same row.
    template <class Table>
    void PutMargin(int64_t id, int32_t isin_id, const std::string& client_code, double vm,
                   double vm_real) {
        exttest::RowMaker<Table> row(CreateVMScheme);
        ++m_revision;
        row.Repl(id, m_revision)
            .Set(Table::isin_id, isin_id)
            .Set(Table::client_code, client_code)
            .Set(Table::vm, vm)
            .Set(Table::vm_real, vm_real);
        m_vm->OnData(row.Record(), Table::kIndex);
    }

    struct Deal {
        int64_t id;
        int32_t isin_id;
        double price;
        int32_t amount;
        std::string buyer_firm = {}, buyer_client = {}, seller_firm = {}, seller_client = {};
        std::string kind = {};
        int64_t moment = 0;
    };
    // Logins are derived from the firms: "FZ00" gives "FZ00-login", and an empty firm leaves the
    // login empty. Both comments are filled in whatever the sides are.
    void AddDeal(const Deal& d) {
        ext::ref_ptr<DealRecord> deal(new DealRecord);
        deal->id_deal = d.id;
        deal->isin_id = d.isin_id;
        deal->price = d.price;
        deal->amount = d.amount;
        deal->buyer_firm = d.buyer_firm;
        deal->buyer_client = d.buyer_client;
        deal->seller_firm = d.seller_firm;
        deal->seller_client = d.seller_client;
        deal->kind = d.kind;
        deal->buyer_login = d.buyer_firm.empty() ? "" : d.buyer_firm + "-login";
        deal->seller_login = d.seller_firm.empty() ? "" : d.seller_firm + "-login";
        deal->buyer_comment = "buyer note";
        deal->seller_comment = "seller note";
        // Only the exact kind "N" marks an ordinary deal as off-system; repo deals go by the first
        // letter instead.
        deal->non_system = d.kind == "N";
        deal->moment = d.moment;
        m_doc->AddDeal(deal, true);
    }

    struct RepoDeal {
        int64_t id;
        int32_t isin_id;
        double price;
        int32_t amount;
        std::string buyer_firm = {}, buyer_client = {}, seller_firm = {}, seller_client = {};
        std::string kind_code = "R";  // "N" in front: off-system
        int64_t moment = 0;
        double swap_price = 0, rate = 0;
    };
    void AddRepoDeal(const RepoDeal& d) {
        ext::ref_ptr<RepoDealRecord> deal(new RepoDealRecord);
        deal->id_deal = d.id;
        deal->isin_id = d.isin_id;
        deal->price = d.price;
        deal->amount = d.amount;
        deal->swap_price = d.swap_price;
        deal->rate_price = d.rate;
        deal->buyer_firm = d.buyer_firm;
        deal->buyer_client = d.buyer_client;
        deal->seller_firm = d.seller_firm;
        deal->seller_client = d.seller_client;
        deal->buyer_login = d.buyer_firm.empty() ? "" : d.buyer_firm + "-login";
        deal->seller_login = d.seller_firm.empty() ? "" : d.seller_firm + "-login";
        deal->buyer_comment = "buyer note";
        deal->seller_comment = "seller note";
        deal->non_system = d.kind_code.starts_with("N");
        deal->kind_code = d.kind_code;
        // The last letter picks the text: "R" and "NR" both take 3224, "S" and "NS" take 3225, and
        // another ending asks for string 0.
        deal->kind_text =
            LoadResString(d.kind_code.ends_with("R") ? 3224 : d.kind_code.ends_with("S") ? 3225 : 0);
        deal->moment = d.moment;
        // The dates are fixed texts, the same for each repo deal; they agree with the d_pg dates
        // of instruments 101 and 103.
        deal->near_date = "15/12/26";
        deal->far_date = "15/03/27";
        // AddRepoDeal is called with the repo lock held, unlike AddDeal above. The record is
        // complete before the lock is taken, and the lock is released on return.
        CZvLockGuard lock(m_doc->GetRepoLock());
        m_doc->AddRepoDeal(deal);
    }

    struct Pos {
        int64_t id;
        std::string code;  // firm and client
        int32_t isin_id, pos;
        int32_t open = 0, buys = 0, sells = 0;
        double volume = 0;
    };
    // Builds the raw row image and hands over a pointer into a local buffer, which lasts only
    // until this method returns. Calling it again with the same id sends that row with a higher
    // revision.
    void AddPosition(const Pos& p) {
        using T = ext::schemes::pos::position;
        tradetest::RowImage<T> r;
        ++m_revision;
        r.Int(T::replID, p.id).Int(T::replRev, m_revision).Int(T::replAct, int64_t{0});
        r.Text(T::client_code, p.code).Int(T::isin_id, p.isin_id).Int(T::pos, p.pos);
        r.Int(T::open_qty, p.open).Int(T::buys_qty, p.buys).Int(T::sells_qty, p.sells);
        r.Decimal(T::net_volume_rur, p.volume);
        m_doc->OnNewPosRecord(r.row.data());
    }

    // A view made, sized and given its initial update.
    template <class View>
    View& Open() {
        // The fixture owns the view. The returned reference stays valid when m_views grows,
        // because only the pointers move, and ends with m_views.clear() or TearDown. Settings that
        // shape the view, such as the firm count, are set before this call.
        auto view = std::make_unique<View>();
        View& ref = *view;
        view->resize(500, 300);
        QorControls::SendMessage(view.get(), 0x0364, 0, 0);
        m_views.push_back(std::move(view));
        return ref;
    }
#ifdef ZV_XMLLINT
    // The number of `name` elements under /Root/Grids of the file, as
    // xmllint counts them.
    static std::string GridsCount(const std::string& path, const char* name) {
        const std::string xpath = std::string("count(/Root/Grids/") + name + ")";
        std::string out;
        // EXPECT is used because ASSERT cannot return from a function that yields a value. The
        // output is part of the message on failure; trailing newlines and spaces are then cut so
        // that the result compares equal to "1".
        EXPECT_EQ(zvtest::RunProgram({ZV_XMLLINT, "--xpath", xpath, path}, &out), 0) << out;
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }
#endif
    // Reads the first n cells as displayed text, so a whole row can be compared in one check; the
    // caller supplies n.
    static std::vector<std::string> Row(const QorControls::IListOwnerData& view, int row, int n) {
        std::vector<std::string> cells;
        for (int c = 0; c < n; ++c) cells.push_back(view.CellText(row, c));
        return cells;
    }

    CTradeAppSettings m_settings;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_instruments;
    ext::ref_ptr<CZvFutInfoDataStream> m_fut_info;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_options;
    ext::ref_ptr<CZvVMDataStream> m_vm;
    std::unique_ptr<CTradeDoc> m_doc;
    CodesSource m_codes;
    // Keeps each request in order, repeats included, while m_status holds just the latest text.
    std::vector<int32_t> m_contracts;
    std::string m_status;
    std::vector<std::unique_ptr<QWidget>> m_views;
    // Raised before each use and shared by the instrument, margin and position helpers, so
    // revisions rise across the stores. SetUp uses 1 to 3 for its instruments.
    int64_t m_revision = 0;
};

}  // namespace dealviewstest
