// The binding to one driver library: its module, its two entries and the
// service they gave, with a reference count (1 when made) and the last error
// of the binding (0 bound, 2 an in-process name this library cannot serve,
// 4 a library that could not be loaded or lacks an entry; after a version
// check, that check's code).
#pragma once

#include <cstdint>

#include "zvsys/dl.h"
#include "zvsys/errors.h"

class CServiceDriver {
  public:
    using GetServiceFn = bool (*)(void* host, void** service);
    using FreeServiceFn = void (*)(void* service);

    CServiceDriver() = default;
    ~CServiceDriver() { Unbind(); }
    CServiceDriver(const CServiceDriver&) = delete;
    CServiceDriver& operator=(const CServiceDriver&) = delete;

    // Drops any earlier binding, then binds the name: ":name:" in-process
    // (none here), anything else a library through ZvDLLoadLibrary.
    bool Load(const char* name);
    // Drops one reference; the last one frees the service and the library.
    void Free();

    GetServiceFn GetServiceEntry() const { return m_get_service; }
    void*& Service() { return m_service; }
    ZvErrCode LastError() const { return m_last_error; }
    void SetLastError(ZvErrCode code) { m_last_error = code; }

  private:
    void Unbind();

    ZvDLModule m_library = nullptr;
    GetServiceFn m_get_service = nullptr;
    FreeServiceFn m_free_service = nullptr;
    void* m_service = nullptr;
    int32_t m_refs = 1;
    bool m_in_process = false;
    ZvErrCode m_last_error = 0;
};
