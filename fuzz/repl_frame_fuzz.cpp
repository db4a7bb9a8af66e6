// Replication frames from arbitrary bytes: the walk must refuse what does
// not fit the body and never read outside it; what it takes goes through
// the dispatch into a stream registered on the connection, whose channel
// and server the seeds name.
#include <cstdint>
#include <cstring>

#include "frame/registry.h"
#include "stream/stream.h"
#include "zvreplclient/repl.h"

namespace {

// A storage that takes everything and keeps nothing.
class NullStorage final : public IReplClientStorage {
  public:
    // The calls that follow the stream's life, its revisions and its records report success with
    // 0, so a frame that is refused was refused by the code under test and not by the storage.
    ZvErrCode OnOpened(NS_ZvSysScheme::ZvDBScheme*) override { return 0; }
    ZvErrCode OnOpenRejected(ZvErrCode) override { return 0; }
    ZvErrCode OnLifeNumChanged(NS_ZvSysScheme::ZvDBScheme*, NS_ZvSysScheme::ZvDBScheme*) override {
        return 0;
    }
    ZvErrCode PrepareScheme(NS_ZvSysScheme::ZvDBScheme*) override { return 0; }
    ZvErrCode OnSchemeRejected(ZvErrCode) override { return 0; }
    ZvErrCode OnClose(ZvErrCode) override { return 0; }
    ZvErrCode OnReconnect(NS_ZvSysScheme::ZvDBScheme*, uint32_t) override { return 0; }
    ZvErrCode OnError(ZvErrCode) override { return 0; }
    // Goes together with ReadState and SaveState below, which answer that they are not supported:
    // there is no stored state to resume from.
    bool HasState() override { return false; }
    ZvErrCode InitRevisions(NS_ZvSysScheme::ZvDBScheme*, const int64_t*, uint32_t) override {
        return 0;
    }
    ZvErrCode PutRevisions(ZvMsg*) override { return 0; }
    ZvErrCode AdjustRevision(uint32_t, int64_t, uint32_t) override { return 0; }
    ZvErrCode Begin(void*, void*) override { return 0; }
    ZvErrCode Commit() override { return 0; }
    ZvErrCode Rollback(bool) override { return 0; }
    ZvErrCode ProcessRecord(uint32_t, ZvDBRecord*) override { return 0; }
    ZvErrCode ClearDeleted(NS_ZvSysScheme::ZvDBScheme*, uint32_t, int64_t) override { return 0; }
    void Notify(uint32_t, uint32_t, uint64_t, const void*, uint64_t, ZvDBRecord*, bool, const char*,
                va_list) override {}
    ZvErrCode GetDBConnection(void**) override { return zverr::COMMON_NOT_SUPPORTED; }
    int32_t BusyRetryNext() override { return 0; }
    void BusyRetryReset() override {}
    void AttachStream(IStreamTools*) override {}
    ZvErrCode ReadState(void*, uint32_t*) override { return zverr::COMMON_NOT_SUPPORTED; }
    ZvErrCode SaveState(const void*, uint32_t) override { return zverr::COMMON_NOT_SUPPORTED; }
    // The count is 0 and the pointer is set to null, so a caller gets an empty array and not an
    // uninitialised pointer.
    uint32_t GetRevisions(const int64_t** first) override {
        *first = nullptr;
        return 0;
    }
    ZvErrCode ClearStorage(NS_ZvSysScheme::ZvDBScheme*) override { return 0; }
    ZvErrCode CreateStorage(NS_ZvSysScheme::ZvDBScheme*) override { return 0; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made on the first input and kept for the whole process; each later input reuses it with a
    // fresh stream.
    static ZvMQConnHandle conn = [] {
        ZvReplStartup();
        ZvMQConnHandle c = nullptr;
        ZvMQCreateConnection(&c);  // never connected: posts fail
        return c;
    }();
    ZvReplDatastream h = nullptr;
    ZvReplCreateDatastream(&h);
    auto* storage = new NullStorage;
    h->Attach(conn, "FUT", 1, nullptr, storage);
    // Drops the reference held since the new above; the storage is not touched here after this.
    storage->Release();
    {
        // The lock covers only the setup: the block ends it before the stream is registered and
        // frames are dispatched.
        nm_ZvReplClient::CStreamLock lock(*h);
        // No opening exchange can happen on this connection, so what it would have set is written
        // by hand. A frame reaches the stream only if it names this server and channel.
        h->m_server_address = "node1.replsrv";
        h->m_channel = 0x1001;
        h->m_session = 0;
        h->m_recv_timeout = 0xFFFFFFFFu;
        // Set directly, with no scheme negotiated and no layouts built, so frames meet an online
        // stream that has neither.
        h->SetState(ZvREPL_STATE_ONLINE);
    }
    // Must come before the handler runs, since the dispatch finds the stream through its
    // connection.
    nm_ZvReplClient::RegistryInsert(conn, h);
    // The result is ignored because refusing a malformed frame is a correct outcome; only a crash
    // or a bad read counts as a failure.
    ZvReplLLMsgHandler(conn, data, static_cast<uint32_t>(size), nullptr);
    // Freed on every run, as the connection outlives the stream.
    ZvReplFreeDatastream(h);
    return 0;
}
