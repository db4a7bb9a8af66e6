// A library for the loader tests to load by name.
#include <cstdint>

extern "C" __attribute__((visibility("default"))) int64_t ZvDLProbeAnswer() {
    return 42;
}
