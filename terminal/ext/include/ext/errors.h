// The three exception classes of the messaging layer.
//
// ext::zv_error: a library call that failed; what() is the code's name as
// ZvErrGetDescrStr gives it ("MQ:TIMEOUT"), code() the code.
//
// ext::win32_exception: a system call that failed, carrying a
// std::error_code. errno values (generic or system category, as platform/
// reports them) read as the C library's text for them (strerror_r); the
// Windows codes that some callers report by number (2, 3, 13, 59, 1460,
// 11001) belong to win32_category() with fixed texts. A code without a
// text reads "Unknown error <code>".
//
// ext::ZvTransactionError: a transaction that failed, the one exception
// that leaves a transaction's sending function. code() is the kind of
// failure (kTxFailed .. kTxInvalidReplyType); what() is the text built from
// the reply for codes 1, 2 and 4, empty for 3, and for 0 empty but for a
// text refused before sending (ext/tx_routine.h), where it says why.
//
// Handlers in the message threads, the destructors and the transaction
// senders catch zv_error and win32_exception first, logging what(), then
// anything else.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

#include "zvsys/errors.h"

namespace ext {

class zv_error : public std::runtime_error {
  public:
    explicit zv_error(ZvErrCode code);
    ZvErrCode code() const noexcept { return m_code; }

  private:
    ZvErrCode m_code;
};

// The Windows error codes callers report by number.
inline constexpr int kErrorFileNotFound = 2;
inline constexpr int kErrorPathNotFound = 3;
inline constexpr int kErrorInvalidData = 13;
inline constexpr int kErrorUnexpectedNetworkError = 59;
inline constexpr int kErrorOperationAborted = 995;
inline constexpr int kErrorTimeout = 1460;
inline constexpr int kErrorHostNotFound = 11001;

const std::error_category& win32_category() noexcept;
inline std::error_code win32_error(int code) noexcept {
    return std::error_code(code, win32_category());
}

class win32_exception : public std::runtime_error {
  public:
    explicit win32_exception(std::error_code error);
    const std::error_code& error() const noexcept { return m_error; }
    int32_t code() const noexcept { return m_error.value(); }

  private:
    std::error_code m_error;
};

// The codes of ZvTransactionError.
inline constexpr int32_t kTxFailed = 0;            // anything not listed below
inline constexpr int32_t kTxFloodRestriction = 1;  // the service answered type 99
inline constexpr int32_t kTxSystemError = 2;       // the service answered type 100
inline constexpr int32_t kTxTimeout = 3;           // no answer in time (reply type 0)
inline constexpr int32_t kTxInvalidReplyType = 4;  // any other unexpected reply type

class ZvTransactionError : public std::runtime_error {
  public:
    ZvTransactionError(int32_t code, const std::string& text);
    ZvTransactionError(const ZvTransactionError& other) = default;
    ~ZvTransactionError() override;
    int32_t code() const noexcept { return m_code; }

  private:
    int32_t m_code;
};

}  // namespace ext
