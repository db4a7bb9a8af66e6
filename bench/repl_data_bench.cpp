// DATA decoding: rows per second from DATA bodies (20 fields, 160-byte rows,
// 2000 rows a message) into a counting callback, by protocol 13 and 14 field
// by field, raw copy modes 0 and 1, and compression kinds 0, 2 and 3; beside
// a bound (a memcpy of the same record bytes and the same callback per row)
// and the decompressor alone on the same bodies. The stream is set up as an
// agreed scheme leaves it (its statistics registered) in a process with its
// log open, so that rows cost what they cost in a program.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <snappy-c.h>

#include <cstring>
#include <memory>

#include "../zvreplclient/tests/support/test_scheme.h"
#include "bench_log.h"
#include "bench_scratch.h"
#include "data_encoder.h"
#include "frame/registry.h"
#include "protocol/msg_view.h"
#include "repl_stream.h"
#include "storage/baseless_storage.h"
#include "stream/stream.h"
#include "zvreplclient/repl.h"

namespace {

constexpr uint32_t kRows = 2000;

const std::vector<std::string> kFields = {
    "a1,i4", "a2,i4", "a3,i4", "a4,i4",  "a5,i4",  "b1,i8",    "b2,i8",    "b3,i8", "b4,i8",
    "f1,f",  "f2,f",  "f3,f",  "s1,c15", "s2,c15", "p1,d16.4", "p2,d16.4", "at,t"};

void OpenLog() {
    static bench::ScratchFolder folder("bench_repl_data_");
    static bench::ProcessLog log(folder.Path());
}

uint64_t g_rows = 0;
void Count(ZvDBRecord* record, uint64_t, ZvMsg* msg, void*, uint64_t) {
    if (msg == nullptr && record != nullptr) ++g_rows;
}

struct Setup {
    std::unique_ptr<zvexch::ReplStream> server;
    zvexch::TableCodec codec;
    zvexch::EncodedData data;
    ZvMQConnHandle conn = nullptr;
    ZvReplDatastream stream = nullptr;
    nm_ZvReplClientTools::CBaselessStorage* storage = nullptr;  // the stream's
    CZvMsgPtr msg;

    // version 13 or 14; raw: 0 none, 1 mode 0, 2 mode 1; kind 0, 2, 3.
    Setup(uint32_t version, int raw, uint32_t kind) {
        OpenLog();
        ZvReplStartup();
        ZvMQCreateConnection(&conn);
        std::vector<std::string> server_fields = kFields;
        if (raw == 2) server_fields.insert(server_fields.begin(), "extra,i4");
        zvexch::StreamData d;
        d.rows = kRows;
        server = std::make_unique<zvexch::ReplStream>(
            "S", zvrepltest::MakeSchemeOf({{"T", server_fields}}), -1, d);
        codec.table = server->Tables()[0].get();
        codec.raw = raw != 0;
        codec.server_order = version >= 14;
        for (uint32_t f = 0; f < codec.table->Fields().size(); ++f)
            if (version >= 14 || raw != 2 || f != 3) codec.fields.push_back(f);
        zvexch::DataSpec spec;
        spec.compress = kind;
        spec.runs.push_back({&codec, codec.table->From(0), false});
        data = zvexch::EncodeData(spec);

        NS_ZvSysScheme::ZvDBScheme* desired = zvrepltest::MakeSchemeOf({{"T", kFields}});
        ZvReplCreateDatastream(&stream);
        storage = new nm_ZvReplClientTools::CBaselessStorage(Count, nullptr, 1);
        stream->Attach(conn, "S", 1, desired, storage);
        storage->Release();
        {
            nm_ZvReplClient::CStreamLock lock(*stream);
            stream->m_server_address = "node1.replsrv";
            stream->m_channel = 0x1001;
            stream->m_session = 0;
            stream->m_recv_timeout = 0xFFFFFFFFu;
            stream->m_server_version = version;
            stream->m_server_scheme = nm_ZvReplClient::CSchemePtr::Share(server->Scheme());
            stream->SetState(ZvREPL_STATE_OPENED);
            stream->NegotiateScheme();
            stream->Storage()->PrepareScheme(desired);
            stream->BuildLayouts();
            stream->m_stats.Register(stream, "S", &stream->m_stat_state, stream->m_server_address,
                                     desired, stream->m_layouts, stream->Tag());
            stream->SetState(ZvREPL_STATE_REQUESTED);
        }
        ZvSchemeFreeScheme(desired);
        nm_ZvReplClient::RegistryInsert(conn, stream);
        ZvMsgCreateMessage(msg.Put());
        ZvMsgSetCategory(msg, "Zv_Replication_S2C");
        ZvMsgSetType(msg, 9);
        ZvMsgSetAddrFrom(msg, "node1.replsrv");
        uint8_t chan[16] = {0x01, 0x10};
        ZvMsgSetField(msg, "Zv_Repl_Chan", chan, 16);
        ZvMsgSetField(msg, "Zv_Repl_DataInfo", data.info.data(), data.info.size());
        ZvMsgSetBody(msg, data.body.data(), data.body.size());
    }
    ~Setup() {
        ZvReplFreeDatastream(stream);
        ZvMQFreeConnection(conn);
        ZvReplCleanup();
    }
    void Offer() {
        {
            nm_ZvReplClient::CStreamLock lock(*stream);
            // Each round is a new session's snapshot: revisions from 0.
            stream->m_data_counter = 0;
            const int64_t zero = 0;
            storage->InitRevisions(nullptr, &zero, 1);
        }
        ZvReplProcessMessage(conn, msg);
    }
};

void BM_Decode(benchmark::State& state) {
    Setup s(static_cast<uint32_t>(state.range(0)), static_cast<int>(state.range(1)),
            static_cast<uint32_t>(state.range(2)));
    g_rows = 0;
    for (auto _ : state) s.Offer();
    if (g_rows != kRows * static_cast<uint64_t>(state.iterations()))
        state.SkipWithError("rows lost");
    state.SetItemsProcessed(static_cast<int64_t>(g_rows));
}
// version, raw (0 field by field, 1 mode 0, 2 mode 1), kind
BENCHMARK(BM_Decode)
    ->ArgNames({"ver", "raw", "kind"})
    ->Args({13, 0, 0})
    ->Args({13, 0, 2})
    ->Args({13, 0, 3})
    ->Args({14, 0, 0})
    ->Args({14, 0, 2})
    ->Args({14, 0, 3})
    ->Args({14, 1, 0})
    ->Args({14, 1, 2})
    ->Args({14, 1, 3})
    ->Args({14, 2, 0})
    ->Args({14, 2, 2})
    ->Args({14, 2, 3});

// The bound: the same record bytes copied row by row, and the same callback.
void BM_MemcpyBound(benchmark::State& state) {
    Setup s(14, 1, 0);
    const uint32_t row = s.codec.table->StructSize();
    std::vector<uint8_t> dst(row);
    const uint8_t* src = s.data.record_data.data();
    g_rows = 0;
    for (auto _ : state) {
        for (uint32_t r = 0; r < kRows; ++r) {
            std::memcpy(dst.data(), src + static_cast<size_t>(r) * ((row + 3) & ~3u), row);
            benchmark::DoNotOptimize(dst.data());
            Count(reinterpret_cast<ZvDBRecord*>(dst.data()), 0, nullptr, nullptr, 0);
        }
    }
    state.SetItemsProcessed(static_cast<int64_t>(g_rows));
}
BENCHMARK(BM_MemcpyBound);

// The decompressor alone on the same bodies (field by field, protocol 14).
void BM_Decompress(benchmark::State& state) {
    const uint32_t kind = static_cast<uint32_t>(state.range(0));
    Setup s(14, 0, kind);
    std::vector<char> out(s.data.record_data.size());
    for (auto _ : state) {
        if (kind == 2) {
            size_t n = out.size();
            snappy_uncompress(reinterpret_cast<const char*>(s.data.body.data()), s.data.body.size(),
                              out.data(), &n);
        } else {
            LZ4_decompress_safe(reinterpret_cast<const char*>(s.data.body.data()), out.data(),
                                static_cast<int>(s.data.body.size()), static_cast<int>(out.size()));
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRows);
}
BENCHMARK(BM_Decompress)->ArgName("kind")->Arg(2)->Arg(3);

}  // namespace
