// Threads with names (visible in ps, gdb and crash reports) and the ids of
// the process and the calling thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

namespace plat {

// Names the calling thread; Linux keeps at most 15 bytes, the rest is cut.
void SetCurrentThreadName(std::string_view name);
std::string CurrentThreadName();

uint32_t CurrentThreadId();  // kernel thread id
uint32_t CurrentProcessId();

// Starts a std::jthread that names itself before running fn(stop_token, args...).
template <class Fn, class... Args>
std::jthread StartNamedThread(std::string_view name, Fn&& fn, Args&&... args) {
    std::string owned(name);
    return std::jthread(
        [owned = std::move(owned), fn = std::forward<Fn>(fn)](std::stop_token st,
                                                              auto&&... a) mutable {
            SetCurrentThreadName(owned);
            fn(std::move(st), std::forward<decltype(a)>(a)...);
        },
        std::forward<Args>(args)...);
}

}  // namespace plat
