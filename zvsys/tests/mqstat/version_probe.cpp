// A library with a version of its own, for the "BinaryModule" tests.
#include "zvsys/mqstat.h"

ZV_VERSION_RESOURCE("3.4.5", "-beta");

extern "C" __attribute__((visibility("default"))) const void* ProbeAddress() {
    return reinterpret_cast<const void*>(&ProbeAddress);
}
