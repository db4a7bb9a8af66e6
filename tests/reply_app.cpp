// A program on the message-queue client that answers every request it
// receives with a reply carrying the request's body. Used by the tests and
// the benchmark that run programs through the router.
//
//   zvmq_reply_app <port> <application name> [threads [peer count result-file]]
//   zvmq_reply_app <port> <application name> --ask <address> <text>
//   zvmq_reply_app <port> <application name> --post <address> <count> <result-file>
//
// The port is the router's local-queue port, or "tcp:<port>" for its TCP
// port on 127.0.0.1.
//
// Prints "ready" once connected, then serves until its connection to the
// router ends or it is stopped (SIGTERM). With a peer, as many threads again
// each send `count` requests to the peer's address and check every reply
// (its reply id and body); the outcome ("ok", or what failed) is written to
// the result file when all are done, and serving goes on. The requests start
// once "<result file>.go" exists; "<result file>.ready" says the program is
// connected (a program takes messages only once its connect has returned). With --ask it
// sends one request, prints it and its reply, and ends (0 when answered).
// With --post it posts confirmed posts (type 3, bodies "0", "1", ...) from
// the moment it is connected until the router has accepted `count` of them
// (at most 60 s), writes the accepted ones' numbers to the result file, one
// a line, and ends (0 when all were accepted).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tool_log.h"
#include "zvsys/errors.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvtest/echo_reply.h"

namespace {

std::atomic<bool> g_stop{false};

void OnSignal(int) {
    g_stop.store(true);
}

void Serve(ZvMQConnHandle handle) {
    while (!g_stop.load()) {
        CZvMsgPtr request;
        const ZvErrCode rc = ZvMQGetMsg(handle, request.Put(), 200);
        if (rc == zverr::MQ_TIMEOUT) continue;
        if (rc != 0) break;
        if (!request) continue;
        uint64_t send_id = 0;
        if (ZvMsgCopyFieldUINT64(request, "Zv_SendId", &send_id) != 0 || send_id == 0) continue;
        uint32_t type = 0;
        ZvMsgGetType(request, &type);
        if (zvtest::PostEchoReply(handle, request, "test", type) != 0 && g_stop.load()) break;
    }
}

// Sends `count` requests to `peer`; an empty text when every reply matched.
std::string Request(ZvMQConnHandle handle, const std::string& peer, int count, int thread) {
    for (int i = 0; i < count; ++i) {
        CZvMsgPtr request;
        if (ZvMsgCreateMessage(request.Put()) != 0) return "create";
        const std::string body = "request " + std::to_string(thread) + "/" + std::to_string(i);
        ZvMsgSetCategory(request, "test");
        ZvMsgSetType(request, 100);
        ZvMsgSetAddrTo(request, peer.c_str());
        ZvMsgSetBody(request, body.data(), body.size());
        CZvMsgPtr reply;
        if (const ZvErrCode rc = ZvMQSendMsg(handle, request, reply.Put(), 10000))
            return "send " + std::to_string(rc);
        uint32_t type = 1;
        ZvMsgGetType(reply, &type);
        if (type == 0) {
            const void* code = nullptr;
            uint64_t code_size = 0;
            ZvMsgGetBody(reply, &code, &code_size);
            uint32_t failure = 0;
            if (code_size == 4) std::memcpy(&failure, code, 4);
            return "request " + std::to_string(i) + " failed with " + std::to_string(failure);
        }
        uint64_t send_id = 0, reply_id = 0;
        ZvMsgCopyFieldUINT64(request, "Zv_SendId", &send_id);
        ZvMsgGetReplyId(reply, &reply_id);
        const void* data = nullptr;
        uint64_t size = 0;
        ZvMsgGetBody(reply, &data, &size);
        if (reply_id != send_id || std::string(static_cast<const char*>(data), size) != body)
            return "reply " + std::to_string(i) + " does not match";
    }
    return {};
}

// Posts confirmed posts to `peer` until `count` were accepted; their
// numbers go to `result_file`. 0 when all were, 1 otherwise.
int PostAll(ZvMQConnHandle handle, const std::string& peer, int count,
            const std::string& result_file) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::string accepted;
    int taken = 0;
    for (int i = 0; taken < count && !g_stop.load(); ++i) {
        if (std::chrono::steady_clock::now() > deadline) break;
        CZvMsgPtr post;
        if (ZvMsgCreateMessage(post.Put()) != 0) break;
        const std::string body = std::to_string(i);
        ZvMsgSetCategory(post, "test");
        ZvMsgSetType(post, 3);
        ZvMsgSetAddrTo(post, peer.c_str());
        ZvMsgSetBody(post, body.data(), body.size());
        if (ZvMQPostMsg(handle, post) != 0) continue;
        accepted += body + "\n";
        ++taken;
    }
    const std::string temporary = result_file + ".part";
    FILE* f = std::fopen(temporary.c_str(), "w");
    if (f == nullptr) return 1;
    const bool written = std::fwrite(accepted.data(), 1, accepted.size(), f) == accepted.size();
    if (std::fclose(f) != 0 || !written) return 1;
    if (std::rename(temporary.c_str(), result_file.c_str()) != 0) return 1;
    return taken == count ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    zvtool::OpenToolLog(zvtool::TakeLogArgument(argc, argv));
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s <port> <application> [threads]\n", argv[0]);
        return 2;
    }
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGINT, OnSignal);
    const int threads = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    if (ZvMQStartup() != 0) return 1;
    ZvMQConnHandle handle{};
    if (ZvMQCreateConnection(&handle) != 0) return 1;
    const std::string port = argv[1];
    const std::string conn =
        port.rfind("tcp:", 0) == 0
            ? std::string("APPNAME=") + argv[2] + ";HOST=127.0.0.1;PORT=" + port.substr(4)
            : std::string("APPNAME=") + argv[2] + ";LRPCQ_PORT=" + port + ";MULTICAST=0";
    int fatal = 0;
    if (const ZvErrCode rc = ZvMQConnectEx(handle, conn.c_str(), 10000, &fatal)) {
        std::fprintf(stderr, "connect failed: 0x%X\n", rc);
        return 1;
    }
    if (argc > 6 && std::string(argv[3]) == "--post") {
        const int rc = PostAll(handle, argv[4], std::atoi(argv[5]), argv[6]);
        ZvMQFreeConnection(handle);
        ZvMQCleanup();
        return rc;
    }
    if (argc > 5 && std::string(argv[3]) == "--ask") {
        CZvMsgPtr request, reply;
        ZvMsgCreateMessage(request.Put());
        ZvMsgSetCategory(request, "test");
        ZvMsgSetType(request, 100);
        ZvMsgSetAddrTo(request, argv[4]);
        ZvMsgSetBodyStr(request, argv[5]);
        const ZvErrCode rc = ZvMQSendMsg(handle, request, reply.Put(), 5000);
        uint64_t send_id = 0, reply_id = 0;
        ZvMsgCopyFieldUINT64(request, "Zv_SendId", &send_id);
        if (rc == 0) ZvMsgGetReplyId(reply, &reply_id);
        const void* body = nullptr;
        uint64_t size = 0;
        if (rc == 0) ZvMsgGetBody(reply, &body, &size);
        uint32_t type = 0;
        if (rc == 0) ZvMsgGetType(reply, &type);
        const bool answered = rc == 0 && type != 0 && reply_id == send_id;
        std::printf("%s sent '%s' to '%s' (send id 0x%llX): %s '%.*s'\n", argv[2], argv[5], argv[4],
                    static_cast<unsigned long long>(send_id), answered ? "reply" : "no reply",
                    answered ? static_cast<int>(size) : 0,
                    answered ? static_cast<const char*>(body) : "");
        ZvMQFreeConnection(handle);
        ZvMQCleanup();
        return answered ? 0 : 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::vector<std::thread> workers;
    for (int i = 1; i < threads; ++i) workers.emplace_back(Serve, handle);
    std::thread requests;
    if (argc > 6) {
        const std::string peer = argv[4];
        const int count = std::atoi(argv[5]);
        const std::string result_file = argv[6];
        if (FILE* f = std::fopen((result_file + ".ready").c_str(), "w")) std::fclose(f);
        requests = std::thread([=] {
            while (!g_stop.load() && !std::filesystem::exists(result_file + ".go"))
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            std::vector<std::string> outcome(threads);
            std::vector<std::thread> senders;
            for (int i = 0; i < threads; ++i)
                senders.emplace_back([&, i] { outcome[i] = Request(handle, peer, count, i); });
            for (std::thread& t : senders) t.join();
            std::string text = "ok";
            for (const std::string& o : outcome)
                if (!o.empty()) text = o;
            if (FILE* f = std::fopen(result_file.c_str(), "w")) {
                std::fprintf(f, "%s\n", text.c_str());
                std::fclose(f);
            }
        });
    }
    Serve(handle);
    if (requests.joinable()) requests.join();
    g_stop.store(true);
    for (std::thread& t : workers) t.join();
    ZvMQFreeConnection(handle);
    ZvMQCleanup();
    return 0;
}
