// Binding of services by name: from a library, or from the registry of
// drivers compiled into the program.
//
// A module or driver offers two entry points, exported by its library under
// the names "GetService" and "FreeService" or registered in the program's
// ServiceDriverRegistry under a name:
//   GetService(host, &service) -> true when the module is set up and the
//     service object is given out;
//   FreeService(service) ends the module.
// What `service` points to is agreed by the host and its modules: for the
// router's modules it is the service's IMQPlugin; a host whose services
// have an interface of their own passes a conversion (ServiceVersion::plugin_of).
//
// A driver string ":Name:" names a registered driver (the text between the
// first and the last colon, 1 to 259 characters, case-sensitive); any other
// string is a library name for ZvDLLoadLibrary (zvsys/dl.h).
//
// The registry belongs to the binary that links this library: each program
// or shared library that links it has its own. It is made on first use, so
// drivers may register from static initialisers in any order; the first
// registration of a name wins. It locks itself; a CServiceDriver is used by
// one thread at a time.
#pragma once

#include <cstdint>
#include <string_view>

#include "servicedriver/mq_plugin.h"
#include "zvsys/dl.h"
#include "zvsys/errors.h"

class IModuleServices;

extern "C" {
typedef bool (*ZvGetServiceProc)(IModuleServices* host, void** service);
typedef void (*ZvFreeServiceProc)(void* service);
}

struct CServiceDriverEntries {
    ZvGetServiceProc get_service = nullptr;
    ZvFreeServiceProc free_service = nullptr;
};

class CServiceDriverRegistry {
  public:
    // False when the name is taken (the first entry stays), the name or an
    // entry is empty, or there is no memory.
    virtual bool Register(std::string_view name, const CServiceDriverEntries& entries) = 0;
    // False when no driver has that name.
    virtual bool Find(std::string_view name, CServiceDriverEntries* entries) = 0;

  protected:
    ~CServiceDriverRegistry() = default;
};

// This binary's registry, made on first use.
CServiceDriverRegistry& ServiceDriverRegistry();

// Registers a built-in driver from a static initialiser:
//   static CServiceDriverRegistration reg("RouterAsNS", GetService, FreeService);
struct CServiceDriverRegistration {
    CServiceDriverRegistration(const char* name, ZvGetServiceProc get_service,
                               ZvFreeServiceProc free_service) {
        ServiceDriverRegistry().Register(name, {get_service, free_service});
    }
};

class CServiceDriver {
  public:
    // Last errors besides the version check's result.
    static constexpr ZvErrCode kBound = 0;
    static constexpr ZvErrCode kNoBuiltinDriver = 2;  // no registered driver of that name
    static constexpr ZvErrCode kNoLibrary = 4;        // library or entry point missing
    static constexpr size_t kMaxBuiltinName = 259;

    // What a host offers and which module major version it accepts.
    struct ServiceVersion {
        int32_t core_major;
        int32_t core_minor;
        char core_build;
        int32_t module_major;
        // The service's IMQPlugin; null: the service pointer is the IMQPlugin.
        IMQPlugin* (*plugin_of)(void* service);
    };
    // The router's core 20.1 'r', taking additional modules of major version 1.
    static constexpr ServiceVersion kRouterModule{20, 1, 'r', 1, nullptr};

    CServiceDriver() = default;
    // Ends a binding that was not freed.
    ~CServiceDriver();
    CServiceDriver(const CServiceDriver&) = delete;
    CServiceDriver& operator=(const CServiceDriver&) = delete;

    // Drops any earlier binding (as Free does), then binds the driver string.
    // Failures of a library go to the system log (category "servicedriver",
    // also printed); LastError tells which failure it was.
    bool Load(const char* driver);
    // The service object: the module's GetService runs once per binding and
    // the service's version is checked against `want`. A refused or failed
    // service is ended and its library unloaded; the result is null.
    // GetService returning false leaves the binding as it was.
    void* GetService(IModuleServices* host, const ServiceVersion& want = kRouterModule);
    // Drops one reference; at the last one ends the service and unloads the
    // library. The binding is empty afterwards.
    void Free();

    ZvErrCode LastError() const { return m_last_error; }
    bool IsBuiltin() const { return m_builtin != 0; }
    ZvDLModule Library() const { return m_library; }
    void* Service() const { return m_service; }
    const CServiceDriverEntries& Entries() const { return m_entries; }

  private:
    bool LoadBuiltin(std::string_view driver);
    bool LoadLibrary(const char* driver);
    void Clear();

    ZvDLModule m_library = nullptr;
    CServiceDriverEntries m_entries;
    void* m_service = nullptr;
    int32_t m_refs = 1;
    uint8_t m_builtin = 0;
    ZvErrCode m_last_error = kBound;
};
