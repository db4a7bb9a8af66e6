// The terminal's start-up streams, from nothing to all of them online,
// against the stand-in exchange on its router (one exchange, started once,
// no bots), beside the same streams opened by zvrepl_probe:
//   Terminal  in this process, offscreen, at the terminal's default settings
//             (a FutZvRepl.ini holding only the connect string): the
//             environment, the connections "base", "trade" and
//             "transaction", then the stores in the order the terminal's
//             start makes them, each waited for as the start waits (the GUI
//             thread pumping its events): the heartbeat and the futures
//             reference data; the instruments of the day's session (its
//             filter); the options of the day (theirs); the variation
//             margin and the exchange information. The time ends when every
//             one is online; the stores close and the connections end off
//             the clock.
//   Probe     the same streams, with the same schemes, filters and order,
//             each opened by one zvrepl_probe (a program that opens one
//             stream and ends at ONLINE); those the terminal waits for
//             together run side by side.
// The summary prints the medians and the ratio terminal / probe; the aim is
// at most 1.5.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/stores/exinfo_store.h"
#include "base/stores/fut_info_store.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/stores/heartbeat_store.h"
#include "base/stores/opt_sess_contents_store.h"
#include "base/stores/store_rows.h"
#include "base/stores/vm_store.h"
#include "bench_gui_main.h"
#include "bench_scratch.h"
#include "ext/environment.h"
#include "ext/mq_connection.h"
#include "ext/schemes/fut_info.h"
#include "ext/stream_locker.h"
#include "gui/busy_wait.h"
#include "plat/process.h"
#include "zvtest/child_process.h"
#include "zvtest/exchange_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr auto kLimit = std::chrono::seconds(120);

std::vector<double> g_terminal_ms, g_probe_ms;

bench::ScratchFolder& Scratch() {
    static bench::ScratchFolder folder("bench_terminal_start_");
    return folder;
}

zvtest::ExchangeProcess& Exchange() {
    static std::unique_ptr<zvtest::ExchangeProcess> exchange = [] {
        auto e = std::make_unique<zvtest::ExchangeProcess>(
            zvtest::ExchangeOptions{.args = {"--seed", "7", "--rate", "0"}});
        e->Start();
        return e;
    }();
    return *exchange;
}

// The day's futures and options sessions: the last session row.
struct Sessions {
    int32_t futures = 0, options = 0;
};

Sessions LastSession(const ext::ref_ptr<CZvFutInfoDataStream>& info) {
    using s = ext::schemes::fut_info::session;
    Sessions out;
    ext::CZvDSLockReader<CZvFutInfoDataStream> reader(info);
    for (const auto& row : reader->Sessions()) {
        const int32_t id = ext::ReadField(row->data(), s::sess_id);
        if (id < out.futures) continue;
        out.futures = id;
        out.options = ext::ReadField(row->data(), s::opt_sess_id);
    }
    return out;
}

// Pumps the GUI thread's events until every stream is online; false at the
// limit.
bool WaitOnline(const std::vector<ext::CZvDataStreamBase*>& streams) {
    const auto end = Clock::now() + kLimit;
    for (;;) {
        bool all = true;
        for (const auto* s : streams) all = all && s->IsOnline();
        if (all) return true;
        if (Clock::now() > end) return false;
        PumpMessageOrSleep(false);
    }
}

void BM_Terminal(benchmark::State& state) {
    zvtest::ExchangeProcess& exchange = Exchange();
    const fs::path folder = Scratch().Path() / "terminal";
    fs::create_directories(folder / "ini");
    const std::string ini = (folder / "ini" / "FutZvRepl.ini").string();
    std::ofstream(ini) << "[options:mq]\ndata_connecton_string=" << exchange.ConnString("Zezize")
                       << "\n";
    // The log files go where the terminal's would: its working folder.
    const fs::path before = fs::current_path();
    fs::current_path(folder);
    for (auto _ : state) {
        const auto start = Clock::now();
        auto env = std::make_unique<CZvEnvironment>(ini.c_str());
        std::unique_ptr<CZvMQConnection> base(new CZvMQConnection(env.get(), "base"));
        std::unique_ptr<CZvMQConnection> trade(new CZvMQConnection(env.get(), "trade"));
        std::unique_ptr<CZvMQConnection> transaction(new CZvMQConnection(env.get(), "transaction"));
        ext::ref_ptr<CZvHeartbeatDataStream> heartbeat(new CZvHeartbeatDataStream(trade.get()));
        trade->AddDataStream(heartbeat);
        ext::ref_ptr<CZvFutInfoDataStream> info(new CZvFutInfoDataStream(base.get()));
        base->AddDataStream(info);
        bool ok = WaitOnline({info.get()});
        const Sessions day = ok ? LastSession(info) : Sessions{};
        ext::ref_ptr<ext::CZvFutSessContentsDataStream> futures(
            new ext::CZvFutSessContentsDataStream(base.get()));
        futures->SetSessionFilter(day.futures);
        base->AddDataStream(futures);
        ok = ok && WaitOnline({futures.get()});
        ext::ref_ptr<CZvOptSessContentsDataStream> options(
            new CZvOptSessContentsDataStream(base.get(), futures));
        options->SetSessionFilter(day.options);
        base->AddDataStream(options);
        ok = ok && WaitOnline({options.get()});
        ext::ref_ptr<CZvVMDataStream> vm(new CZvVMDataStream(base.get(), options));
        vm->SetSessionFilters(day.futures, day.options);
        base->AddDataStream(vm);
        ext::ref_ptr<CZvExInfoDataStream> exinfo(new CZvExInfoDataStream(base.get()));
        base->AddDataStream(exinfo);
        ok = ok && WaitOnline({heartbeat.get(), vm.get(), exinfo.get()});
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!ok) {
            state.SkipWithError("a start-up stream did not come online");
            break;
        }
        state.SetIterationTime(ms / 1000);
        g_terminal_ms.push_back(ms);
        // Off the clock: the stores close, the connections end.
        std::vector<ext::CZvDataStreamBase*> all = {heartbeat.get(), info.get(), futures.get(),
                                                    options.get(),   vm.get(),   exinfo.get()};
        for (auto* s : all) s->RequestClose();
        const auto end = Clock::now() + kLimit;
        for (auto* s : all)
            while (!s->IsClosed() && Clock::now() < end) PumpMessageOrSleep(false);
        transaction.reset();
        trade.reset();
        base.reset();
        env.reset();
    }
    fs::current_path(before);
}
BENCHMARK(BM_Terminal)
    ->Name("Terminal")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// One probe per stream of a group, side by side; false when one failed.
bool RunProbes(const std::vector<std::vector<std::string>>& group) {
    std::vector<int> codes(group.size(), -1);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < group.size(); ++i)
        threads.emplace_back([&, i] {
            std::string output;  // its lines are not the benchmark's
            codes[i] = zvtest::RunProgram(group[i], &output, 120000);
        });
    for (auto& t : threads) t.join();
    for (int c : codes)
        if (c != 0) return false;
    return true;
}

void BM_Probe(benchmark::State& state) {
    zvtest::ExchangeProcess& exchange = Exchange();
    const std::string probe = plat::ExecutableDir() + "/zvrepl_probe";
    const std::string schemes = "|FILE|" + exchange.DataDir() + "/client_schemes.ini|";
    const std::string conn = exchange.ConnString("probe");  // the sessions' look-up
    // The sessions as the terminal's stores see them.
    Sessions day;
    {
        const fs::path folder = Scratch().Path() / "probe";
        fs::create_directories(folder / "ini");
        const std::string ini = (folder / "ini" / "FutZvRepl.ini").string();
        std::ofstream(ini) << "[options:mq]\ndata_connecton_string=" << conn << "\n";
        const fs::path before = fs::current_path();
        fs::current_path(folder);
        {
            CZvEnvironment env(ini.c_str());
            CZvMQConnection base(&env, "sessions");
            ext::ref_ptr<CZvFutInfoDataStream> info(new CZvFutInfoDataStream(&base));
            base.AddDataStream(info);
            if (WaitOnline({info.get()})) day = LastSession(info);
            info->RequestClose();
            const auto end = Clock::now() + kLimit;
            while (!info->IsClosed() && Clock::now() < end) PumpMessageOrSleep(false);
        }
        fs::current_path(before);
    }
    const auto filter = [](int index, int32_t sess) {
        return std::vector<std::string>{"--filter",
                                        std::to_string(index) + "=" + stores::SessionFilter(sess)};
    };
    // Each probe under a name of its own: two programs of one name may not
    // be at the router at once.
    const auto args = [&](const std::string& stream, const char* flags, const std::string& scheme,
                          std::vector<std::string> filters) {
        std::vector<std::string> a = {probe};
        a.insert(a.end(), filters.begin(), filters.end());
        a.insert(a.end(),
                 {exchange.ConnString("probe_" + scheme), stream, flags, schemes + scheme, "100"});
        return a;
    };
    const auto both = [&](int a, int32_t sa, int b, int32_t sb) {
        std::vector<std::string> f = filter(a, sa);
        const auto g = filter(b, sb);
        f.insert(f.end(), g.begin(), g.end());
        return f;
    };
    const std::vector<std::vector<std::vector<std::string>>> groups = {
        {args("VALMO_DEALS_REPL", "0x102", "Heartbeat", {}),
         args("VALMO_FUTINFO_REPL", "0x101", "FutInfo", {})},
        {args("VALMO_FUTINFO_REPL", "0x101", "FutSessContents",
              both(0, day.futures, 1, day.futures))},
        {args("VALMO_OPTINFO_REPL", "0x101", "OptSessContents",
              both(0, day.options, 2, day.options))},
        {args("VALMO_VM_REPL", "0x101", "VM", both(0, day.futures, 1, day.options)),
         args("VALMO_INFO_REPL", "0x101", "Info", {})},
    };
    for (auto _ : state) {
        const auto start = Clock::now();
        bool ok = true;
        for (const auto& group : groups) ok = ok && RunProbes(group);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!ok) {
            state.SkipWithError("a probe failed");
            break;
        }
        state.SetIterationTime(ms / 1000);
        g_probe_ms.push_back(ms);
    }
}
BENCHMARK(BM_Probe)->Name("Probe")->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void Summary() {
    const double ours = bench::Median(g_terminal_ms), probe = bench::Median(g_probe_ms);
    std::printf(
        "\nstart-up streams online (median ms): terminal %.1f, zvrepl_probe %.1f, "
        "ratio %.2f (aim: at most 1.5)\n",
        ours, probe, probe > 0 ? ours / probe : 0.0);
    if (zvtest::ExchangeProcess* e = &Exchange()) e->Stop();
}

}  // namespace

int main(int argc, char** argv) {
    return bench::RunGuiBenchmarks(argc, argv, Summary);
}
