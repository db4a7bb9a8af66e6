// exchsim's control service on a real router, driven by exchsim-ctl as a
// tester drives it, with the replication and transaction probes watching.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <map>
#include <regex>
#include <set>
#include <thread>

#include "trading_fixture.h"
#include "zvtest/deadline.h"
#include "zvtest/exchange_process.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace exchsimtest {
namespace {

using Clock = std::chrono::steady_clock;

class ControlTest : public TradingTest {
  protected:
    // exchsim-ctl with the command's words: its exit code and output.
    ProbeRun Ctl(const std::vector<std::string>& words) const {
        // A command may take long on a sanitizer build ("step 20000"): the
        // reply is waited for, not timed.
        std::vector<std::string> argv = {
            plat::ExecutableDir() + "/exchsim-ctl", "--timeout", "120000",
            m_exchange->ConnString("ctl" + std::to_string(++m_probes))};
        argv.insert(argv.end(), words.begin(), words.end());
        ProbeRun run;
        run.code = zvtest::RunProgram(argv, &run.output, 150000);
        return run;
    }
    // A number after `key ` in the status line.
    int64_t Status(const std::string& key) const {
        const ProbeRun run = Ctl({"status"});
        EXPECT_EQ(run.code, 0) << run.output;
        const std::regex re(" " + key + " (\\d+)");
        std::smatch m;
        if (!std::regex_search(run.output, m, re)) return -1;
        return std::stoll(m[1]);
    }
    // Waits until the stream has `n` open channels.
    bool WaitForChannels(int64_t n) const {
        const auto until = Clock::now() + std::chrono::seconds(30);
        while (Status("channels") != n) {
            if (Clock::now() >= until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    // A probe following the stream (reopening as a terminal does), its
    // output in a file of the test's folder, read while it runs.
    struct Follower {
        plat::ChildProcess child;
        std::string path;
        std::string Output() const { return zvtest::ReadFile(path); }
        // Waits until `text` stands in the output after `from` (where it
        // stands, npos on time-out).
        size_t WaitFor(const std::string& text, size_t from = 0) const {
            size_t at = std::string::npos;
            zvtest::WaitUntil(
                [&] {
                    const std::string out = Output();
                    at = out.size() >= from ? out.find(text, from) : std::string::npos;
                    return at != std::string::npos;
                },
                zvtest::Scaled(30000));
            return at;
        }
        std::string Stop() {
            child.Signal(SIGKILL, false);
            int status = 0;
            child.Wait(30000, &status);
            return Output();
        }
    };
    std::unique_ptr<Follower> Follow(const std::string& stream, const std::string& scheme) {
        auto f = std::make_unique<Follower>();
        f->path = m_dir.Path(stream + std::to_string(++m_probes) + ".out");
        EXPECT_EQ(zvtest::SpawnWithOutput(
                      f->child,
                      ProbeArgv({"--follow", "--stay", "--fields"}, stream, "0x101", scheme, 120),
                      f->path),
                  0);
        return f;
    }
    // A fresh reader's rows of the stream.
    std::string Fresh(const std::string& stream, const std::string& scheme) const {
        const ProbeRun run = Probe({"--fields"}, stream, "0x101", scheme);
        EXPECT_EQ(run.code, 0) << run.output;
        return run.output;
    }
    zvtest::ScratchDir m_dir;

    // The live rows a probe's output leaves: (table, id) -> revision.
    static std::map<std::pair<uint32_t, int64_t>, int64_t> FinalRows(const std::string& output) {
        std::map<std::pair<uint32_t, int64_t>, int64_t> rows;
        for (const std::string& line : Lines(output)) {
            if (line.rfind("notif 16", 0) == 0) rows.clear();  // a new life: all rows again
            RowLine r;
            if (!ParseRow(line, &r)) continue;
            const auto act = r.fields.find("replAct");
            if (act != r.fields.end() && act->second != "0")
                rows.erase({r.table, r.id});  // a deletion
            else
                rows[{r.table, r.id}] = r.rev;
        }
        return rows;
    }
};

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST_F(ControlTest, CommandsReportAndMoveTheMarket) {
    Start({"--snapshot-servers"});
    if (HasFatalFailure()) return;
    EXPECT_NE(m_exchange->Output().find("serving N1.exchsim, 46 services"), std::string::npos);
    const ProbeRun status = Ctl({"status"});
    ASSERT_EQ(status.code, 0) << status.output;
    EXPECT_NE(status.output.find("ok life " + std::to_string(m_exchange->LifeNumber()) + " "),
              std::string::npos)
        << status.output;
    EXPECT_NE(status.output.find("\nVALMO_FUTINFO_REPL.session rows 2 head "), std::string::npos)
        << status.output;
    EXPECT_EQ(Ctl({"pause"}).code, 0);
    EXPECT_EQ(Status("bot-events"), 0);
    EXPECT_EQ(Ctl({"step", "3"}).output, "ok 3 events\n");
    EXPECT_EQ(Status("bot-events"), 3);
    EXPECT_EQ(Ctl({"rate", "2.5"}).output, "ok rate 2.500\n");
    EXPECT_EQ(Ctl({"resume"}).code, 0);
    const ProbeRun dump = Ctl({"dump", "VALMO_FUTINFO_REPL"});
    ASSERT_EQ(dump.code, 0);
    EXPECT_EQ(Count(dump.output, "\nVALMO_FUTINFO_REPL.session r "), 2) << dump.output;
    EXPECT_NE(dump.output.find(" sess_id=7001 "), std::string::npos);

    // What cannot be done is an error, and changes nothing.
    const struct {
        std::vector<std::string> words;
        const char* reply;
    } refused[] = {
        {{"dump", "VALMO_NONE_REPL"}, "error: no stream 'VALMO_NONE_REPL'"},
        {{"close", "VALMO_FUTINFO_REPL", "0xA00F", "VALMO_PART_REPL_SNAP"},
         "error: a redirect names only this exchange's VALMO_FUTINFO_REPL_SNAP"},
        {{"close", "VALMO_FUTINFO_REPL", "REPL:NOT_A_CODE"}, "error: 'REPL:NOT_A_CODE' is no"},
        {{"inject", "FutNothing", "99"}, "error: no transaction 'FutNothing'"},
        {{"step", "0"}, "error: step takes 1 to 100000 events"},
        {{"launch"}, "error: unknown command 'launch'"},
    };
    for (const auto& r : refused) {
        const ProbeRun run = Ctl(r.words);
        EXPECT_EQ(run.code, 1) << run.output;
        EXPECT_EQ(run.output.rfind(r.reply, 0), 0u) << run.output;
    }
    EXPECT_EQ(Status("bot-events") >= 3, true);
    EXPECT_EQ(Status("life"), m_exchange->LifeNumber());
}

// The rows' lines of a probe's output, sorted (the revisions left out: a
// row's content is what every way of serving must agree on).
std::vector<std::string> SortedRows(const std::string& output) {
    std::vector<std::string> rows;
    for (const std::string& line : Lines(output)) {
        RowLine r;
        if (!ParseRow(line, &r)) continue;
        std::string text = std::to_string(r.table) + " " + std::to_string(r.id);
        for (const auto& [name, value] : r.fields)
            if (name != "replRev") text += " " + name + "=" + value;
        rows.push_back(text);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Every compression, raw copies (14) and null flags of one protocol, each
// read over the local queues and over TCP, after 20,000 bot events (the deals
// then fill many DATA messages); a sanitizer build, several times slower,
// makes 4,000: the same ways, fewer rows. The first way is always protocol 14
// without compression, so every protocol is held to the same rows. One test
// per protocol, so the ways of a slow build run side by side.
class ServingWaysTest : public ControlTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ServingWaysTest, EveryWayOfServingGivesTheSameRows) {
    const std::string protocol = GetParam();
    const int events = zvtest::kTimeScale > 1 ? 4000 : 20000;
    std::vector<std::vector<std::string>> ways;
    if (protocol != "14") ways.push_back({"--max-protocol", "14", "--compress", "none"});
    for (const char* compress : {"none", "snappy", "lz4"})
        for (const bool raw : {false, true})
            for (const bool nulls : {false, true}) {
                if (raw && protocol != "14") continue;
                std::vector<std::string> way = {"--max-protocol", protocol, "--compress",
                                                compress};
                if (raw) way.push_back("--raw-copy");
                if (nulls) way.push_back("--nulls");
                ways.push_back(way);
            }
    Start(ways[0]);
    if (HasFatalFailure()) return;
    const auto tcp = [&](const std::string& stream, const std::string& scheme) {
        std::vector<std::string> argv = {
            plat::ExecutableDir() + "/zvrepl_probe",
            "--fields",
            "APPNAME=tcp" + std::to_string(++m_probes) + ";HOST=127.0.0.1;PORT=" +
                std::to_string(m_exchange->Router().Port()) +
                ";MULTICAST=0;TIMEOUT=" + std::to_string(zvtest::Scaled(30000)),
            stream,
            "0x101",
            SchemeUrl(scheme),
            "30"};
        ProbeRun run;
        run.code = zvtest::RunProgram(argv, &run.output, zvtest::Scaled(60000));
        EXPECT_EQ(run.code, 0) << run.output;
        return SortedRows(run.output);
    };
    std::vector<std::string> info, deals;
    for (size_t w = 0; w < ways.size(); ++w) {
        std::string name;
        for (const std::string& a : ways[w]) name += a + " ";
        SCOPED_TRACE(name);
        if (w > 0) {
            m_exchange->StopExchange();
            m_exchange->StartExchange(ways[w]);
            if (HasFatalFailure()) return;
        }
        ASSERT_EQ(Ctl({"step", std::to_string(events)}).code, 0);
        const std::vector<std::string> i = SortedRows(Fresh("VALMO_FUTINFO_REPL", "FutInfo"));
        const std::vector<std::string> d = SortedRows(Fresh("VALMO_DEALS_REPL", "Deals"));
        ASSERT_FALSE(i.empty());
        if (w == 0) {
            if (events == 20000) {
                ASSERT_GT(d.size(), 2000u);  // more than one DATA message holds
            }
            ASSERT_FALSE(d.empty());
            info = i;
            deals = d;
            if (protocol != "14") continue;  // the reference way: read over TCP in its own test
        } else {
            EXPECT_EQ(i, info);
            EXPECT_EQ(d, deals);
        }
        EXPECT_EQ(tcp("VALMO_FUTINFO_REPL", "FutInfo"), info);
        EXPECT_EQ(tcp("VALMO_DEALS_REPL", "Deals"), deals);
    }
}

INSTANTIATE_TEST_SUITE_P(Protocols, ServingWaysTest, ::testing::Values("14", "13", "12"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string("Protocol") + info.param;
                         });

TEST_F(ControlTest, ACloseRedirectsToTheSnapshotServerAndBack) {
    Start({"--snapshot-servers"});
    if (HasFatalFailure()) return;
    auto probe = Follow("VALMO_FUTINFO_REPL", "FutInfo");
    ASSERT_NE(probe->WaitFor("notif 5 0x0\n"), std::string::npos) << probe->Output();
    EXPECT_EQ(Ctl({"close", "VALMO_FUTINFO_REPL", "REPL:REDIRECT_TO_SNAPSHOT_SERVER",
                   "VALMO_FUTINFO_REPL_SNAP"})
                  .output,
              "ok 1 channels\n");
    // Reopened at the snapshot server, and after ONLINE there back at the
    // name, asking from the snapshot server's revisions.
    const size_t redirect = probe->WaitFor("notif 7 0xA00F VALMO_FUTINFO_REPL_SNAP\n");
    ASSERT_NE(redirect, std::string::npos) << probe->Output();
    const size_t snap = probe->WaitFor("reopen VALMO_FUTINFO_REPL_SNAP\n", redirect);
    ASSERT_NE(snap, std::string::npos) << probe->Output();
    const size_t online = probe->WaitFor("notif 5 0x0\n", snap);
    ASSERT_NE(online, std::string::npos) << probe->Output();
    const size_t back = probe->WaitFor("reopen VALMO_FUTINFO_REPL\n", online);
    ASSERT_NE(back, std::string::npos) << probe->Output();
    ASSERT_NE(probe->WaitFor("notif 5 0x0\n", back), std::string::npos) << probe->Output();
    // A close without a redirect: a reopen at the name, in the same life.
    EXPECT_EQ(Ctl({"close", "VALMO_FUTINFO_REPL", "0xA008"}).output, "ok 1 channels\n");
    const size_t closed = probe->WaitFor("notif 7 0xA008\n", back);
    ASSERT_NE(closed, std::string::npos) << probe->Output();
    ASSERT_NE(probe->WaitFor("notif 5 0x0\n", closed), std::string::npos) << probe->Output();
    const std::string out = probe->Stop();
    EXPECT_NE(out.find("reopen VALMO_FUTINFO_REPL\n", closed), std::string::npos) << out;
    EXPECT_EQ(out.find("notif 16", back), std::string::npos) << "the same life: " << out;
    EXPECT_EQ(FinalRows(out), FinalRows(Fresh("VALMO_FUTINFO_REPL", "FutInfo")));
}

TEST_F(ControlTest, ReconnectGapAndANewDayReachTheReaders) {
    Start();
    if (HasFatalFailure()) return;
    auto part = Follow("VALMO_PART_REPL", "PART");
    auto info = Follow("VALMO_FUTINFO_REPL", "FutInfo");
    ASSERT_NE(part->WaitFor("notif 5 0x0\n"), std::string::npos) << part->Output();
    ASSERT_NE(info->WaitFor("notif 5 0x0\n"), std::string::npos) << info->Output();
    // RECONNECT: the reader opens again; with 1 its storage was cleared and
    // every row comes again, though it asks from the revisions it had.
    const size_t all = FinalRows(Fresh("VALMO_PART_REPL", "PART")).size();
    size_t from = 0;
    for (const char* flag : {"0", "1"}) {
        SCOPED_TRACE(flag);
        EXPECT_EQ(Ctl({"reconnect", "VALMO_PART_REPL", flag}).output, "ok 1 channels\n");
        const size_t reconnected = part->WaitFor("notif 7 0xA00B\n", from);
        ASSERT_NE(reconnected, std::string::npos) << part->Output();
        from = part->WaitFor("notif 5 0x0\n", reconnected);
        ASSERT_NE(from, std::string::npos) << part->Output();
        const std::string again = part->Output().substr(reconnected, from - reconnected);
        // (The reader's first reopen starts a new life of its storage
        // whatever the flag: only the second tells.)
        if (flag[0] == '1') {
            EXPECT_EQ(ParseRows(again).size(), all) << again;
        }
    }
    // A counter skipped: the reader starts a new round and ends with every row.
    EXPECT_EQ(Ctl({"gap", "VALMO_FUTINFO_REPL"}).output, "ok 1 channels\n");
    EXPECT_EQ(Ctl({"step", "5"}).code, 0);

    const int32_t life = m_exchange->LifeNumber();
    const ProbeRun day = Ctl({"newday"});
    ASSERT_EQ(day.code, 0) << day.output;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(day.output, m, std::regex("ok life (\\d+)")));
    EXPECT_GT(std::stoll(m[1]), life);
    for (Follower* f : {part.get(), info.get()}) {
        const size_t closed = f->WaitFor("notif 7 0x0\n");
        ASSERT_NE(closed, std::string::npos) << f->Output();
        const size_t renewed = f->WaitFor("notif 16 ", closed);
        ASSERT_NE(renewed, std::string::npos) << f->Output();
        ASSERT_NE(f->WaitFor("notif 5 0x0\n", renewed), std::string::npos) << f->Output();
    }
    const std::string part_out = part->Stop(), info_out = info->Stop();
    EXPECT_EQ(FinalRows(part_out), FinalRows(Fresh("VALMO_PART_REPL", "PART")));
    EXPECT_EQ(FinalRows(info_out), FinalRows(Fresh("VALMO_FUTINFO_REPL", "FutInfo")));
    // The new day: yesterday's session finished, today's trading.
    std::map<std::string, std::string> state;
    for (const RowLine& r : Rows("VALMO_FUTINFO_REPL", "FutInfo", 0))
        state[r.fields.at("sess_id")] = r.fields.at("state");
    EXPECT_EQ(state, (std::map<std::string, std::string>{{"7001", "3"}, {"7002", "1"}}));
    ProbeRun startup;
    startup.code = zvtest::RunProgram(
        {plat::ExecutableDir() + "/exchsim_startup_probe", "--schemes",
         m_exchange->DataDir() + "/client_schemes.ini", m_exchange->ConnString("start"), "zezize"},
        &startup.output, 60000);
    EXPECT_EQ(startup.code, 0) << startup.output;
    EXPECT_NE(startup.output.find("step 4 session 7002/7102"), std::string::npos) << startup.output;
}

TEST_F(ControlTest, ASilencedStreamTimesItsReaderOutAndItReopens) {
    Start({"--ping-interval", "1000"});
    if (HasFatalFailure()) return;
    auto deals = Follow("VALMO_DEALS_REPL", "Deals");
    ASSERT_NE(deals->WaitFor("notif 5 0x0\n"), std::string::npos) << deals->Output();
    EXPECT_EQ(Ctl({"silence", "VALMO_DEALS_REPL", "4000"}).code, 0);
    const size_t timeout = deals->WaitFor("notif 9 ");
    ASSERT_NE(timeout, std::string::npos) << deals->Output();
    const size_t reopened = deals->WaitFor("reopen VALMO_DEALS_REPL\n", timeout);
    ASSERT_NE(reopened, std::string::npos) << deals->Output();
    ASSERT_NE(deals->WaitFor("notif 5 0x0\n", reopened), std::string::npos) << deals->Output();
    const std::string out = deals->Stop();
    EXPECT_EQ(FinalRows(out), FinalRows(Fresh("VALMO_DEALS_REPL", "Deals")));
}

TEST_F(ControlTest, AStoppedReaderIsDroppedWithALineAndReopensOnceItRuns) {
    // Unheard for 3 s a channel goes. (An idle reader pings only every 10 s:
    // a limit this short drops idle readers too, so only the stopped one
    // is watched here.)
    Start({"--ping-interval", "1000", "--silent-limit", "3000"});
    if (HasFatalFailure()) return;
    auto probe = Follow("VALMO_FUTINFO_REPL", "FutInfo");
    const size_t online = probe->WaitFor("notif 5 0x0\n");
    ASSERT_NE(online, std::string::npos) << probe->Output();
    ASSERT_TRUE(probe->child.Signal(SIGSTOP, false));
    const bool dropped =
        m_exchange->WaitForOutput(" on VALMO_FUTINFO_REPL: not heard from for too long");
    EXPECT_TRUE(WaitForChannels(0));  // stopped, it cannot open another
    ASSERT_TRUE(probe->child.Signal(SIGCONT, false));
    ASSERT_TRUE(dropped) << m_exchange->Output();
    // Running again, it finds its channel gone and opens another.
    const size_t reopened = probe->WaitFor("reopen VALMO_FUTINFO_REPL\n", online);
    ASSERT_NE(reopened, std::string::npos) << probe->Output();
    ASSERT_NE(probe->WaitFor("notif 5 0x0\n", reopened), std::string::npos) << probe->Output();
    const std::string out = probe->Stop();
    EXPECT_EQ(FinalRows(out), FinalRows(Fresh("VALMO_FUTINFO_REPL", "FutInfo")));
}

TEST_F(ControlTest, QuitEndsTheExchangeCleanly) {
    Start();
    if (HasFatalFailure()) return;
    const ProbeRun quit = Ctl({"quit"});
    EXPECT_EQ(quit.code, 0);
    EXPECT_EQ(quit.output, "ok quitting\n");
    ASSERT_TRUE(m_exchange->WaitForOutput("exchsim: stopped by the quit command"))
        << m_exchange->Output();
    m_exchange->StopExchange();  // ended by itself: exit code 0, connection let go
    if (HasFatalFailure()) return;
    EXPECT_FALSE(m_exchange->Running());
    EXPECT_NE(Ctl({"status"}).code, 0);  // no control service any more
}

TEST_F(ControlTest, ClearDeletedTellsAReaderOfTheTombstonesPurged) {
    StartTrading({"--max-tombstones", "2"});
    if (HasFatalFailure()) return;
    auto probe = Follow("VALMO_FUTINFO_REPL", "FutInfo");
    ASSERT_NE(probe->WaitFor("notif 5 0x0\n"), std::string::npos) << probe->Output();
    EXPECT_EQ(Ctl({"clear-deleted", "VALMO_FUTINFO_REPL"}).output, "ok 0 sent\n");
    // Five prohibitions made and deleted: three tombstones purged.
    const std::vector<std::pair<std::string, std::string>> made = {
        {"001", "IDX"}, {"001", "OIL"}, {"001", "FXU"}, {"002", "IDX"}, {"002", "OIL"}};
    for (const char* action : {"12", "11"})
        for (const auto& [client, asset] : made) {
            const ProbeRun run =
                Tx(Case("FutChangeClientProhibit", {{3, action}, {4, client}, {5, asset}}));
            ASSERT_NE(run.output.find("reply 1115\nfield 1 0\n"), std::string::npos) << run.output;
        }
    EXPECT_EQ(Ctl({"clear-deleted", "VALMO_FUTINFO_REPL"}).output, "ok 1 sent\n");
    ASSERT_NE(probe->WaitFor("notif 15 "), std::string::npos) << probe->Output();
    EXPECT_EQ(Ctl({"clear-deleted"}).output, "ok 1 sent\n");  // every stream
    const std::string out = probe->Stop();
    const auto fresh = FinalRows(Fresh("VALMO_FUTINFO_REPL", "FutInfo"));
    EXPECT_EQ(FinalRows(out), fresh) << out;
    // A reader resuming the prohibitions from below the floor is told what
    // went, then gets every live row again.
    const ProbeRun resumed = Probe({"--fields", "--revs", "0,0,0,0,0,0,0,0,0,0,0,0,0,1,0"},
                                   "VALMO_FUTINFO_REPL", "0x101", "FutInfo");
    EXPECT_EQ(resumed.code, 0) << resumed.output;
    const size_t told = resumed.output.find("notif 15 ");
    ASSERT_NE(told, std::string::npos) << resumed.output;
    EXPECT_LT(told, resumed.output.find("notif 5 0x0\n")) << resumed.output;
    EXPECT_EQ(FinalRows(resumed.output), fresh) << resumed.output;
}

TEST_F(ControlTest, AnInjectedFaultAnswersTheNextRequestOnly) {
    StartTrading();
    if (HasFatalFailure()) return;
    const TxCase c = Case("FutGetUserProp");
    const std::string normal = "reply " + std::to_string(c.reply) + "\nfield 1 0\n";
    const struct {
        std::vector<std::string> inject;
        const char* reply;
    } faults[] = {
        {{"99"}, "reply 99\nfield 1 1\nfield 2 1000\n"},
        {{"100"}, "reply 100\nfield 1 3\nfield 2 \"Injected system error\"\n"},
        {{"type", "7"}, "reply 7\nfield 1 0\nfield 2 \"\"\nfield 3 \"\"\n"},
    };
    for (const auto& f : faults) {
        std::vector<std::string> words = {"inject", c.name};
        words.insert(words.end(), f.inject.begin(), f.inject.end());
        ASSERT_EQ(Ctl(words).code, 0);
        const ProbeRun broken = Tx(c);
        EXPECT_NE(broken.output.find(f.reply), std::string::npos) << broken.output;
        const ProbeRun next = Tx(c);
        EXPECT_NE(next.output.find(normal), std::string::npos) << next.output;
    }
    ASSERT_EQ(Ctl({"inject", c.name, "drop"}).code, 0);
    std::vector<std::string> argv = {plat::ExecutableDir() + "/zvtx_probe",
                                     "--timeout",
                                     "1500",
                                     m_exchange->ConnString("dropped"),
                                     std::to_string(c.type),
                                     c.format};
    argv.insert(argv.end(), c.fields.begin(), c.fields.end());
    argv.insert(argv.end(), {"--reply", c.reply_format});
    ProbeRun dropped;
    dropped.code = zvtest::RunProgram(argv, &dropped.output, 30000);
    // No answer: the client's own reply of type 0 carries MQ:TIMEOUT.
    EXPECT_NE(dropped.output.find("reply 0\nfield 1 " + std::to_string(zverr::MQ_TIMEOUT) + "\n"),
              std::string::npos)
        << dropped.output;
    EXPECT_NE(Tx(c).output.find(normal), std::string::npos);
}

TEST_F(ControlTest, RequestsPastTheFloodLimitGetTheFloodReply) {
    StartTrading({"--flood", "1"});
    if (HasFatalFailure()) return;
    const TxCase c = Case("FutGetUserProp");
    // Requests sent side by side: all but one within the second are refused.
    std::string flood;
    for (int round = 0; round < 10 && flood.empty(); ++round) {
        std::vector<std::future<ProbeRun>> runs;
        for (int k = 0; k < 4; ++k)
            runs.push_back(std::async(std::launch::async, [&] { return Tx(c); }));
        for (auto& r : runs) {
            const ProbeRun run = r.get();
            if (run.output.find("reply 99\n") != std::string::npos) flood = run.output;
        }
    }
    ASSERT_FALSE(flood.empty()) << "no request was refused";
    EXPECT_NE(flood.find("field 1 1\n"), std::string::npos) << flood;  // the requests taken
    // The window passes: the next is taken.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_NE(Tx(c).output.find("reply " + std::to_string(c.reply) + "\nfield 1 0\n"),
              std::string::npos);
}

}  // namespace
}  // namespace exchsimtest
