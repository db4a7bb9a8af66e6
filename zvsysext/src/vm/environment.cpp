#include "environment.h"

#include "variant.h"

#include <atomic>

namespace NS_ZvVM {

namespace {
constinit std::atomic<uint64_t> g_last_id{0};
}

ZvVMEnvironment::ZvVMEnvironment() : m_id(g_last_id.fetch_add(1, std::memory_order_relaxed) + 1) {}

ZvVMEnvironment::~ZvVMEnvironment() {
    for (auto& entry : m_vars) Free(entry.second);
}

void ZvVMEnvironment::Set(std::string_view name, ZvVMVariant value) {
    const auto it = m_vars.find(name);
    if (it != m_vars.end()) {
        Free(it->second);
        it->second = value;
        return;
    }
    try {
        m_vars.emplace(std::string(name), value);
    } catch (...) {
        Free(value);
        throw;
    }
}

ZvVMVariant& ZvVMEnvironment::Prepare(std::string_view name) {
    const auto it = m_vars.find(name);
    if (it != m_vars.end()) {
        Free(it->second);
        return it->second;
    }
    return m_vars.emplace(std::string(name), NoValue()).first->second;
}

void ZvVMEnvironment::SetCopy(std::string_view name, const ZvVMVariant& value) {
    ZvVMVariant copy = NoValue();
    CopyInto(copy, value);
    Set(name, copy);
}

const ZvVMVariant* ZvVMEnvironment::Find(std::string_view name) const {
    const auto it = m_vars.find(name);
    return it == m_vars.end() ? nullptr : &it->second;
}

}  // namespace NS_ZvVM
