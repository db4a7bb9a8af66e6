// ReplStream: one stream a replication server offers: its name, its scheme
// (with the life number it announces) and what the server tells its
// clients about it.
#pragma once

#include <cstdint>
#include <string>

#include "zvsys/scheme.h"

namespace zvexch {

class ReplStream {
  public:
    // Takes over one reference to the scheme; the life number replaces the
    // scheme's own when it is not negative.
    ReplStream(std::string name, NS_ZvSysScheme::ZvDBScheme* scheme, int32_t life_number = -1);
    ~ReplStream();
    ReplStream(const ReplStream&) = delete;
    ReplStream& operator=(const ReplStream&) = delete;

    const std::string& Name() const { return m_name; }
    NS_ZvSysScheme::ZvDBScheme* Scheme() const { return m_scheme; }

  private:
    std::string m_name;
    NS_ZvSysScheme::ZvDBScheme* m_scheme;
};

}  // namespace zvexch
