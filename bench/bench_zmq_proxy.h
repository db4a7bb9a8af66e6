// A ZeroMQ ROUTER/DEALER proxy in a forked process, bound to `front` and
// `back` (ipc:// endpoints), with `workers` REP threads behind it that
// answer every request with itself. Include only with libzmq.
#pragma once

#include <zmq.h>

#include <string>
#include <thread>

#include "bench_process.h"

namespace zvbench {

inline pid_t ForkZmqEchoProxy(const std::string& front, const std::string& back, int workers) {
    return Fork([&] {
        void* c = zmq_ctx_new();
        void* f = zmq_socket(c, ZMQ_ROUTER);
        void* d = zmq_socket(c, ZMQ_DEALER);
        zmq_bind(f, front.c_str());
        zmq_bind(d, back.c_str());
        for (int i = 0; i < workers; ++i)
            std::thread([c, back] {
                void* rep = zmq_socket(c, ZMQ_REP);
                zmq_connect(rep, back.c_str());
                zmq_msg_t m;
                zmq_msg_init(&m);
                while (zmq_msg_recv(&m, rep, 0) >= 0) zmq_msg_send(&m, rep, 0);
            }).detach();
        zmq_proxy(f, d, nullptr);
    });
}

}  // namespace zvbench
