// Messages per second and bytes per second over one loopback TCP
// connection: the router's sockets on its completion port (both ends, the
// far one echoing every chunk back) beside ZeroMQ PAIR over tcp:// (an echo
// thread), when libzmq is there. One iteration sends a batch and waits
// until all of it has come back.
#include <benchmark/benchmark.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "frame/bytes_wlen.h"
#include "net/iocp_sock.h"

#ifdef ZV_BENCH_HAVE_ZMQ
#include <zmq.h>
#endif

namespace {

// The router's own frame buffer, filled with a copy of the bytes.
IBytesWLen* NewBuffer(const void* data, size_t size) {
    // The new buffer carries a reference owned by the caller, which is why both users release it
    // straight after Send.
    CBytesWLenI* b = new CBytesWLenI;
    b->Assign(data, size);
    return b;
}

// One end of the connection, acting as its own event handler by passing this to the base. With
// echo set it sends each chunk back and leaves received at 0; without it, it only adds up the
// bytes that arrive.
class Sock : public CIocpSock {
  public:
    Sock(plat::UniqueFd fd, bool echo)
        : CIocpSock(std::move(fd), 65536, this, 1, 0, 0), m_echo(echo) {}

    // Guards received and wanted, and is separate from the socket's own Lock.
    std::mutex m;
    std::condition_variable cv;
    uint64_t received = 0;
    uint64_t wanted = ~uint64_t{0};  // the waiter is woken once this much is in

  protected:
    void OnDataReceived(const void* data, uint32_t length) override {
        if (m_echo) {
            IBytesWLen* b = NewBuffer(data, length);
            // Send is entered with the socket locked, and no Unlock stands beside it here or in
            // the benchmark loop; this class unlocks in OnAllSent and OnIoClosed.
            Lock();
            Send(b);
            b->Release();
            return;
        }
        // TCP keeps no message boundaries, so progress is counted in bytes: 100-byte sends may
        // arrive joined or split.
        std::lock_guard<std::mutex> g(m);
        received += length;
        if (received >= wanted) cv.notify_all();
    }
    void OnIoClosed(int) override { Unlock(); }
    void OnAllSent() override { Unlock(); }
    void OnSent(uint32_t) override {}

  private:
    bool m_echo;
};

// Hands each completion to the socket whose key it carries. The key is the index into socks, so it
// must be the number given to Associate, 1 or 2; slot 0 stays null.
struct Router : iocp::ISocketCompletion {
    CIocpSock* socks[3] = {};
    void OnIoDone(uint64_t key, iocp::COverlapped* op, uint64_t tag, uint32_t bytes) override {
        socks[key]->OnIoCompletion(op, tag, bytes);
    }
    void OnIoError(uint64_t key, iocp::COverlapped* op, uint64_t tag, int err) override {
        socks[key]->OnIoError(op, tag, err);
    }
};

void BM_RouterSock(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const int batch = static_cast<int>(state.range(1));
    std::error_code ec;
    // Port 0 lets the system choose a free port, read back through l.port().
    plat::TcpListener l = plat::TcpListener::Listen("127.0.0.1", 0, ec);
    plat::UniqueFd a = plat::CreateTcpSocket(ec);
    CBaseSock::ConnectTo(a.get(), "127.0.0.1", l.port());
    plat::UniqueFd b = l.Accept(5000, ec);

    Router router;
    iocp::CIocp port;
    port.Create(&router, 2, 3);  // the router's defaults
    iocp::CPortSocketIo io(port);
    {
        Sock near(std::move(a), false), far(std::move(b), true);
        // Both slots are filled before Associate, so a completion cannot meet a null pointer.
        router.socks[1] = &near;
        router.socks[2] = &far;
        for (Sock* s : {&near, &far}) {
            s->Associate(&io, s == &near ? 1 : 2);
            s->SetSendEnabled(true);
            s->Lock();
            s->StartRecvIfIdle();
            s->Unlock();
        }
        std::vector<char> payload(size, 'p');
        // A running total, because received is not reset between iterations: with 100 bytes and a
        // batch of 10000 it is 1000000 after the first and 2000000 after the second.
        uint64_t expected = 0;
        for (auto _ : state) {
            for (int i = 0; i < batch; ++i) {
                IBytesWLen* m = NewBuffer(payload.data(), size);
                near.Lock();
                near.Send(m);
                m->Release();
            }
            expected += uint64_t{size} * static_cast<uint64_t>(batch);
            std::unique_lock<std::mutex> lock(near.m);
            near.wanted = expected;
            // The whole echo may be in before this point. The predicate is checked under the mutex
            // first, so the wait then returns at once and no wake-up is lost.
            near.cv.wait(lock, [&] { return near.received >= expected; });
        }
        for (Sock* s : {&near, &far}) {
            s->Lock();
            s->Close(3);
            s->Unlock();
        }
    }
    port.Stop();
    state.SetItemsProcessed(state.iterations() * batch);
    // Bytes are counted once, although each one crosses the connection twice.
    state.SetBytesProcessed(state.iterations() * batch * static_cast<int64_t>(size));
}
BENCHMARK(BM_RouterSock)
    ->Args({100, 10000})
    ->Args({65536, 200})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

#ifdef ZV_BENCH_HAVE_ZMQ
void BM_ZmqPair(benchmark::State& state) {
    const size_t size = static_cast<size_t>(state.range(0));
    const int batch = static_cast<int>(state.range(1));
    void* ctx = zmq_ctx_new();
    void* near = zmq_socket(ctx, ZMQ_PAIR);
    void* far = zmq_socket(ctx, ZMQ_PAIR);
    // Zero means no high-water mark. The whole batch is sent before anything is read back, so with
    // bounded queues both ends could block in zmq_send. The options must be set before bind and
    // connect to take effect.
    const int unlimited = 0;
    for (void* s : {near, far}) {
        zmq_setsockopt(s, ZMQ_SNDHWM, &unlimited, sizeof unlimited);
        zmq_setsockopt(s, ZMQ_RCVHWM, &unlimited, sizeof unlimited);
    }
    zmq_bind(far, "tcp://127.0.0.1:*");
    char endpoint[128];
    size_t len = sizeof endpoint;
    // The bind used a wildcard port, so the real address has to be asked for.
    zmq_getsockopt(far, ZMQ_LAST_ENDPOINT, endpoint, &len);
    zmq_connect(near, endpoint);
    std::thread echo([&] {
        std::vector<char> buf(size);
        for (;;) {
            const int n = zmq_recv(far, buf.data(), buf.size(), 0);
            if (n <= 0) break;  // an empty message ends it
            zmq_send(far, buf.data(), static_cast<size_t>(n), 0);
        }
    });
    std::vector<char> payload(size, 'p'), in(size);
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i) zmq_send(near, payload.data(), size, 0);
        // ZeroMQ delivers whole messages, so counting receives is enough here.
        for (int i = 0; i < batch; ++i) zmq_recv(near, in.data(), in.size(), 0);
    }
    zmq_send(near, "", 0, 0);
    // The thread must be finished with far before this one closes it.
    echo.join();
    zmq_close(near);
    zmq_close(far);
    zmq_ctx_term(ctx);
    state.SetItemsProcessed(state.iterations() * batch);
    state.SetBytesProcessed(state.iterations() * batch * static_cast<int64_t>(size));
}
BENCHMARK(BM_ZmqPair)
    ->Args({100, 10000})
    ->Args({65536, 200})
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
#endif

}  // namespace
