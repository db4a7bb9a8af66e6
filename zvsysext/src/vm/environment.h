// The variable environment: named variants that the environment owns, in an
// ordered map whose names compare byte by byte. One thread at a time; only
// the reference count is atomic.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "zvsys/rc.h"
#include "zvsysext/vm.h"

namespace NS_ZvVM {

class ZvVMEnvironment : public IRc {
  public:
    ZvVMEnvironment() = default;
    // Frees every variant.
    ~ZvVMEnvironment() override;

    // Stores the variant under the name, taking it over; a variant already
    // there is freed.
    void Set(std::string_view name, ZvVMVariant value);
    // Stores a copy.
    void SetCopy(std::string_view name, const ZvVMVariant& value);
    // The variable, or null.
    const ZvVMVariant* Find(std::string_view name) const;

  private:
    std::map<std::string, ZvVMVariant, std::less<>> m_vars;
};

}  // namespace NS_ZvVM
