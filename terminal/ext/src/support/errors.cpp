/*
 * Supplies the exception types and the error category through which platform and replication
 * failures reach callers with both a code and readable text. A std::error_code made with
 * win32_category() gets its text from the switch below, and win32_exception copies that text when
 * it is built while keeping the code itself.
 */
#include "ext/errors.h"

#include <string>

namespace ext {

namespace {

class win32_category_type final : public std::error_category {
  public:
    const char* name() const noexcept override { return "win32"; }
    std::string message(int code) const override {
        switch (code) {
            case kErrorFileNotFound:
                return "The system cannot find the file specified.";
            case kErrorPathNotFound:
                return "The system cannot find the path specified.";
            case kErrorInvalidData:
                return "The data is invalid.";
            case kErrorUnexpectedNetworkError:
                return "An unexpected network error occurred.";
            case kErrorOperationAborted:
                return "The I/O operation has been aborted because of either a thread exit or an application request.";
            case kErrorTimeout:
                return "This operation returned because the timeout period expired.";
            case kErrorHostNotFound:
                return "No such host is known.";
            default:
                // The number stays in the text so that an unlisted code can still be identified:
                // 7777 reads "Unknown error 7777".
                return "Unknown error " + std::to_string(code);
        }
    }
};

}  // namespace

// The text is looked up once, at construction; m_code keeps the original value for callers that
// branch on it.
zv_error::zv_error(ZvErrCode code) : std::runtime_error(ZvErrGetDescrStr(code)), m_code(code) {}

const std::error_category& win32_category() noexcept {
    // Error categories compare by address, so every caller must get this one object.
    // Initialization of a local static is thread-safe.
    static const win32_category_type category;
    return category;
}

// The generic and system categories read errno values through strerror_r,
// which names an unknown value "Unknown error <n>" as well.
win32_exception::win32_exception(std::error_code error)
    : std::runtime_error(error.message()), m_error(error) {}

ZvTransactionError::ZvTransactionError(int32_t code, const std::string& text)
    : std::runtime_error(text), m_code(code) {}

ZvTransactionError::~ZvTransactionError() = default;

}  // namespace ext
