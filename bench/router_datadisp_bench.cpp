// A link's received stream through its data dispatcher: frames cut out of
// 64 KiB chunks, checked and handed to the modules (a null module here),
// beside one memcpy of the same stream into a buffer, the least a receiver
// that copied every body would pay. "bytes" is the stream rate, "frames" the
// frame rate. With 64 KiB frames each body arrives whole and is handed on in
// place, so the dispatcher should beat the copy.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/link_notif.h"
#include "net/data_disp.h"
#include "zvtest/module_services_stub.h"

namespace {

struct Services : zvtest::ModuleServicesStub {
    ZvErrCode SendLLMsg(const LLMsgHeader* header, const void* body, IMsgConnection*) override {
        benchmark::DoNotOptimize(header);
        benchmark::DoNotOptimize(body);
        return 0;
    }
    void CallInDedicatedThread(ICallInDedicatedThread*) override {}
};

struct Crypto : IConnCrypto {
    static ZvErrCode Unlock(ICs* held) {
        if (held) held->Unlock();
        return 0;
    }
    int64_t GetConnectionId() override { return 1; }
    bool IsOutgoing() override { return false; }
    ZvErrCode Connect(ICs* held) override { return Unlock(held); }
    void Disconnect(bool, bool, ICs* held) override { Unlock(held); }
    ZvErrCode SendCopy(const void*, uint64_t, uint8_t, ICs* held) override { return Unlock(held); }
    ZvErrCode SendQueue(IBytesPriorProtPtrList*, ICs* held) override { return Unlock(held); }
    ZvErrCode Send(IBytesWLen*, ICs* held) override { return Unlock(held); }
    bool IsDefaultUpLink() override { return false; }
    IConnectionHostsInfo* GetHostsInfo() override { return nullptr; }
};

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kHeader = NS_ZvMQ::kLLMsgHeaderSize;

// A stream of frames whose whole length (header and body) is `frame`,
// filling `chunks` chunks of 64 KiB exactly.
std::string Stream(size_t frame, size_t chunks) {
    std::string s;
    while (s.size() < chunks * kChunk) {
        unsigned char header[kHeader];
        NS_ZvMQ::WriteLLMsgHeader(
            {NS_ZvMQ::kLLMsgSignature, 1, static_cast<uint32_t>(frame - kHeader), 0x4003, 0},
            header);
        s.append(reinterpret_cast<char*>(header), kHeader);
        s.append(frame - kHeader, 'b');
    }
    s.resize(chunks * kChunk);  // the last frame goes on in the next round
    return s;
}

void Rates(benchmark::State& state, size_t bytes, size_t frame) {
    state.counters["bytes"] =
        benchmark::Counter(double(state.iterations()) * double(bytes), benchmark::Counter::kIsRate,
                           benchmark::Counter::kIs1024);
    state.counters["frames"] = benchmark::Counter(
        double(state.iterations()) * double(bytes) / double(frame), benchmark::Counter::kIsRate);
}

// Frames of `range(0)` bytes whose stream is a multiple of the chunk size, so
// every round starts on a frame boundary.
void DataDisp_CutAndDispatch(benchmark::State& state) {
    const size_t frame = static_cast<size_t>(state.range(0));
    const size_t chunks = frame % kChunk == 0 ? frame / kChunk * 2 : frame;  // whole frames
    const std::string stream = Stream(frame, chunks);
    Services services;
    CLinkNotifMan notif(&services);
    Crypto* crypto = new Crypto;
    CDataDisp* disp = new CDataDisp(&services, &notif, false);
    disp->Attach(crypto);
    disp->OnLoginSucceeded(false, false, true, "PEER", nullptr, nullptr);
    for (auto _ : state)
        for (size_t at = 0; at < stream.size(); at += kChunk)
            disp->OnDataReceived(stream.data() + at, kChunk, nullptr);
    Rates(state, stream.size(), frame);
    IConnCrypto* back = nullptr;
    disp->Detach(&back);
    back->Release();
    disp->Release();
    crypto->Release();
}

void DataDisp_Memcpy(benchmark::State& state) {
    const size_t frame = static_cast<size_t>(state.range(0));
    const size_t chunks = frame % kChunk == 0 ? frame / kChunk * 2 : frame;
    const std::string stream = Stream(frame, chunks);
    std::vector<char> into(kChunk);
    for (auto _ : state)
        for (size_t at = 0; at < stream.size(); at += kChunk) {
            std::memcpy(into.data(), stream.data() + at, kChunk);
            benchmark::DoNotOptimize(into.data());
            benchmark::ClobberMemory();
        }
    Rates(state, stream.size(), frame);
}

// 100-byte frames (some cut by a chunk's end), and 64 KiB frames (one per chunk).
BENCHMARK(DataDisp_CutAndDispatch)->Arg(100)->Arg(kChunk);
BENCHMARK(DataDisp_Memcpy)->Arg(100)->Arg(kChunk);

}  // namespace
