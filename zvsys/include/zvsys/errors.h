// Error codes. Every library function of the system returns a ZvErrCode:
// 0 is success; a failure is its category number shifted left by 12 bits
// plus its index in the category. The constants are zverr::CATEGORY_NAME
// (zverr::INI_INVALID_INI_HANDLE == 0x4005); ZvErrGetDescrStr names a code.
#pragma once

#include <cstdint>
#include <system_error>

#include "zvsys/export.h"

typedef uint32_t ZvErrCode;

namespace zverr {

enum Category : uint32_t {
#define ZV_ERR_CATEGORY(cat, num, name) CATEGORY_##cat = num,
#define ZV_ERR(cat, idx, ident, text)
#include "zvsys/errcodes.def"
    CATEGORY_COUNT_
};

#define ZV_ERR_CATEGORY(cat, num, name)
#define ZV_ERR(cat, idx, ident, text) \
    inline constexpr ZvErrCode cat##_##ident = (ZvErrCode{CATEGORY_##cat} << 12) | (idx);
#include "zvsys/errcodes.def"

constexpr ZvErrCode OK = COMMON_OK;

// The standard error category of these codes: a code can travel as a
// std::error_code or inside a std::system_error.
class ZV_CPP_API category_type : public std::error_category {
  public:
    ~category_type() override;
    const char* name() const noexcept override;
    std::string message(int code) const override;
};

ZV_CPP_API const category_type& category();

}  // namespace zverr

// The name of a code ("INI:INVALID_INI_HANDLE"), "<CATEGORY>" for an index
// past the category's names, "No description" above the last category.
// The text is constant and lives as long as the library; never fails.
ZV_API const char* ZvErrGetDescrStr(ZvErrCode code);
