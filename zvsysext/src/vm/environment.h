// The variable environment: named variants that the environment owns, in an
// ordered map whose names compare byte by byte. One thread at a time; only
// the reference count is atomic. A variable, once there, keeps its address
// until the environment is destroyed (setting it again replaces the value in
// place), and every environment has an id of its own for the process's
// lifetime: a program may remember where it found a variable.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "zvsys/rc.h"
#include "zvsysext/vm.h"

namespace NS_ZvVM {

class ZvVMEnvironment : public IRc {
  public:
    ZvVMEnvironment();
    // Frees every variant.
    ~ZvVMEnvironment() override;

    // Stores the variant under the name, taking it over; a variant already
    // there is freed.
    void Set(std::string_view name, ZvVMVariant value);
    // The variable's variant, emptied (kind 0) for the caller to fill where
    // it lies; inserted when absent.
    ZvVMVariant& Prepare(std::string_view name);
    // Stores a copy.
    void SetCopy(std::string_view name, const ZvVMVariant& value);
    // The variable, or null.
    const ZvVMVariant* Find(std::string_view name) const;
    // Never 0, never reused.
    uint64_t Id() const { return m_id; }

  private:
    // Byte by byte as unsigned bytes, then by length: std::string's order,
    // compared inline (names are short).
    struct NameLess {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const {
            const size_t n = a.size() < b.size() ? a.size() : b.size();
            for (size_t i = 0; i < n; ++i) {
                const auto x = static_cast<unsigned char>(a[i]),
                           y = static_cast<unsigned char>(b[i]);
                if (x != y) return x < y;
            }
            return a.size() < b.size();
        }
    };
    using Vars = std::map<std::string, ZvVMVariant, NameLess>;
    // The variable, or null: the few found last are looked at first (a
    // caller that sets the same variables run after run finds them without
    // walking the map; entries never move or go).
    Vars::value_type* Lookup(std::string_view name) const;

    Vars m_vars;
    static constexpr size_t kRecent = 4;
    mutable Vars::value_type* m_recent[kRecent] = {};
    mutable size_t m_next_recent = 0;
    uint64_t m_id;
};

}  // namespace NS_ZvVM
