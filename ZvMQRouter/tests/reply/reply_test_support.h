// Test doubles around a reply service: the routing module's answers for one
// node, module services that record what is handed to type processors, a
// connection that records what is sent on it, a reply callback that counts
// its answers, and one side (clock, scheduler, service) of a conversation
// between routers. The sides share one completion port with one worker, so
// a task posted last runs after everything posted before it.
#pragma once

#include <atomic>
#include <cstring>
#include <memory>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "reply/reply_frames.h"
#include "reply/reply_service.h"
#include "runtime/iocp.h"
#include "runtime/router_test_support.h"
#include "runtime/scheduler.h"
#include "zvsys/mq_transport.h"
#include "zvsys/msg.h"
#include "zvsys/msg_block.h"
#include "zvtest/deadline.h"
#include "zvtest/router_stub.h"

namespace replytest {

using Bytes = std::vector<unsigned char>;

// The copy takes header and body together, so a recorded frame stays readable after the sender has
// let go of its own.
inline Bytes FrameBytes(IBytesWLen* frame) {
    const auto* p = static_cast<const unsigned char*>(frame->GetConstData());
    return Bytes(p, p + frame->GetLength());
}

inline LLMsgHeader HeaderOf(const Bytes& frame) {
    return NS_ZvMQ::ReadLLMsgHeader(frame.data());
}
// The frame must hold at least a whole header, since its length is not checked here. A frame of
// just a header gives an empty body.
inline Bytes BodyOf(const Bytes& frame) {
    return Bytes(frame.begin() + NS_ZvMQ::kLLMsgHeaderSize, frame.end());
}

// A message block with the given addresses (null: field left out).
inline Bytes MessageBlock(const char* from, const char* to, const char* text = "payload") {
    ZvMsg* msg = nullptr;
    ZvMsgCreateMessage(&msg);
    if (from) ZvMsgSetAddrFrom(msg, from);
    if (to) ZvMsgSetAddrTo(msg, to);
    // The body length leaves out the closing zero, so the default text goes in as 7 bytes.
    ZvMsgSetBody(msg, text, std::strlen(text));
    uint64_t size = 0;
    // The size is asked for after the addresses and body are set, because the block has to hold
    // all of them.
    ZvMsgGetMessageBlockSize(msg, &size);
    Bytes block(size);
    ZvMsgSaveMessageToBlock(msg, block.data(), size);
    ZvMsgFreeMessage(msg);
    return block;
}

// The part before the first dot: "C1.app" gives "C1", ".app" gives an empty string, and an address
// without a dot is taken whole.
inline std::string NodeOf(const char* address) {
    const char* dot = std::strchr(address, '.');
    return dot ? std::string(address, dot) : std::string(address);
}

// A post as the router stub saw it. The key tells the ways of posting apart: all bits set for
// PostBytes, the caller's key for PostBytesByKey, 0 for PostLLMsg.
struct Posted {
    std::string address;
    Bytes frame;
    uint64_t key;
};

// Answers as the router of one node and records posts instead of sending them. Posts may come from
// the worker while a test looks on, so both lists are guarded by the lock.
struct Router : zvtest::RouterStub {
    explicit Router(std::string node) : node(std::move(node)) {}
    ZvErrCode GetRouterAddress(char* buffer, uint32_t* length) override {
        const std::string own = node + ".router";
        // Equal lengths are refused too, as the closing zero needs a byte: "N1.router" has 9
        // characters and needs a length of 10. On success the length handed back counts that zero.
        if (*length <= own.size()) return zverr::COMMON_BUFFER_TOO_SMALL;
        std::memcpy(buffer, own.c_str(), own.size() + 1);
        *length = static_cast<uint32_t>(own.size() + 1);
        return 0;
    }
    ZvErrCode GetNodeRouterAddress(const char* address, char* buffer, size_t size) override {
        const std::string r = NodeOf(address) + ".router";
        if (size <= r.size()) return zverr::COMMON_BUFFER_TOO_SMALL;
        std::memcpy(buffer, r.c_str(), r.size() + 1);
        return 0;
    }
    ZvErrCode GetRoute(const char* address, IMsgConnection** c, uint32_t* kind, uint8_t) override {
        *c = nullptr;
        if (kind) *kind = 1;
        // The own node is tested before the route, so a local address is answered as local even
        // when a test has set a route.
        if (NodeOf(address) == node) return zverr::ROUTE_ME_ITSELF;
        if (!route) return zverr::ROUTE_NO_ROUTE;
        // The caller gets a reference of its own and has to release it; the stub's pointer stays
        // usable for the next call.
        route->AddRef();
        *c = route;
        return 0;
    }
    ZvErrCode PostBytes(const char* address, IBytesWLen* frame) override {
        return Record(address, frame, ~uint64_t{0});
    }
    ZvErrCode PostBytesByKey(const char* address, IBytesWLen* frame, uint64_t key) override {
        return Record(address, frame, key);
    }
    ZvErrCode PostLLMsg(const char* address, uint32_t type, const void* body, uint32_t size,
                        uint32_t flags) override {
        Bytes frame(NS_ZvMQ::kLLMsgHeaderSize + size);
        NS_ZvMQ::WriteLLMsgHeader({NS_ZvMQ::kLLMsgSignature, 1, size, type, flags}, frame.data());
        // A message without a body may come with a null pointer, which must not reach memcpy.
        if (size) std::memcpy(frame.data() + NS_ZvMQ::kLLMsgHeaderSize, body, size);
        std::lock_guard<std::mutex> guard(lock);
        posted.push_back({address, frame, 0});
        return post_result;
    }
    ZvErrCode PostToForeign(const char* address, uint32_t, const void*, uint32_t,
                            uint32_t) override {
        std::lock_guard<std::mutex> guard(lock);
        // The ask is recorded before the answer is chosen, so asks for the own node, which return
        // 0, are in the list as well.
        foreign_asks.push_back(address);
        return NodeOf(address) == node ? 0 : zverr::ROUTE_POSTED_TO_FOREIGN_ADDRESS;
    }
    // The frame is recorded whatever post_result says, so a test that makes posts fail can still
    // see what was tried.
    ZvErrCode Record(const char* address, IBytesWLen* frame, uint64_t key) {
        std::lock_guard<std::mutex> guard(lock);
        posted.push_back({address, FrameBytes(frame), key});
        return post_result;
    }

    std::string node;
    // Not owned: the test keeps the connection alive. While null, any node but the own one has no
    // route.
    IMsgConnection* route = nullptr;
    ZvErrCode post_result = 0;
    std::mutex lock;
    std::vector<Posted> posted;
    std::vector<std::string> foreign_asks;
};

// What a type processor was handed for a delivered send.
struct Delivered {
    LLMsgHeader header;
    uint64_t send_id;
    std::string sender;
    Bytes message;
};

struct Services : routertest::TestServices {
    IRouter* GetRouter() override { return router; }
    IScheduler* GetScheduler() override { return scheduler; }
    ZvErrCode SendLLMsg(const LLMsgHeader* header, const void* body, IMsgConnection*) override {
        // The cast holds only if the header passed in is the start of a ReplyExtHeader, which is
        // where the send id and sender are read from.
        const auto* ext = reinterpret_cast<const ReplyExtHeader*>(header);
        const auto* p = static_cast<const unsigned char*>(body);
        {
            // The lock ends with this block, before on_delivered runs. The mutex is not recursive,
            // so a callback that reads the list under the lock or causes another delivery would
            // otherwise deadlock.
            std::lock_guard<std::mutex> guard(lock);
            delivered.push_back({*header, ext->send_id, ext->sender, Bytes(p, p + header->size)});
        }
        if (on_delivered) on_delivered(header);
        return 0;
    }
    ZvErrCode ProcessLLMsg(IBytesWLen* frame, IMsgConnection*) override {
        std::lock_guard<std::mutex> guard(lock);
        processed.push_back(FrameBytes(frame));
        return 0;
    }
    ZvErrCode RegisterLLMsgTypes(uint32_t first, uint32_t last, ILLMsgTypeProc*, bool) override {
        registered_first = first;
        registered_last = last;
        return 0;
    }

    IRouter* router = nullptr;
    IScheduler* scheduler = nullptr;
    std::mutex lock;
    std::vector<Delivered> delivered;
    // Runs inside the delivery, as the carried message's processor does.
    std::function<void(const LLMsgHeader*)> on_delivered;
    std::vector<Bytes> processed;
    uint32_t registered_first = 0, registered_last = 0;
};

struct Connection : routertest::FakeConnection {
    ZvErrCode Send(IBytesWLen* frame, ICs* held) override {
        // The caller's lock is released here, before the recording lock is taken, so the two are
        // not held together.
        if (held) held->Unlock();
        std::lock_guard<std::mutex> guard(lock);
        sent.push_back(FrameBytes(frame));
        return 0;
    }
    bool CheckSender(uint32_t, const void*, uint32_t) override { return sender_ok; }
    uint32_t IsLoggedIn() override { return logged_in ? 1 : 0; }

    bool sender_ok = true;
    bool logged_in = true;
    std::mutex lock;
    std::vector<Bytes> sent;
};

// Keeps the last reply and the last failure. The counters are raised after the data is stored, so
// a test that sees a count go up finds the matching data in place.
struct Callback : IReplyCallback {
    ZvErrCode Reply(const LLMsgHeader* header, const void* reply, IMsgConnection*) override {
        const auto* p = static_cast<const unsigned char*>(reply);
        std::lock_guard<std::mutex> guard(lock);
        reply_bytes.assign(p, p + header->size);
        ++replies;
        return 0;
    }
    ZvErrCode ReplyFailed(ZvErrCode code, uint64_t send_id) override {
        std::lock_guard<std::mutex> guard(lock);
        failed_code = code;
        failed_id = send_id;
        ++failures;
        return 0;
    }
    std::atomic<int> replies{0}, failures{0};
    std::mutex lock;
    Bytes reply_bytes;
    ZvErrCode failed_code = 0;
    uint64_t failed_id = 0;
};

constexpr int64_t kSecond = 10'000'000;  // 100-ns units

// One router: its routing answers, its scheduler on a hand-moved clock and
// its reply service.
struct Side {
    // The services keep pointers to members of this same object, so a Side has to stay where it
    // was built.
    explicit Side(const std::string& node) : router(node) {
        services.router = &router;
        services.scheduler = &scheduler;
        services.watchdog = &watchdog;
    }
    void Start() {
        // The scheduler runs before the service is built on it, and Stop undoes this in reverse,
        // so the service does not outlive a running scheduler.
        scheduler.Start(&services);
        service = std::make_unique<NS_RouterReply::ReplyService>(&services);
    }
    void Stop() {
        service.reset();
        scheduler.Stop();
    }
    // Processes a frame as the type registry would hand it over.
    ZvErrCode Process(const Bytes& frame, IMsgConnection* from) {
        const LLMsgHeader h = HeaderOf(frame);
        // Valid only between Start and Stop, while the service exists. The header passed is a
        // local copy that ends with this call.
        return service->ProcessLLMsg(&h, frame.data() + NS_ZvMQ::kLLMsgHeaderSize, from);
    }

    routertest::RecordingWatchDog watchdog;
    Router router;
    Services services;
    // Starts at 1000 seconds, not at zero. It is declared before the scheduler, which is
    // constructed from it.
    routertest::ManualClock clock{1000 * kSecond};
    CScheduler scheduler{clock};
    std::unique_ptr<NS_RouterReply::ReplyService> service;
};

// Waits until every task posted so far has run (one worker: FIFO).
inline bool Drain() {
    auto marker = routertest::NewTask();
    // False means the marker was not queued or its run was not seen. Tasks posted after the marker
    // are not waited for.
    if (!iocp::PostTaskIfNotQueued(marker.get())) return false;
    return marker->WaitRuns(1);
}

// Waits until the scheduler has no job left (what was due is posted).
inline bool WaitNoJobs(CScheduler& scheduler) {
    // A job that is not yet due keeps this waiting, so the clock has to be moved first. Posted
    // tasks may still be unrun afterwards; Drain waits for those.
    return zvtest::WaitUntil([&] { return scheduler.PendingJobs() == 0; });
}

// A send frame's bytes (header and body) built by the frame code.
inline Bytes SendFrameBytes(const NS_RouterReply::SendFrame& f, uint32_t flags = 0) {
    CZvComposeBuffer body;
    // The body is composed first because the header carries its length.
    NS_RouterReply::ComposeSendFrame(&body, f);
    Bytes frame(NS_ZvMQ::kLLMsgHeaderSize + body.length);
    NS_ZvMQ::WriteLLMsgHeader({NS_ZvMQ::kLLMsgSignature, 1, static_cast<uint32_t>(body.length),
                               NS_RouterReply::kSendType, flags},
                              frame.data());
    std::memcpy(frame.data() + NS_ZvMQ::kLLMsgHeaderSize, body.data, body.length);
    return frame;
}

}  // namespace replytest
