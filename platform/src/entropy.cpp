/*
 * Fills caller buffers with bytes from the kernel's random source or with raw resource-usage
 * records.
 */
#include "plat/entropy.h"

#include <sys/random.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <initializer_list>

namespace plat {

bool KernelRandom(void* out, size_t size) {
    auto* p = static_cast<uint8_t*>(out);
    size_t got = 0;
    // getrandom may return fewer bytes than asked for, so each round continues behind what is
    // already there.
    while (got < size) {
        const ssize_t r = ::getrandom(p + got, size - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += static_cast<size_t>(r);
    }
    return true;
}

size_t ResourceUsageSample(void* out, size_t capacity) {
    auto* p = static_cast<uint8_t*>(out);
    size_t written = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_THREAD}) {
        rusage ru{};
        // Records go in whole or not at all, so the result can be 0.
        if (::getrusage(who, &ru) != 0 || capacity - written < sizeof ru) continue;
        std::memcpy(p + written, &ru, sizeof ru);
        written += sizeof ru;
    }
    return written;
}

}  // namespace plat
