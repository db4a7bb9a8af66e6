// The local-queue ring as a hostile peer leaves it: the header's offsets and
// the packet markers and sizes in the data are the input. Reads and
// allocations refuse what is corrupt and never hand out memory outside the
// ring's data.
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "lrpcq/ring.h"
#include "plat/shm.h"

namespace {

constexpr uint32_t kSize = 1024;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using NS_ZvSys::kLrpcqRingHeaderSize;
    NS_ZvSys::LrpcqRingObjects obj;
    if (NS_ZvSys::CreateRingObjects(kSize, "fuzz", obj) != 0) return 0;
    std::error_code ec;
    plat::SharedMapping peer = plat::SharedMapping::Map(obj.memory.get(), kSize, ec);
    if (!peer) return 0;
    auto* base = static_cast<unsigned char*>(peer.data());
    // The peer's writes: the input over the header and the start of the data.
    std::memcpy(base, data, size < kSize ? size : kSize);
    plat::SharedMapping own = plat::SharedMapping::Map(obj.memory.get(), kSize, ec);
    if (!own) return 0;
    const unsigned char* own_begin = static_cast<unsigned char*>(own.data()) + kLrpcqRingHeaderSize;
    const unsigned char* own_end = static_cast<unsigned char*>(own.data()) + kSize;
    NS_ZvSys::CLrpcqSharedView reader("fuzz", std::move(own),
                                      plat::UniqueFd(::dup(obj.space_event.get())),
                                      plat::UniqueFd(::dup(obj.data_event.get())), -1);
    for (int i = 0; i < 8; ++i) {
        const void* body = nullptr;
        uint32_t n = 0;
        if (reader.Read(&body, &n, 0) != 0) break;
        const auto* b = static_cast<const unsigned char*>(body);
        if (b < own_begin || b + n > own_end) __builtin_trap();
        reader.FinishReading();
    }
    const auto* writer_base = static_cast<const unsigned char*>(obj.mapping.data());
    NS_ZvSys::CLrpcqSharedView writer("fuzz", std::move(obj.mapping), std::move(obj.space_event),
                                      std::move(obj.data_event), -1);
    if (writer.StartWriting() == 0) {
        void* room = nullptr;
        const uint32_t want = size > 0 ? data[0] * 3u + 1 : 16u;
        if (writer.Allocate(&room, want, 0) == 0) {
            const auto* r = static_cast<const unsigned char*>(room);
            if (r < writer_base + kLrpcqRingHeaderSize || r + want > writer_base + kSize)
                __builtin_trap();
        }
        writer.CancelWriting();
    }
    return 0;
}
