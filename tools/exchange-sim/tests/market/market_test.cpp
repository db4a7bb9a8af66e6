// The market the exchange starts with: market.ini read and checked, the
// exact values it is made of, and the rows of the starting day.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <set>

#include "catalog/stream_catalog.h"
#include "market/data_gen.h"
#include "market/instruments.h"
#include "market/market_config.h"
#include "market/row_image.h"
#include "market/values.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace exchsimtest {
namespace {

using namespace exchsim;

// The directory, given by the build as a macro, that holds market.ini and server_schemes.ini for
// the tests below.
const std::string kData = EXCHSIM_DATA;

// ParseScaled turns decimal text into an integer count of the smallest unit. At 5 decimals "82.45"
// becomes 8245000 and "-0.00001" becomes -1. There is no rounding: text with a sixth decimal is
// refused, as is anything left over after the number.
TEST(Values, DecimalsAreReadWholeAndExactly) {
    struct Case {
        const char* text;
        bool ok;
        int64_t value;
    };
    const Case cases[] = {
        {"125000", true, 12500000000},
        {"82.45", true, 8245000},
        {"-0.00001", true, -1},
        {"0.000001", false, 0},  // more decimals than the scale
        {"1.2.3", false, 0},
        {"12a", false, 0},
        {"-", false, 0},
        {".5", false, 0},
        {"5.", false, 0},
        {"", false, 0},
        {"1234567890123", true, 123456789012300000},
        {"12345678901234", false, 0},  // beyond 64 bits at 5 decimals
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int64_t v = 0;
        EXPECT_EQ(ParseScaled(c.text, 5, &v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.value);
            int64_t back = 0;
            // An accepted value must survive being written and read again, so FormatScaled may
            // produce no text that ParseScaled refuses or reads as another number.
            ASSERT_TRUE(ParseScaled(FormatScaled(v, 5), 5, &back));
            EXPECT_EQ(back, v);
        }
    }
    // The sign has to be kept although the whole part is zero, where a plain integer division
    // would lose it.
    EXPECT_EQ(FormatScaled(-1, 5), "-0.00001");
    // Trailing zeros are written out to the full scale: 250 at 2 decimals is "2.50", not "2.5".
    EXPECT_EQ(FormatScaled(250, 2), "2.50");
    // A month step that lands on a day the month lacks stops at its last day: 31 January plus one
    // month is 28 February, not 3 March.
    EXPECT_EQ(AddMonths({2026, 1, 31}, 1), (Day{2026, 2, 28}));
    EXPECT_EQ(AddDays({2026, 3, 1}, -1), (Day{2026, 2, 28}));
}

// Each case changes one piece of the good market file and loads the result. A refusal must name
// the file, then the section and key at fault, so that whoever edits the file can find the line.
TEST(MarketConfig, EveryValueOutsideWhatTheTerminalsReadSafelyIsRefusedByName) {
    const std::string good = zvtest::ReadFile(kData + "/market.ini");
    MarketConfig market;
    std::string error;
    // The unchanged file has to load first. Otherwise a refusal further down could come from the
    // file itself and not from the case's replacement.
    ASSERT_TRUE(LoadMarket(kData + "/market.ini", &market, &error)) << error;
    zvtest::ScratchDir dir;
    const std::string path = dir.Path("market.ini");
    struct Case {
        const char* line;         // in the good file
        std::string replacement;  // what it becomes
        // What the error must contain. An empty string means the changed file must still load.
        const char* says;
    };
    // Several cases sit on either side of a limit. For signs, hexadecimal is taken as a 32-bit
    // pattern, so 0xFFFFFFFF loads while 0x100000000 does not; decimal is taken as a signed
    // number, so -2147483648 loads while 2147483648 does not. A minus before 0x is refused.
    const Case cases[] = {
        {"roundto=0\nlot_volume=1\nstep_price=10", "roundto=11\nlot_volume=1\nstep_price=10",
         "[asset:IDX] roundto"},
        {"client=FZ00001,Client One", "client=Fz00001,Client One", "[clients] client"},
        {"client=FZ00001,Client One", "client=FZ09001,Client One", "[clients] client"},
        {"firm=FZ01,Second Brokerage", "firm=BT01,Second Brokerage", "[firms] firm"},
        {"price=125000", "price=125005", "[asset:IDX] price"},
        {"min_step=0.01", "min_step=0.001", "[asset:OIL] min_step"},
        {"mode=3,256", "mode=65,256", "[trade_modes] mode"},
        {"mode=3,256", "mode=0,256", "[trade_modes] mode"},
        {"message=3,0,New contracts listed", "message=3,0,New\x01 contracts listed",
         "[messages] message"},
        {"usd_rate=92.4500", "usd_rate=92.45001", "[exchange] usd_rate"},
        {"rf=FZ", "rf=F-", "[exchange] rf"},
        {"asset=IDX\n\n[spot]", "asset=OIL\n\n[spot]", ""},  // the spread's asset may be another
        {"code_vcb=OIL", "code_vcb=GLD", "[prohibition]"},
        {"strikes=7", "strikes=99", "[asset:IDX] strikes"},
        {"strike_step=2500", "strike_step=50000", "[asset:IDX] strikes"},
        // An asset's signs: a 32-bit integer, decimal or 0x hexadecimal, once.
        {"[asset:OIL]\n", "[asset:OIL]\nsigns=0x41\n", ""},
        {"[asset:OIL]\n", "[asset:OIL]\nsigns=0xFFFFFFFF\n", ""},
        {"[asset:OIL]\n", "[asset:OIL]\nsigns=0x7fffffff\n", ""},
        {"[asset:OIL]\n", "[asset:OIL]\nsigns=-0x41\n", "[asset:OIL] signs"},
        {"[asset:OIL]\n", "[asset:OIL]\nsigns=-2147483648\n", ""},
        {"[asset:OIL]\n", "[asset:OIL]\nsigns=\n", "[asset:OIL] signs"},
        {"[asset:OIL]\n", "[asset:OIL]\nsigns=0x\n", "[asset:OIL] signs"},
        {"[asset:OIL]\n", "[asset:OIL]\nsigns=0x41G\n", "[asset:OIL] signs"},
        {"[asset:OIL]\n", "[asset:OIL]\nsigns=0x100000000\n", "[asset:OIL] signs"},
        {"[asset:OIL]\n", "[asset:OIL]\nsigns=2147483648\n", "[asset:OIL] signs"},
        {"[asset:OIL]\n", "[asset:OIL]\nsigns=-2147483649\n", "[asset:OIL] signs"},
        {"[asset:OIL]\n", "[asset:OIL]\nsigns=65 \n", ""},  // the reader trims the line
        {"[asset:OIL]\n", "[asset:OIL]\nsigns=6 5\n", "[asset:OIL] signs"},
        {"[asset:OIL]\n", "[asset:OIL]\nsigns=+65\n", "[asset:OIL] signs"},
        {"[asset:OIL]\n", "[asset:OIL]\nsigns=1\nsigns=2\n", "[asset:OIL] signs"},
        // Texts are kept in CP1251 and sized in its bytes, one a letter.
        {"client=FZ00001,Client One", "client=FZ00001,Клиент один", ""},
        {"client=FZ00001,Client One", "client=FZ00001,Client α", "[clients] client"},
        {"name=ZV Index", "name=Индекс ✓", "[asset:IDX] name"},
        {"name=ZV Index", "name=" + std::string(75, 'x'), ""},
        // A bond's values fit the fields of the fut_bond_* rows.
        {"bond=1\n", "bond=0\n", "[bonds] bond"},
        {"bond=1\n", "bond=1\nbond=1\n", "[bonds] bond"},
        {"bond_type=1", "bond_type=128", "[bond:1] bond_type"},
        {"bond_type=1", "bond_type=0x80", "[bond:1] bond_type"},
        {"bond_type=1", "bond_type=-1", "[bond:1] bond_type"},
        {"bond_type=1", "bond_type=0x1A", ""},
        {"year_base=365", "year_base=0", "[bond:1] year_base"},
        {"short_isin=SU26000RMFS0", "short_isin=su26", "[bond:1] short_isin"},
        {"future=IDX,near,0.9500", "future=GLD,near,0.9500", "[bond:1] future"},
        {"future=IDX,near,0.9500", "future=IDX,next,0.9500", "[bond:1] future"},
        {"future=IDX,near,0.9500", "future=IDX,far,0.95001", "[bond:1] future"},
        {"future=IDX,near,0.9500", "future=IDX,far,0", "[bond:1] future"},
        {"nkd=0,12.3456789,0", "nkd=0,12.34567891,0", "[bond:1] nkd"},
        {"nkd=0,12.3456789,0", "nkd=0,12.3456789,2", "[bond:1] nkd"},
        {"nkd=0,12.3456789,0", "nkd=1201,12.3456789,0", "[bond:1] nkd"},
        {"nkd=0,12.3456789,0", "nkd=-3,12.3456789,0", ""},
        {"nominal_from=0,1000", "nominal_from=0,-1000", "[bond:1] nominal_from"},
        {"nominal_from=0,1000", "nominal_from=0", "[bond:1] nominal_from"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replacement);
        std::string text = good;
        // The first match is the one replaced, so a line that occurs in several sections tests the
        // section that comes first in the file. The section named in the case depends on that
        // order.
        const size_t at = text.find(c.line);
        // If market.ini is edited and the line disappears, the test stops here instead of loading
        // an unchanged file and reporting a puzzling success.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::strlen(c.line), c.replacement);
        zvtest::WriteFile(path, text);
        // Cleared so that text from the previous case cannot satisfy the checks on this one.
        error.clear();
        const bool ok = LoadMarket(path, &market, &error);
        // One check covers both directions: loading must succeed exactly when the case names no
        // expected error.
        EXPECT_EQ(ok, c.says[0] == '\0') << error;
        if (!ok) {
            EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
            EXPECT_NE(error.find(c.says), std::string::npos) << error;
        }
    }
    // A Cyrillic name is held in CP1251, one byte a letter.
    std::string cyrillic = good;
    // The 10 is the length of "Client One". The file is written in UTF-8, where these ten Cyrillic
    // letters take two bytes each.
    cyrillic.replace(cyrillic.find("Client One"), 10, "Клиент один");
    zvtest::WriteFile(path, cyrillic);
    ASSERT_TRUE(LoadMarket(path, &market, &error)) << error;
    // The loaded name has 11 bytes: ten letters and a space, against 21 in the file. The same
    // MarketConfig has been through all the loads above, so this also shows that a load replaces
    // the earlier clients and does not append to them.
    EXPECT_EQ(market.clients.at(1).name, "\xCA\xEB\xE8\xE5\xED\xF2 \xEE\xE4\xE8\xED");
    EXPECT_FALSE(LoadMarket(dir.Path("none.ini"), &market, &error));
    EXPECT_NE(error.find("none.ini: cannot be read"), std::string::npos) << error;
}

// An asset's signs replace those of its two futures, and of nothing else:
// the spread and the spot contract made from it keep theirs, as do the
// other assets' futures and the options.
TEST(MarketConfig, AnAssetsSignsAreItsFuturesSigns) {
    std::string text = zvtest::ReadFile(kData + "/market.ini");
    // One asset gives its signs in hexadecimal and one in decimal, and OIL gets none, so its
    // futures show what is used when the key is absent.
    for (const auto& [section, signs] :
         {std::pair<std::string, std::string>{"[asset:IDX]\n", "signs=0x41\n"},
          {"[asset:FXU]\n", "signs=16\n"}}) {
        const size_t at = text.find(section);
        ASSERT_NE(at, std::string::npos);
        // Inserted straight after the section header, so the key belongs to that asset wherever
        // the section stands in the file.
        text.insert(at + section.size(), signs);
    }
    zvtest::ScratchDir dir;
    zvtest::WriteFile(dir.Path("market.ini"), text);
    MarketConfig market;
    std::string error;
    ASSERT_TRUE(LoadMarket(dir.Path("market.ini"), &market, &error)) << error;
    // The day decides which contracts are listed: from 2 March 2026 the two futures of an asset
    // end in J6 and N6.
    const Instruments instruments = BuildInstruments(market, {2026, 3, 2});
    std::map<std::string, int32_t> signs;
    for (const Instrument& i : instruments.futures) signs[i.short_isin] = i.signs;
    // The decimal 16 appears as 0x10. The untouched values are built on 0x51: the spread adds bit
    // 0x100 to make 0x151, and the spot contract adds 0x4 to make 0x55. Neither takes over the
    // signs of the asset it is made from.
    const std::map<std::string, int32_t> expected = {
        {"IDXJ6", 0x41}, {"IDXN6", 0x41}, {"OILJ6", 0x51},    {"OILN6", 0x51},
        {"FXUJ6", 0x10}, {"FXUN6", 0x10}, {"IDXJ6N6", 0x151}, {"FXUSPOT", 0x55}};
    // Comparing whole maps also fails when a future is added or missing, not just when its signs
    // differ.
    EXPECT_EQ(signs, expected);
    // Without this the loop below would pass on an empty list.
    ASSERT_FALSE(instruments.options.empty());
    // Bit 0x2 may be set or not, so it is masked off before the comparison: 0x51 and 0x53 both
    // pass. The 0x41 given to IDX must not show up here.
    for (const Instrument& o : instruments.options) EXPECT_EQ(o.signs & ~0x2, 0x51) << o.short_isin;
}

// The starting day's rows in a server of one process.
class DayTest : public ::testing::Test {
  protected:
    // The streams have to be in the server before Seed runs, because Seed makes its rows in their
    // tables. A failed ASSERT here keeps the test body from running, so the tests may use m_gen
    // without checking it.
    void SetUp() override {
        StreamCatalog catalog;
        std::string error;
        ASSERT_TRUE(catalog.Load(kData + "/server_schemes.ini", &error)) << error;
        for (size_t i = 0; i < catalog.Names().size(); ++i)
            m_server.AddStream(catalog.Names()[i], catalog.TakeScheme(i), 7);
        MarketConfig market;
        ASSERT_TRUE(LoadMarket(kData + "/market.ini", &market, &error)) << error;
        m_gen = std::make_unique<DataGen>(market, m_server);
        ASSERT_TRUE(m_gen->Seed(kToday, At(kToday, 9, 0), &error)) << error;
    }

    // The live rows of a table, each as field name -> text.
    std::vector<std::map<std::string, std::string>> Rows(const std::string& stream,
                                                         const std::string& table) {
        std::vector<std::map<std::string, std::string>> out;
        const zvexch::ReplTable* t = m_server.Table(stream, table);
        // A missing table is reported as a failure and read as no rows, so the calling test goes
        // on to its own checks instead of using a null pointer.
        EXPECT_NE(t, nullptr) << stream << "." << table;
        if (t == nullptr) return out;
        // From(0) starts below every revision, so no live row is passed over.
        for (const zvexch::ReplRow* row : t->From(0)) {
            std::map<std::string, std::string> fields;
            for (size_t f = 0; f < t->Fields().size(); ++f)
                fields[t->FieldName(f)] = FieldText(*t, *row, f);
            out.push_back(fields);
        }
        return out;
    }

    // A Tuesday, so the day before it, which the session test expects as the earlier session's
    // date, is a weekday as well.
    static constexpr Day kToday = {2026, 3, 10};
    zvexch::ReplServer m_server;
    // Declared after the server it works on, and so destroyed before it.
    std::unique_ptr<DataGen> m_gen;
};

// The day starts with two sessions: the earlier one, already over, and today's. A reader must find
// exactly one that is not over.
TEST_F(DayTest, OneSessionTradesAndTheUsersFirmComesFirst) {
    const auto sessions = Rows("VALMO_FUTINFO_REPL", "session");
    ASSERT_EQ(sessions.size(), 2u);
    int trading = 0;
    for (const auto& s : sessions) {
        // States 3 and 4 count as over. The test accepts either for yesterday's session and any
        // other state for today's.
        if (s.at("state") != "3" && s.at("state") != "4") {
            ++trading;
            EXPECT_EQ(s.at("sess_id"), "7001");
            // Options have a session number of their own, 7101 beside 7001. The rows of the option
            // tables refer to this one.
            EXPECT_EQ(s.at("opt_sess_id"), "7101");
            EXPECT_EQ(s.at("begin").substr(0, 10), "2026/03/10");
        } else {
            EXPECT_EQ(s.at("sess_id"), "7000");
            EXPECT_EQ(s.at("begin").substr(0, 10), "2026/03/09");
        }
    }
    EXPECT_EQ(trading, 1);
    const auto investors = Rows("VALMO_FUTINFO_REPL", "investr");
    ASSERT_EQ(investors.size(), 5u);
    // The rows keep the order in which they were made, so the row with replID 1 is the first a
    // client receives.
    EXPECT_EQ(investors[0].at("client_code"), "FZ00000");
    EXPECT_EQ(investors[0].at("replID"), "1");
    const auto modes = Rows("VALMO_FUTINFO_REPL", "trade_modes");
    ASSERT_EQ(modes.size(), 3u);
    EXPECT_EQ(modes[0].at("status"), "256");
    EXPECT_EQ(modes[1].at("status"), "0");
    for (const auto& m : modes) {
        const int id = std::stoi(m.at("trade_mode_id"));
        // The same range that LoadMarket enforces, where mode 0 and mode 65 are refused.
        EXPECT_TRUE(id >= 1 && id <= 64) << id;
    }
    const auto prohibitions = Rows("VALMO_FUTINFO_REPL", "prohibition");
    ASSERT_EQ(prohibitions.size(), 1u);
    EXPECT_EQ(prohibitions[0].at("is_legacy"), "1");
}

// The bonds of the market file become the fut_bond_* rows, dated from the
// exchange's day and bound to the futures named by asset and near or far.
TEST(Bonds, TheMarketFilesBondsAreTheBondRows) {
    std::string text = zvtest::ReadFile(kData + "/market.ini");
    // The 7 is the length of "bond=1\n". The new number joins the list of bonds here, while its
    // section is added at the end of the text.
    text.replace(text.find("bond=1\n"), 7, "bond=1\nbond=7\n");
    text +=
        "\n[bond:7]\nsmall_name=Test bond\nshort_isin=SU29000\nname=Test loan bond\n"
        "redempt_months=24\nnominal=1000\nbond_type=0x02\nyear_base=365\n";
    // The first number of an nkd line is a count of months from the exchange's day and the last
    // one becomes is_cupon. The 5-month line is placed after the 12-month one on purpose for the
    // checks below: the rows follow the file, not the dates.
    text +=
        "future=OIL,far,1.2500\nnkd=6,35.5,1\nnkd=12,35.5,1\nnkd=5,3.25,0\n"
        "nominal_from=0,1000\n";
    zvtest::ScratchDir dir;
    zvtest::WriteFile(dir.Path("market.ini"), text);
    StreamCatalog catalog;
    std::string error;
    ASSERT_TRUE(catalog.Load(kData + "/server_schemes.ini", &error)) << error;
    MarketConfig market;
    ASSERT_TRUE(LoadMarket(dir.Path("market.ini"), &market, &error)) << error;
    zvexch::ReplServer server;
    for (size_t i = 0; i < catalog.Names().size(); ++i)
        server.AddStream(catalog.Names()[i], catalog.ShareScheme(i), 7);
    DataGen gen(market, server);
    const Day today{2026, 3, 10};
    ASSERT_TRUE(gen.Seed(today, At(today, 9, 0), &error)) << error;
    // Works like DayTest's Rows, but on the server of this test, whose market file has been
    // changed and so cannot come from the fixture.
    const auto rows = [&](const char* table) {
        std::vector<std::map<std::string, std::string>> out;
        const zvexch::ReplTable* t = server.Table("VALMO_FUTINFO_REPL", table);
        EXPECT_NE(t, nullptr) << table;
        if (t == nullptr) return out;
        for (const zvexch::ReplRow* row : t->From(0)) {
            std::map<std::string, std::string> fields;
            for (size_t f = 0; f < t->Fields().size(); ++f)
                fields[t->FieldName(f)] = FieldText(*t, *row, f);
            out.push_back(fields);
        }
        return out;
    };
    const auto registry = rows("fut_bond_registry");
    ASSERT_EQ(registry.size(), 2u);
    EXPECT_EQ(registry[0].at("bond_type"), "1");  // the demo's bond stays as it was
    EXPECT_EQ(registry[1].at("bond_id"), "7");
    // Written as 0x02 in the file and held as a number, so the row shows plain 2.
    EXPECT_EQ(registry[1].at("bond_type"), "2");
    EXPECT_EQ(registry[1].at("small_name"), "Test bond");
    // 24 months after 10 March 2026.
    EXPECT_EQ(registry[1].at("date_redempt").substr(0, 10), "2028/03/10");
    // The OIL far future and the IDX near one.
    const Instruments listed = BuildInstruments(market, today);
    // The futures' numbers are not in the market file. Building the instruments again from the
    // same market and day gives the ids that Seed must have used, so the test does not fix them
    // itself.
    std::map<std::string, int32_t> ids;
    for (const Instrument& i : listed.futures) ids[i.short_isin] = i.isin_id;
    const auto isin = rows("fut_bond_isin");
    ASSERT_EQ(isin.size(), 2u);
    // The demo's bond names IDX and near, which is the J6 contract; the added bond names OIL and
    // far, which is N6.
    EXPECT_EQ(isin[0].at("isin_id"), std::to_string(ids.at("IDXJ6")));
    EXPECT_EQ(isin[1].at("isin_id"), std::to_string(ids.at("OILN6")));
    EXPECT_EQ(isin[1].at("bond_id"), "7");
    const auto nkd = rows("fut_bond_nkd");
    // One row from the demo's bond and three from bond 7. Index 1 is therefore the 6-month line,
    // due on 10 September, and index 3 the 5-month line, due on 10 August.
    ASSERT_EQ(nkd.size(), 4u);
    EXPECT_EQ(nkd[1].at("date").substr(0, 10), "2026/09/10");
    EXPECT_EQ(nkd[1].at("is_cupon"), "1");
    EXPECT_EQ(nkd[3].at("date").substr(0, 10), "2026/08/10");
    EXPECT_EQ(nkd[3].at("is_cupon"), "0");
    // One nominal_from line for each of the two bonds.
    EXPECT_EQ(rows("fut_bond_nominal").size(), 2u);
}

// Tables named empty start without rows while the rest of the day is made
// as always; a name that is no table refuses the day and applies nothing.
TEST(EmptyTables, NamedTablesStartWithoutRowsAndAnUnknownOneRefusesTheDay) {
    StreamCatalog catalog;
    std::string error;
    ASSERT_TRUE(catalog.Load(kData + "/server_schemes.ini", &error)) << error;
    MarketConfig market;
    ASSERT_TRUE(LoadMarket(kData + "/market.ini", &market, &error)) << error;
    // Fills the server it is handed and seeds it, returning what Seed returns. It runs four times
    // over one catalog, so it calls ShareScheme, while DayTest, which fills one server from its
    // catalog, calls TakeScheme.
    const auto seeded = [&](const std::vector<std::string>& empty, zvexch::ReplServer& server,
                            std::string* why) {
        for (size_t i = 0; i < catalog.Names().size(); ++i)
            server.AddStream(catalog.Names()[i], catalog.ShareScheme(i), 7);
        DataGen gen(market, server);
        return gen.Seed({2026, 3, 10}, At({2026, 3, 10}, 9, 0), why, empty);
    };
    const auto rows = [](zvexch::ReplServer& server, const char* table) {
        const zvexch::ReplTable* t = server.Table("VALMO_FUTINFO_REPL", table);
        // 999 stands for a table that does not exist, so a missing table cannot pass for an empty
        // one in the checks for 0.
        return t ? t->From(0).size() : size_t{999};
    };

    zvexch::ReplServer server;
    ASSERT_TRUE(
        seeded({"VALMO_FUTINFO_REPL.fut_vcb", "VALMO_FUTINFO_REPL.investr"}, server, &error))
        << error;
    EXPECT_EQ(rows(server, "fut_vcb"), 0u);
    EXPECT_EQ(rows(server, "investr"), 0u);
    // Emptying two tables must not disturb the others of the same stream: the two sessions and the
    // instruments are still made.
    EXPECT_EQ(rows(server, "session"), 2u);
    EXPECT_GT(rows(server, "fut_instruments"), 0u);

    // Three ways to miss: a known stream with an unknown table, an unknown stream with a table
    // name that exists elsewhere, and a table name without its stream.
    for (const char* bad : {"VALMO_FUTINFO_REPL.no_such", "NO_SUCH_REPL.fut_vcb", "fut_vcb"}) {
        // A new server for each name, so rows from an accepted day cannot hide or imitate rows
        // from a refused one.
        zvexch::ReplServer refused;
        error.clear();
        EXPECT_FALSE(seeded({bad}, refused, &error)) << bad;
        EXPECT_NE(error.find("no table"), std::string::npos) << error;
        // The session table was not named, yet it must be empty too: the names are checked before
        // any row is applied. A count of 0, and not 999, also shows that the table itself is
        // there.
        EXPECT_EQ(rows(refused, "session"), 0u) << bad;
    }
}

TEST_F(DayTest, InstrumentsAreWholeStepsWithLimitsTenPercentEitherSide) {
    static const std::regex code("^[A-Z0-9]+$");
    const auto contents = Rows("VALMO_FUTINFO_REPL", "fut_sess_contents");
    // The eight are two futures for each of three assets, one spread and one spot contract.
    ASSERT_EQ(contents.size(), 16u);  // 8 instruments, two days
    int spreads = 0, spots = 0;
    for (const auto& c : contents) {
        SCOPED_TRACE(c.at("short_isin"));
        EXPECT_TRUE(std::regex_match(c.at("short_isin"), code));
        EXPECT_TRUE(std::regex_match(c.at("isin"), code));
        EXPECT_TRUE(std::regex_match(c.at("code_vcb"), code));
        const int roundto = std::stoi(c.at("roundto"));
        EXPECT_TRUE(roundto >= 0 && roundto <= 10);
        // Prices are compared as integers at 5 decimals, so the remainder and the limits below are
        // exact, with no floating-point tolerance.
        int64_t price = 0, up = 0, down = 0, step = 0;
        ASSERT_TRUE(ParseScaled(c.at("old_kotir"), 5, &price));
        ASSERT_TRUE(ParseScaled(c.at("limit_up"), 5, &up));
        ASSERT_TRUE(ParseScaled(c.at("limit_down"), 5, &down));
        ASSERT_TRUE(ParseScaled(c.at("min_step"), 5, &step));
        EXPECT_EQ(price % step, 0);
        const int32_t signs = std::stoi(c.at("signs"));
        spreads += (signs & 0x100) ? 1 : 0;
        spots += (signs & 0x4) ? 1 : 0;
        // The spread (0x100) and the spot contract (0x4) are counted above but do not follow the
        // futures' rule for signs and limits, so they skip the checks below.
        if (signs & 0x104) continue;
        EXPECT_EQ(signs, 0x51);
        EXPECT_EQ(c.at("is_limited"), "1");
        // Widths around the last settlement price.
        EXPECT_EQ(c.at("last_cl_quote"), c.at("old_kotir"));
        // limit_up is a distance from the price, not a price. It is a tenth of the price cut down
        // to a whole step. For a price of 82.45 with a step of 0.01: 8245000 / 10 is 824500, which
        // holds 824 steps of 1000, so the width is 824000, or 8.24.
        EXPECT_EQ(up, price / 10 / step * step);
        EXPECT_EQ(down, up);
    }
    // One spread and one spot contract on each of the two days.
    EXPECT_EQ(spreads, 2);
    EXPECT_EQ(spots, 2);
    EXPECT_EQ(Rows("VALMO_FUTINFO_REPL", "multileg_dict").size(), 4u);
    // 7 strikes, a call and a put, per index future, both days.
    const auto options = Rows("VALMO_OPTINFO_REPL", "opt_sess_contents");
    // 7 strikes, 2 kinds, 2 index futures and 2 days multiply to 56.
    EXPECT_EQ(options.size(), 56u);
    std::set<std::string> series_kinds;
    for (const auto& o : options)
        series_kinds.insert(o.at("fut_isin_id") + "/" +
                            std::to_string(std::stoi(o.at("signs")) & 2));
    // Each entry pairs a future with the state of bit 0x2. Two entries for two futures mean that
    // the bit is the same for all options on one future; if it told calls from puts there would be
    // four.
    EXPECT_EQ(series_kinds.size(), 2u);
    EXPECT_EQ(Rows("VALMO_VOLAT_REPL", "volat").size(), 28u);
}

// The futures' periods refer to session 7001 and the options' to 7101. A period start is a time of
// day, stored with a fixed date in place of the session's date.
TEST_F(DayTest, MarketMakerPeriodsCarryTheMarketMakerDate) {
    const auto fut = Rows("VALMO_MM_REPL", "fut_MM_info");
    ASSERT_EQ(fut.size(), 1u);
    EXPECT_EQ(fut[0].at("sess_id"), "7001");
    const zvexch::ReplTable* t = m_server.Table("VALMO_MM_REPL", "fut_MM_info");
    const zvexch::ReplRow* row = t->From(0).front();
    size_t field = 0;
    while (t->FieldName(field) != "period_start") ++field;
    ZvTIME start{};
    // The row image is plain bytes laid out by field offset, so the time is copied out instead of
    // being read through a cast pointer, which could be misaligned.
    std::memcpy(&start, row->image.data() + t->Fields()[field].offset, sizeof start);
    // 30 December 1899 is day zero of OLE automation dates, the usual date part of a value that
    // means a time alone. Here that time is 10:00.
    EXPECT_EQ(start.year, 1899);
    EXPECT_EQ(start.month, 12);
    EXPECT_EQ(start.day, 30);
    EXPECT_EQ(start.hour, 10);
    EXPECT_EQ(Rows("VALMO_MM_REPL", "opt_MM_info").at(0).at("sess_id"), "7101");
    EXPECT_EQ(Rows("VALMO_MM_REPL", "cs_mm_rule").at(0).at("sess_id"), "7101");
}

TEST_F(DayTest, TheHeartbeatRowGetsANewRevisionAtEachBeat) {
    const zvexch::ReplTable* t = m_server.Table("VALMO_DEALS_REPL", "heartbeat");
    ASSERT_EQ(t->From(0).size(), 1u);
    // Taken after seeding and before the first beat, so the check below counts just the revisions
    // the beats add.
    const int64_t first = t->Head();
    std::string error;
    ASSERT_TRUE(m_gen->Beat(At(kToday, 9, 0, 1), &error)) << error;
    ASSERT_TRUE(m_gen->Beat(At(kToday, 9, 0, 2), &error)) << error;
    // A beat rewrites the one row and adds none. Clients notice it by the revision, which rises by
    // one each time, while the id stays 1.
    ASSERT_EQ(t->From(0).size(), 1u);
    EXPECT_EQ(t->From(0)[0]->id, 1);
    EXPECT_EQ(t->Head(), first + 2);
    // The row carries the time of the second beat; the first has been overwritten.
    EXPECT_EQ(Rows("VALMO_DEALS_REPL", "heartbeat")[0].at("server_time"),
              "2026/03/10 09:00:02.000");
}

TEST(RowImage, AValueThatDoesNotFitIsNamed) {
    zvexch::ReplServer server;
    StreamCatalog catalog;
    std::string error;
    ASSERT_TRUE(catalog.Load(kData + "/server_schemes.ini", &error)) << error;
    // Scheme 0 is used for VALMO_INFO_REPL, so this relies on that stream being first in
    // server_schemes.ini.
    server.AddStream("VALMO_INFO_REPL", catalog.TakeScheme(0));
    RowImage row(server.Table("VALMO_INFO_REPL", "broker_params"), "VALMO_INFO_REPL.broker_params");
    EXPECT_TRUE(row.Set("broker_code", "FZ00"));
    // 2 to the power 40 is 1099511627776, the number quoted in the error expected below.
    EXPECT_FALSE(row.SetInt("limit_spot_sell", int64_t{1} << 40));
    EXPECT_FALSE(row.Set("no_such_field", "1"));
    // Both failed calls came before this, yet the error is still about the first. The row keeps
    // its first failure, so a caller may set many fields and look once at the end.
    EXPECT_EQ(row.Error(),
              "VALMO_INFO_REPL.broker_params.limit_spot_sell: 1099511627776 does not fit");
    // A row may be made for a table that was not found. The failure shows at the first Set, with
    // the name given here, so callers need no separate check for null.
    RowImage none(nullptr, "S.none");
    EXPECT_FALSE(none.Set("x", "1"));
    EXPECT_EQ(none.Error(), "S.none.x: no such table");
}

}  // namespace
}  // namespace exchsimtest
