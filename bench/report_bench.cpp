// bench_report: the current report's two files for 100,000 deals - the
// dBASE file (354-byte records after a 929-byte header) and the text
// report's deals table - written into a scratch folder. Counters: deals a
// second and the write calls made.
//
// The peer is python3-dbf (Debian python3-dbf) writing the same 28 fields
// for the same number of records into a dBASE III table; it runs once, in a
// child process, and the ratio is printed at the end. Run pinned (taskset);
// never a test.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "base/currentreport/report_files.h"
#include "bench_scratch.h"
#include "plat/spawn.h"

namespace {

using namespace currentreport;

// Times the writing of one fixed set of deals as a dBASE file and as a text report, then has a
// Python child write a comparable table. The deals are built once and shared by our two
// benchmarks, with a context that answers the writers' questions about instruments and values. The
// dBASE run leaves its wall time in a global that the Python run reads for the ratio, so it has to
// be registered first. The row count reaches the child as an argument, which keeps both sides at
// the same size.
constexpr int kDeals = 100000;

bench::ScratchFolder& Scratch() {
    static bench::ScratchFolder folder("bench_report_");
    return folder;
}

// Fields follow from the index, so each run writes the same data. Deal 501, for example, gets
// price 112001 and amount 2, by the formulas the Python script also uses, and buyer FZ99, as 501
// divides by 3. Other deals have FZ00 on both sides.
const deal_list& Deals() {
    static const deal_list deals = [] {
        deal_list out;
        out.reserve(kDeals);
        for (int i = 0; i < kDeals; ++i) {
            auto d = ext::make_ref<DealRecord>();
            d->id_deal = 1000000 + i;
            d->isin_id = 101 + i % 8;
            d->price = 112000 + i % 500;
            d->amount = 1 + i % 50;
            d->seller_firm = "FZ00";
            d->seller_client = "001";
            d->buyer_firm = i % 3 ? "FZ00" : "FZ99";
            d->buyer_client = "002";
            d->seller_login = "trader1";
            d->buyer_login = "trader2";
            d->seller_comment = "Комментарий";
            // Moments differ from deal to deal, whereas the Python script repeats one date and
            // time.
            d->moment = 1797415872 + i;
            d->seller_fee = 1.25;
            out.push_back(d);
        }
        return out;
    }();
    return deals;
}

DealTextContext Context() {
    DealTextContext c;
    c.firm_code = "FZ00";
    auto instrument =
        ext::make_ref<FutSessContentsRecord>(static_cast<ext::IInstrumentLookup*>(nullptr));
    instrument->isin = "RTS-12.26";
    instrument->short_isin = "RIZ6";
    instrument->roundto = 2;
    // Every id gets this one record, so no real look-up is measured. The capture is by value
    // because the local reference is gone once Context returns.
    c.instrument = [instrument](int32_t) { return instrument; };
    // The instrument is ignored: a price of 112000 gives 1120, the same p / 100 that the script
    // writes as PROFIT_USD.
    c.contract_value = [](const instrument_ref&, double price) { return price / 100; };
    return c;
}

// Wall seconds of the latest BM_DbfFile iteration. It stays 0 when that benchmark is filtered out,
// and then no ratio is printed.
double g_ours_seconds = 0;

void BM_DbfFile(benchmark::State& state) {
    const std::string path = (Scratch().Path() / "deals.dbf").string();
    const DealTextContext context = Context();
    std::tm date{};
    // Years count from 1900 and months from 0, so this is 16 December 2026, the date in the Python
    // records.
    date.tm_year = 126;
    date.tm_mon = 11;
    date.tm_mday = 16;
    size_t calls = 0;
    for (auto _ : state) {
        // Timed by hand as well, because the ratio needs the seconds of a single write, opening
        // the file included.
        const auto start = std::chrono::steady_clock::now();
        std::error_code ec;
        plat::UniqueFd fd = OpenReportFile(path, kOpenCreate, ec);
        const DbfWriteResult r =
            WriteDbfFile(fd.get(), Deals(), kEncodingDos, kOpenCreate, date, context);
        calls = r.write_calls;
        if (r.error != 0) state.SkipWithError("write failed");
        g_ours_seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The count is per iteration; the library multiplies it by the iterations and divides by the
    // time. That is CPU time here, unlike the wall time kept for the ratio.
    state.counters["deals/s"] = benchmark::Counter(static_cast<double>(kDeals),
                                                   benchmark::Counter::kIsIterationInvariantRate);
    state.counters["write_calls"] = static_cast<double>(calls);
}
BENCHMARK(BM_DbfFile)->Unit(benchmark::kMillisecond);

// Only the title and captions of the deals are filled in; the other parts keep their defaults. The
// write count comes back through the pointer and, being overwritten each time, is that of the last
// iteration.
void BM_TextDealsTable(benchmark::State& state) {
    const std::string path = (Scratch().Path() / "report.txt").string();
    const DealTextContext context = Context();
    size_t calls = 0;
    for (auto _ : state) {
        std::error_code ec;
        plat::UniqueFd fd = OpenReportFile(path, kOpenCreate, ec);
        TextReportParts parts;
        parts.deals_title = "Все свои сделки";
        parts.deal_captions.assign(18, "Caption");
        WriteTextReport(fd.get(), parts, Deals(), context, nullptr, &calls);
    }
    state.counters["deals/s"] = benchmark::Counter(static_cast<double>(kDeals),
                                                   benchmark::Counter::kIsIterationInvariantRate);
    state.counters["write_calls"] = static_cast<double>(calls);
}
BENCHMARK(BM_TextDealsTable)->Unit(benchmark::kMillisecond);

// python3-dbf writing the same records, timed by itself (its start-up left
// out); its numeric fields are at most 19 wide, so the 20-wide ones are 19.
const char* kPeer = R"(
import sys, time, dbf
n = int(sys.argv[2])
t = dbf.Table(sys.argv[1], 'ID_DEAL N(10,0); ISIN C(25); NAME C(25); PRICE N(19,5); VOL N(10,0); '
  'KOD_SELL C(7); SUB_SELL C(3); KOD_BUY C(7); SUB_BUY C(3); DATE C(10); TIME C(8); '
  'SUMMA N(19,4); COMISS N(19,4); PROFIT_USD N(19,4); NKD N(19,4); TYPE C(1); '
  'COMM_SELL C(20); COMM_BUY C(20); HEDGE_SELL N(1,0); HEDGE_BUY N(1,0); USER_SELL C(20); '
  'USER_BUY C(20); DU_SELL N(1,0); DU_BUY N(1,0); EXT_SELL N(10,0); EXT_BUY N(10,0); '
  'FEE_SELL N(19,2); FEE_BUY N(19,2)', dbf_type='db3', codepage='cp866')
start = time.perf_counter()
t.open(mode=dbf.READ_WRITE)
for i in range(n):
    p = 112000 + i % 500; a = 1 + i % 50
    t.append((1000000 + i, 'RTS-12.26', 'RIZ6', p, a, 'FZ00001', '', 'FZ00002', '',
              '2026/12/16', '10:11:12', a * p, 0, p / 100, 0, ' ', 'Комментарий', '', 0, 0,
              'trader1', 'trader2', 0, 0, 0, 0, 1.25, 0))
t.close()
print(time.perf_counter() - start)
)";

// The script prints its own seconds to a file, and these are reported as manual time, so starting
// the interpreter and importing the module do not count.
void BM_PeerPythonDbf(benchmark::State& state) {
    const std::string path = (Scratch().Path() / "peer.dbf").string();
    const std::string out_path = (Scratch().Path() / "peer.out").string();
    double seconds = 0;
    for (auto _ : state) {
        // Truncating matters: a number left from an earlier run could otherwise be read as this
        // one's result.
        const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        plat::SpawnOptions options;
        // After -c, Python sees the path as sys.argv[1] and the row count as sys.argv[2].
        options.argv = {"/usr/bin/python3", "-c", kPeer, path, std::to_string(kDeals)};
        // The script text holds Cyrillic, and this locale makes Python decode it as UTF-8.
        options.env = {"LANG=C.UTF-8"};
        options.stdout_fd = out;
        plat::ChildProcess child;
        if (child.Spawn("/usr/bin/python3", options) != 0) {
            ::close(out);
            state.SkipWithError("python3 did not start");
            return;
        }
        int status = 0;
        child.Wait(-1, &status);
        ::close(out);
        FILE* f = std::fopen(out_path.c_str(), "r");
        // Failure shows here and not in the exit status: a script that stops early, say on a
        // missing module, prints no number, so the scan does not return 1.
        if (f == nullptr || std::fscanf(f, "%lf", &seconds) != 1) {
            if (f) std::fclose(f);
            state.SkipWithError("python3-dbf missing or failed");
            return;
        }
        std::fclose(f);
        state.SetIterationTime(seconds);
    }
    // A plain value, already divided: 10 seconds would give 10,000 deals a second.
    state.counters["deals/s"] = benchmark::Counter(static_cast<double>(kDeals) / seconds);
    // The ratio is the script's time over ours, so 12 s against 0.1 s prints 120.0, and above 1
    // ours is faster.
    if (g_ours_seconds > 0)
        std::printf("bench_report: dBASE file %.3f s, python3-dbf %.3f s, ratio %.1f\n",
                    g_ours_seconds, seconds, seconds / g_ours_seconds);
}
BENCHMARK(BM_PeerPythonDbf)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);

}  // namespace
