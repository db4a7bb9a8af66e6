// The bodies of the transactions: a request body composed from its values
// by the transaction's format, and a reply body read back by the reply's.
//
// Formats hold the type letters of zvsys/compose.h; a request uses c<n> (a
// text of at most n bytes), i4, i8 and t (the time stamp), a reply c<n>, i4
// and i8. In a body texts are the exchange's bytes (CP1251, ext/wire_text.h):
// ToWireValues turns the program's texts into them before composing, and a
// reply's texts are read back as program text. An empty text is sent as an
// empty text, never as a missing one.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zvsys/compose.h"
#include "zvsys/errors.h"
#include "zvsys/zv_time.h"

namespace ext {

// One request value: a text for c<n>, an int32_t for i4, an int64_t for i8.
using TxValue = std::variant<std::string_view, int32_t, int64_t>;

// `values` with every text in the exchange's code page; the converted texts
// are kept in `*texts`, which the returned values point into. False at the
// first text that is not well-formed UTF-8 or holds a character CP1251 has
// no byte for, with `*refusal` saying which in words; nothing is replaced.
bool ToWireValues(std::span<const TxValue> values, std::vector<std::string>* texts,
                  std::vector<TxValue>* out, std::string* refusal);

// Appends the values to `buffer` by `format`, one value a token in order;
// each t takes `stamp` and no value. 0, or the code of the first value that
// cannot be composed: COMMON:WRONG_ARGUMENTS for a value of another kind
// than its letter, a text holding a zero byte (the composer would cut it),
// a text longer than its field, too few or too many values;
// COMMON:NOT_SUPPORTED for another letter. What was appended before stays.
ZvErrCode ComposeTxBody(const char* format, std::span<const TxValue> values, const ZvTIME& stamp,
                        CZvComposeBuffer* buffer);

// The values of a reply body in format order.
class TxReply {
  public:
    struct Value {
        char letter = 0;     // 'i' or 'c'
        int64_t number = 0;  // i4 sign-extended, i8
        std::string text;    // c: the stored text without its terminator, as program text
    };

    // The number of values read.
    size_t size() const { return m_values.size(); }
    // A value by its position; 0 or an empty text when it was not read.
    int32_t Int(size_t index) const { return static_cast<int32_t>(Int64(index)); }
    int64_t Int64(size_t index) const;
    const std::string& Text(size_t index) const;

    void Clear() { m_values.clear(); }
    void Add(Value value) { m_values.push_back(std::move(value)); }

  private:
    std::vector<Value> m_values;
};

// Reads `body` by `format` in place (texts as pointers into the body, each
// copied with its stored length; a null text gives an empty one) into
// `reply`, which is emptied first. 0, or the parser's code at the first
// value that does not read (MSG:BAD_PARSE_BLOCK for a body that ends early
// or a text longer than its field); the values read before it are kept.
// Bytes after the last value are not looked at.
ZvErrCode ParseTxReply(const char* format, const void* body, uint64_t size, TxReply* reply);

}  // namespace ext
