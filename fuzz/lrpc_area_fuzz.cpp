// Call-area images from arbitrary bytes: the allocator must refuse what is
// damaged and never touch memory outside the area. The first byte chooses
// the operations; the rest is the area's image.
#include <cstdint>
#include <cstring>
#include <vector>

#include "lrpc/area_layout.h"
#include "lrpc/area_memory.h"
#include "plat/shared_mutex.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace NS_ZvLRPC;
    if (size < 1 + kHeaderSize + kBlockOverhead || size > (1u << 20)) return 0;
    const uint8_t ops = data[0];
    // The image in a buffer of its own size, so a step outside is caught.
    std::vector<unsigned char> area(data + 1, data + size);
    alignas(plat::kSharedMutexAlign) unsigned char mutex[plat::kSharedMutexSize];
    std::error_code ec;
    if (!plat::SharedMutex::Init(mutex, ec)) return 0;
    CAreaMemory memory(area.data(), static_cast<uint32_t>(area.size()), mutex);

    uint32_t total = 0, largest = 0;
    memory.GetFreeMemoryInfo(&total, &largest);
    // Frees at every word that carries a used mark, as a caller would pass
    // any pointer it kept.
    if (ops & 1) {
        for (uint32_t at = kHeaderSize; at + kBlockOverhead <= area.size(); ++at)
            if (LoadWord(area.data(), at) == kUsedMark) memory.FreeBuffer(area.data() + at + 20);
    }
    // Allocations of a few sizes, freed again.
    const uint64_t sizes[] = {0, 1, 24, ops * 7u, area.size() / 3, area.size() - 80};
    std::vector<void*> held;
    for (uint64_t s : sizes) {
        void* p = nullptr;
        if (memory.AllocBuffer(&p, s, kNone) == 0) {
            std::memset(p, 0x5A, s ? s : 1);
            held.push_back(p);
        }
    }
    for (void* p : held) memory.FreeBuffer(p);
    memory.GetFreeMemoryInfo(&total, &largest);
    pthread_mutex_destroy(reinterpret_cast<pthread_mutex_t*>(mutex));
    return 0;
}
