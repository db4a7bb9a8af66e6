// The version contract between a host and an object it binds: a module or
// driver service, a data stream's storage.
//
// Every such object carries IMQPlugin. The host calls CheckVersion with its
// own core version and build letter; the object reports its own version and
// build and says whether it accepts the core (0), refuses its version
// (COMMON:INVALID_INTERFACE_VERSION) or its build (COMMON:WRONG_BUILD), each
// refusal logged through the process log.
//
// IMQPluginImpl<Major, Minor, Host> is the implementation every object uses.
// Host names the kind of host the object is built for; the core that host
// must offer comes from CMQPluginCore<Host>, which each kind of host
// specialises with kMajor, kMinor and kMinorCompared (when false any minor
// is accepted, else kMinor or a later one).
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/export.h"
#include "zvsys/log.h"

class ZV_CPP_API IMQPlugin {
  public:
    // The out pointers may be null; each given one receives the object's value.
    virtual ZvErrCode CheckVersion(int32_t core_major, int32_t core_minor, int32_t* module_major,
                                   int32_t* module_minor, char core_build, char* module_build) = 0;

  protected:
    ~IMQPlugin() = default;
};

// The core an object built for `Host` wants.
template <class Host>
struct CMQPluginCore;

// The build letter of this system's release builds.
inline constexpr char kMQPluginBuild = 'r';

template <int32_t Major, int32_t Minor, class Host>
class IMQPluginImpl : public IMQPlugin {
  public:
    ZvErrCode CheckVersion(int32_t core_major, int32_t core_minor, int32_t* module_major,
                           int32_t* module_minor, char core_build, char* module_build) override {
        if (module_major) *module_major = Major;
        if (module_minor) *module_minor = Minor;
        if (module_build) *module_build = kMQPluginBuild;
        using Core = CMQPluginCore<Host>;
        if (core_major != Core::kMajor || (Core::kMinorCompared && core_minor < Core::kMinor)) {
            ZvLogError("Version mismatch: we want core v.%02d.%02d, was loaded v.%02d.%02d",
                       Core::kMajor, Core::kMinor, core_major, core_minor);
            return zverr::COMMON_INVALID_INTERFACE_VERSION;
        }
        if (core_build != kMQPluginBuild) {
            ZvLogError("Build mismatch: we want core build '%c', was loaded '%c'", kMQPluginBuild,
                       core_build);
            return zverr::COMMON_WRONG_BUILD;
        }
        return zverr::COMMON_OK;
    }

  protected:
    ~IMQPluginImpl() = default;
};
