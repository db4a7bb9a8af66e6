/*
 * Converts transaction bodies between wire bytes, typed values and text, driven by a format string
 * that TxCatalogue::Tokens splits into tokens. ParseBody reads bytes into TxFields, whose
 * accessors then serve the fields by number; ComposeBody writes bytes from one text per token;
 * ValuesText renders values for a log line. Parsing and composing both stop at the first bad
 * field, put a message in *reason and return false.
 */
#include "trade/tx_body.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "market/values.h"
#include "plat/text.h"
#include "trade/tx_catalogue.h"
#include "zvsys/compose.h"

namespace exchsim {

namespace {

// Text and Time return references to these for a field out of range, so they must outlive the
// call.
const std::string kEmpty;
const ZvTIME kNullTime{};

// One integer token into v (sign-extended for i, zero-extended for u).
ZvErrCode ParseInteger(CZvParseState* state, const TxToken& t, int64_t* v) {
    // Each width has its own variable, so the parser's target matches the token. The byte 0xFF
    // then becomes -1 for an i token and 255 for a u token.
    switch (t.size) {
        case 1: {
            uint8_t x = 0;
            const ZvErrCode rc = ZvMsgParseGetPointer(state, t.text.c_str(), &x);
            *v = t.letter == 'i' ? int64_t{static_cast<int8_t>(x)} : int64_t{x};
            return rc;
        }
        case 2: {
            uint16_t x = 0;
            const ZvErrCode rc = ZvMsgParseGetPointer(state, t.text.c_str(), &x);
            *v = t.letter == 'i' ? int64_t{static_cast<int16_t>(x)} : int64_t{x};
            return rc;
        }
        case 4: {
            uint32_t x = 0;
            const ZvErrCode rc = ZvMsgParseGetPointer(state, t.text.c_str(), &x);
            *v = t.letter == 'i' ? int64_t{static_cast<int32_t>(x)} : int64_t{x};
            return rc;
        }
        // Eight bytes are kept bit for bit in the signed number, so an unsigned value of 2^63 or
        // more shows as negative.
        default: {
            uint64_t x = 0;
            const ZvErrCode rc = ZvMsgParseGetPointer(state, t.text.c_str(), &x);
            *v = static_cast<int64_t>(x);
            return rc;
        }
    }
}

}  // namespace

// Field numbers start at 1; 0 or a number past the end gives 0 and no error.
int64_t TxFields::Int(size_t n) const {
    return n >= 1 && n <= values.size() ? values[n - 1].number : 0;
}

const std::string& TxFields::Text(size_t n) const {
    return n >= 1 && n <= values.size() ? values[n - 1].text : kEmpty;
}

const ZvTIME& TxFields::Time(size_t n) const {
    return n >= 1 && n <= values.size() ? values[n - 1].time : kNullTime;
}

// Reads the tokens in order and requires them to use up the body exactly. Old values are cleared
// first, and after a failure *out still holds the fields read before it, so use it only when the
// result is true. *reason is written only on failure.
bool ParseBody(const char* format, const void* body, uint64_t size, TxFields* out,
               std::string* reason) {
    std::vector<TxToken> tokens;
    out->values.clear();
    if (!TxCatalogue::Tokens(format, &tokens)) {
        *reason = std::string("the format '") + format + "' cannot be read";
        return false;
    }
    // Gives the parser a non-null pointer when there is no body.
    static const uint8_t kNoBytes = 0;
    CZvParseState state(body ? body : &kNoBytes, size);
    for (size_t i = 0; i < tokens.size(); ++i) {
        const TxToken& t = tokens[i];
        TxValue v;
        v.letter = t.letter;
        // Kept to work out a text's length from how far the parser moved: "AB" takes a 4-byte
        // length word and 3 bytes, so 7 - 4 = 3, and leaving off the NUL gives 2.
        uint64_t before = state.position;
        ZvErrCode rc = 0;
        switch (t.letter) {
            case 'i':
            case 'u':
                rc = ParseInteger(&state, t, &v.number);
                break;
            case 'c': {
                const char* text = nullptr;
                rc = ZvMsgParseGetPointer(&state, t.text.c_str(), &text);
                // The value is the length word's bytes, its last one the NUL.
                const uint64_t length = state.position - before - 4;
                // rc is tested first because the unsigned length can wrap when a failed parse did
                // not move the position. A length of 0 leaves the text empty.
                if (rc == 0 && text != nullptr && length > 0) v.text.assign(text, length - 1);
                break;
            }
            case 't':
                rc = ZvMsgParseGetPointer(&state, "t", &v.time);
                break;
            default:
                *reason = "field " + std::to_string(i + 1) + " (" + t.text + "): not served";
                return false;
        }
        if (rc != 0) {
            *reason =
                "field " + std::to_string(i + 1) + " (" + t.text + "): " + ZvErrGetDescrStr(rc);
            return false;
        }
        out->values.push_back(std::move(v));
    }
    if (state.position != size) {
        *reason = std::to_string(size - state.position) + " bytes after the last field";
        return false;
    }
    return true;
}

// Adds to *out token by token, fields[i] for token i, so a failure part-way leaves the earlier
// fields in the buffer.
bool ComposeBody(const char* format, const std::vector<std::string>& fields, CZvComposeBuffer* out,
                 std::string* reason) {
    std::vector<TxToken> tokens;
    if (!TxCatalogue::Tokens(format, &tokens)) {
        *reason = std::string("the format '") + format + "' cannot be read";
        return false;
    }
    if (tokens.size() != fields.size()) {
        *reason = "the format has " + std::to_string(tokens.size()) + " fields, " +
                  std::to_string(fields.size()) + " given";
        return false;
    }
    for (size_t i = 0; i < tokens.size(); ++i) {
        const TxToken& t = tokens[i];
        const std::string& text = fields[i];
        const std::string where = "field " + std::to_string(i + 1) + " '" + text + "'";
        ZvErrCode rc = 0;
        if (t.letter == 'i' || t.letter == 'u') {
            char* end = nullptr;
            // strtoll and strtoull set errno on overflow but do not clear it, so an older error
            // would make a good number look bad.
            errno = 0;
            // Unsigned tokens need strtoull, because values above the signed 64-bit maximum are
            // out of range for strtoll. The cast keeps their bits.
            const long long n = t.letter == 'i'
                                    ? std::strtoll(text.c_str(), &end, 10)
                                    : static_cast<long long>(std::strtoull(text.c_str(), &end, 10));
            // *end catches trailing characters, as in "12x". The empty text needs its own test,
            // since its *end is already the NUL.
            if (text.empty() || *end != '\0' || errno != 0) {
                *reason = where + " is no number";
                return false;
            }
            // The argument's width follows the token: 64 bits for size 8, an int for the smaller
            // sizes.
            rc = t.size == 8 ? ZvMsgCompose(out, t.text.c_str(), static_cast<int64_t>(n))
                             : ZvMsgCompose(out, t.text.c_str(), static_cast<int>(n));
        } else if (t.letter == 'c') {
            // Texts travel in CP1251; one it cannot carry is refused whole.
            std::string wire, letter;
            if (!plat::Utf8ToCp1251Exact(text, &wire, &letter)) {
                *reason = where + (letter.empty() ? " is not well-formed UTF-8"
                                                  : " holds '" + letter + "', which CP1251 cannot carry");
                return false;
            }
            rc = ZvMsgCompose(out, t.text.c_str(), wire.c_str());
        } else if (t.letter == 't') {
            ZvTIME time{};
            if (text == "now") {
                ZvTimeGetCurrent(&time);
            } else if (ZvTimeGetFromStr(&time, text.c_str()) != 0) {
                *reason = where + " is no time";
                return false;
            }
            rc = ZvMsgCompose(out, "t", &time);
        } else {
            *reason = "the letter '" + t.text + "' is not served";
            return false;
        }
        if (rc != 0) {
            *reason = where + ": " + ZvErrGetDescrStr(rc);
            return false;
        }
    }
    return true;
}

// Numbers print plainly and texts in quotes with escapes, so a space inside a text cannot be taken
// for the separator between values.
std::string ValuesText(const std::vector<TxValue>& values) {
    std::string out;
    for (const TxValue& v : values) {
        if (!out.empty()) out += ' ';
        if (v.letter == 't') {
            out += TimeText(v.time);
        } else if (v.letter != 'c') {
            out += std::to_string(v.number);
        } else {
            out += '"';
            // Goes through the UTF-8 bytes one at a time. Only ASCII bytes are escaped, so longer
            // sequences pass unbroken; a newline comes out as \x0A, which keeps a log entry on one
            // line.
            for (const char c : plat::Cp1251ToUtf8(v.text)) {
                // Where char is signed, bytes from 0x80 up would be negative without this cast and
                // pass for control characters.
                const auto u = static_cast<unsigned char>(c);
                if (c == '"' || c == '\\') {
                    out += '\\';
                    out += c;
                } else if (u < 0x20 || u == 0x7F) {
                    char escape[8];
                    std::snprintf(escape, sizeof escape, "\\x%02X", u);
                    out += escape;
                } else {
                    out += c;
                }
            }
            out += '"';
        }
    }
    return out;
}

}  // namespace exchsim
