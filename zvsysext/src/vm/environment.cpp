/*
 * Keeps an environment's variants in a map, with a ring of the last finds in front of it. Set,
 * Prepare and Find all go through Lookup, which can hold raw entry pointers because nothing here
 * erases an entry.
 */
#include "environment.h"

#include <atomic>

#include "variant.h"

namespace NS_ZvVM {

namespace {
constinit std::atomic<uint64_t> g_last_id{0};
}

// The 1 is added to the old count, so the first environment gets id 1. Relaxed order is enough,
// since only uniqueness matters.
ZvVMEnvironment::ZvVMEnvironment() : m_id(g_last_id.fetch_add(1, std::memory_order_relaxed) + 1) {}

ZvVMEnvironment::~ZvVMEnvironment() {
    for (auto& entry : m_vars) Free(entry.second);
}

ZvVMEnvironment::Vars::value_type* ZvVMEnvironment::Lookup(std::string_view name) const {
    for (Vars::value_type* entry : m_recent)
        if (entry != nullptr && entry->first == name) return entry;
    const auto it = m_vars.find(name);
    if (it == m_vars.end()) return nullptr;
    auto* entry = const_cast<Vars::value_type*>(&*it);
    // The fifth entry found through the map overwrites the first of the four.
    m_recent[m_next_recent] = entry;
    m_next_recent = (m_next_recent + 1) % kRecent;
    return entry;
}

void ZvVMEnvironment::Set(std::string_view name, ZvVMVariant value) {
    if (Vars::value_type* entry = Lookup(name)) {
        Free(entry->second);
        entry->second = value;
        return;
    }
    try {
        m_vars.emplace(std::string(name), value);
    } catch (...) {
        // Set owns the value from the call on, so a failed insert must free it.
        Free(value);
        throw;
    }
}

ZvVMVariant& ZvVMEnvironment::Prepare(std::string_view name) {
    if (Vars::value_type* entry = Lookup(name)) {
        Free(entry->second);
        return entry->second;
    }
    return m_vars.emplace(std::string(name), NoValue()).first->second;
}

void ZvVMEnvironment::SetCopy(std::string_view name, const ZvVMVariant& value) {
    ZvVMVariant copy = NoValue();
    // Copied before Set frees the old value, so the source may be this very variable.
    CopyInto(copy, value);
    Set(name, copy);
}

const ZvVMVariant* ZvVMEnvironment::Find(std::string_view name) const {
    const Vars::value_type* entry = Lookup(name);
    return entry == nullptr ? nullptr : &entry->second;
}

}  // namespace NS_ZvVM
