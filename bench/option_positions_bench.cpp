// bench_option_positions: the options trade document's positions - a
// 50,000-row snapshot of VALMO_POS_REPL (data-begin, the rows, data-end) and
// 10,000 online updates of held rows - beside a reference model on std::map
// that keeps the same lists (by firm in the sort mode, by instrument, by
// client, filtered) and sums. Run pinned (taskset) and repeated; never a
// test.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "base/app_globals.h"
#include "ext/row.h"
#include "ext/schemes/pos.h"
#include "vireza/opt_trade_doc_positions.h"

namespace {

using T = ext::schemes::pos::position;
// Compares COptPositionBook with Model on identical prebuilt row buffers, once for loading a whole
// snapshot and once for single updates on a loaded state. Snapshot and Updates make the buffers
// through MakeRow outside the timed loops, and Lookup answers the instrument questions of both
// sides. The book takes its snapshot between OnPosDataBegin and OnPosDataEnd and later updates
// through OnNewPosRecord alone, whereas Model::File handles both cases.
constexpr int kRows = 50000;
constexpr int kUpdates = 10000;
constexpr int kIsins = 200;

class Lookup : public IOptPositionLookup {
  public:
    option_info Option(int32_t isin_id) override {
        option_info o;
        o.known = true;
        // Scatters the names so that name order differs from id order: id 1 gives OPT7919, id 13
        // gives OPT2947. 7919 shares no factor with 100000, so the ids 1 to 200 get distinct
        // names.
        o.short_isin = "OPT" + std::to_string(isin_id * 7919 % 100000);
        o.isin = o.short_isin + "-full";
        o.d_pg = isin_id % 12;
        o.fut_isin_id = 1 + isin_id % 5;
        return o;
    }
    std::string FuturesShortName(int32_t id) override { return "FUT" + std::to_string(id); }
    bool HasExpirationOrder(const std::string&, const std::string&, int32_t) override {
        return false;
    }
};

struct RowSpec {
    int64_t id;
    std::string code;
    int32_t isin, pos;
};

// Lays out one position record by copying each value to its field's offset in the scheme. memcpy
// puts no demand on the alignment of those offsets.
ext::row_buffer<T> MakeRow(const RowSpec& r, int64_t rev) {
    ext::row_buffer<T> row;
    const int8_t opt = 1;
    std::memcpy(row.data() + T::replID.offset, &r.id, sizeof r.id);
    std::memcpy(row.data() + T::replRev.offset, &rev, sizeof rev);
    std::memcpy(row.data() + T::client_code.offset, r.code.data(), r.code.size());
    std::memcpy(row.data() + T::isin_id.offset, &r.isin, sizeof r.isin);
    std::memcpy(row.data() + T::opt_type.offset, &opt, sizeof opt);
    std::memcpy(row.data() + T::pos.offset, &r.pos, sizeof r.pos);
    return row;
}

// The rows: 250 clients of one firm by 200 options.
std::vector<ext::row_buffer<T>> Snapshot() {
    std::vector<ext::row_buffer<T>> rows;
    rows.reserve(kRows);
    for (int i = 0; i < kRows; ++i) {
        // Room for exactly seven characters and the terminator: client numbers up to 999 fit, and
        // this data reaches 249.
        char code[8];
        std::snprintf(code, sizeof code, "FA00%03d", i / kIsins);
        // Example: i = 201 gives id 202, code FA00001, instrument 2 and position 201 % 9 - 4 = -1.
        // Positions run from -4 to 4, so zero positions occur too.
        rows.push_back(MakeRow({i + 1, code, 1 + i % kIsins, i % 9 - 4}, i + 1));
    }
    return rows;
}

std::vector<ext::row_buffer<T>> Updates() {
    std::mt19937 rng(1);
    std::vector<ext::row_buffer<T>> rows;
    for (int u = 0; u < kUpdates; ++u) {
        // Code and instrument are derived from i as in Snapshot, so an update hits a held row with
        // its identity unchanged and differs in position and revision. The same row may be drawn
        // repeatedly.
        const int i = static_cast<int>(rng() % kRows);
        char code[8];
        std::snprintf(code, sizeof code, "FA00%03d", i / kIsins);
        rows.push_back(
            MakeRow({i + 1, code, 1 + i % kIsins, static_cast<int32_t>(rng() % 9) - 4}, kRows + u));
    }
    return rows;
}

// The model: the same lists as ordered maps, the sums as a map.
struct Model {
    Lookup* lookup;
    // Short names by instrument, filled on first use; an empty string marks a name not yet
    // fetched.
    std::map<int32_t, std::string> names;
    using key = std::tuple<std::string, int32_t, std::string, int64_t>;
    std::map<int64_t, std::tuple<std::string, int32_t, int32_t>> rows;  // client, isin, pos
    // The keys sort by name, instrument and client; the row id at the end keeps otherwise equal
    // rows apart.
    std::map<key, int32_t> by_firm, by_isin, filtered;
    std::map<std::string, std::map<key, int32_t>> by_client;
    std::map<int32_t, int64_t> sums;
    const std::string& Name(int32_t isin) {
        auto& n = names[isin];
        if (n.empty()) n = lookup->Option(isin).short_isin;
        return n;
    }
    void File(const void* row) {
        const int64_t id = ext::ReadField(row, T::replID);
        const std::string code = ext::ReadField(row, T::client_code);
        // Drops the four-character firm code: FA00249 becomes 249. A code shorter than four
        // characters would make substr throw.
        const std::string client = code.substr(4);
        const int32_t isin = ext::ReadField(row, T::isin_id);
        const int32_t pos = ext::ReadField(row, T::pos);
        auto held = rows.find(id);
        if (held != rows.end()) {
            // These names refer into the stored tuple, so the old key must be built and erased
            // before rows[id] is overwritten below.
            const auto& [c, i, p] = held->second;
            const key k{Name(i), i, c, id};
            by_firm.erase(k);
            by_isin.erase(k);
            filtered.erase(k);
            by_client[c].erase(k);
            // Takes out the old position before the new one is added: a change from 3 to -1 lowers
            // the sum by 4.
            sums[i] -= p;
        }
        rows[id] = {client, isin, pos};
        const key k{Name(isin), isin, client, id};
        by_firm[k] = pos;
        by_isin[k] = pos;
        filtered[k] = pos;
        by_client[client][k] = pos;
        sums[isin] += pos;
    }
};

void BM_BookSnapshot(benchmark::State& state) {
    // The firm code matches the first four characters of the generated client codes and is set
    // before the book takes any rows.
    g_szFirmCode.Set("FA00");
    Lookup lookup;
    const auto rows = Snapshot();
    for (auto _ : state) {
        // A new book for each iteration, so every pass loads into an empty one; building and
        // destroying it are part of the time.
        COptPositionBook book(&lookup, 1);
        book.OnPosDataBegin();
        for (const auto& r : rows) book.OnNewPosRecord(r.data());
        book.OnPosDataEnd();
        benchmark::DoNotOptimize(book.Filtered().size());
    }
}
BENCHMARK(BM_BookSnapshot)->Unit(benchmark::kMillisecond);

void BM_ModelSnapshot(benchmark::State& state) {
    Lookup lookup;
    const auto rows = Snapshot();
    for (auto _ : state) {
        // Starts empty in each pass, so the name cache is filled anew as well.
        Model model{&lookup};
        for (const auto& r : rows) model.File(r.data());
        benchmark::DoNotOptimize(model.filtered.size());
    }
}
BENCHMARK(BM_ModelSnapshot)->Unit(benchmark::kMillisecond);

void BM_BookOnline(benchmark::State& state) {
    g_szFirmCode.Set("FA00");
    Lookup lookup;
    COptPositionBook book(&lookup, 1);
    book.OnPosDataBegin();
    // The snapshot is loaded before the loop, so the time covers single updates of a full book.
    for (const auto& r : Snapshot()) book.OnNewPosRecord(r.data());
    book.OnPosDataEnd();
    const auto updates = Updates();
    size_t i = 0;
    for (auto _ : state) {
        book.OnNewPosRecord(updates[i].data());
        i = (i + 1) % updates.size();
    }
}
// As many iterations as updates, so each update is applied once in a run; the wrap of i matters
// only if this count is raised.
BENCHMARK(BM_BookOnline)->Iterations(kUpdates);

void BM_ModelOnline(benchmark::State& state) {
    Lookup lookup;
    Model model{&lookup};
    for (const auto& r : Snapshot()) model.File(r.data());
    const auto updates = Updates();
    size_t i = 0;
    for (auto _ : state) {
        model.File(updates[i].data());
        i = (i + 1) % updates.size();
    }
}
BENCHMARK(BM_ModelOnline)->Iterations(kUpdates);

}  // namespace
