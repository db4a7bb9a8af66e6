// A module library for the loader tests. Each build of this source is one
// library; its definitions choose how it behaves:
//   PROBE_MAJOR, PROBE_MINOR  the version its service reports (1.3 by default)
//   PROBE_CORE_MAJOR          the service is built for this core major (20 by default)
//   PROBE_CHECK_RESULT        CheckVersion returns this code instead
//   PROBE_GET_FAILS           GetService returns false
//   PROBE_NO_GET, PROBE_NO_FREE  the entry point is not exported
// Every entry logs one info line "probe: GetService" / "probe: FreeService".
#include "servicedriver/mq_plugin.h"
#include "zvsys/log.h"

#ifndef PROBE_MAJOR
#define PROBE_MAJOR 1
#endif
#ifndef PROBE_MINOR
#define PROBE_MINOR 3
#endif

#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef PROBE_CORE_MAJOR
// A host of another core version.
struct CProbeCore;
template <>
struct CMQPluginCore<CProbeCore> {
    static constexpr int32_t kMajor = PROBE_CORE_MAJOR;
    static constexpr int32_t kMinor = 0;
    static constexpr bool kMinorCompared = true;
};
using ProbeHost = CProbeCore;
#else
using ProbeHost = IModuleServices;
#endif

namespace {

class CProbeService final : public IMQPluginImpl<PROBE_MAJOR, PROBE_MINOR, ProbeHost> {
  public:
#ifdef PROBE_CHECK_RESULT
    ZvErrCode CheckVersion(int32_t, int32_t, int32_t* major, int32_t* minor, char,
                           char* build) override {
        *major = PROBE_MAJOR;
        *minor = PROBE_MINOR;
        *build = 'r';
        return PROBE_CHECK_RESULT;
    }
#endif
};

}  // namespace

#ifndef PROBE_NO_GET
PROBE_EXPORT bool GetService(IModuleServices* /*host*/, void** service) {
    ZvLogInfo("probe: GetService");
#ifdef PROBE_GET_FAILS
    *service = nullptr;
    return false;
#else
    *service = static_cast<IMQPlugin*>(new CProbeService);
    return true;
#endif
}
#endif

#ifndef PROBE_NO_FREE
PROBE_EXPORT void FreeService(void* service) {
    ZvLogInfo("probe: FreeService");
    delete static_cast<CProbeService*>(static_cast<IMQPlugin*>(service));
}
#endif
