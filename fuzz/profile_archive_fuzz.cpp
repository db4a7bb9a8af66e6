// Any bytes as the launcher's stored user profiles: they load as profiles
// or as none, never read past the value; profiles loaded store and load
// again to the same profiles.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "vordane/profiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the value's size, so a read past it is caught.
    const std::string value(reinterpret_cast<const char*>(data), size);
    LauncherProfiles profiles{{"stale", "x"}};
    if (!LoadProfileArchive(value, profiles)) {
        if (!profiles.empty()) std::abort();
        return 0;
    }
    LauncherProfiles again;
    if (!LoadProfileArchive(StoreProfileArchive(profiles), again) || again != profiles)
        std::abort();
    return 0;
}
