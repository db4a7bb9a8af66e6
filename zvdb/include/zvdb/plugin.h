// The version interface of a plug-in service: every service a host takes
// from a library by name carries it, and the host asks it, before using the
// service, whether the two were built for each other.
#pragma once

#include <cstdint>

#include "zvsys/errors.h"

class IMQPlugin {
  public:
    // The host's core version and build letter in, the module's out. 0 when
    // the module accepts the core; else COMMON:INVALID_INTERFACE_VERSION or
    // COMMON:WRONG_BUILD, the module having logged why.
    virtual ZvErrCode CheckVersion(uint32_t core_major, uint32_t core_minor,
                                   uint32_t* module_major, uint32_t* module_minor,
                                   char core_build, char* module_build) = 0;

  protected:
    ~IMQPlugin() = default;
};
