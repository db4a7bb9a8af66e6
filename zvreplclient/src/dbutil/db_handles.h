// Owners of one reference to a database library object (a table scheme, a
// table, a record, a record set, a connection, a prepared query), given
// back with the object's own free or close function at the end of the
// owner's life.
#pragma once

#include <utility>

#include "zvdb/zvdb.h"

namespace nm_ZvReplClient {

template <class T, ZvErrCode (*Free)(T*)>
class CDbHandle {
  public:
    CDbHandle() = default;
    // Takes over the caller's reference.
    explicit CDbHandle(T* owned) noexcept : m_p(owned) {}
    CDbHandle(CDbHandle&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    CDbHandle& operator=(CDbHandle&& o) noexcept {
        if (this != &o) Reset(std::exchange(o.m_p, nullptr));
        return *this;
    }
    CDbHandle(const CDbHandle&) = delete;
    CDbHandle& operator=(const CDbHandle&) = delete;
    ~CDbHandle() { Reset(); }

    T* get() const noexcept { return m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }
    // For an out-parameter: frees what is held first.
    T** Put() noexcept {
        Reset();
        return &m_p;
    }
    void Reset(T* p = nullptr) noexcept {
        if (m_p) Free(m_p);
        m_p = p;
    }

  private:
    T* m_p = nullptr;
};

using CTableSchemeHandle = CDbHandle<NS_ZvSysScheme::ZvDBTableScheme, ZvSchemeFreeTableScheme>;
using CTableHandle = CDbHandle<ZvDBTable, ZvDBCloseTable>;
using CRecordHandle = CDbHandle<ZvDBRecord, ZvDBFreeRecord>;
using CRecordsetHandle = CDbHandle<ZvDBRecordset, ZvDBFreeRecordset>;
using CConnectionHandle = CDbHandle<ZvDBConnection, ZvDBFreeConnection>;
using CPreparedQueryHandle = CDbHandle<ZvDBPreparedQuery, ZvDBFreePreparedQuery>;

}  // namespace nm_ZvReplClient
