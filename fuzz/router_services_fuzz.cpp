// Services-info blocks and resolve request and reply bodies from arbitrary
// bytes: the first byte picks the reader, the rest is the body, copied to a
// block of exactly its size. Every text a reader hands out must lie inside
// that block and end there.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_bounds.h"
#include "services/services_info.h"

using fuzzcheck::TextInside;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint64_t n = size - 1;
    auto body = std::make_unique<unsigned char[]>(n ? n : 1);
    if (n) std::memcpy(body.get(), data + 1, n);
    const unsigned char* b = body.get();
    switch (data[0] % 3) {
        case 0: {
            const auto check = [&](const char* text) {
                // The null text reads as a constant "", which is not in the body.
                if (text[0] != '\0' && !TextInside(text, b, n)) std::abort();
            };
            NS_RouterServices::ReadServicesInfo(
                b, n, [&](const char* name) { check(name); },
                [&](const char* name, const char* address) {
                    check(name);
                    check(address);
                    if (address[0] == '\0') std::abort();
                });
            break;
        }
        case 1: {
            NS_RouterServices::ResolveRequest r;
            if (NS_RouterServices::ParseResolveRequest(b, n, &r) == 0) {
                if ((r.requester[0] && !TextInside(r.requester, b, n)) ||
                    (r.service[0] && !TextInside(r.service, b, n)))
                    std::abort();
            }
            break;
        }
        default: {
            ZvErrCode code = 0;
            const char* address = nullptr;
            if (NS_RouterServices::ParseResolveReply(b, n, &code, &address) == 0 && code == 0 &&
                address[0] != '\0' && !TextInside(address, b, n))
                std::abort();
        }
    }
    return 0;
}
