// The version contract of the router's modules and drivers: they are built
// for a host offering IModuleServices, core 20.1 or a later minor.
#pragma once

#include "zvsys/mq_plugin.h"

class IModuleServices;

template <>
struct CMQPluginCore<IModuleServices> {
    static constexpr int32_t kMajor = 20;
    static constexpr int32_t kMinor = 1;
    static constexpr bool kMinorCompared = true;
};
