// A link's data dispatcher fed from arbitrary bytes, two ways. The first
// input byte chooses:
// - even: the input describes frames (type, body length, body) and where the
//   stream they make is cut into chunks; the dispatcher must hand on the same
//   frames, in the same order, with the same bodies, however they are cut.
// - odd: the rest of the input is the stream itself, cut where its bytes
//   say; a refused header ends the link, and nothing may be read outside a
//   chunk (each chunk is its own exact-size heap block).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/link_notif.h"
#include "net/data_disp.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvtest/module_services_stub.h"

namespace {

struct Frame {
    uint32_t type;
    std::string body;
};

struct Services : zvtest::ModuleServicesStub {
    ZvErrCode SendLLMsg(const LLMsgHeader* header, const void* body, IMsgConnection*) override {
        got.push_back({header->type, body
                                         ? std::string(static_cast<const char*>(body), header->size)
                                         : std::string()});
        return 0;
    }
    void CallInDedicatedThread(ICallInDedicatedThread*) override {}
    std::vector<Frame> got;
};

struct Crypto : IConnCrypto {
    int64_t GetConnectionId() override { return 1; }
    bool IsOutgoing() override { return false; }
    ZvErrCode Connect(ICs* held) override { return Unlock(held); }
    void Disconnect(bool, bool, ICs* held) override {
        Unlock(held);
        ++disconnects;
    }
    ZvErrCode SendCopy(const void*, uint64_t, uint8_t, ICs* held) override { return Unlock(held); }
    ZvErrCode SendQueue(IBytesPriorProtPtrList* q, ICs* held) override {
        q->Clear(true);
        return Unlock(held);
    }
    ZvErrCode Send(IBytesWLen*, ICs* held) override { return Unlock(held); }
    bool IsDefaultUpLink() override { return false; }
    IConnectionHostsInfo* GetHostsInfo() override { return nullptr; }
    static ZvErrCode Unlock(ICs* held) {
        if (held) held->Unlock();
        return 0;
    }
    int disconnects = 0;
};

// The process log, quiet: lines are dropped.
void QuietLog() {
    static const bool opened = [] {
        const auto path = std::filesystem::temp_directory_path() / "zv-datadisp-fuzz.ini";
        std::ofstream(path) << "[zvsyslog]\nlogfile=nul\ntraceini=nul\nlogtoconsole=0\n"
                               "logtosyslog=0\nlogasync=0\n";
        ZvIniHandle ini = 0;
        ZvIniCustOpen(&ini, path.string().c_str());
        ZvLogOpenEx("zvsyslog", ini);
        ZvLogCustSetWriter(
            ZV_LOG_PROCESS,
            [](ZvLogHandle, const ZvTIME*, uint32_t, const char*) -> ZvErrCode { return 0; });
        return true;
    }();
    (void)opened;
}

class Input {
  public:
    Input(const uint8_t* data, size_t size) : m_p(data), m_left(size) {}
    bool Empty() const { return m_left == 0; }
    uint8_t Byte() {
        if (!m_left) return 0;
        --m_left;
        return *m_p++;
    }
    std::string Bytes(size_t n) {
        n = std::min(n, m_left);
        std::string s(reinterpret_cast<const char*>(m_p), n);
        m_p += n;
        m_left -= n;
        return s;
    }

  private:
    const uint8_t* m_p;
    size_t m_left;
};

// Delivers `stream` in chunks whose sizes come from `cuts` (1..256 bytes).
void Deliver(CDataDisp* disp, const std::string& stream, Input& cuts) {
    size_t at = 0;
    while (at < stream.size()) {
        const size_t n = std::min<size_t>(stream.size() - at, size_t{cuts.Byte()} + 1);
        std::vector<unsigned char> chunk(stream.begin() + at, stream.begin() + at + n);
        disp->OnDataReceived(chunk.data(), static_cast<uint32_t>(n), nullptr);
        at += n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    QuietLog();
    Services services;
    CLinkNotifMan notif(&services);
    Crypto* crypto = new Crypto;
    CDataDisp* disp = new CDataDisp(&services, &notif, false);
    disp->Attach(crypto);
    disp->OnLoginSucceeded(false, false, true, "PEER", nullptr, nullptr);

    Input in(data + 1, size - 1);
    if (data[0] % 2 == 0) {
        std::vector<Frame> sent;
        std::string stream;
        const size_t count = in.Byte() % 16;
        for (size_t i = 0; i < count; ++i) {
            const uint32_t type = 0x4000 + in.Byte();
            const size_t length = size_t{in.Byte()} * 3;
            Frame f{type, in.Bytes(length)};
            unsigned char header[NS_ZvMQ::kLLMsgHeaderSize];
            NS_ZvMQ::WriteLLMsgHeader(
                {NS_ZvMQ::kLLMsgSignature, 1, static_cast<uint32_t>(f.body.size()), f.type, 0},
                header);
            stream.append(reinterpret_cast<char*>(header), sizeof header);
            stream += f.body;
            sent.push_back(std::move(f));
        }
        Deliver(disp, stream, in);
        if (services.got.size() != sent.size() || crypto->disconnects) std::abort();
        for (size_t i = 0; i < sent.size(); ++i)
            if (services.got[i].type != sent[i].type || services.got[i].body != sent[i].body)
                std::abort();
    } else {
        const std::string stream = in.Bytes(size);
        Input cuts(data, size);
        Deliver(disp, stream, cuts);
    }

    disp->OnClose(0, true, nullptr);
    IConnCrypto* back = nullptr;
    disp->Detach(&back);
    if (back) back->Release();
    disp->Release();
    crypto->Release();
    return 0;
}
