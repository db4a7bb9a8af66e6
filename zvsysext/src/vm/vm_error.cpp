/*
 * Turns failures into result codes: a CExcErr is logged and reduced to its code, and a decimal
 * status becomes a code or a thrown CExcErr.
 */
#include "vm_error.h"

#include "zvsys/log.h"
#include "zvsys/trace.h"

namespace NS_ZvVM {

namespace {
constexpr const char* kCategory = "zvvm";
}

ZvErrCode ReportError(const CExcErr& error) {
    const ZvErrCode code = error.Code();
    // With a code start the position lies in byte code and is logged as an offset; alone it is
    // printed as text, so it must be zero-terminated.
    if (error.CodeStart() != nullptr && error.Position() != nullptr) {
        const auto offset = static_cast<uint32_t>(static_cast<const uint8_t*>(error.Position()) -
                                                  static_cast<const uint8_t*>(error.CodeStart()));
        ZV_TRACE(ZvLogErrorWithCodeEx, code, kCategory, "Error %s byte code offset %u",
                 error.what(), offset);
    } else if (error.Position() != nullptr) {
        ZV_TRACE(ZvLogErrorWithCodeEx, code, kCategory, "Error %s at %s", error.what(),
                 static_cast<const char*>(error.Position()));
    } else {
        ZV_TRACE(ZvLogErrorWithCodeEx, code, kCategory, "Error %s", error.what());
    }
    return code;
}

// Bits within 0x46 do not fail: 0x42 gives 0. The order ranks the rest: 0x81 is an overflow, not
// wrong arguments.
ZvErrCode BcdStatusCode(uint32_t status) {
    if ((status & ~0x46u) == 0) return 0;
    if (status & 0x01u) return zverr::COMMON_OVERFLOW;
    if (status & (0x80u | 0x20u)) return zverr::COMMON_WRONG_ARGUMENTS;
    return zverr::COMMON_INTERNAL_ERROR;
}

void CheckBcdStatus(uint32_t status, const char* message) {
    const ZvErrCode code = BcdStatusCode(status);
    if (code != 0) throw CExcErr(message, code);
}

}  // namespace NS_ZvVM
