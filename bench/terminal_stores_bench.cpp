// The terminal's stores under the exchange's update rate: 10,000
// instruments, each updated every 250 ms (40,000 rows a second), as DATA
// messages of protocol 14 (raw row copies, LZ4, 2,000 rows each) handed to
// the replication client's stream as the connection's message thread hands
// them, into
//   Instruments  the instruments store of the day (424-byte fut_sess_contents
//                rows into records, lists and maps);
//   Common       the traded-contracts stream (common rows into records);
//   Books        the aggregated order books (50 offers and 50 bids of every
//                instrument loaded first; a round changes one level of each);
//   Deals        own deals (user_deal rows of two firms and four clients,
//                100 instruments) filed by the trade document through the
//                own-deal stream's listener, 10,000 new deals a round;
//   Baseline*    the same stream and rows with a callback that copies each
//                row into a std::unordered_map<int32_t, row> by isin_id
//                (BaselineDeals: appends each row to one std::vector).
//   OwnOrders*   the own-orders store's merge of order actions and its
//                firm filters, beside a std::map (described further down).
// The instruments and contracts are loaded first by one round off the
// clock (its CPU time is load_ms: the snapshot a program takes once). One
// iteration is one round of 10,000 updates (new revisions of every
// instrument); the time is the processing thread's CPU time
// (pthread_getcpuclockid), so cpu_ms_per_round is what the message thread
// spends per 250 ms. With paced:1 the rounds are 250 ms apart, as they
// arrive in a program (caches cool between rounds); paced:0 runs them back
// to back. The messages of a round are made before it, off the clock.
// Aims: a round under 25 ms of CPU; at most 3 times the baseline per row.
//
// The heap. The stores keep what they file (the deals grow all day), so a
// round takes memory the heap gets from the system, and a page touched for
// the first time costs a fault; on a loaded virtual machine a fault costs
// tens of microseconds, more than the row's work. A case run after another
// would find the memory that case gave back already touched (a baseline run
// after the deals took its rows from their freed pages, fault-free, while
// the deals paid for theirs). So every case runs on the same heap: one that
// takes no memory from mmap and gives nothing back, touched once to
// kWarmHeapBytes before the first case. What each round still faults is
// counted (minor_faults_per_round), and what the consumer keeps of a round
// is heap_bytes_per_row (the heap's bytes in use after the rounds less
// before, per row).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "base/app_globals.h"
#include "base/shared_code.h"
#include "base/stores/fut_sess_contents_store.h"
#include "base/trade/aggr_stream.h"
#include "base/trade/trade_doc.h"
#include "bench_log.h"
#include "bench_scratch.h"
#include "data_encoder.h"
#include "ext/schemes/aggr.h"
#include "ext/schemes/fut_common.h"
#include "ext/schemes/fut_sess_contents.h"
#include "ext/schemes/fut_user_deal.h"
#include "ext/stream_locker.h"
#include "ext/streams/common_streams.h"
#include "ext/streams/trade_streams.h"
#include "frame/registry.h"
#include "order_fixture.h"
#include "repl_stream.h"
#include "storage/baseless_storage.h"
#include "stream/stream.h"
#include "stream/tick.h"
#include "zvreplclient/repl.h"
#include "zvsys/bcd.h"
#include "zvsys/scheme_text.h"

namespace {

constexpr uint32_t kInstruments = 10000;
constexpr uint32_t kRowsPerMessage = 2000;
constexpr auto kRoundPeriod = std::chrono::milliseconds(250);
// Distinct sets of dates among the instruments.
constexpr int64_t kDates = 16;

constexpr size_t kWarmHeapBytes = size_t{768} << 20;

// The heap described above, made once.
void WarmHeap() {
    static const bool warmed = [] {
        mallopt(M_MMAP_MAX, 0);
        mallopt(M_TRIM_THRESHOLD, INT_MAX);
        void* block = malloc(kWarmHeapBytes);
        if (block != nullptr) {
            std::memset(block, 1, kWarmHeapBytes);
            benchmark::DoNotOptimize(block);
            benchmark::ClobberMemory();
            free(block);
        }
        return block != nullptr;
    }();
    (void)warmed;
}

void OpenLog() {
    WarmHeap();
    static bench::ScratchFolder folder("bench_terminal_stores_");
    static bench::ProcessLog log(folder.Path());
}

// The calling thread's page faults so far.
int64_t ThreadMinorFaults() {
    rusage ru{};
    getrusage(RUSAGE_THREAD, &ru);
    return ru.ru_minflt;
}

double ThreadCpuSeconds() {
    clockid_t clock;
    pthread_getcpuclockid(pthread_self(), &clock);
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One server table of the exchange's stream, rounds of new revisions of its
// rows encoded as DATA messages, and the client's stream that decodes them
// into `callback`.
class Feed {
  public:
    Feed(const char* stream_name, const char* table_name, NS_ZvSysScheme::ZvDBScheme* desired,
         ZvReplDatastreamCallback callback, void* user) {
        OpenLog();
        ZvReplStartup();
        ZvMQCreateConnection(&m_conn);
        NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
        ZvSchemeCreateSchemeFromIni2(&scheme, ZV_SERVER_SCHEMES, stream_name);
        m_server =
            std::make_unique<zvexch::ReplStream>(stream_name, scheme, -1, zvexch::StreamData{});
        const int32_t index = m_server->TableIndex(table_name);
        m_table = m_server->Tables()[static_cast<size_t>(index)].get();
        m_codec.wire_index = static_cast<uint32_t>(index);
        for (uint32_t f = 0; f < m_table->Fields().size(); ++f) m_codec.fields.push_back(f);
        m_codec.table = m_table;
        m_codec.raw = true;
        m_codec.server_order = true;
        for (size_t f = 0; f < m_table->Fields().size(); ++f) {
            if (m_table->FieldName(f) == "isin_id") m_isin_offset = m_table->Fields()[f].offset;
            if (m_table->FieldName(f) == "sess_id") m_sess_offset = m_table->Fields()[f].offset;
        }

        ZvReplCreateDatastream(&m_stream);
        m_storage = new nm_ZvReplClientTools::CBaselessStorage(callback, user, 1);
        m_stream->Attach(m_conn, stream_name, 1, desired, m_storage);
        m_storage->Release();
        {
            nm_ZvReplClient::CStreamLock lock(*m_stream);
            m_stream->m_server_address = "node1.replsrv";
            m_stream->m_channel = 0x1001;
            m_stream->m_session = 0;
            m_stream->m_recv_timeout = 0xFFFFFFFFu;
            m_stream->m_server_version = 14;
            m_stream->m_server_scheme = nm_ZvReplClient::CSchemePtr::Share(m_server->Scheme());
            m_stream->SetState(ZvREPL_STATE_OPENED);
            m_stream->NegotiateScheme();
            m_stream->Storage()->PrepareScheme(desired);
            m_stream->BuildLayouts();
            m_stream->m_stats.Register(m_stream, stream_name, &m_stream->m_stat_state,
                                       m_stream->m_server_address, desired, m_stream->m_layouts,
                                       m_stream->Tag());
            m_stream->SetState(ZvREPL_STATE_REQUESTED);
        }
        nm_ZvReplClient::RegistryInsert(m_conn, m_stream);
    }
    ~Feed() {
        m_messages.clear();
        ZvReplFreeDatastream(m_stream);
        ZvMQFreeConnection(m_conn);
        ZvReplCleanup();
    }

    // The next round: a new revision of every instrument, as DATA messages.
    // An instrument keeps its isin_id, its session, its texts (codes,
    // names) and its dates, as an exchange's updates do; every number is
    // new. The instruments share kDates sets of dates (expirations).
    void MakeRound() {
        MakeRound([this](zvexch::ReplTable& table, uint32_t salt) { PutInstruments(table, salt); });
    }
    // A round of the rows `put` puts into the server table (salt counts
    // the rounds from 1).
    void MakeRound(const std::function<void(zvexch::ReplTable&, uint32_t)>& put) {
        const int64_t from = m_table->Head() + 1;
        put(*m_table, ++m_salt);
        const std::vector<const zvexch::ReplRow*> rows = m_table->From(from);
        m_messages.clear();
        for (size_t at = 0; at < rows.size(); at += kRowsPerMessage) {
            zvexch::DataSpec spec;
            spec.compress = 3;
            const size_t end = std::min(rows.size(), at + kRowsPerMessage);
            spec.runs.push_back({&m_codec, {rows.begin() + at, rows.begin() + end}, false});
            const zvexch::EncodedData data = zvexch::EncodeData(spec);
            CZvMsgPtr msg;
            ZvMsgCreateMessage(msg.Put());
            ZvMsgSetCategory(msg, "Zv_Replication_S2C");
            ZvMsgSetType(msg, 9);
            ZvMsgSetAddrFrom(msg, "node1.replsrv");
            uint8_t chan[16] = {0x01, 0x10};
            ZvMsgSetField(msg, "Zv_Repl_Chan", chan, 16);
            ZvMsgSetField(msg, "Zv_Repl_DataInfo", data.info.data(), data.info.size());
            ZvMsgSetBody(msg, data.body.data(), data.body.size());
            m_messages.push_back(std::move(msg));
        }
    }
    void PutInstruments(zvexch::ReplTable& table, uint32_t salt) {
        std::vector<uint8_t> image, nulls, first, first_nulls, dates;
        for (int64_t id = 1; id <= kInstruments; ++id) {
            table.SeededImage(id, salt, false, &image, &nulls);
            table.SeededImage(id, 1, false, &first, &first_nulls);
            table.SeededImage(1 + id % kDates, 1, false, &dates, &first_nulls);
            for (const zvexch::FieldShape& f : table.Fields()) {
                if (f.letter == 'c')
                    std::memcpy(image.data() + f.offset, first.data() + f.offset, f.n + 1);
                if (f.letter == 't')
                    std::memcpy(image.data() + f.offset, dates.data() + f.offset, sizeof(ZvTIME));
            }
            const int32_t isin = static_cast<int32_t>(id), session = 1;
            std::memcpy(image.data() + m_isin_offset, &isin, sizeof isin);
            if (m_sess_offset != 0) std::memcpy(image.data() + m_sess_offset, &session, 4);
            table.Put(id, image, nulls);
        }
    }
    // The offset of a field of the server table's row image.
    uint32_t FieldOffset(const char* name) const {
        for (size_t f = 0; f < m_table->Fields().size(); ++f)
            if (m_table->FieldName(f) == name) return m_table->Fields()[f].offset;
        return 0;
    }
    // Hands the round's messages to the client's stream. The connection
    // has no router behind it, so nothing the stream posts can leave: its
    // ping, due 10 s after its last post, would fail and put the stream in
    // ERROR, which skips every later message (a run that takes that long
    // on a loaded machine lost rows so). Each message stands for the
    // server's next one and the stream's last post for a ping just sent.
    void Offer() {
        for (CZvMsgPtr& msg : m_messages) {
            {
                nm_ZvReplClient::CStreamLock lock(*m_stream);
                m_stream->m_data_counter = 0;
                m_stream->m_last_send = nm_ZvReplClient::Tick();
            }
            ZvReplProcessMessage(m_conn, msg);
        }
    }
    // The stream's state (ZvREPL_STATE_*).
    uint32_t State() const {
        uint32_t state = 0;
        ZvReplGetDatastreamState(m_stream, &state);
        return state;
    }

  private:
    std::unique_ptr<zvexch::ReplStream> m_server;
    zvexch::ReplTable* m_table = nullptr;
    zvexch::TableCodec m_codec;
    uint32_t m_isin_offset = 0, m_sess_offset = 0;
    uint32_t m_salt = 0;
    ZvMQConnHandle m_conn = nullptr;
    ZvReplDatastream m_stream = nullptr;
    nm_ZvReplClientTools::CBaselessStorage* m_storage = nullptr;
    std::vector<CZvMsgPtr> m_messages;
};

// Loads the instruments by a first round, its CPU time reported as load_ms.
void LoadInstruments(benchmark::State& state, Feed& feed) {
    feed.MakeRound();
    const double start = ThreadCpuSeconds();
    feed.Offer();
    state.counters["load_ms"] = (ThreadCpuSeconds() - start) * 1e3;
}

// Runs the rounds (of the instruments, or of the rows `put` puts); `rows`
// counts the rows that reached the consumer.
using RoundRows = std::function<void(zvexch::ReplTable&, uint32_t)>;
void RunRounds(benchmark::State& state, Feed& feed, const std::function<uint64_t()>& rows,
               const RoundRows& put = nullptr) {
    const bool paced = state.range(0) != 0;
    auto next = std::chrono::steady_clock::now();
    const uint64_t before = rows();
    double cpu_total = 0;
    int64_t faults = 0;
    int64_t heap_kept = 0;
    for (auto _ : state) {
        if (put)
            feed.MakeRound(put);
        else
            feed.MakeRound();
        if (paced) {
            next += kRoundPeriod;
            std::this_thread::sleep_until(next);
        }
        const int64_t faults_before = ThreadMinorFaults();
        const auto heap_before = static_cast<int64_t>(mallinfo2().uordblks);
        const double start = ThreadCpuSeconds();
        feed.Offer();
        const double cpu = ThreadCpuSeconds() - start;
        heap_kept += static_cast<int64_t>(mallinfo2().uordblks) - heap_before;
        faults += ThreadMinorFaults() - faults_before;
        cpu_total += cpu;
        state.SetIterationTime(cpu);
    }
    const uint64_t delivered = rows() - before;
    if (delivered != uint64_t{kInstruments} * state.iterations()) {
        const std::string error = "rows lost; stream state " + std::to_string(feed.State());
        state.SkipWithError(error.c_str());
    }
    state.SetItemsProcessed(static_cast<int64_t>(delivered));
    const double rounds = static_cast<double>(state.iterations());
    state.counters["cpu_ms_per_round"] = cpu_total / rounds * 1e3;
    state.counters["cpu_ns_per_row"] = cpu_total / static_cast<double>(delivered) * 1e9;
    state.counters["core_share"] = cpu_total / rounds / 0.25;
    state.counters["minor_faults_per_round"] = static_cast<double>(faults) / rounds;
    state.counters["heap_bytes_per_row"] =
        static_cast<double>(heap_kept) / static_cast<double>(delivered);
}

NS_ZvSysScheme::ZvDBScheme* SchemeOf(ZvErrCode (*build)(NS_ZvSysScheme::ZvDBScheme**)) {
    NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
    build(&scheme);
    return scheme;
}

// (a) The instruments store.
void BM_Instruments(benchmark::State& state) {
    OpenLog();
    const ext::ref_ptr<ext::CZvFutSessContentsDataStream> store(
        new ext::CZvFutSessContentsDataStream(nullptr));
    store->Create();
    NS_ZvSysScheme::ZvDBScheme* desired = SchemeOf(CreateFutSessContentsScheme);
    Feed feed("VALMO_FUTINFO_REPL", "fut_sess_contents", desired,
              &ext::CZvDataStreamBase::DataStreamCallback, store.get());
    ZvSchemeFreeScheme(desired);
    LoadInstruments(state, feed);
    RunRounds(state, feed,
              [&] { return static_cast<uint64_t>(store->GetStatistics()[0].total_records); });
    if (store->GetIdMap().size() != kInstruments) state.SkipWithError("instruments lost");
}

// (b) The traded-contracts stream.
void BM_Common(benchmark::State& state) {
    OpenLog();
    const ext::ref_ptr<CZvFutCommonDataStream> stream(new CZvFutCommonDataStream(nullptr));
    stream->Create();
    NS_ZvSysScheme::ZvDBScheme* desired = SchemeOf(CreateFutCommonScheme);
    Feed feed("VALMO_FUTCOMMON_REPL", "common", desired,
              &ext::CZvDataStreamBase::DataStreamCallback, stream.get());
    ZvSchemeFreeScheme(desired);
    LoadInstruments(state, feed);
    RunRounds(state, feed,
              [&] { return static_cast<uint64_t>(stream->GetStatistics()[0].total_records); });
    if (stream->GetIdMap().size() != kInstruments) state.SkipWithError("instruments lost");
}

// The baseline: each row copied into a map by isin_id.
template <class Table>
struct CopyIntoMap {
    static void Callback(ZvDBRecord* record, uint64_t table, ZvMsg* msg, void* user, uint64_t) {
        if (msg != nullptr || record == nullptr || table != 0) return;
        auto* self = static_cast<CopyIntoMap*>(user);
        ext::row_buffer<Table> row;
        uint64_t size = Table::kRowSize;
        if (ZvRecordCopyToStruct(record, row.data(), &size) != 0) return;
        self->rows[ext::ReadField(row.data(), Table::isin_id)] = row;
        ++self->count;
    }
    std::unordered_map<int32_t, ext::row_buffer<Table>> rows;
    uint64_t count = 0;
};

template <class Table>
void Baseline(benchmark::State& state, const char* stream, const char* table,
              ZvErrCode (*build)(NS_ZvSysScheme::ZvDBScheme**)) {
    CopyIntoMap<Table> consumer;
    NS_ZvSysScheme::ZvDBScheme* desired = SchemeOf(build);
    Feed feed(stream, table, desired, &CopyIntoMap<Table>::Callback, &consumer);
    ZvSchemeFreeScheme(desired);
    LoadInstruments(state, feed);
    RunRounds(state, feed, [&] { return consumer.count; });
    if (consumer.rows.size() != kInstruments) state.SkipWithError("instruments lost");
}

void BM_BaselineInstruments(benchmark::State& state) {
    Baseline<ext::schemes::fut_sess_contents::fut_sess_contents>(
        state, "VALMO_FUTINFO_REPL", "fut_sess_contents", CreateFutSessContentsScheme);
}
void BM_BaselineCommon(benchmark::State& state) {
    Baseline<ext::schemes::fut_common::common>(state, "VALMO_FUTCOMMON_REPL", "common",
                                               CreateFutCommonScheme);
}

// (c) The aggregated order books: every instrument with kBookLevels offers
// and kBookLevels bids, loaded before the rounds; each round changes the
// volume of one level of every instrument.
constexpr int64_t kBookLevels = 50;

class BookRows {
  public:
    explicit BookRows(const Feed& feed)
        : m_price(feed.FieldOffset("price")),
          m_volume(feed.FieldOffset("volume")),
          m_dir(feed.FieldOffset("dir")),
          m_isin(feed.FieldOffset("isin_id")),
          m_sess(feed.FieldOffset("sess_id")) {
        for (int64_t level = 0; level < 2 * kBookLevels; ++level) {
            // Offers from 1000 up, bids from 999.5 down.
            const double price = level < kBookLevels
                                     ? 1000.0 + static_cast<double>(level) * 0.5
                                     : 999.5 - static_cast<double>(level - kBookLevels) * 0.5;
            ZvBCDII decimal{};
            decimal.type[0] = 5;
            decimal.type[1] = 16;
            ZvBCDIIGetFromDouble(&decimal, price);
            std::memcpy(m_prices[level], &decimal, sizeof m_prices[level]);
        }
    }
    // Salt 1: every level; later salts: one level of every instrument.
    void Put(zvexch::ReplTable& table, uint32_t salt) const {
        std::vector<uint8_t> image, nulls;
        table.SeededImage(1, 1, false, &image, &nulls);
        for (int64_t isin = 1; isin <= kInstruments; ++isin) {
            for (int64_t level = 0; level < 2 * kBookLevels; ++level) {
                if (salt != 1 && level != (salt + isin) % (2 * kBookLevels)) continue;
                const int32_t id32 = static_cast<int32_t>(isin), session = 1;
                const int64_t volume = 1 + (salt + level) % 97;
                const int8_t dir = level < kBookLevels ? 1 : 2;
                std::memcpy(image.data() + m_isin, &id32, sizeof id32);
                std::memcpy(image.data() + m_sess, &session, sizeof session);
                std::memcpy(image.data() + m_price, m_prices[level], sizeof m_prices[level]);
                std::memcpy(image.data() + m_volume, &volume, sizeof volume);
                std::memcpy(image.data() + m_dir, &dir, sizeof dir);
                table.Put(isin * 2 * kBookLevels + level, image, nulls);
            }
        }
    }

  private:
    uint32_t m_price, m_volume, m_dir, m_isin, m_sess;
    uint8_t m_prices[2 * kBookLevels][11];
};

void LoadBooks(Feed& feed, const BookRows& rows) {
    feed.MakeRound([&](zvexch::ReplTable& t, uint32_t salt) { rows.Put(t, salt); });
    feed.Offer();
}

void BM_Books(benchmark::State& state) {
    OpenLog();
    const ext::ref_ptr<CZvAggrDataStream> stream(new CZvFutAggr50DataStream(nullptr));
    stream->Create();
    NS_ZvSysScheme::ZvDBScheme* desired = SchemeOf(CreateAggrScheme);
    Feed feed("VALMO_FUTAGGR50_REPL", "orders_aggr", desired,
              &ext::CZvDataStreamBase::DataStreamCallback, stream.get());
    ZvSchemeFreeScheme(desired);
    const BookRows book(feed);
    LoadBooks(feed, book);
    RunRounds(
        state, feed,
        [&] { return static_cast<uint64_t>(stream->GetStatistics()[0].total_records); },
        [&](zvexch::ReplTable& t, uint32_t salt) { book.Put(t, salt); });
    size_t levels = 0;
    for (const auto& [isin, b] : stream->GetBooks()) levels += b.bids.size() + b.offers.size();
    if (stream->GetBooks().size() != kInstruments || levels != kInstruments * 2 * kBookLevels)
        state.SkipWithError("levels lost");
}

void BM_BaselineBooks(benchmark::State& state) {
    CopyIntoMap<ext::schemes::aggr::orders_aggr> consumer;
    NS_ZvSysScheme::ZvDBScheme* desired = SchemeOf(CreateAggrScheme);
    Feed feed("VALMO_FUTAGGR50_REPL", "orders_aggr", desired,
              &CopyIntoMap<ext::schemes::aggr::orders_aggr>::Callback, &consumer);
    ZvSchemeFreeScheme(desired);
    const BookRows book(feed);
    LoadBooks(feed, book);
    RunRounds(
        state, feed, [&] { return consumer.count; },
        [&](zvexch::ReplTable& t, uint32_t salt) { book.Put(t, salt); });
    if (consumer.rows.size() != kInstruments) state.SkipWithError("instruments lost");
}

// Own deals: every round 10,000 new deals, ids going on from the last
// round's, between the two firms' clients, on 100 instruments.
constexpr int32_t kDealInstruments = 100;

// The instruments store's look-up, as the store answers: a record made
// once per instrument.
class DealInstruments : public ext::IInstrumentLookup {
  public:
    DealInstruments() : m_empty(new FutSessContentsRecord(this)) {
        for (int32_t id = 1; id <= kDealInstruments; ++id) {
            ext::ref_ptr<FutSessContentsRecord> r(new FutSessContentsRecord(this));
            r->isin_id = id;
            r->short_isin = "I" + std::to_string(id);
            m_records.push_back(r);
        }
    }
    ext::ref_ptr<FutSessContentsRecord> GetInstrument(int32_t id) override {
        std::lock_guard<std::mutex> lock(m_guard);
        return id >= 1 && id <= kDealInstruments ? m_records[static_cast<size_t>(id - 1)] : m_empty;
    }

  private:
    std::mutex m_guard;
    ext::ref_ptr<FutSessContentsRecord> m_empty;
    std::vector<ext::ref_ptr<FutSessContentsRecord>> m_records;
};

void PutDeals(Feed& feed, zvexch::ReplTable& table, uint32_t salt) {
    const auto text = [&](std::vector<uint8_t>& image, const char* name, const std::string& v) {
        const size_t f = table.FieldIndex(name);
        uint8_t* at = image.data() + table.Fields()[f].offset;
        std::memset(at, 0, table.Fields()[f].n + 1);
        std::memcpy(at, v.data(), v.size());
    };
    const auto put = [&](std::vector<uint8_t>& image, const char* name, auto v) {
        std::memcpy(image.data() + feed.FieldOffset(name), &v, sizeof v);
    };
    std::vector<uint8_t> image, nulls;
    const char* firms[] = {"FA00", "FB00"};
    for (int64_t i = 0; i < kInstruments; ++i) {
        const int64_t id = int64_t{salt - 1} * kInstruments + i + 1;
        table.SeededImage(id, 1, false, &image, &nulls);
        put(image, "id_deal", id);
        put(image, "isin_id", static_cast<int32_t>(1 + id % kDealInstruments));
        put(image, "amount", static_cast<int32_t>(1 + id % 10));
        put(image, "status_buy", int32_t{0});
        put(image, "status_sell", int32_t{0});
        put(image, "nosystem", int8_t{0});
        text(image, "code_buy", std::string(firms[id % 2]) + "C" + std::to_string(id % 4));
        text(image, "code_sell", std::string(firms[1 - id % 2]) + "C" + std::to_string(id / 4 % 4));
        text(image, "login_buy", "node1");
        text(image, "login_sell", "node1");
        table.Put(id, image, nulls);
    }
}

void BM_Deals(benchmark::State& state) {
    OpenLog();
    g_szFirmCode.Set("FA00");
    DealInstruments instruments;
    CTradeAppSettings settings;
    settings.instruments = &instruments;
    settings.node_name = "node1";
    CTradeDoc doc(settings);
    doc.InitTradeDealsStream();  // no connection: reads the login, opens nothing
    doc.CloseDealsFromScratchStream();
    const ext::ref_ptr<CZvUserDealDataStream> stream(new CZvUserDealDataStream(nullptr));
    stream->Create();
    stream->AddRecordListener(&doc, &CTradeDoc::OnNewDealFromEntry);
    NS_ZvSysScheme::ZvDBScheme* desired = SchemeOf(CreateFutUserDealScheme);
    Feed feed("VALMO_FUTTRADE_REPL", "user_deal", desired,
              &ext::CZvDataStreamBase::DataStreamCallback, stream.get());
    ZvSchemeFreeScheme(desired);
    RunRounds(
        state, feed,
        [&] { return static_cast<uint64_t>(stream->GetStatistics()[0].total_records); },
        [&](zvexch::ReplTable& t, uint32_t salt) { PutDeals(feed, t, salt); });
    stream->RemoveAllListeners(&doc);
    if (doc.GetDealsCountByCode(-1, "") != uint64_t{kInstruments} * state.iterations())
        state.SkipWithError("deals lost");
}

// The baseline: each row appended to one vector.
struct AppendToVector {
    using Table = ext::schemes::fut_user_deal::user_deal;
    static void Callback(ZvDBRecord* record, uint64_t table, ZvMsg* msg, void* user, uint64_t) {
        if (msg != nullptr || record == nullptr || table != 0) return;
        auto* self = static_cast<AppendToVector*>(user);
        ext::row_buffer<Table> row;
        uint64_t size = Table::kRowSize;
        if (ZvRecordCopyToStruct(record, row.data(), &size) != 0) return;
        self->rows.push_back(row);
    }
    std::vector<ext::row_buffer<Table>> rows;
};

void BM_BaselineDeals(benchmark::State& state) {
    AppendToVector consumer;
    NS_ZvSysScheme::ZvDBScheme* desired = SchemeOf(CreateFutUserDealScheme);
    Feed feed("VALMO_FUTTRADE_REPL", "user_deal", desired, &AppendToVector::Callback, &consumer);
    ZvSchemeFreeScheme(desired);
    RunRounds(
        state, feed, [&] { return static_cast<uint64_t>(consumer.rows.size()); },
        [&](zvexch::ReplTable& t, uint32_t salt) { PutDeals(feed, t, salt); });
}

// Rounds (or blocks) paced and back to back, `n` of each.
#define ZV_STORE_BENCH_N(fn, n)                                                            \
    BENCHMARK(fn)->ArgName("paced")->Arg(0)->Arg(1)->Iterations(n)->UseManualTime()->Unit( \
        benchmark::kMillisecond)
#define ZV_STORE_BENCH(fn) ZV_STORE_BENCH_N(fn, 20)
ZV_STORE_BENCH(BM_Instruments);
ZV_STORE_BENCH(BM_BaselineInstruments);
ZV_STORE_BENCH(BM_Common);
ZV_STORE_BENCH(BM_BaselineCommon);
ZV_STORE_BENCH(BM_Books);
ZV_STORE_BENCH(BM_BaselineBooks);
ZV_STORE_BENCH(BM_Deals);
ZV_STORE_BENCH(BM_BaselineDeals);

// The own-orders store of the orders-log document (CZvFutOrderBookDataStream)
// handed rows of the orders log as the "orders" connection's thread hands
// them: the rows of a data block one by one, then OnDataEnd, which merges
// the block into the store's lists and indexes. The rows are made by the
// record library under the store's own schemes (the store's unit tests'
// fixture), the 50 rows of a block before it, off the clock.
//   OwnOrders        10,000 active orders (three firms, four clients each,
//                    two logins, one in ten OTC) loaded by a snapshot;
//                    then 2,000 actions a second in blocks of 50 (a block
//                    every 25 ms): 15 new orders, 20 partial matches, 8
//                    full matches and 7 deletes, so the active orders stay
//                    at 10,000. cpu_ms_per_block is the orders thread's CPU
//                    time per block; lock_hold_max_us the longest time one
//                    call of the block held the store's lock (each row
//                    call takes it once, OnDataEnd for the whole merge).
//   BaselineOwnOrders  the same rows copied into a std::map keyed by
//                    id_ord under a std::mutex (held for one row): added,
//                    their amount_rest set, erased at 0 or on a delete.
//   OwnOrdersApplyFilter, OwnOrdersRebuildFirmOrders  100,000 orders (all
//                    system orders, or all OTC) loaded by a snapshot; each
//                    iteration switches the current firm (FZ00, FZ01) off
//                    the clock and times the call with the store's lock
//                    held (a lock reader around it, as a window's step).
// With paced:1 the blocks are 25 ms apart, as they arrive; paced:0 runs
// them back to back. Lock holds are wall times: on a loaded machine a
// preemption inside a call counts in them.
constexpr int kActiveOrders = 10000;
constexpr int kBlockRows = 50;
constexpr auto kBlockPeriod = std::chrono::milliseconds(25);
constexpr int kFilterOrders = 100000;

// Random own orders and actions on them that keep the count of active ones.
class OrderActions {
  public:
    ownorderstest::Row NewOrder(bool otc) {
        static const char* const kFirms[] = {"FZ00", "FZ01", "FZ02"};
        static const char* const kLogins[] = {"N1", "N2"};
        static const double kPrices[] = {99.5, 100, 100.5, 101, 101.5, 102};
        ownorderstest::Row r;
        r.id = ++m_ids;
        r.client = std::string(kFirms[m_rng() % 3]) + "00" + std::to_string(1 + m_rng() % 4);
        r.dir = static_cast<int8_t>(1 + m_rng() % 2);
        r.isin = 1 + static_cast<int32_t>(m_rng() % 20);
        r.price = kPrices[m_rng() % 6];
        r.amount = 2 + static_cast<int32_t>(m_rng() % 40);
        r.login = kLogins[m_rng() % 2];
        r.ext_id = static_cast<int32_t>(r.id);
        if (otc) {
            r.status = 0x4;
            r.broker_to = kFirms[m_rng() % 3];
        }
        m_active[r.id] = r.amount;
        m_ids_active.push_back(r.id);
        return r;
    }
    ownorderstest::Row NewOrder() { return NewOrder(m_rng() % 10 == 0); }

    // One block: the actions above in a random order, each on a different
    // order (none on an order added in the block).
    std::vector<ownorderstest::Row> Block() {
        std::vector<int> kinds;
        kinds.insert(kinds.end(), 15, 1);  // new
        kinds.insert(kinds.end(), 20, 2);  // partial match
        kinds.insert(kinds.end(), 8, 3);   // full match
        kinds.insert(kinds.end(), 7, 0);   // delete
        std::shuffle(kinds.begin(), kinds.end(), m_rng);
        std::vector<ownorderstest::Row> rows;
        std::vector<int64_t> added, removed;
        for (const int kind : kinds) {
            if (kind == 1) {
                rows.push_back(NewOrder());
                added.push_back(m_ids_active.back());
                m_ids_active.pop_back();  // not a target in its own block
                continue;
            }
            const size_t at = m_rng() % m_ids_active.size();
            const int64_t id = m_ids_active[at];
            m_ids_active[at] = m_ids_active.back();
            m_ids_active.pop_back();
            int32_t& amount = m_active[id];
            ownorderstest::Row r;
            r.id = id;
            r.action = kind == 0 ? 0 : 2;
            r.rest = 0;
            if (kind == 2 && amount > 1) r.rest = 1 + static_cast<int32_t>(m_rng() % (amount - 1));
            rows.push_back(r);
            if (r.rest == 0) {
                m_active.erase(id);
                continue;
            }
            amount = r.rest;
            added.push_back(id);  // a target again from the next block on
        }
        m_ids_active.insert(m_ids_active.end(), added.begin(), added.end());
        return rows;
    }
    size_t Active() const { return m_active.size(); }

  private:
    std::mt19937 m_rng{7};
    int64_t m_ids = 0;
    std::unordered_map<int64_t, int32_t> m_active;
    std::vector<int64_t> m_ids_active;
};

// The own-orders store on the firm `firm`, loaded with the snapshot of
// `orders` and switched to the orders log from revision `log_rev` + 1.
ext::ref_ptr<ownorderstest::Store> LoadOwnOrders(const CSharedCode& firm,
                                                 const std::vector<ownorderstest::Row>& orders,
                                                 int64_t log_rev) {
    ext::ref_ptr<ownorderstest::Store> store(new ownorderstest::Store(nullptr, &firm));
    store->Create();
    exttest::RowMaker<ownorderstest::Book> row(CreateFutOrderBookScheme);
    int64_t revision = 0;
    for (const ownorderstest::Row& r : orders) {
        ownorderstest::FillRow(row, r, ++revision);
        ext::CZvDataStreamBase::DataStreamCallback(row.Record(), ownorderstest::Book::kIndex,
                                                   nullptr, store.get(), 0);
    }
    exttest::RowMaker<ownorderstest::Info> info(CreateFutOrderBookScheme);
    info.Repl(1, 1).Set(ownorderstest::Info::infoID, 1).Set(ownorderstest::Info::logRev, log_rev);
    ext::CZvDataStreamBase::DataStreamCallback(info.Record(), ownorderstest::Info::kIndex, nullptr,
                                               store.get(), 0);
    store->OnCloseOnComplete();
    store->Create();
    return store;
}

// The rows of a block, made before it, and the block handed to `consume`
// with the orders thread's CPU time and every call's hold of the lock
// measured.
class OrderBlocks {
  public:
    explicit OrderBlocks(int64_t log_rev) : m_revision(log_rev) {
        for (int i = 0; i < kBlockRows; ++i)
            m_rows.push_back(
                std::make_unique<exttest::RowMaker<ownorderstest::Book>>(CreateFutOrdersLogScheme));
    }

    // `row` is called for each record, `end` once after them; each returns
    // after holding its lock for the call only.
    void Run(benchmark::State& state, OrderActions& actions,
             const std::function<void(ZvDBRecord*)>& row, const std::function<void()>& end) {
        const bool paced = state.range(0) != 0;
        auto next = std::chrono::steady_clock::now();
        double cpu_total = 0;
        std::vector<double> holds;
        for (auto _ : state) {
            const std::vector<ownorderstest::Row> block = actions.Block();
            for (size_t i = 0; i < block.size(); ++i)
                ownorderstest::FillRow(*m_rows[i], block[i], ++m_revision);
            if (paced) {
                next += kBlockPeriod;
                std::this_thread::sleep_until(next);
            }
            const double start = ThreadCpuSeconds();
            for (size_t i = 0; i < block.size(); ++i) {
                const auto t0 = std::chrono::steady_clock::now();
                row(m_rows[i]->Record());
                holds.push_back(Micros(t0));
            }
            const auto t0 = std::chrono::steady_clock::now();
            end();
            holds.push_back(Micros(t0));
            const double cpu = ThreadCpuSeconds() - start;
            cpu_total += cpu;
            state.SetIterationTime(cpu);
        }
        const double blocks = static_cast<double>(state.iterations());
        state.SetItemsProcessed(state.iterations() * kBlockRows);
        state.counters["cpu_ms_per_block"] = cpu_total / blocks * 1e3;
        state.counters["cpu_us_per_action"] = cpu_total / blocks / kBlockRows * 1e6;
        state.counters["core_share"] = cpu_total / blocks / 0.025;
        std::sort(holds.begin(), holds.end());
        if (!holds.empty()) {
            state.counters["lock_hold_max_us"] = holds.back();
            state.counters["lock_hold_p99_us"] = holds[holds.size() * 99 / 100];
        }
    }

  private:
    static double Micros(std::chrono::steady_clock::time_point since) {
        return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - since)
            .count();
    }
    int64_t m_revision;
    std::vector<std::unique_ptr<exttest::RowMaker<ownorderstest::Book>>> m_rows;
};

constexpr int64_t kSnapshotLogRev = 1000000;

void BM_OwnOrders(benchmark::State& state) {
    OpenLog();
    const CSharedCode firm("FZ00");
    OrderActions actions;
    std::vector<ownorderstest::Row> orders;
    for (int i = 0; i < kActiveOrders; ++i) orders.push_back(actions.NewOrder());
    const ext::ref_ptr<ownorderstest::Store> store = LoadOwnOrders(firm, orders, kSnapshotLogRev);
    OrderBlocks blocks(kSnapshotLogRev);
    blocks.Run(
        state, actions,
        [&](ZvDBRecord* record) {
            ext::CZvDataStreamBase::DataStreamCallback(record, ownorderstest::Book::kIndex, nullptr,
                                                       store.get(), 0);
        },
        [&] { store->OnDataEnd(); });
    const auto reader = ext::CZvDSLockReader<ownorderstest::Store>(store);
    if (reader->GetAllOrders().size() + reader->GetAllOtcOrders().size() != actions.Active())
        state.SkipWithError("orders lost");
    state.counters["merge_ms_per_order"] = reader->GetAverageMergeTime();
}

// The baseline: each row copied into a std::map by id_ord.
void BM_BaselineOwnOrders(benchmark::State& state) {
    OpenLog();
    using Book = ownorderstest::Book;
    std::mutex guard;
    std::map<int64_t, ext::row_buffer<Book>> active;
    OrderActions actions;
    for (int i = 0; i < kActiveOrders; ++i) {
        const ownorderstest::Row r = actions.NewOrder();
        exttest::RowMaker<Book> row(CreateFutOrdersLogScheme);
        ownorderstest::FillRow(row, r, i + 1);
        active[r.id] = row.Row();
    }
    OrderBlocks blocks(kSnapshotLogRev);
    blocks.Run(
        state, actions,
        [&](ZvDBRecord* record) {
            ext::row_buffer<Book> row;
            uint64_t size = Book::kRowSize;
            if (ZvRecordCopyToStruct(record, row.data(), &size) != 0) return;
            const int64_t id = ext::ReadField(row.data(), Book::id_ord);
            const int32_t rest = ext::ReadField(row.data(), Book::amount_rest);
            std::lock_guard<std::mutex> lock(guard);
            switch (ext::ReadField(row.data(), Book::action)) {
                case 1:
                    active[id] = row;
                    break;
                case 2:
                    if (rest == 0) {
                        active.erase(id);
                    } else if (const auto at = active.find(id); at != active.end()) {
                        std::memcpy(at->second.data() + Book::amount_rest.offset, &rest,
                                    sizeof rest);
                    }
                    break;
                default:
                    active.erase(id);
            }
        },
        [] {});
    if (active.size() != actions.Active()) state.SkipWithError("orders lost");
}

// 100,000 orders, all system orders or all OTC, and the firm switched
// between FZ00 and FZ01 before each timed call of `step`.
void FirmStep(benchmark::State& state, bool otc, void (ownorderstest::Store::*step)(),
              size_t (*listed)(const ownorderstest::Store&)) {
    OpenLog();
    CSharedCode firm("FZ00");
    OrderActions actions;
    std::vector<ownorderstest::Row> orders;
    for (int i = 0; i < kFilterOrders; ++i) orders.push_back(actions.NewOrder(otc));
    const ext::ref_ptr<ownorderstest::Store> store = LoadOwnOrders(firm, orders, kSnapshotLogRev);
    double held_max = 0, cpu_total = 0;
    size_t shown = 0;
    int flip = 0;
    for (auto _ : state) {
        firm.Set(++flip % 2 != 0 ? "FZ01" : "FZ00");
        const auto wall0 = std::chrono::steady_clock::now();
        double cpu = 0;
        {
            const auto reader = ext::CZvDSLockReader<ownorderstest::Store>(store);
            const double start = ThreadCpuSeconds();
            ((*reader).*step)();
            cpu = ThreadCpuSeconds() - start;
            shown = listed(*reader);
        }
        const double held =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        held_max = std::max(held_max, held);
        cpu_total += cpu;
        state.SetIterationTime(held);
    }
    state.SetItemsProcessed(state.iterations() * kFilterOrders);
    state.counters["lock_hold_max_ms"] = held_max * 1e3;
    state.counters["cpu_ms"] = cpu_total / static_cast<double>(state.iterations()) * 1e3;
    state.counters["listed"] = static_cast<double>(shown);
    if (shown == 0) state.SkipWithError("nothing listed");
}

void BM_OwnOrdersApplyFilter(benchmark::State& state) {
    FirmStep(state, false, &ownorderstest::Store::ApplyFilter,
             [](const ownorderstest::Store& s) { return s.GetFilteredOrders().size(); });
}

void BM_OwnOrdersRebuildFirmOrders(benchmark::State& state) {
    FirmStep(state, true, &ownorderstest::Store::RebuildFirmOrders,
             [](const ownorderstest::Store& s) { return s.GetFirmOtcOrders().size(); });
}

ZV_STORE_BENCH_N(BM_OwnOrders, 400);
ZV_STORE_BENCH_N(BM_BaselineOwnOrders, 400);
BENCHMARK(BM_OwnOrdersApplyFilter)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OwnOrdersRebuildFirmOrders)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
