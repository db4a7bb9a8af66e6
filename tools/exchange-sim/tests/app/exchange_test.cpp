// exchsim on a real router, read by the replication probe as the terminals
// and the launcher open its streams.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <regex>
#include <set>

#include "exchange_fixture.h"
#include "openings.h"
#include "plat/process.h"
#include "row_lines.h"
#include "zvsys/mq.h"
#include "zvsys/scheme_text.h"
#include "zvsys/scheme_url.h"
#include "zvtest/child_process.h"
#include "zvtest/exchange_process.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace exchsimtest {
namespace {

// Runs the exchange as its own process and checks it from outside: by resolving its service names,
// by its exit codes and by the rows a separate probe program prints. The fixture's tests call
// Start first and return if it failed. Expected rows come from the listing the exchange prints
// with --list, received rows from the probe's output; TablesOf and Shown put both into one text
// form so that they can be compared. The last test needs no router and only starts the program to
// see it refuse.
const std::vector<std::string> kStreams = {
    "VALMO_INFO_REPL",         "VALMO_FUTINFO_REPL",      "VALMO_OPTINFO_REPL",
    "VALMO_FUTORDERBOOK_REPL", "VALMO_OPTORDERBOOK_REPL", "VALMO_FUTTRADE_REPL",
    "VALMO_OPTTRADE_REPL",     "VALMO_MM_REPL",           "VALMO_PART_REPL",
    "VALMO_FUTCOMMON_REPL",    "VALMO_OPTCOMMON_REPL",    "VQN_INDEX_REPL",
    "VALMO_DEALS_REPL",        "VALMO_VM_REPL",           "VALMO_FUTAGGR5_REPL",
    "VALMO_FUTAGGR20_REPL",    "VALMO_FUTAGGR50_REPL",    "VALMO_OPTAGGR5_REPL",
    "VALMO_OPTAGGR20_REPL",    "VALMO_OPTAGGR50_REPL",    "VALMO_POS_REPL",
    "VALMO_VOLAT_REPL"};

// Gives the address or, on failure, the error code behind a "!", so one string comparison covers
// both outcomes: code 0x9002 becomes "!0x9002". The longest form, "!0x" with eight hex digits and
// the terminator, takes 12 of the 16 characters.
std::string Resolve(ZvMQConnHandle h, const std::string& name) {
    char address[1100] = {};
    uint64_t size = sizeof address;
    const ZvErrCode rc = ZvMQServiceResolve(h, name.c_str(), address, &size, nullptr, 0);
    if (rc != 0) {
        char code[16];
        std::snprintf(code, sizeof code, "!0x%X", rc);
        return code;
    }
    return address;
}

TEST_F(ExchangeTest, ItsServicesResolveToItsAddressOnTheRouter) {
    Start();
    // A fatal assertion inside a helper only leaves that helper, so the test has to look and
    // return by itself; otherwise it would go on without a running exchange.
    if (HasFatalFailure()) return;
    EXPECT_NE(m_exchange->Output().find("exchsim: serving N1.exchsim, 24 services, life number "),
              std::string::npos);
    // The messaging library is set up in the test's own process, because Resolve calls it directly
    // here and not through a probe. The connection is freed before the library is cleaned up.
    ASSERT_EQ(ZvMQStartup(), 0u);
    ZvMQConnHandle h = m_exchange->Router().Connect("resolver");
    std::vector<std::string> names = kStreams;
    names.push_back("VALMO_SRV");
    for (const std::string& name : names) EXPECT_EQ(Resolve(h, name), "N1.exchsim") << name;
    // The aggregated books' common name is never served itself.
    EXPECT_EQ(Resolve(h, "VALMO_AGGR_REPL"), "!0x9002");
    ZvMQFreeConnection(h);
    ZvMQCleanup();
}

// The three forms of filter the readers write, evaluated on a listed row.
bool Passes(const std::string& filter, const std::map<std::string, std::string>& row) {
    // Static, so that the patterns are compiled once and not for each row. The first group is the
    // field's name, the second the number it must equal.
    static const std::regex equals(
        R"(^\(if\(= ?\(field rec (\w+)\) (-?\d+)\)\(set res 1\)\(set res 0\)\)$)");
    // A text equals its own first four characters exactly when it has no more than four, so the
    // size stands in for the substr: "FZ00" passes, "FZ00001" does not. This relies on both names
    // in the filter being the same field; the second is matched but not captured.
    static const std::regex firm(
        R"(^\(if\(=\(substr\(field rec (\w+)\) 0 4\)\(field rec \w+\)\)\(set res 1\)\(set res 0\)\)$)");
    std::smatch m;
    // Compares texts, not numbers, so the row must write the value as the filter does. A field the
    // row lacks makes at() throw, which fails the test.
    if (std::regex_match(filter, m, equals)) return row.at(m[1]) == m[2].str();
    if (std::regex_match(filter, m, firm)) return row.at(m[1]).size() <= 4;
    ADD_FAILURE() << "a filter of another form: " << filter;
    return false;
}

// A reader's table: its name and its fields in order.
struct ReaderTable {
    std::string name;
    std::vector<std::string> fields;
};

// Walks the scheme's tables by index, so a position in the result is the table number that the
// probe's rows and the filters use. A scheme that cannot be loaded gives an empty result, which
// the caller has to check.
std::vector<ReaderTable> TablesOf(const std::string& url) {
    NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
    std::vector<ReaderTable> out;
    if (ZvSchemeCreateSchemeFromUrl(&scheme, url.c_str(), nullptr, 0, nullptr) != 0) return out;
    uint32_t count = 0;
    ZvSchemeGetTableCount(scheme, &count);
    for (uint32_t t = 0; t < count; ++t) {
        NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
        ZvSchemeGetTableByIndex(scheme, t, &table);
        char name[256] = {};
        // Set anew for each table, as the call gets a pointer to it and may change it.
        uint32_t size = sizeof name;
        ZvSchemeGetTableName(table, name, &size);
        ReaderTable r{name, {}};
        uint32_t fields = 0;
        ZvSchemeGetFieldCount(table, &fields);
        for (uint32_t f = 0; f < fields; ++f) {
            ZvFieldInfo info;
            ZvSchemeGetFieldInfoByIndex(table, f, &info);
            // Stored as a string of its own, so the name outlives the table scheme freed below.
            r.fields.push_back(info.name);
        }
        out.push_back(r);
        ZvSchemeFreeTableScheme(table);
    }
    ZvSchemeFreeScheme(scheme);
    return out;
}

// A row as the reader's fields show it.
std::string Shown(const ReaderTable& t, const std::map<std::string, std::string>& fields) {
    std::string text;
    for (const std::string& f : t.fields) {
        const auto it = fields.find(f);
        text += " " + f + "=" + (it == fields.end() ? "(missing)" : it->second);
    }
    return text;
}

TEST_F(ExchangeTest, EveryOpeningReadsTheListedRowsItsFiltersPass) {
    Start({"--list"});
    if (HasFatalFailure()) return;
    const auto listing = ParseListing(m_exchange->Output());
    const std::vector<Opening> openings =
        ReadOpenings(m_exchange->DataDir() + "/openers.ini", 7001, 7101);
    // Without a lower bound, an opener file read as empty would let the loops below pass with
    // nothing checked.
    ASSERT_GE(openings.size(), 40u);
    // The probes run side by side, as the terminals' streams would.
    std::vector<std::future<ProbeRun>> runs;
    for (const Opening& o : openings) {
        std::vector<std::string> options = {"--fields"};
        for (const auto& [t, text] : o.filters) {
            options.push_back("--filter");
            // The probe takes a filter as table number, "=", then the expression, for example
            // "0=(if(=(field rec sess_id) 7001)(set res 1)(set res 0))".
            options.push_back(std::to_string(t) + "=" + text);
        }
        // The opening and its options are captured by copy, as each thread outlasts the loop's
        // variables. Futures from std::async wait in their destructor, so even an early return
        // below lets the probes finish before the fixture they use is gone.
        runs.push_back(std::async(std::launch::async, [this, o, options] {
            return Probe(options, o.stream, o.type, o.scheme);
        }));
    }
    for (size_t i = 0; i < openings.size(); ++i) {
        const Opening& o = openings[i];
        SCOPED_TRACE(o.name);
        const ProbeRun run = runs[i].get();
        EXPECT_EQ(run.code, 0) << run.output;
        // The notification that marks the end of the initial rows depends on the opening type: 11
        // for 0x100, 5 for the other types.
        const char* done = o.type == "0x100" ? "notif 11 0x0" : "notif 5 0x0";
        EXPECT_NE(run.output.find(done), std::string::npos) << run.output;
        const std::vector<ReaderTable> tables = TablesOf(SchemeUrl(o.scheme));
        ASSERT_FALSE(tables.empty()) << o.scheme;
        // Multisets ignore the order of the rows but still count duplicates. A table gets a key
        // only when a row is inserted, so one without rows is absent from both maps and compares
        // equal.
        std::map<std::string, std::multiset<std::string>> got, want;
        for (const RowLine& r : ParseRows(run.output)) {
            // Fatal, because the table number is used as an index on the next line.
            ASSERT_LT(r.table, tables.size());
            got[tables[r.table].name].insert(Shown(tables[r.table], r.fields));
        }
        if (o.type == "0x102") {
            EXPECT_TRUE(got.empty()) << "an online-only reader gets no rows until a change";
            continue;
        }
        for (uint32_t t = 0; t < tables.size(); ++t) {
            // Stays empty when the opening has no filter for this table, and then each listed row
            // is expected.
            std::string filter;
            for (const auto& [index, text] : o.filters)
                if (index == t) filter = text;
            const auto listed = listing.find(o.stream + "." + tables[t].name);
            // A table absent from the listing stops the test here, so it cannot pass for one that
            // is listed without rows.
            ASSERT_NE(listed, listing.end()) << tables[t].name;
            for (const RowLine& row : listed->second)
                if (filter.empty() || Passes(filter, row.fields))
                    want[tables[t].name].insert(Shown(tables[t], row.fields));
        }
        EXPECT_EQ(got, want);
    }
}

TEST_F(ExchangeTest, TheReferenceStoresSeeTheirTablesAndSessions) {
    Start({"--list"});
    if (HasFatalFailure()) return;
    const ProbeRun info = Probe({"--fields"}, "VALMO_FUTINFO_REPL", "0x101", "FutInfo");
    ASSERT_EQ(info.code, 0) << info.output;
    // Indexing this map creates an empty entry for a table that sent nothing, so the checks below
    // fail normally instead of throwing.
    std::map<uint32_t, std::vector<RowLine>> by_table;
    for (const RowLine& r : ParseRows(info.output)) by_table[r.table].push_back(r);
    ASSERT_FALSE(by_table[2].empty());
    for (const RowLine& r : by_table[2]) EXPECT_TRUE(r.fields.count("short_isin"));
    EXPECT_EQ(by_table[14].size(), 3u);  // trade_modes
    const std::string today = "(if(=(field rec sess_id) 7001)(set res 1)(set res 0))";
    const ProbeRun contents =
        Probe({"--fields", "--filter", "0=" + today, "--filter", "1=" + today},
              "VALMO_FUTINFO_REPL", "0x101", "FutSessContents");
    ASSERT_EQ(contents.code, 0) << contents.output;
    const std::vector<RowLine> rows = ParseRows(contents.output);
    EXPECT_EQ(rows.size(), 8u + 2u);  // 8 instruments, the spread's 2 legs
    for (const RowLine& r : rows) EXPECT_EQ(r.fields.at("sess_id"), "7001");
    // A reader of this life number resuming from revision 5 of part gets
    // the rows from there on.
    zvtest::ScratchDir dir;
    // The reader's schemes are copied to a scratch file and the life number is put directly behind
    // the PART header, so that it belongs to that section. The exchange's own data folder stays
    // unchanged.
    std::string schemes = zvtest::ReadFile(m_exchange->DataDir() + "/client_schemes.ini");
    const std::string section = "[dbscheme:PART]\n";
    schemes.insert(schemes.find(section) + section.size(),
                   "lifenumber=" + std::to_string(m_exchange->LifeNumber()) + "\n");
    zvtest::WriteFile(dir.Path("schemes.ini"), schemes);
    std::vector<std::string> argv = {
        plat::ExecutableDir() + "/zvrepl_probe",     "--revs",          "5",
        m_exchange->ConnString("resumer"),           "VALMO_PART_REPL", "0x101",
        "|FILE|" + dir.Path("schemes.ini") + "|PART"};
    ProbeRun resumed;
    resumed.code = zvtest::RunProgram(argv, &resumed.output, 60000);
    ASSERT_EQ(resumed.code, 0) << resumed.output;
    EXPECT_EQ(resumed.output.find("notif 16"), std::string::npos) << resumed.output;
    std::vector<int64_t> revisions, listed;
    // Kept in the order of arrival while the listed ones are sorted, so the comparison at the end
    // also proves that the rows came by rising revision, with none left out or repeated.
    for (const RowLine& r : ParseRows(resumed.output)) revisions.push_back(r.rev);
    const auto listing = ParseListing(m_exchange->Output());
    for (const RowLine& r : listing.at("VALMO_PART_REPL.part"))
        if (r.rev >= 5) listed.push_back(r.rev);
    std::sort(listed.begin(), listed.end());
    // Two empty lists would compare equal, so the listing must hold at least one row from revision
    // 5 on.
    EXPECT_FALSE(listed.empty());
    EXPECT_EQ(revisions, listed);
}

TEST_F(ExchangeTest, AnOnlineOnlyHeartbeatSeesOneRowRevisedEverySecond) {
    Start({"--speed", "1"});
    if (HasFatalFailure()) return;
    const ProbeRun run = Probe({"--stay"}, "VALMO_DEALS_REPL", "0x102", "Heartbeat", 4);
    EXPECT_EQ(run.code, 0) << run.output;
    const std::vector<RowLine> rows = ParseRows(run.output);
    // Type 0x102 sends no rows for what the table already holds, so each row here is a change. Two
    // are needed for the loop to compare anything.
    ASSERT_GE(rows.size(), 2u) << run.output;
    for (size_t i = 1; i < rows.size(); ++i) {
        // One id throughout means the same row was revised; a new row each time would have another
        // id.
        EXPECT_EQ(rows[i].id, rows[0].id);
        EXPECT_GT(rows[i].rev, rows[i - 1].rev);
    }
}

TEST_F(ExchangeTest, EachStartHasItsLifeNumberAndAFixedOneClosesChannelsOfTheEarlierRun) {
    Start();
    if (HasFatalFailure()) return;
    const int64_t first = m_exchange->LifeNumber();
    EXPECT_GT(first, 0);
    m_exchange->StopExchange();
    m_exchange->StartExchange();
    if (HasFatalFailure()) return;
    EXPECT_NE(m_exchange->LifeNumber(), first);
    m_exchange->StopExchange();
    m_exchange->StartExchange({"--life-num", "77"});
    if (HasFatalFailure()) return;
    EXPECT_EQ(m_exchange->LifeNumber(), 77);
    // A reader online while the exchange dies without a word and comes back
    // under the same life number: its next PING meets a channel the new run
    // does not hold.
    const std::string output = m_exchange->Router().Path("probe.out");
    // Runs in the background, since the exchange has to be killed and started again while this
    // reader is still connected.
    plat::ChildProcess probe;
    ASSERT_EQ(zvtest::SpawnWithOutput(
                  probe, ProbeArgv({"--stay"}, "VALMO_PART_REPL", "0x101", "PART", 60), output),
              0);
    // The reader must be online before the kill. Otherwise it might first connect to the new run
    // and never hold a channel of the old one.
    ASSERT_TRUE(zvtest::WaitForFileText(output, "notif 5 0x0")) << zvtest::ReadFile(output);
    m_exchange->KillExchange();
    m_exchange->StartExchange({"--life-num", "77"});
    if (HasFatalFailure()) return;
    int status = 0;
    ASSERT_TRUE(probe.Wait(90000, &status)) << zvtest::ReadFile(output);
    const std::string text = zvtest::ReadFile(output);
    // WIFEXITED comes first because the exit code means something only if the probe ended by
    // itself and not by a signal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status << text;
    EXPECT_NE(text.find("notif 7 0xA004"), std::string::npos) << text;
}

TEST_F(ExchangeTest, ASecondExchangeOnTheRouterEndsAndTheFirstServesOn) {
    Start();
    if (HasFatalFailure()) return;
    struct Case {
        const char* app;
        const char* says;
    };
    // The first case reuses the running program's name and is refused for that. The second has a
    // free name, so it gets as far as the services and is refused there.
    for (const Case c : {Case{"exchsim", "the program name 'exchsim' is taken"},
                         Case{"exchsim2", "'VALMO_SRV' is served by N1.exchsim already"}}) {
        SCOPED_TRACE(c.app);
        std::string output;
        EXPECT_EQ(zvtest::RunProgram(m_exchange->Argv(c.app), &output, 60000), 1);
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
    }
    // A fresh reader shows that neither refused start disturbed the exchange already serving.
    const ProbeRun run = Probe({}, "VALMO_PART_REPL", "0x101", "PART");
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_NE(run.output.find("notif 5 0x0"), std::string::npos) << run.output;
}

TEST(ExchangeStart, WithoutItsDataOrARouterItEndsWithOne) {
    zvtest::ScratchDir dir;
    // Never started; it only supplies the program's path and the real data folder.
    zvtest::ExchangeProcess exchange;
    const std::string program = exchange.Program();
    std::string output;
    // No router on the port: the connect fails within its time-out.
    EXPECT_EQ(zvtest::RunProgram({program, "--connect", "LRPCQ_PORT=1;MULTICAST=0",
                                  "--connect-timeout", "2000", "--data", exchange.DataDir()},
                                 &output, 60000),
              1);
    EXPECT_NE(output.find("exchsim: cannot connect to the router"), std::string::npos) << output;
    // A data folder without its files: the first one missing is named.
    EXPECT_EQ(zvtest::RunProgram(
                  {program, "--connect", "LRPCQ_PORT=1;MULTICAST=0", "--data", dir.dir().string()},
                  &output, 60000),
              1);
    EXPECT_NE(output.find(dir.Path("server_schemes.ini") + ": cannot be read"), std::string::npos)
        << output;
    // The files are supplied one by one so that each run gets past the previous error. The scheme
    // file is now the real one, while market.ini holds only rf, so the next complaint is about
    // fut_sess.
    zvtest::WriteFile(dir.Path("server_schemes.ini"),
                      zvtest::ReadFile(exchange.DataDir() + "/server_schemes.ini"));
    zvtest::WriteFile(dir.Path("market.ini"), "[exchange]\nrf=FZ\n");
    EXPECT_EQ(zvtest::RunProgram(
                  {program, "--connect", "LRPCQ_PORT=1;MULTICAST=0", "--data", dir.dir().string()},
                  &output, 60000),
              1);
    EXPECT_NE(output.find(dir.Path("market.ini") + ": [exchange] fut_sess"), std::string::npos)
        << output;
    // A command line it cannot take, or one that would show a password.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--life-num", "0", "--connect", "LRPCQ_PORT=1"},
          std::vector<std::string>{"--connect", "LRPCQ_PORT=1;PASSWORD=x"},
          std::vector<std::string>{"--connect", "LRPCQ_PORT=1", "--ping-interval", "50"},
          std::vector<std::string>{"--connect", "LRPCQ_PORT=1", "--silent-limit", "0"},
          std::vector<std::string>{}}) {
        std::vector<std::string> argv = {program};
        argv.insert(argv.end(), args.begin(), args.end());
        // A refused command line ends with 2, unlike the 1 of a start that failed on its data or
        // its router. The empty list stands for a call with no options at all.
        EXPECT_EQ(zvtest::RunProgram(argv, nullptr, 60000), 2);
    }
}

}  // namespace
}  // namespace exchsimtest
