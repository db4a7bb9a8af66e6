// A transaction body read by its format, token by token with
// ZvMsgParseGetPointer: integers, texts and times. The fields are numbered
// from 1, as the transactions number them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "zvsys/compose.h"
#include "zvsys/zv_time.h"

namespace exchsim {

struct TxValue {
    char letter = 0;  // i, u, c or t
    int64_t number = 0;
    std::string text;  // its bytes as sent (a null text reads as empty)
    ZvTIME time{};
};

struct TxFields {
    std::vector<TxValue> values;

    // Field n (1-based) of the kind its format gives; a field past the end
    // reads as 0, empty or the null time.
    int64_t Int(size_t n) const;
    const std::string& Text(size_t n) const;
    const ZvTIME& Time(size_t n) const;
};

// Reads `size` bytes by `format`, all of them: false with the reason when
// a value does not parse (a text past its maximum, a value cut short), the
// format has a letter this reader does not serve, or bytes are left after
// the last field.
bool ParseBody(const char* format, const void* body, uint64_t size, TxFields* out,
               std::string* reason);

// A body of `format` (letters i, u, c, t) from its fields as text: numbers
// in decimal, texts (UTF-8) in CP1251 as the terminals send them, "now" or
// a time text ("2026/03/19 18:45:00.000") for a time. False with the reason
// for a field that does not fit its letter (a text with a character CP1251
// cannot carry among them) or a field count other than the format's.
bool ComposeBody(const char* format, const std::vector<std::string>& fields, CZvComposeBuffer* out,
                 std::string* reason);

// The values in one line, blank-separated: numbers as they are, texts (held
// in CP1251) quoted in UTF-8 with \", \\ and control characters escaped,
// times as time text.
std::string ValuesText(const std::vector<TxValue>& values);

}  // namespace exchsim
