// Test doubles around the service registry: a routing module with one node
// name that records its broadcasts, a reply service that records what is
// asked of it, a statistics service that keeps what it is told, module
// services whose main-thread queue the test runs by hand, links that record
// their frames, and callbacks that record their answers.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "module/reply_service_stub.h"
#include "runtime/router_test_support.h"
#include "services/serv_man.h"
#include "zvsys/compose.h"
#include "zvsys/mqstat.h"
#include "zvtest/router_stub.h"

namespace servtest {

using Bytes = std::vector<unsigned char>;

// The texts as one composer block ("c" each; nullptr: the null text).
inline Bytes Block(const std::vector<const char*>& texts) {
    CZvComposeBuffer b;
    for (const char* t : texts) ZvMsgCompose(&b, "c", t);
    return Bytes(b.data, b.data + b.length);
}

// The characters alone, with no composer framing and no terminator, unlike Block.
inline Bytes Raw(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Holds both broadcasts of the routing double and frames sent on a link; the latter store 0 as the
// selector.
struct Frame {
    uint32_t type;
    Bytes body;
    uint32_t flags;
    uint32_t selector;  // Broadcast only
};

struct Router : zvtest::RouterStub {
    ZvErrCode GetNodeName(char* buffer, size_t size) override {
        if (!buffer) return zverr::COMMON_REAL_SIZE_RETURNED;
        // The terminator needs room too: a buffer for "N1" must have 3 bytes.
        if (node.size() + 1 > size) return zverr::COMMON_BUFFER_TOO_SMALL;
        std::memcpy(buffer, node.c_str(), node.size() + 1);
        return 0;
    }
    uint32_t GetNodeType() override { return role; }
    // The bits of forms say which shapes are accepted: 1 for node.app, 2 for .app and 4 for a node
    // alone.
    ZvErrCode CheckAddress(const char* address, uint32_t forms) override {
        const std::string_view text(address);
        const size_t dot = text.find('.');
        if (text.size() >= 1024) return zverr::ROUTE_INVALID_ADDRESS;
        // A trailing dot counts as a node alone, so "N2." is judged like "N2". This test runs
        // before the leading-dot one, so a single "." also lands here.
        if (dot == std::string_view::npos || dot + 1 == text.size()) return forms & 4 ? 0 : 0x3001;
        if (dot == 0) return forms & 2 ? 0 : zverr::ROUTE_INVALID_ADDRESS;
        return forms & 1 ? 0 : zverr::ROUTE_INVALID_ADDRESS;
    }
    // As the routing module: an empty node part is this router's node; 1024
    // bytes or more are refused.
    ZvErrCode SplitAddress(const char* address, char* node_out, uint32_t* node_length,
                           char* app_out, uint32_t* app_length) override {
        const std::string_view text(address);
        if (text.size() >= 1024) return zverr::ROUTE_INVALID_ADDRESS;
        const size_t dot = text.find('.');
        // The split is at the first dot, so "N.a.b" gives "N" and "a.b". Without a dot the whole
        // text is the node and the application is empty.
        std::string n(dot == std::string_view::npos ? text : text.substr(0, dot));
        if (dot == 0) n = node;
        const std::string a(dot == std::string_view::npos ? std::string_view()
                                                          : text.substr(dot + 1));
        // The lengths are read as buffer capacities, terminator included, and are not updated.
        // Both are checked before either buffer is written, so a refusal leaves the outputs
        // untouched.
        if (n.size() + 1 > *node_length || a.size() + 1 > *app_length)
            return zverr::COMMON_BUFFER_TOO_SMALL;
        std::memcpy(node_out, n.c_str(), n.size() + 1);
        std::memcpy(app_out, a.c_str(), a.size() + 1);
        return 0;
    }
    ZvErrCode CompareAddresses(const char* a1, const char* a2, bool fill, bool* same_node,
                               bool* same_app) override {
        const auto parts = [&](std::string_view t) {
            const size_t dot = t.find('.');
            std::string n(dot == std::string_view::npos ? t : t.substr(0, dot));
            // Unlike SplitAddress, this fills in the own node only on request. With node "N3" and
            // fill set, ".c" equals "N3.c"; without fill their nodes differ.
            if (n.empty() && fill) n = node;
            return std::pair<std::string, std::string>(
                n, dot == std::string_view::npos ? "" : std::string(t.substr(dot + 1)));
        };
        // The parts are compared exactly, case included.
        const auto p1 = parts(a1), p2 = parts(a2);
        *same_node = p1.first == p2.first;
        *same_app = p1.second == p2.second;
        return 0;
    }
    ZvErrCode GetConnAddress(IMsgConnection* c, char* buffer, size_t size, uint32_t) override {
        const auto it = addresses.find(c);
        // A link has no address until the test puts one in the map.
        if (it == addresses.end()) return zverr::ROUTE_INVALID_ADDRESS;
        if (it->second.size() + 1 > size) return zverr::COMMON_BUFFER_TOO_SMALL;
        std::memcpy(buffer, it->second.c_str(), it->second.size() + 1);
        return 0;
    }
    ZvErrCode GetLinkKind(IMsgConnection* c, uint32_t* kind) override {
        const auto it = kinds.find(c);
        *kind = it == kinds.end() ? 0x80 : it->second;
        return 0;
    }
    ZvErrCode Broadcast(uint32_t type, const void* body, uint32_t size, uint32_t flags,
                        uint32_t selector) override {
        const auto* p = static_cast<const unsigned char*>(body);
        // The body is copied, since the caller's buffer need not outlive the call.
        broadcasts.push_back({type, Bytes(p, p + size), flags, selector});
        return 0;
    }

    std::string node;
    uint32_t role = 0;
    std::map<IMsgConnection*, std::string> addresses;
    std::map<IMsgConnection*, uint32_t> kinds;  // link kinds; others 0x80
    std::vector<Frame> broadcasts;
};

// Used for Send and ReSend alike. An entry from ReSend has timeout 0 and a null callback, because
// that call takes neither.
struct ReplyRequest {
    std::string to;
    Bytes body;
    uint64_t timeout;
    uint32_t type;
    uint64_t send_id;
    uint32_t flags;
    IReplyCallback* callback;  // with a reference of the test's
};

struct PostedReply {
    Bytes body;
    uint64_t send_id;
    uint32_t flags;
};

struct Reply : ReplyServiceStub {
    // Gives back the references taken in Send. Entries in resends hold none, so they are left out.
    ~Reply() override {
        for (auto& r : sends)
            if (r.callback) r.callback->Release();
    }
    ZvErrCode PostReply(const void* block, uint32_t size, uint64_t send_id,
                        uint32_t flags) override {
        const auto* p = static_cast<const unsigned char*>(block);
        replies.push_back({Bytes(p, p + size), send_id, flags});
        return 0;
    }
    // This and GetSenderAddress report success without writing their outputs, so a test cannot
    // draw on the values.
    ZvErrCode GetSendId(const LLMsgHeader*, uint64_t*) override { return 0; }
    ZvErrCode GetSenderAddress(const LLMsgHeader*, char*, size_t) override { return 0; }
    ZvErrCode NewSendId(uint64_t* id) override {
        *id = ++last_id;
        return 0;
    }
    // On success the request is stored and stays unanswered until the test calls its callback. On
    // a forced failure nothing is stored and no reference is taken.
    ZvErrCode Send(const char* to, const void* block, uint32_t size, uint64_t timeout,
                   uint32_t type, IReplyCallback* callback, uint64_t send_id,
                   uint32_t flags) override {
        if (send_result != 0) {
            // Runs the callback inside the caller's own Send, before it sees the error code, to
            // imitate a timeout that overtakes the failure.
            if (fire_before_failing) callback->ReplyFailed(zverr::MQ_TIMEOUT, send_id);
            return send_result;
        }
        const auto* p = static_cast<const unsigned char*>(block);
        // The stored pointer outlives this call, so it needs its own reference; the destructor
        // releases it.
        callback->AddRef();
        sends.push_back({to, Bytes(p, p + size), timeout, type, send_id, flags, callback});
        return 0;
    }
    ZvErrCode ReSend(const char* to, const void* block, uint32_t size, uint32_t type,
                     uint64_t send_id, uint32_t flags) override {
        const auto* p = static_cast<const unsigned char*>(block);
        resends.push_back({to, Bytes(p, p + size), 0, type, send_id, flags, nullptr});
        return 0;
    }

    // Raised before use, so the first id handed out is 0x101.
    uint64_t last_id = 0x100;
    ZvErrCode send_result = 0;
    bool fire_before_failing = false;
    std::vector<ReplyRequest> sends;
    std::vector<ReplyRequest> resends;
    std::vector<PostedReply> replies;
};

// Keeps every announced statistic's data pointer, to be read back later.
struct Stat : IStat {
    struct Module {
        const void* owner;
        std::string name;
        std::string statistic;
        const char* data = nullptr;
        uint64_t size = 0;
        uint32_t type = 0;
        // Cleared on unregistering instead of erasing the entry, so old handles still point at a
        // Module and a second UnregisterModule can be told apart.
        bool live = true;
    };
    ZvErrCode RegisterModule(const void* owner, const char* name, ZvMQStatModule** out) override {
        // Each Module has its own allocation, because its address is handed out as the module
        // handle and must not move when the vector grows.
        modules.push_back(std::make_unique<Module>(Module{owner, name, ""}));
        *out = reinterpret_cast<ZvMQStatModule*>(modules.back().get());
        return 0;
    }
    ZvErrCode UnregisterModule(ZvMQStatModule* module) override {
        auto* m = reinterpret_cast<Module*>(module);
        if (!m->live) return zverr::MQSTAT_NOT_REGISTERED;
        m->live = false;
        return 0;
    }
    // A module has room for one statistic, so a later announcement replaces the earlier one. The
    // statistic handle is not written.
    ZvErrCode AnnounceStatisticForUserData(ZvMQStatModule* module, const char* name, uint32_t type,
                                           const void* data, uint64_t size, int32_t,
                                           ZvMQStatStatistic**) override {
        auto* m = reinterpret_cast<Module*>(module);
        m->statistic = name;
        m->type = type;
        m->data = static_cast<const char*>(data);
        m->size = size;
        return 0;
    }
    // Accepted but not recorded, so functors do not appear in Live.
    ZvErrCode AnnounceFunctor(ZvMQStatModule*, const char*, IStatFunctor*, int32_t, int32_t,
                              ZvMQStatStatistic**) override {
        return 0;
    }
    ZvErrCode LockStatisticData(ZvMQStatModule*, ZvMQStatStatistic*) override { return 0; }
    ZvErrCode UnlockStatisticData(ZvMQStatModule*, ZvMQStatStatistic*) override { return 0; }
    ZvErrCode RevokeStatisticData(ZvMQStatModule*, ZvMQStatStatistic*) override { return 0; }
    ZvErrCode PurgeStatistics(ZvMQStatModule*) override { return 0; }
    ZvErrCode OnRouterStarted(IRouter*) override { return 0; }
    void LogBinaryModules() override {}

    // The live statistics as "statistic=value" by reading each one's data
    // in place, as the statistics registry does.
    std::vector<std::string> Live() const {
        // Modules that are no longer live are skipped, because their owner may have freed the
        // data. Reading stops at the terminator or at the announced size, whichever comes first.
        std::vector<std::string> out;
        for (const auto& m : modules)
            if (m->live && m->data)
                out.push_back(m->statistic + "=" + std::string(m->data, strnlen(m->data, m->size)));
        return out;
    }
    std::vector<std::unique_ptr<Module>> modules;
};

struct Services : routertest::TestServices {
    IRouter* GetRouter() override { return &router; }
    IReplyService* GetReplyService() override { return &reply; }
    IStat* GetStat() override { return &stat; }
    // Nothing runs here. The call waits with a reference of its own until RunMain, so a test
    // decides when main-thread work happens.
    void CallInDedicatedThread(ICallInDedicatedThread* call) override {
        call->AddRef();
        queue.push_back(call);
    }
    // Runs the queued calls, as the main thread would.
    void RunMain() {
        // The queue is tested again after every call, so work queued by a call runs in the same
        // pass. Each entry is removed before it runs, which leaves the call free to add to the
        // queue.
        while (!queue.empty()) {
            ICallInDedicatedThread* call = queue.front();
            queue.erase(queue.begin());
            call->Call();
            call->Release();
        }
    }
    // Runs what is left so that its references are released. The router, reply and stat members
    // still exist at this point.
    ~Services() { RunMain(); }

    Router router;
    Reply reply;
    Stat stat;
    std::vector<ICallInDedicatedThread*> queue;
};

// A link that records its frames.
struct Link : routertest::FakeConnection {
    explicit Link(int64_t luid, bool is_default = false)
        : FakeConnection(luid), is_default(is_default) {}
    bool IsDefault() override { return is_default; }
    ZvErrCode SendLLMsg(uint32_t type, const void* body, uint32_t size, ICs* held,
                        uint32_t flags) override {
        const auto* p = static_cast<const unsigned char*>(body);
        // Frames are kept in the order they were sent, with the body copied.
        sent.push_back({type, Bytes(p, p + size), flags, 0});
        return Unlocked(held);
    }
    bool is_default;
    std::vector<Frame> sent;
};

struct OpResult : IServOperCallback {
    void Succeeded() override { answers.push_back(0); }
    // A failure reported with code 0 is stored as 0xFFFFFFFF, so it cannot pass for the 0 that
    // means success.
    void Failed(ZvErrCode code) override { answers.push_back(code ? code : 0xFFFFFFFF); }
    std::vector<ZvErrCode> answers;  // 0 for Succeeded
};

// Turns each answer into one line of text, "S=N.A" for an address and "S!0x9002" for a failure, so
// tests can compare whole lists.
struct ResolveResult : IServResolveCallback {
    void Resolved(const char* service, const char* address) override {
        std::lock_guard<std::mutex> guard(lock);
        answers.push_back(std::string(service) + "=" + address);
    }
    void Failed(const char* service, ZvErrCode code) override {
        std::lock_guard<std::mutex> guard(lock);
        char text[32];
        // Upper-case hex without padding: code 3 is written as "!0x3".
        std::snprintf(text, sizeof text, "!0x%X", code);
        answers.push_back(std::string(service) + text);
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> guard(lock);
        std::vector<std::string> out;
        // The swap leaves the list empty, so each answer is returned once and the next Take sees
        // only newer ones.
        out.swap(answers);
        return out;
    }
    std::mutex lock;
    std::vector<std::string> answers;
};

// The registry over the doubles.
struct Registry {
    // The services member is declared before the registry pointer and so is already built when its
    // address is passed.
    Registry() : registry(new NS_RouterServices::CServMan(&services)) {}
    // Queued calls run while the registry is still held. The members then go in reverse order, so
    // services drains anything queued by the release and the links are destroyed last.
    ~Registry() {
        services.RunMain();
        registry->Release();
    }
    ZvErrCode Register(const char* name, const char* address, int32_t type, IMsgConnection* owner) {
        OpResult r;
        registry->Register(&r, name, address, type, owner);
        services.RunMain();
        // Anything but exactly one answer gives 0xDEAD, so a missing or repeated callback fails
        // the test's comparison. The callback lives on the stack, which is why the queue is run
        // before returning.
        return r.answers.size() == 1 ? r.answers[0] : 0xDEAD;
    }
    ZvErrCode Unregister(const char* name, const char* address, IMsgConnection* owner) {
        OpResult r;
        registry->Unregister(&r, name, address, owner);
        services.RunMain();
        return r.answers.size() == 1 ? r.answers[0] : 0xDEAD;
    }
    // The answers given so far, this resolution's included.
    std::vector<std::string> Resolve(const char* name, std::vector<const char*> exclude = {},
                                     int32_t timeout_ms = 1000) {
        // The callback is a member and not a local, because an answer from the up link can come
        // long after this call returns.
        registry->Resolve(&resolved, name, timeout_ms, exclude.data(),
                          static_cast<uint32_t>(exclude.size()));
        services.RunMain();
        return resolved.Take();
    }
    // A link owned by the fixture (it outlives the registry's references).
    // (The routing module knows it under `kind` when one is given.)
    Link* NewLink(int64_t luid, bool is_default = false, uint32_t kind = 0) {
        links.push_back(std::make_unique<Link>(luid, is_default));
        // With kind 0 the link stays out of the map and GetLinkKind reports it as 0x80.
        if (kind != 0) services.router.kinds[links.back().get()] = kind;
        return links.back().get();
    }
    Link* DownLink(int64_t luid) { return NewLink(luid, false, 2); }
    Link* DirectLink(int64_t luid) { return NewLink(luid, false, 4); }
    // Delivers a frame as if it had come in on the given link, then runs the main-thread work it
    // caused, so its effects can be checked on return. An empty body is passed as a null pointer
    // with size 0.
    void Frame(uint32_t type, const Bytes& body, IMsgConnection* from) {
        LLMsgHeader h{NS_ZvMQ::kLLMsgSignature, 1, static_cast<uint32_t>(body.size()), type, 0};
        registry->ProcessLLMsg(&h, body.empty() ? nullptr : body.data(), from);
        services.RunMain();
    }
    // The table as "name:addr,addr" lines.
    static std::vector<std::string> Dump(const NS_RouterServices::CSvcsInfo& table) {
        std::vector<std::string> out;
        for (const auto& [name, list] : table.Entries()) {
            std::string line = name + ":";
            // Records keep their table order, so N.A and N.B under S become "S:N.A,N.B".
            for (size_t k = 0; k < list.records.size(); ++k)
                line += (k ? "," : "") + list.records[k]->address;
            out.push_back(line);
        }
        return out;
    }

    std::vector<std::unique_ptr<Link>> links;
    ResolveResult resolved;
    Services services;
    NS_RouterServices::CServMan* registry;
};

}  // namespace servtest
