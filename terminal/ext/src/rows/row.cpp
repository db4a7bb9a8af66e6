#include "ext/row.h"

#include <algorithm>

#include "zvsys/bcd.h"

namespace ext {

double ReadField(const void* row, decimal_field field) {
    // A private zeroed copy: the library reads as many bytes as the type word
    // claims, which never reaches past this value.
    ZvBCDII value{};
    std::memcpy(&value, static_cast<const unsigned char*>(row) + field.offset,
                std::min<size_t>(field.size(), sizeof value));
    double out = 0.0;
    (void)ZvBCDII2Double(&out, &value);  // a value it cannot convert leaves 0.0
    return out;
}

}  // namespace ext
