// CSchemePtr: one reference to a scheme, given back at the end of its life.
#pragma once

#include <utility>

#include "zvsys/scheme.h"

namespace nm_ZvReplClient {

class CSchemePtr {
  public:
    CSchemePtr() = default;
    // Takes over the caller's reference.
    explicit CSchemePtr(NS_ZvSysScheme::ZvDBScheme* owned) noexcept : m_p(owned) {}
    CSchemePtr(CSchemePtr&& o) noexcept : m_p(std::exchange(o.m_p, nullptr)) {}
    CSchemePtr& operator=(CSchemePtr&& o) noexcept {
        if (this != &o) Reset(std::exchange(o.m_p, nullptr));
        return *this;
    }
    CSchemePtr(const CSchemePtr&) = delete;
    CSchemePtr& operator=(const CSchemePtr&) = delete;
    ~CSchemePtr() { Reset(); }

    // A new reference of its own to a scheme the caller keeps.
    static CSchemePtr Share(NS_ZvSysScheme::ZvDBScheme* p) noexcept {
        NS_ZvSysScheme::ZvDBScheme* out = nullptr;
        if (p) ZvDBMakeNewPtrScheme(p, &out);
        return CSchemePtr(out);
    }

    NS_ZvSysScheme::ZvDBScheme* get() const noexcept { return m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }
    NS_ZvSysScheme::ZvDBScheme** Put() noexcept {
        Reset();
        return &m_p;
    }
    // Hands the reference to the caller.
    NS_ZvSysScheme::ZvDBScheme* Release() noexcept { return std::exchange(m_p, nullptr); }
    void Reset(NS_ZvSysScheme::ZvDBScheme* p = nullptr) noexcept {
        if (m_p) ZvSchemeFreeScheme(m_p);
        m_p = p;
    }

  private:
    NS_ZvSysScheme::ZvDBScheme* m_p = nullptr;
};

}  // namespace nm_ZvReplClient
