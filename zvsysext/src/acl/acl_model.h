// The editable access control list: rights, roles and users by name, each a
// reference-counted object that the containers hold references on. Roles may
// include each other in cycles; the list breaks them when it is destroyed.
// One thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "zvsys/rc.h"

namespace NS_ZvACL {

class ZvACL;

class CRight final : public IRc {
  public:
    explicit CRight(std::string name) : m_name(std::move(name)) {}
    const std::string& Name() const { return m_name; }
    uint32_t index = 0;  // scratch, while a block is written

  private:
    std::string m_name;
};

// A map from object (by identity) to a value, holding one reference on each.
template <class T, class V>
class CRcPtrValMap {
  public:
    CRcPtrValMap() = default;
    CRcPtrValMap(const CRcPtrValMap&) = delete;
    CRcPtrValMap& operator=(const CRcPtrValMap&) = delete;
    virtual ~CRcPtrValMap() { Clear(); }

    // Adds the entry with a new reference, or overwrites its value.
    void Set(T* key, V value) {
        auto [it, added] = m_map.try_emplace(key, value);
        if (added)
            key->AddRef();
        else
            it->second = value;
    }
    bool Erase(T* key) {
        auto it = m_map.find(key);
        if (it == m_map.end()) return false;
        m_map.erase(it);
        key->Release();
        return true;
    }
    bool Contains(T* key) const { return m_map.count(key) != 0; }
    void Clear() {
        std::map<T*, V> old;
        old.swap(m_map);
        for (auto& entry : old) entry.first->Release();
    }
    size_t size() const { return m_map.size(); }
    auto begin() const { return m_map.begin(); }
    auto end() const { return m_map.end(); }

  private:
    std::map<T*, V> m_map;
};

// A set of objects by identity, holding one reference on each.
template <class T>
class CRcPtrSet {
  public:
    CRcPtrSet() = default;
    CRcPtrSet(const CRcPtrSet&) = delete;
    CRcPtrSet& operator=(const CRcPtrSet&) = delete;
    virtual ~CRcPtrSet() { Clear(); }

    // True when the object was not there yet.
    bool Add(T* item) {
        auto [it, added] = m_map.try_emplace(item, true);
        if (added) item->AddRef();
        return added;
    }
    bool Contains(T* item) const { return m_map.count(item) != 0; }
    void Clear() {
        std::map<T*, bool> old;
        old.swap(m_map);
        for (auto& entry : old) entry.first->Release();
    }
    size_t size() const { return m_map.size(); }
    auto begin() const { return m_map.begin(); }
    auto end() const { return m_map.end(); }

  private:
    std::map<T*, bool> m_map;
};

class CRole;

// A role and a user have the same shape: rights with their flags (true:
// granted) and roles.
class CHolder : public IRc {
  public:
    explicit CHolder(std::string name) : m_name(std::move(name)) {}
    const std::string& Name() const { return m_name; }

    CRcPtrValMap<CRight, bool> rights;
    CRcPtrSet<CRole> roles;
    uint32_t index = 0;  // scratch, while a block is written

  private:
    std::string m_name;
};

class CRole final : public CHolder {
  public:
    using CHolder::CHolder;
};

class CUser final : public CHolder {
  public:
    using CHolder::CHolder;
};

// Names in unsigned-byte order (std::string's), each with one reference.
template <class T>
class CStrRcPtrMap {
  public:
    CStrRcPtrMap() = default;
    CStrRcPtrMap(const CStrRcPtrMap&) = delete;
    CStrRcPtrMap& operator=(const CStrRcPtrMap&) = delete;
    virtual ~CStrRcPtrMap() = default;

    // Adds the pair when the name is new, taking a reference on the object.
    bool Insert(const std::string& name, T* object) {
        auto [it, added] = m_map.try_emplace(name);
        if (added) it->second = CZvRcPtr<T>::Share(object);
        return added;
    }
    // The object of that name with a new reference, or none.
    CZvRcPtr<T> Find(const std::string& name) const {
        auto it = m_map.find(name);
        return it == m_map.end() ? CZvRcPtr<T>() : it->second;
    }
    // The object of that name, made here when it is new.
    CZvRcPtr<T> FindOrCreate(const std::string& name) {
        auto it = m_map.find(name);
        if (it == m_map.end()) it = m_map.emplace(name, CZvRcPtr<T>(new T(name))).first;
        return it->second;
    }
    // Drops the object when the map holds its only reference.
    void RemoveIfUnused(const std::string& name) {
        auto it = m_map.find(name);
        if (it == m_map.end()) return;
        T* object = it->second.get();
        const int32_t count = object->AddRef();
        object->Release();
        if (count == 2) m_map.erase(it);
    }
    size_t size() const { return m_map.size(); }
    auto begin() const { return m_map.begin(); }
    auto end() const { return m_map.end(); }

  private:
    std::map<std::string, CZvRcPtr<T>> m_map;
};

class ZvACLAdm {
  public:
    ZvACLAdm() = default;
    ZvACLAdm(const ZvACLAdm&) = delete;
    ZvACLAdm& operator=(const ZvACLAdm&) = delete;
    // Empties every role set and rights map first, so that roles holding
    // each other (or themselves) are released too.
    ~ZvACLAdm();

    CStrRcPtrMap<CRight> rights;
    CStrRcPtrMap<CRole> roles;
    CStrRcPtrMap<CUser> users;
};

// The compiled list of the editable list's users (throws std::bad_alloc).
CZvRcPtr<ZvACL> Compile(const ZvACLAdm& adm);

}  // namespace NS_ZvACL
