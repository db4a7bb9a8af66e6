// The machine's error: every failure inside the compiler, the variants and
// the interpreter is thrown as CExcErr and turned into a code (and one log
// line under "zvvm") at the function that the caller called.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

#include "zvsys/errors.h"

namespace NS_ZvVM {

class CExcErr : public std::runtime_error {
  public:
    // `position` points into the source text (compile errors) or into the
    // byte code (run errors, then `code_start` is the code's first byte).
    CExcErr(const char* message, ZvErrCode code, const void* position = nullptr,
            const void* code_start = nullptr)
        : std::runtime_error(message), m_code(code), m_position(position),
          m_code_start(code_start) {}

    CExcErr(const std::string& message, ZvErrCode code, const void* position = nullptr,
            const void* code_start = nullptr)
        : std::runtime_error(message), m_code(code), m_position(position),
          m_code_start(code_start) {}

    ZvErrCode Code() const { return m_code; }
    const void* Position() const { return m_position; }
    const void* CodeStart() const { return m_code_start; }

  private:
    ZvErrCode m_code;
    const void* m_position;
    const void* m_code_start;
};

// Writes the error's line under "zvvm" and returns its code:
// "Error %s byte code offset %u" with a code start, "Error %s at %s" (the
// source from the position on) with only a position, else "Error %s".
ZvErrCode ReportError(const CExcErr& error);

// The code of a decimal status word: 0 when no bit outside 0x46 is set;
// else COMMON:OVERFLOW for 0x01, COMMON:WRONG_ARGUMENTS for 0x80 or 0x20,
// COMMON:INTERNAL_ERROR otherwise.
ZvErrCode BcdStatusCode(uint32_t status);
// Throws CExcErr(message, code) when the status is a failure.
void CheckBcdStatus(uint32_t status, const char* message);

}  // namespace NS_ZvVM
