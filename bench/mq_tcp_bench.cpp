// Request/reply round trips: ZvMQSendMsg against the test peer
// (tools/mq_test_peer, which echoes each request as its reply) over TCP
// loopback and over a local queue, side by side with ZeroMQ REQ/REP over TCP
// loopback when libzmq is installed. The servers run in this process, one
// thread per connection; the clients are 1 or 8 benchmark threads.
//
// ZvMQ: the threads share one connection, as a program's threads do (the
// reader table hands each reply to its thread). ZeroMQ: a REQ socket is for
// one thread, so each thread has its own, all connected to one REP socket
// (OwnConnections: each to a REP socket of its own, each on its own thread).
// The payload is 32 bytes in all; "rt/s" counts round trips per second over
// all threads. OwnConnections: 8 clients into the one server, each thread
// with a connection of its own. Pipelined: windows of 64 asynchronous
// requests (ZvMQAsyncSendMsg; a ZeroMQ DEALER), "rt/s" counting requests.
// Posts: windows of 64 one-way messages closed by one round trip (ZeroMQ:
// PAIR sockets, an empty message closing the window), "posts/s".
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "mq_test_peer.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"
#ifdef ZV_BENCH_HAVE_ZMQ
#include <zmq.h>
#endif

namespace {

constexpr char kPayload[] = "0123456789abcdef0123456789abcde";  // 32 bytes with its zero

void Report(benchmark::State& state) {
    state.counters["rt/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// ---- ZvMQ ----

struct ZvSide {
    std::unique_ptr<zvpeer::CMqTestPeer> peer;
    ZvMQConnHandle handle = nullptr;

    explicit ZvSide(bool lrpcq) {
        zvpeer::PeerOptions options;
        options.record = false;
        options.lrpcq = lrpcq;
        peer = std::make_unique<zvpeer::CMqTestPeer>(options);
        ZvMQStartup();
        ZvMQCreateConnection(&handle);
        const std::string s =
            lrpcq ? peer->LrpcqConnectString("bench") : peer->ConnectString("bench");
        if (ZvMQConnectEx(handle, s.c_str(), 5000, nullptr) != 0) handle = nullptr;
    }
};

ZvSide& Zv(bool lrpcq) {
    static ZvSide tcp(false);
    static ZvSide local(true);
    return lrpcq ? local : tcp;
}

void Rounds(benchmark::State& state, ZvMQConnHandle handle) {
    CZvMsgPtr request;
    ZvMsgCreateMessage(request.Put());
    ZvMsgSetType(request, 7);
    ZvMsgSetAddrTo(request, "node1.peer");
    ZvMsgSetBody(request, kPayload, sizeof kPayload);
    for (auto _ : state) {
        CZvMsgPtr reply;
        if (ZvMQSendMsg(handle, request, reply.Put(), 10000) != 0) {
            state.SkipWithError("SendMsg failed");
            break;
        }
        uint32_t type = 1;
        ZvMsgGetType(reply, &type);
        if (type == 0) {
            state.SkipWithError("failed reply");
            break;
        }
    }
    Report(state);
}

void SendMsgRounds(benchmark::State& state, bool lrpcq) {
    ZvSide& side = Zv(lrpcq);
    if (side.handle == nullptr) {
        state.SkipWithError("no connection to the test peer");
        return;
    }
    Rounds(state, side.handle);
}

// Every thread a client of its own, all into the one server, which serves
// each connection on a thread of its own (the peer: a REQ socket for each
// thread, each to a REP socket on a thread of its own).
void OwnConnectionRounds(benchmark::State& state, bool lrpcq) {
    ZvSide& side = Zv(lrpcq);
    ZvMQConnHandle own = nullptr;
    const std::string app = "bench" + std::to_string(state.thread_index());
    const std::string s =
        lrpcq ? side.peer->LrpcqConnectString(app) : side.peer->ConnectString(app);
    if (side.handle == nullptr || ZvMQCreateConnection(&own) != 0 ||
        ZvMQConnectEx(own, s.c_str(), 5000, nullptr) != 0) {
        if (own) ZvMQFreeConnection(own);
        state.SkipWithError("no connection to the test peer");
        return;
    }
    Rounds(state, own);
    ZvMQDisconnect(own);
    ZvMQFreeConnection(own);
}

void BM_ZvMQ_OwnConnections(benchmark::State& state) {
    OwnConnectionRounds(state, false);
}
BENCHMARK(BM_ZvMQ_OwnConnections)->Threads(8)->UseRealTime();

void BM_ZvMQ_OwnConnections_Lrpcq(benchmark::State& state) {
    OwnConnectionRounds(state, true);
}
BENCHMARK(BM_ZvMQ_OwnConnections_Lrpcq)->Threads(8)->UseRealTime();

// Pipelined asynchronous requests: a window of kWindow sent at once, their
// replies taken (callbacks run inside ZvMQGetMsg) before the next window.
constexpr int kWindow = 64;

ZvErrCode CountReply(ZvMsg*, void* user) {
    ++*static_cast<int*>(user);
    return 0;
}

void PipelinedRounds(benchmark::State& state, bool lrpcq) {
    ZvSide& side = Zv(lrpcq);
    if (side.handle == nullptr) {
        state.SkipWithError("no connection to the test peer");
        return;
    }
    for (auto _ : state) {
        int replies = 0;
        for (int i = 0; i < kWindow; ++i) {
            CZvMsgPtr request;
            ZvMsgCreateMessage(request.Put());
            ZvMsgSetType(request, 7);
            ZvMsgSetAddrTo(request, "node1.peer");
            ZvMsgSetBody(request, kPayload, sizeof kPayload);
            if (ZvMQAsyncSendMsg(side.handle, request, 10000, &CountReply, &replies) != 0) {
                state.SkipWithError("AsyncSendMsg failed");
                return;
            }
        }
        while (replies < kWindow) {
            CZvMsgPtr other;
            if (ZvMQGetMsg(side.handle, other.Put(), 10000) != 0) {
                state.SkipWithError("replies missing");
                return;
            }
        }
    }
    state.counters["rt/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWindow,
                                                benchmark::Counter::kIsRate);
}

void BM_ZvMQ_Pipelined(benchmark::State& state) {
    PipelinedRounds(state, false);
}
BENCHMARK(BM_ZvMQ_Pipelined)->UseRealTime();

void BM_ZvMQ_Pipelined_Lrpcq(benchmark::State& state) {
    PipelinedRounds(state, true);
}
BENCHMARK(BM_ZvMQ_Pipelined_Lrpcq)->UseRealTime();

// Many small posts: a window of kWindow one-way messages, then one request
// whose reply says the peer has taken them all (it handles a connection's
// frames in order).
void PostRounds(benchmark::State& state, bool lrpcq) {
    ZvSide& side = Zv(lrpcq);
    if (side.handle == nullptr) {
        state.SkipWithError("no connection to the test peer");
        return;
    }
    CZvMsgPtr post;
    ZvMsgCreateMessage(post.Put());
    ZvMsgSetType(post, 7);
    ZvMsgSetAddrTo(post, "node1.peer");
    ZvMsgSetBody(post, kPayload, sizeof kPayload);
    for (auto _ : state) {
        for (int i = 0; i < kWindow; ++i) {
            if (ZvMQPostMsg(side.handle, post) != 0) {
                state.SkipWithError("PostMsg failed");
                return;
            }
        }
        CZvMsgPtr reply;
        if (ZvMQSendMsg(side.handle, post, reply.Put(), 10000) != 0) {
            state.SkipWithError("SendMsg failed");
            return;
        }
    }
    state.counters["posts/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kWindow, benchmark::Counter::kIsRate);
}

void BM_ZvMQ_Posts(benchmark::State& state) {
    PostRounds(state, false);
}
BENCHMARK(BM_ZvMQ_Posts)->UseRealTime();

void BM_ZvMQ_Posts_Lrpcq(benchmark::State& state) {
    PostRounds(state, true);
}
BENCHMARK(BM_ZvMQ_Posts_Lrpcq)->UseRealTime();

void BM_ZvMQ_SendMsg(benchmark::State& state) {
    SendMsgRounds(state, false);
}
BENCHMARK(BM_ZvMQ_SendMsg)->Threads(1)->Threads(8)->UseRealTime();

void BM_ZvMQ_SendMsg_Lrpcq(benchmark::State& state) {
    SendMsgRounds(state, true);
}
BENCHMARK(BM_ZvMQ_SendMsg_Lrpcq)->Threads(1)->Threads(8)->UseRealTime();

// ---- ZeroMQ ----

#ifdef ZV_BENCH_HAVE_ZMQ
struct ZmqSide {
    void* context = zmq_ctx_new();
    std::string endpoint;
    std::thread server;

    ZmqSide() {
        void* rep = zmq_socket(context, ZMQ_REP);
        zmq_bind(rep, "tcp://127.0.0.1:*");
        char buffer[128];
        size_t size = sizeof buffer;
        zmq_getsockopt(rep, ZMQ_LAST_ENDPOINT, buffer, &size);
        endpoint = buffer;
        server = std::thread([rep] {
            zmq_msg_t msg;
            zmq_msg_init(&msg);
            while (zmq_msg_recv(&msg, rep, 0) >= 0)
                if (zmq_msg_send(&msg, rep, 0) < 0) break;
            zmq_msg_close(&msg);
            zmq_close(rep);
        });
    }
    ~ZmqSide() {
        zmq_ctx_shutdown(context);
        server.join();
        zmq_ctx_term(context);
    }
};

ZmqSide& Zmq() {
    static ZmqSide side;
    return side;
}

// Round trips of a REQ socket of this thread's own to `side`'s REP socket.
void ReqRepRounds(benchmark::State& state, ZmqSide& side) {
    void* req = zmq_socket(side.context, ZMQ_REQ);
    zmq_connect(req, side.endpoint.c_str());
    char reply[64];
    for (auto _ : state) {
        if (zmq_send(req, kPayload, sizeof kPayload, 0) < 0 ||
            zmq_recv(req, reply, sizeof reply, 0) < 0) {
            state.SkipWithError("zmq round trip failed");
            break;
        }
    }
    zmq_close(req);
    Report(state);
}

void BM_ZeroMQ_ReqRep(benchmark::State& state) {
    ReqRepRounds(state, Zmq());
}
BENCHMARK(BM_ZeroMQ_ReqRep)->Threads(1)->Threads(8)->UseRealTime();

// The peer of OwnConnections: as our server gives each connection a thread
// of its own, each of the 8 REQ sockets has a REP socket with its own thread.
struct ZmqOwnSide {
    static constexpr int kServers = 8;
    std::unique_ptr<ZmqSide> servers[kServers];
    ZmqOwnSide() {
        for (auto& s : servers) s = std::make_unique<ZmqSide>();
    }
};

void BM_ZeroMQ_OwnConnections(benchmark::State& state) {
    static ZmqOwnSide own;
    ReqRepRounds(state, *own.servers[state.thread_index() % ZmqOwnSide::kServers]);
}
BENCHMARK(BM_ZeroMQ_OwnConnections)->Threads(8)->UseRealTime();

// The same window of pipelined requests through a DEALER socket (the empty
// delimiter frame first, as REQ would send it) to the one REP server.
void BM_ZeroMQ_Pipelined(benchmark::State& state) {
    ZmqSide& side = Zmq();
    void* dealer = zmq_socket(side.context, ZMQ_DEALER);
    zmq_connect(dealer, side.endpoint.c_str());
    char reply[64];
    for (auto _ : state) {
        for (int i = 0; i < kWindow; ++i) {
            if (zmq_send(dealer, "", 0, ZMQ_SNDMORE) < 0 ||
                zmq_send(dealer, kPayload, sizeof kPayload, 0) < 0) {
                state.SkipWithError("zmq send failed");
                break;
            }
        }
        for (int i = 0; i < kWindow; ++i) {
            if (zmq_recv(dealer, reply, sizeof reply, 0) < 0 ||
                zmq_recv(dealer, reply, sizeof reply, 0) < 0) {
                state.SkipWithError("zmq receive failed");
                break;
            }
        }
    }
    zmq_close(dealer);
    state.counters["rt/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWindow,
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ZeroMQ_Pipelined)->UseRealTime();

// Posts through PAIR sockets over TCP loopback: the server thread takes
// one-way messages and answers only an empty one, the end of a window.
struct ZmqPostSide {
    void* context = zmq_ctx_new();
    void* client = nullptr;
    std::thread server;

    ZmqPostSide() {
        void* pair = zmq_socket(context, ZMQ_PAIR);
        zmq_bind(pair, "tcp://127.0.0.1:*");
        char endpoint[128];
        size_t size = sizeof endpoint;
        zmq_getsockopt(pair, ZMQ_LAST_ENDPOINT, endpoint, &size);
        server = std::thread([pair] {
            char buffer[64];
            for (int n; (n = zmq_recv(pair, buffer, sizeof buffer, 0)) >= 0;)
                if (n == 0 && zmq_send(pair, "a", 1, 0) < 0) break;
            zmq_close(pair);
        });
        client = zmq_socket(context, ZMQ_PAIR);
        zmq_connect(client, endpoint);
    }
    ~ZmqPostSide() {
        zmq_close(client);
        zmq_ctx_shutdown(context);
        server.join();
        zmq_ctx_term(context);
    }
};

void BM_ZeroMQ_Posts(benchmark::State& state) {
    static ZmqPostSide side;
    char ack;
    for (auto _ : state) {
        for (int i = 0; i < kWindow; ++i) {
            if (zmq_send(side.client, kPayload, sizeof kPayload, 0) < 0) {
                state.SkipWithError("zmq send failed");
                return;
            }
        }
        if (zmq_send(side.client, "", 0, 0) < 0 || zmq_recv(side.client, &ack, 1, 0) < 0) {
            state.SkipWithError("zmq end of window failed");
            return;
        }
    }
    state.counters["posts/s"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * kWindow, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ZeroMQ_Posts)->UseRealTime();
#endif

}  // namespace
