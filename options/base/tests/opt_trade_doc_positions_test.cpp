// The options positions without a connection: random position events against
// a reference model recomputed from the live rows after every step, and the
// cases of the filter, the futures counters and the notifications.
#include "vireza/opt_trade_doc_positions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "base/app_globals.h"
#include "ext/row.h"
#include "ext/schemes/pos.h"
#include "testing/ext_fixture.h"
#include "testing/row_maker.h"

namespace {

using T = ext::schemes::pos::position;
using Book = COptPositionBook;

// One row of VALMO_POS_REPL.
struct Pos {
    // Written as replID and replRev. The rev is kept here too because the walk's clear step
    // compares it with a threshold.
    int64_t id = 0, rev = 0;
    // The first four characters are the firm and the rest is the client, so "FA00001" is client
    // "001" of firm "FA00".
    std::string code;  // firm and client
    int32_t isin = 0;
    // 1 makes an option row; the futures cases set 0, which sends the row to the counters instead
    // of the lists.
    int8_t opt_type = 1;
    // pos is signed: above zero is long, below zero is short.
    int32_t pos = 0, open = 0, buys = 0, sells = 0;
    double volume = 0;
};

// Builds the raw bytes of a row by copying each value to its field's offset. The byte count comes
// from the C++ type of the value, so a member of Pos must have the same width as the field it goes
// to.
ext::row_buffer<T> MakeRow(const Pos& p, bool deleted) {
    ext::row_buffer<T> row;
    const auto put = [&](auto field, auto v) {
        // A byte copy makes no demand on the alignment of the offset, which a cast and an
        // assignment would.
        std::memcpy(row.data() + field.offset, &v, sizeof v);
    };
    put(T::replID, p.id);
    put(T::replRev, p.rev);
    // A deletion is an ordinary row with replAct set to 1. The explicit int64_t matters, since a
    // plain int would write fewer bytes.
    put(T::replAct, int64_t{deleted ? 1 : 0});
    // The whole field is zeroed first, so a code shorter than the field is followed by zeros and
    // not by leftovers.
    std::memset(row.data() + T::client_code.offset, 0, T::client_code.size());
    std::memcpy(row.data() + T::client_code.offset, p.code.data(),
                std::min<size_t>(p.code.size(), T::client_code.chars));
    put(T::isin_id, p.isin);
    put(T::opt_type, p.opt_type);
    put(T::pos, p.pos);
    put(T::open_qty, p.open);
    put(T::buys_qty, p.buys);
    put(T::sells_qty, p.sells);
    // The volume does not go in as a raw double: it is encoded in the field's own decimal form,
    // and the length comes from the encoded bytes.
    const std::string b = exttest::DecimalBytes(T::net_volume_rur, p.volume);
    std::memcpy(row.data() + T::net_volume_rur.offset, b.data(), b.size());
    return row;
}

// Options 1 to 8 with codes, days and underlyings in different orders; 9 is
// unknown; futures 100 and 101.
class FakeLookup : public IOptPositionLookup {
  public:
    // Both arrays are indexed by instrument id, so slot 0 is only a filler and the loop starts at
    // 1. Codes, days and ids sort differently on purpose: option 3 "BR2" comes before option 6
    // "GZ9" by code, but after it by day (300 against 200).
    FakeLookup() {
        const char* codes[] = {"", "RI1", "Si5", "BR2", "RI4", "Si1", "GZ9", "BR7", "AA3"};
        const int64_t days[] = {0, 500, 100, 300, 100, 700, 200, 500, 900};
        for (int32_t id = 1; id <= 8; ++id) {
            option_info& o = m_options[id];
            o.known = true;
            o.short_isin = codes[id];
            // The full name differs from the short one, so a filter that compares the wrong one
            // finds nothing.
            o.isin = std::string(codes[id]) + "-full";
            o.d_pg = days[id];
            // Even ids belong to futures 100 and odd ids to 101, so option 6 goes to 100 and
            // option 3 to 101.
            o.fut_isin_id = id % 2 == 0 ? 100 : 101;
        }
    }
    // An id outside 1 to 8 gets a default option_info, which callers have to tell apart by its
    // known flag.
    option_info Option(int32_t isin_id) override {
        const auto f = m_options.find(isin_id);
        return f != m_options.end() ? f->second : option_info{};
    }
    std::string FuturesShortName(int32_t isin_id) override {
        return isin_id == 100 ? "RTS-F" : isin_id == 101 ? "SI-F" : "";
    }
    // An order with amount 0 counts as no order, the same as a missing entry.
    bool HasExpirationOrder(const std::string& firm, const std::string& client,
                            int32_t isin_id) override {
        const auto f = m_exp.find({firm, client, isin_id});
        return f != m_exp.end() && f->second != 0;
    }
    std::map<int32_t, option_info> m_options;
    // Keyed by firm, client and instrument. The tests write to it directly, without telling the
    // book.
    std::map<std::tuple<std::string, std::string, int32_t>, int32_t> m_exp;
};

// The user's own firm: rows of other firms are held and totalled but stay out of the filtered
// list.
const std::string kFirm = "FA00";

// Gives each test a fresh book over a fresh lookup, and sets again the globals the book depends
// on.
class OptPositionsTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        // The book is a member of the fixture, so it is already constructed here: the firm code
        // reaches it through the global, after construction.
        g_szFirmCode.Set(kFirm);
        // The filter test switches this flag on; resetting it here keeps the tests independent of
        // their order.
        g_bFullIsin.store(false);
    }
    // Sends one event the way a listener would, as raw bytes. The buffer dies on return, so the
    // book has to take what it needs during the call.
    void File(const Pos& p, bool deleted = false) {
        const auto row = MakeRow(p, deleted);
        m_book.OnNewPosRecord(row.data());
    }
    // Reads rows owned by the book, so the caller must hold PositionsLock while it runs.
    std::vector<int64_t> Ids(const Book::pos_list& list) {
        std::vector<int64_t> ids;
        for (const auto& p : list) ids.push_back(p->replID);
        return ids;
    }
    // Takes the lock itself and returns copied ids, which can then be compared after the lock is
    // released.
    std::vector<int64_t> Filtered() {
        CZvLockGuard lock(m_book.PositionsLock());
        return Ids(m_book.Filtered());
    }
    // Declared before the book, which takes its address: members are built in this order and
    // destroyed in reverse, so the lookup outlives the book.
    FakeLookup m_lookup;
    // Starts in sort mode 1, instrument then client, as the model does.
    Book m_book{&m_lookup, 1};
};

// --- the reference model --------------------------------------------------------

struct Model {
    // The live option rows by replID. Totals, lists and sums are worked out from these again at
    // each check, so an error in the book's incremental updates cannot hide in the model.
    std::map<int64_t, Pos> rows;
    // Keyed by firm, instrument and client, not by replID: a later futures row for the same key
    // replaces the earlier one even if it has another id.
    std::map<std::tuple<std::string, int32_t, std::string>, int32_t> fut;  // last pos
    int32_t mode = 1;
    // An empty text means that filter is off.
    std::string f_fut, f_isin, f_client;
    bool holders = false, exp = false;

    // Firm and Client need a code of at least four characters; with exactly four, Client gives an
    // empty string.
    static std::string Firm(const Pos& p) { return p.code.substr(0, 4); }
    static std::string Client(const Pos& p) { return p.code.substr(4); }

    // The book's order: mode 0 client, instrument; 1 instrument, client; 2
    // the day, then as 1; an instrument by its code (an unknown one by its
    // id's digits) and id; the replID last.
    std::vector<Pos> SortedRows(FakeLookup& l, const std::vector<Pos>& list, int32_t m) const {
        // Each row's key made once.
        using key = std::tuple<int64_t, std::string, std::string, int32_t, std::string, int64_t>;
        // The index travels with the key, so sorting moves small keys and leaves the rows in place
        // until the end.
        std::vector<std::pair<key, size_t>> keyed;
        for (size_t i = 0; i < list.size(); ++i) {
            const Pos& p = list[i];
            const auto o = l.Option(p.isin);
            // The unknown option 9 sorts as the text "9", which comes before the letters of the
            // other codes.
            const std::string code = o.known ? o.short_isin : std::to_string(p.isin);
            // Slots that a mode does not use hold a constant, so they cannot affect the order. In
            // mode 2 option 6 gives (200, "", "GZ9") and option 3 gives (300, "", "BR2"), so 6
            // comes first; in mode 1 the day slot is 0 for both and "BR2" wins.
            if (m == 0)
                keyed.push_back({key{0, Client(p), code, p.isin, "", p.id}, i});
            else
                keyed.push_back({key{m == 2 ? o.d_pg : 0, "", code, p.isin, Client(p), p.id}, i});
        }
        std::sort(keyed.begin(), keyed.end());
        std::vector<Pos> out;
        for (const auto& k : keyed) out.push_back(list[k.second]);
        return out;
    }
    std::vector<int64_t> Sorted(FakeLookup& l, std::vector<Pos> list, int32_t m) const {
        std::vector<int64_t> ids;
        for (const auto& p : SortedRows(l, list, m)) ids.push_back(p.id);
        return ids;
    }
    // The filters combine: a row must pass each one that is on. The instrument text is compared
    // with the short code, so the model holds only while g_bFullIsin is false, as it is during the
    // walk.
    bool Passes(FakeLookup& l, const Pos& p) const {
        if (Firm(p) != kFirm) return false;
        const auto o = l.Option(p.isin);
        // An unknown option fails an instrument or futures filter, whatever the text is.
        if (!f_isin.empty() && (!o.known || o.short_isin != f_isin)) return false;
        if (!f_fut.empty() && (!o.known || l.FuturesShortName(o.fut_isin_id) != f_fut))
            return false;
        if (!f_client.empty() && Client(p) != f_client) return false;
        // Only long rows count as holders, so both 0 and a short position fail.
        if (holders && p.pos < 1) return false;
        return !exp || l.HasExpirationOrder(kFirm, Client(p), p.isin);
    }
};

// Splits a signed position into two non-negative parts: 4 gives {4, 0}, -3 gives {0, 3} and 0
// gives {0, 0}. The value is widened before the minus, so even the lowest int32 can be negated.
Book::LongShort Part(int32_t pos) {
    Book::LongShort c;
    if (pos > 0)
        c.long_qty = pos;
    else
        c.short_qty = -int64_t{pos};
    return c;
}

// Removes zero counters and the maps left empty by that. The book may keep an entry at 0 after its
// rows are gone, and the model may hold one for a row with position 0; neither should count as a
// difference. Works on both the firm and the client totals.
template <class M>
void DropZeros(M& m) {
    // No increment in the loop header: erase already returns the next iterator, and the other
    // branch steps by hand.
    for (auto f = m.begin(); f != m.end();) {
        auto& isins = f->second;
        for (auto i = isins.begin(); i != isins.end();) {
            // The type under the instrument decides the depth: firm totals hold a LongShort there,
            // client totals a further map by client.
            if constexpr (std::is_same_v<std::decay_t<decltype(i->second)>, Book::LongShort>) {
                i = i->second == Book::LongShort{} ? isins.erase(i) : std::next(i);
            } else {
                auto& clients = i->second;
                // Clients go first, since only then is it known whether the instrument has become
                // empty.
                std::erase_if(clients, [](const auto& c) { return c.second == Book::LongShort{}; });
                i = clients.empty() ? isins.erase(i) : std::next(i);
            }
        }
        f = isins.empty() ? m.erase(f) : std::next(f);
    }
}

// Reduces lists of rows to their ids and keeps their order, so comparing two results checks the
// sorting as well as the membership. Firms whose list is empty are left out.
std::map<std::string, std::vector<int64_t>> NonEmpty(const Book::pos_map& m) {
    std::map<std::string, std::vector<int64_t>> out;
    for (const auto& [k, list] : m) {
        if (list.empty()) continue;
        for (const auto& p : list) out[k].push_back(p->replID);
    }
    return out;
}

// Everything the book holds against the model; `lists` false while a
// snapshot is open (its rows are placed at its end).
void ExpectAgrees(Book& book, FakeLookup& lookup, const Model& model, bool lists,
                  const std::string& where) {
    // Adds the step to the message of each failure below, which is what locates it within a long
    // walk.
    SCOPED_TRACE(where);
    // Held for the whole comparison. TotalsLock is taken inside it further down, and the other
    // tests use the same order.
    CZvLockGuard lock(book.PositionsLock());
    // Equal sizes here, together with finding each model id in the loop below, prove that the two
    // sets of ids are the same.
    ASSERT_EQ(book.Rows().size(), model.rows.size());
    Book::firm_totals firm, fut_firm;
    Book::client_totals client, fut_client;
    std::map<std::string, std::vector<Pos>> by_firm;
    std::map<std::pair<std::string, std::string>, std::vector<Pos>> by_client;
    std::vector<Pos> passing;
    // Pos serves as an accumulator here: its id field carries the sum of the short sides, not a
    // replID.
    std::map<std::pair<std::string, int32_t>, Pos> sums;
    for (const auto& [id, p] : model.rows) {
        const auto held = book.Rows().find(id);
        ASSERT_TRUE(held != book.Rows().end()) << id;
        ASSERT_EQ(held->second->pos, p.pos) << id;
        const std::string f = Model::Firm(p), c = Model::Client(p);
        const auto part = Part(p.pos);
        // Long and short are added separately and are not netted: rows of 5 and -2 give {5, 2},
        // not {3, 0}.
        firm[f][p.isin].long_qty += part.long_qty;
        firm[f][p.isin].short_qty += part.short_qty;
        client[f][p.isin][c].long_qty += part.long_qty;
        client[f][p.isin][c].short_qty += part.short_qty;
        by_firm[f].push_back(p);
        by_client[{f, c}].push_back(p);
        if (model.Passes(lookup, p)) passing.push_back(p);
        // Created with zeros at the first row of the firm and instrument. Rows of 4 and -6 end
        // with pos -2 and a short sum of 6.
        Pos& s = sums[{f, p.isin}];
        s.isin = p.isin;
        s.pos += p.pos;
        s.open += p.open;
        s.buys += p.buys;
        s.sells += p.sells;
        s.volume += p.volume;
        s.id = s.id + (p.pos < 0 ? -p.pos : 0);  // the short sum
    }
    for (const auto& [k, pos] : model.fut) {
        const auto part = Part(pos);
        auto& e = fut_client[std::get<0>(k)][std::get<1>(k)][std::get<2>(k)];
        // Plain assignment is enough, as the key names one client; the firm's entry below adds up
        // over its clients.
        e = part;
        fut_firm[std::get<0>(k)][std::get<1>(k)].long_qty += part.long_qty;
        fut_firm[std::get<0>(k)][std::get<1>(k)].short_qty += part.short_qty;
    }
    for (auto* m : {&firm, &fut_firm}) DropZeros(*m);
    for (auto* m : {&client, &fut_client}) DropZeros(*m);
    // Copies, because DropZeros erases entries and must not touch the book's own maps.
    Book::firm_totals got_fut_firm = book.FutFirmCounters();
    Book::client_totals got_fut_client = book.FutClientCounters();
    DropZeros(got_fut_firm);
    DropZeros(got_fut_client);
    EXPECT_EQ(got_fut_firm, fut_firm);
    EXPECT_EQ(got_fut_client, fut_client);
    {
        // Closed in its own block, so the totals are locked only while they are copied and
        // compared.
        CZvLockGuard totals(book.TotalsLock());
        Book::firm_totals got_firm = book.OptFirmTotals();
        Book::client_totals got_client = book.OptClientTotals();
        DropZeros(got_firm);
        DropZeros(got_client);
        ASSERT_EQ(got_firm, firm);
        ASSERT_EQ(got_client, client);
    }
    // With a snapshot open the rows, totals and counters above must still agree; only the ordered
    // lists and the sums wait.
    if (!lists) return;

    // The list by firm follows the current mode, while the second one keeps the order of mode 1
    // whatever the mode is.
    std::map<std::string, std::vector<int64_t>> want_firm, want_isin;
    for (const auto& [f, list] : by_firm) {
        want_firm[f] = model.Sorted(lookup, list, model.mode);
        want_isin[f] = model.Sorted(lookup, list, 1);
    }
    ASSERT_EQ(NonEmpty(book.ByFirm()), want_firm);
    ASSERT_EQ(NonEmpty(book.ByFirmIsin()), want_isin);
    // An entry appears here only when a row is added to it, so a client left with an empty list
    // does not count as a difference.
    std::map<std::pair<std::string, std::string>, std::vector<int64_t>> got_client_lists;
    for (const auto& [f, clients] : book.ByClient())
        for (const auto& [c, list] : clients)
            for (const auto& p : list) got_client_lists[{f, c}].push_back(p->replID);
    std::map<std::pair<std::string, std::string>, std::vector<int64_t>> want_client_lists;
    for (const auto& [k, list] : by_client) want_client_lists[k] = model.Sorted(lookup, list, 1);
    ASSERT_EQ(got_client_lists, want_client_lists);
    std::vector<int64_t> got_filtered;
    for (const auto& p : book.Filtered()) got_filtered.push_back(p->replID);
    // The filtered list must have the right rows and also follow the current mode.
    ASSERT_EQ(got_filtered, model.Sorted(lookup, passing, model.mode));

    // The sums: one row per firm and instrument with rows, in the mode.
    size_t sum_rows = 0;
    for (const auto& [f, list] : book.Sums()) {
        std::vector<Pos> order;
        for (const auto& s : list) {
            ++sum_rows;
            const auto want = sums.find({f, s->isin_id});
            ASSERT_TRUE(want != sums.end()) << f << " " << s->isin_id;
            EXPECT_EQ(s->pos, want->second.pos);
            EXPECT_EQ(s->open_qty, want->second.open);
            EXPECT_EQ(s->buys_qty, want->second.buys);
            EXPECT_EQ(s->sells_qty, want->second.sells);
            // The id of the accumulator is the short sum, as gathered above.
            EXPECT_EQ(s->short_qty, want->second.id);
            // Sums of doubles depend on the order of the additions, so the last digits may differ.
            EXPECT_NEAR(s->net_volume_rur, want->second.volume, 1e-4);
            // A sum row spans all clients of the firm, so it names none.
            EXPECT_TRUE(s->client.empty());
            Pos key;
            // Just the four characters of the firm: Client then returns an empty string, so the
            // client has no part in the order.
            key.code = f;
            key.isin = s->isin_id;
            order.push_back(key);
        }
        std::vector<int32_t> got_isins, want_isins;
        for (const auto& s : list) got_isins.push_back(s->isin_id);
        for (const auto& p : model.SortedRows(lookup, order, model.mode))
            want_isins.push_back(p.isin);
        EXPECT_EQ(got_isins, want_isins) << f;
    }
    // The loop proves that each sum row present is expected; the count catches one that is
    // missing.
    ASSERT_EQ(sum_rows, sums.size());
}

// --- the cases ------------------------------------------------------------------

Pos Opt(int64_t id, const std::string& code, int32_t isin, int32_t pos) {
    // An option row with fixed trade figures, so sums can be read off: two such rows give buys 4
    // and volume 21.
    Pos p;
    p.id = id;
    // The revision equals the id, which lets a test state a clear threshold in terms of ids.
    p.rev = id;
    p.code = code;
    p.isin = isin;
    p.pos = pos;
    p.open = pos;
    p.buys = 2;
    p.sells = 1;
    p.volume = 10.5;
    return p;
}

// Rows with opt_type 0 must leave the rows, lists, sums and option totals empty and change only
// the futures counters.
TEST_F(OptPositionsTest, FuturesRowsOnlyMoveTheCounters) {
    Pos f = Opt(1, "FA00001", 100, 4);
    f.opt_type = 0;
    File(f);
    Pos g = Opt(2, "FA00002", 100, -3);
    g.opt_type = 0;
    File(g);
    {
        CZvLockGuard lock(m_book.PositionsLock());
        EXPECT_TRUE(m_book.Rows().empty());
        EXPECT_TRUE(NonEmpty(m_book.ByFirm()).empty());
        EXPECT_TRUE(NonEmpty(m_book.Sums()).empty());
        EXPECT_TRUE(m_book.Filtered().empty());
        // Client 001 brings 4 long and client 002 brings 3 short; the firm's entry keeps both
        // sides.
        EXPECT_EQ(m_book.FutFirmCounters().at(kFirm).at(100), (Book::LongShort{4, 3}));
        EXPECT_EQ(m_book.FutClientCounters().at(kFirm).at(100).at("002"), (Book::LongShort{0, 3}));
        CZvLockGuard totals(m_book.TotalsLock());
        EXPECT_TRUE(m_book.OptFirmTotals().empty());
    }
    f.pos = 1;  // the client's counter is replaced, not added to
    File(f);
    g.pos = 99;  // a deletion takes the client's part away whatever it says
    File(g, true);
    CZvLockGuard lock(m_book.PositionsLock());
    EXPECT_EQ(m_book.FutFirmCounters().at(kFirm).at(100), (Book::LongShort{1, 0}));
    // The client's entry stays in the map at 0 after the deletion, so at() still finds it.
    EXPECT_EQ(m_book.FutClientCounters().at(kFirm).at(100).at("002"), (Book::LongShort{0, 0}));
}

// Checks that a change takes out what the held row had put in, and not what the incoming row says.
TEST_F(OptPositionsTest, ReplacementAndDeletionUseTheHeldRow) {
    File(Opt(1, "FA00001", 2, 5));
    Pos b = Opt(2, "FA00002", 2, -2);
    File(b);
    File(Opt(1, "FA00001", 2, -4));  // the same replID: the newer row only
    {
        CZvLockGuard lock(m_book.PositionsLock());
        const auto& sum = *m_book.Sums().at(kFirm).at(0);
        // -4 and -2 make -6. Had the replaced 5 stayed in the sum, this would be -1.
        EXPECT_EQ(sum.pos, -6);
        EXPECT_EQ(sum.short_qty, 6);
        EXPECT_EQ(sum.buys_qty, 4);
        CZvLockGuard totals(m_book.TotalsLock());
        EXPECT_EQ(m_book.OptFirmTotals().at(kFirm).at(2), (Book::LongShort{0, 6}));
        EXPECT_EQ(m_book.OptClientTotals().at(kFirm).at(2).at("001"), (Book::LongShort{0, 4}));
    }
    // The deletion's row carries other quantities: the held row's leave.
    b.pos = 50;
    // None of these figures may reach the sums: taking 50 from -6 would give -56, while removing
    // the held -2 gives -4.
    b.buys = 70;
    b.volume = 999;
    File(b, true);
    {
        CZvLockGuard lock(m_book.PositionsLock());
        const auto& sum = *m_book.Sums().at(kFirm).at(0);
        EXPECT_EQ(sum.pos, -4);
        EXPECT_EQ(sum.buys_qty, 2);
        EXPECT_DOUBLE_EQ(sum.net_volume_rur, 10.5);
        CZvLockGuard totals(m_book.TotalsLock());
        EXPECT_EQ(m_book.OptFirmTotals().at(kFirm).at(2), (Book::LongShort{0, 4}));
    }
    // A deletion of an id not held changes nothing but marks the change.
    EXPECT_TRUE(m_book.TakePositionsChanged());
    File(Opt(77, "FA00001", 2, 3), true);
    EXPECT_TRUE(m_book.TakePositionsChanged());
    // The sum row goes with the instrument's last row, even when its sums
    // are 0 before.
    File(Opt(3, "FA00003", 2, 4));
    // Adds nothing to any sum, so only its presence can keep the sum row alive.
    Pos zero = Opt(4, "FA00004", 2, 0);
    zero.open = zero.buys = zero.sells = 0;
    zero.volume = 0;
    File(zero);
    File(Opt(1, "FA00001", 2, 0), true);
    File(Opt(3, "FA00003", 2, 0), true);
    {
        CZvLockGuard lock(m_book.PositionsLock());
        ASSERT_EQ(m_book.Sums().at(kFirm).size(), 1u);  // the zero row is still held
        EXPECT_EQ(m_book.Sums().at(kFirm).at(0)->pos, 0);
    }
    File(zero, true);
    CZvLockGuard lock(m_book.PositionsLock());
    // The firm keeps its entry with an empty list, so at() does not throw.
    EXPECT_TRUE(m_book.Sums().at(kFirm).empty());
}

// The group is set before the rows arrive, so each row is tested against it as it is filed.
TEST_F(OptPositionsTest, HoldersOnlyDropsARowFallingToZero) {
    m_book.SetPosGroupHolders();
    File(Opt(1, "FA00001", 2, 3));
    File(Opt(2, "FA00002", 2, 0));
    File(Opt(3, "FA00003", 2, -1));
    File(Opt(4, "FB00001", 2, 8));  // another firm
    // Row 2 is flat, row 3 is short and row 4 belongs to another firm, which leaves only row 1.
    EXPECT_EQ(Filtered(), std::vector<int64_t>{1});
    // The same replID with position 0: the row stays in the book but has to leave the filtered
    // list.
    File(Opt(1, "FA00001", 2, 0));
    EXPECT_TRUE(Filtered().empty());
    m_book.SetPosGroupAll();
    // All three share an instrument, so they follow by client. Row 4 stays out even with no group
    // set, because of its firm.
    EXPECT_EQ(Filtered(), (std::vector<int64_t>{1, 2, 3}));
}

// Each failing case differs from the matching one in a single part of the order, so a comparison
// that skips that part shows up.
TEST_F(OptPositionsTest, ExpirationOrdersOnlyNeedANonZeroOrderOfTheRow) {
    struct Case {
        const char* what;
        std::string firm, client;
        int32_t isin, amount;
        bool passes;
    } cases[] = {
        {"matching order", kFirm, "001", 2, 4, true},
        {"zero amount", kFirm, "001", 2, 0, false},
        {"other client", kFirm, "002", 2, 4, false},
        {"other instrument", kFirm, "001", 3, 4, false},
        {"other firm", "FB00", "001", 2, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new lookup and book for each case, so no order or row carries over from the one
        // before.
        FakeLookup lookup;
        lookup.m_exp[{c.firm, c.client, c.isin}] = c.amount;
        Book book(&lookup, 1);
        const auto row = MakeRow(Opt(1, "FA00001", 2, 3), false);
        book.OnNewPosRecord(row.data());
        // Called after the row is filed, so the list has to be rebuilt from rows already held.
        book.SetPosGroupExpOrders();
        CZvLockGuard lock(book.PositionsLock());
        EXPECT_EQ(book.Filtered().size(), c.passes ? 1u : 0u);
    }
    // The list follows a new order only when a setter runs or the row
    // itself changes.
    m_book.SetPosGroupExpOrders();
    File(Opt(1, "FA00001", 2, 3));
    EXPECT_TRUE(Filtered().empty());
    // The order now exists, but the book is not told, so the next check still finds the list
    // empty.
    m_lookup.m_exp[{kFirm, "001", 2}] = 1;
    EXPECT_TRUE(Filtered().empty());
    // A new version of the same row is enough to have it tested again, and now it passes.
    File(Opt(1, "FA00001", 2, 4));
    EXPECT_EQ(Filtered(), std::vector<int64_t>{1});
    // The opposite direction, this time through the setter: the amount falls to 0 and rebuilding
    // the list drops the row.
    m_lookup.m_exp[{kFirm, "001", 2}] = 0;
    m_book.SetPosGroupExpOrders();
    EXPECT_TRUE(Filtered().empty());
}

TEST_F(OptPositionsTest, FilterTextsAndSortModes) {
    // Options 2 "Si5" (day 100, futures 100), 6 "GZ9" (200, 100), 3 "BR2"
    // (300, 101), 9 unknown.
    File(Opt(1, "FA00002", 3, 1));
    File(Opt(2, "FA00001", 2, 1));
    File(Opt(3, "FA00003", 6, 1));
    File(Opt(4, "FA00001", 9, 1));
    const auto by_firm = [&] {
        CZvLockGuard lock(m_book.PositionsLock());
        return Ids(m_book.ByFirm().at(kFirm));
    };
    EXPECT_EQ(by_firm(), (std::vector<int64_t>{4, 1, 3, 2}));  // "9" BR2 GZ9 Si5
    m_book.ResortPositions(0);
    // Client 001 holds rows 4 and 2, ordered by code "9" before "Si5"; clients 002 and 003 follow.
    EXPECT_EQ(by_firm(), (std::vector<int64_t>{4, 2, 1, 3}));
    m_book.ResortPositions(5);  // any other mode is the day's
    EXPECT_EQ(m_book.SortMode(), 2);
    EXPECT_EQ(by_firm(), (std::vector<int64_t>{4, 2, 3, 1}));  // 0 100 200 300
    {
        CZvLockGuard lock(m_book.PositionsLock());
        // Changing the mode does not touch this list: it is still by instrument code.
        EXPECT_EQ(Ids(m_book.ByFirmIsin().at(kFirm)), (std::vector<int64_t>{4, 1, 3, 2}));
    }
    m_book.SetPosFilterFutures("RTS-F");
    // Options 2 and 6 belong to futures 100, which has this name. The order is still by day, 100
    // before 200.
    EXPECT_EQ(Filtered(), (std::vector<int64_t>{2, 3}));
    m_book.SetPosFilterInstrument("GZ9");
    // The futures filter is still on, so the row has to pass both.
    EXPECT_EQ(Filtered(), (std::vector<int64_t>{3}));
    // With the flag on, the instrument text is matched against the full name instead of the short
    // one.
    g_bFullIsin.store(true);
    m_book.SetPosFilterInstrument("GZ9-full");
    EXPECT_EQ(Filtered(), (std::vector<int64_t>{3}));
    g_bFullIsin.store(false);
    m_book.SetPosFilterInstrument("");
    m_book.SetPosFilterClient("001");
    // Client 001 also holds row 4, but its option is unknown, so the futures filter still in force
    // rejects it.
    EXPECT_EQ(Filtered(), (std::vector<int64_t>{2}));
    EXPECT_TRUE(m_book.HasPosFilter());
    m_book.SetPosFilterFutures("");
    m_book.SetPosFilterClient("");
    // The instrument text was emptied earlier, so with these two no filter text is left.
    EXPECT_FALSE(m_book.HasPosFilter());
}

TEST_F(OptPositionsTest, LifeNumberAndClearDeleted) {
    File(Opt(1, "FA00001", 2, 3));
    File(Opt(5, "FA00002", 2, -2));
    Pos f = Opt(9, "FA00001", 100, 4);
    f.opt_type = 0;
    File(f);
    m_book.OnPosClearDeleted(1, 100);  // another table: nothing
    m_book.OnPosClearDeleted(0, 5);    // rows below revision 5 go
    {
        CZvLockGuard lock(m_book.PositionsLock());
        // Row 1 has revision 1 and goes; row 5 has revision 5, which is not below 5, and stays.
        EXPECT_EQ(Ids(m_book.ByFirm().at(kFirm)), std::vector<int64_t>{5});
        EXPECT_EQ(m_book.FutFirmCounters().at(kFirm).at(100), (Book::LongShort{4, 0}));
        CZvLockGuard totals(m_book.TotalsLock());
        EXPECT_EQ(m_book.OptFirmTotals().at(kFirm).at(2), (Book::LongShort{0, 2}));
    }
    // A new life number empties the book: the option rows and the futures counters both go.
    m_book.OnPosLifeNumChanged(2);
    CZvLockGuard lock(m_book.PositionsLock());
    EXPECT_TRUE(m_book.Rows().empty());
    EXPECT_TRUE(m_book.FutFirmCounters().empty());
    CZvLockGuard totals(m_book.TotalsLock());
    // The entries stay, at 0.
    EXPECT_EQ(m_book.OptFirmTotals().at(kFirm).at(2), (Book::LongShort{}));
}

// Feeds the same rows to two books, one outside a snapshot and one inside, and expects the same
// lists and sums at the end.
TEST_F(OptPositionsTest, ASnapshotIsPlacedAtItsEndAsOneByOne) {
    FakeLookup lookup;
    Book one(&lookup, 2), batch(&lookup, 2);
    // A fixed seed, so a failure can be repeated.
    std::mt19937 rng(7);
    batch.OnPosDataBegin();
    for (int i = 0; i < 5000; ++i) {
        // 5000 events over 3000 ids, so ids come back, often with another firm, client or
        // instrument. A replacement then has to move the row between lists. Positions run from -5
        // to 5.
        Pos p = Opt(1 + static_cast<int64_t>(rng() % 3000),
                    std::string(i % 2 ? "FA00" : "FB00") + std::to_string(100 + rng() % 50),
                    1 + static_cast<int32_t>(rng() % 9), static_cast<int32_t>(rng() % 11) - 5);
        const bool deleted = rng() % 10 == 0;
        const auto row = MakeRow(p, deleted);
        one.OnNewPosRecord(row.data());
        batch.OnNewPosRecord(row.data());
    }
    {
        CZvLockGuard lock(batch.PositionsLock());
        EXPECT_TRUE(NonEmpty(batch.ByFirm()).empty());  // not placed yet
    }
    batch.OnPosDataEnd();
    // Both books are read together, so both locks are held; they belong to different objects.
    CZvLockGuard a(one.PositionsLock()), b(batch.PositionsLock());
    EXPECT_EQ(NonEmpty(one.ByFirm()), NonEmpty(batch.ByFirm()));
    EXPECT_EQ(NonEmpty(one.ByFirmIsin()), NonEmpty(batch.ByFirmIsin()));
    EXPECT_EQ(Ids(one.Filtered()), Ids(batch.Filtered()));
    ASSERT_EQ(one.Sums().size(), batch.Sums().size());
    for (const auto& [firm, list] : one.Sums()) {
        const auto& other = batch.Sums().at(firm);
        ASSERT_EQ(list.size(), other.size());
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i]->isin_id, other[i]->isin_id);
            EXPECT_EQ(list[i]->pos, other[i]->pos);
            // The books may add the volumes in a different order, hence the tolerance.
            EXPECT_NEAR(list[i]->net_volume_rur, other[i]->net_volume_rur, 1e-6);
        }
    }
}

TEST_F(OptPositionsTest, NothingIsFiledWhileClosing) {
    m_book.SetClosing();
    File(Opt(1, "FA00001", 2, 3));
    CZvLockGuard lock(m_book.PositionsLock());
    EXPECT_TRUE(m_book.Rows().empty());
}

// --- the random walk --------------------------------------------------------------

TEST_F(OptPositionsTest, AgreesWithTheModelOverRandomEvents) {
    m_lookup.m_exp[{kFirm, "001", 2}] = 5;
    m_lookup.m_exp[{kFirm, "002", 3}] = 0;
    m_lookup.m_exp[{kFirm, "003", 5}] = 1;
    Model model;
    std::mt19937 rng(155);
    // Gives a number from 0 to n - 1.
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const char* firms[] = {"FA00", "FB00", "FC00"};
    const char* clients[] = {"001", "002", "003", "004", "005"};
    const char* isin_names[] = {"", "RI1", "Si5", "BR2", "RI4", "Si1", "GZ9", "BR7", "AA3"};
    // Grows by one with each row event, so a later row has a higher revision, and a clear
    // threshold removes the rows left unchanged longest.
    int64_t revision = 0;
    bool snapshot = false;
    // The model is recomputed after every step: under a sanitizer, where
    // each step costs many times more, a tenth of the walk.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    const int steps = 20000;
#else
    const int steps = 200000;
#endif
    for (int step = 0; step < steps; ++step) {
        // One draw out of 1000 picks the event: below 700 an option row, then futures rows,
        // clears, life numbers, filter or sort changes and snapshot switches. From 905 on nothing
        // happens.
        const int what = pick(1000);
        std::string where = "step " + std::to_string(step);
        if (what < 700) {
            // An option row: replID fixes its firm, client and instrument
            // (several ids may share them).
            const int64_t id = 1 + pick(60);
            Pos p;
            p.id = id;
            p.rev = ++revision;
            // Id 7 gives firm "FB00", client "003" and option 1 + 49 % 9 = 5. Id 52 gives the same
            // three, so their sum row has to survive the loss of either one.
            p.code = std::string(firms[id % 3]) + clients[(id / 3) % 5];
            p.isin = 1 + static_cast<int32_t>((id * 7) % 9);
            p.pos = pick(21) - 10;
            p.open = pick(11) - 5;
            p.buys = pick(8);
            p.sells = pick(8);
            // Exact hundredths from -1000.00 to 1000.00.
            p.volume = (pick(200001) - 100000) / 100.0;
            // 560 to 699 are deletions, a fifth of the option events. Many hit an id that is not
            // held, which must change no row on either side.
            const bool deleted = what >= 560;
            File(p, deleted);
            if (deleted)
                model.rows.erase(id);
            else
                model.rows[id] = p;
        } else if (what < 850) {
            Pos p;
            p.id = 1000 + pick(40);
            p.rev = ++revision;
            p.code = std::string(firms[pick(3)]) + clients[pick(5)];
            p.isin = 100 + pick(2);
            p.opt_type = 0;
            p.pos = pick(21) - 10;
            const bool deleted = what >= 820;
            File(p, deleted);
            // A deletion stores 0 instead of erasing the key; DropZeros later makes that equal to
            // no entry.
            model.fut[{p.code.substr(0, 4), p.isin, p.code.substr(4)}] = deleted ? 0 : p.pos;
        } else if (what < 860) {
            // Up to 399 revisions back. Early in the walk this can be 0 or less, and then no row
            // is removed.
            const int64_t below = revision - pick(400);
            m_book.OnPosClearDeleted(0, below);
            // Only option rows are cleared: the model leaves its futures counters as they are, and
            // expects the same of the book.
            std::erase_if(model.rows, [&](const auto& e) { return e.second.rev < below; });
        } else if (what < 862) {
            m_book.OnPosLifeNumChanged(7);
            // Filters and sort mode stay in force over a new life number; only the data goes.
            model.rows.clear();
            model.fut.clear();
        } else if (what < 900) {
            switch (pick(7)) {
                case 0:
                    // Index 0 is the empty filler, so it is skipped; no filter comes from the
                    // first draw.
                    model.f_isin = pick(3) == 0 ? "" : isin_names[1 + pick(8)];
                    m_book.SetPosFilterInstrument(model.f_isin);
                    break;
                case 1:
                    model.f_fut = pick(2) == 0 ? "" : pick(2) == 0 ? "RTS-F" : "SI-F";
                    m_book.SetPosFilterFutures(model.f_fut);
                    break;
                case 2:
                    model.f_client = pick(2) == 0 ? "" : clients[pick(5)];
                    m_book.SetPosFilterClient(model.f_client);
                    break;
                case 3:
                    // The groups exclude each other, so each setter switches the other group off,
                    // and the model has to do the same.
                    model.holders = model.exp = false;
                    m_book.SetPosGroupAll();
                    break;
                case 4:
                    model.holders = true;
                    model.exp = false;
                    m_book.SetPosGroupHolders();
                    break;
                case 5:
                    model.holders = false;
                    model.exp = true;
                    m_book.SetPosGroupExpOrders();
                    break;
                default:
                    model.mode = pick(4);  // 3 is taken as 2
                    m_book.ResortPositions(model.mode);
                    // SortedRows knows the day's order only as 2; a 3 left here would sort as mode
                    // 1.
                    if (model.mode == 3) model.mode = 2;
            }
        } else if (what < 905) {
            if (snapshot)
                m_book.OnPosDataEnd();
            else
                m_book.OnPosDataBegin();
            // Switched before the check, so the step that ends a snapshot already compares the
            // lists.
            snapshot = !snapshot;
        } else {
            // Nothing changed, so the costly comparison is skipped.
            continue;
        }
        ExpectAgrees(m_book, m_lookup, model, !snapshot, where);
        // An ASSERT only leaves ExpectAgrees, not the walk. Without this the steps after a
        // mismatch would go on and bury the first failure.
        if (HasFatalFailure()) return;
    }
}

}  // namespace
