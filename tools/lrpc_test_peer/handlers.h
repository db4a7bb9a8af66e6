// The test handlers of the peer's server (calls.cpp), also registered by
// tests that serve in their own process. Each block starts with two 32-bit
// integers a and b.
#pragma once

#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>

#include "zvsys/errors.h"

namespace zvlrpcpeer {

// Parameter blocks lie where the area's allocator put them, with no
// alignment: the record is read and written as packed.
struct [[gnu::packed]] Block {
    int32_t a;
    int32_t b;
};

inline ZvErrCode Echo(void* p, void*) {
    auto* block = static_cast<Block*>(p);
    block->b = block->a;
    return 0;
}

inline ZvErrCode Increment(void* p, void*) {
    auto* block = static_cast<Block*>(p);
    block->a += 1;
    block->b = static_cast<int32_t>(::getpid());
    return 0;
}

inline ZvErrCode Sleep(void* p, void*) {
    auto* block = static_cast<Block*>(p);
    std::this_thread::sleep_for(std::chrono::milliseconds(block->a));
    block->b = block->a;
    return 0;
}

inline ZvErrCode Fail(void*, void*) {
    return 3;
}

}  // namespace zvlrpcpeer
