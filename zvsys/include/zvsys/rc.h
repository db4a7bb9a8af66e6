// IRc: the reference-counted base of the library's objects. A new object has
// the count 1, owned by its creator; AddRef and Release change it atomically
// and return the new value; the Release that takes it from 1 to 0 deletes the
// object. Virtual slots, in order: deleting destructor, AddRef, Release.
//
// CZvRcPtr holds one reference (or none) and releases it when destroyed.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "zvsys/export.h"

class ZV_CPP_API IRc {
  public:
    virtual ~IRc() = default;
    virtual int32_t AddRef() { return m_rc.fetch_add(1, std::memory_order_relaxed) + 1; }
    virtual int32_t Release() {
        const int32_t before = m_rc.fetch_sub(1, std::memory_order_acq_rel);
        if (before == 1) delete this;
        return before - 1;
    }

  protected:
    IRc() = default;
    IRc(const IRc&) = delete;
    IRc& operator=(const IRc&) = delete;

  private:
    std::atomic<int32_t> m_rc{1};
};

template <class T = IRc>
class CZvRcPtr {
  public:
    CZvRcPtr() = default;
    // Takes over the caller's reference (no AddRef).
    explicit CZvRcPtr(T* owned) noexcept : m_p(owned) {}
    CZvRcPtr(const CZvRcPtr& other) noexcept : m_p(other.m_p) {
        if (m_p) m_p->AddRef();
    }
    CZvRcPtr(CZvRcPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    CZvRcPtr& operator=(CZvRcPtr other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~CZvRcPtr() {
        if (m_p) m_p->Release();
    }

    // Adds a reference of its own to a pointer the caller keeps.
    static CZvRcPtr Share(T* p) noexcept {
        if (p) p->AddRef();
        return CZvRcPtr(p);
    }

    T* get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    T& operator*() const noexcept { return *m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }
    T* detach() noexcept { return std::exchange(m_p, nullptr); }

  private:
    T* m_p = nullptr;
};
