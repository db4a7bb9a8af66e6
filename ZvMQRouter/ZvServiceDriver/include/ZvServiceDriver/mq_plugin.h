// The version contract between a host and a service it binds by name.
//
// Every service object a module or driver hands out carries IMQPlugin. The
// host calls CheckVersion with its own core version and build letter; the
// service reports its own version and build and says whether it accepts the
// core (0), refuses its version (COMMON:INVALID_INTERFACE_VERSION) or its
// build (COMMON:WRONG_BUILD). The host then decides whether it accepts the
// module's version.
//
// IMQPluginImpl<Major, Minor, Host> is the implementation every service
// uses. Host names the kind of host the service is built for; the core
// version that host must offer comes from CMQPluginCore<Host>, which each
// kind of host specialises (the router's modules: core 20.1 or a later minor).
#pragma once

#include <cstdint>

#include "zvsys/errors.h"
#include "zvsys/log.h"

class IModuleServices;

class IMQPlugin {
  public:
    // The out pointers may be null; each given one receives the service's value.
    virtual ZvErrCode CheckVersion(int32_t core_major, int32_t core_minor, int32_t* module_major,
                                   int32_t* module_minor, char core_build, char* module_build) = 0;

  protected:
    ~IMQPlugin() = default;
};

// The core a service built for `Host` wants: major kMajor, minor kMinor or later.
template <class Host>
struct CMQPluginCore;

// The router's modules and drivers.
template <>
struct CMQPluginCore<IModuleServices> {
    static constexpr int32_t kMajor = 20;
    static constexpr int32_t kMinor = 1;
};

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
        constexpr int32_t want_major = CMQPluginCore<Host>::kMajor;
        constexpr int32_t want_minor = CMQPluginCore<Host>::kMinor;
        if (core_major != want_major || core_minor < want_minor) {
            ZvLogError("Version mismatch: we want core v.%02d.%02d, was loaded v.%02d.%02d",
                       want_major, want_minor, core_major, core_minor);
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
