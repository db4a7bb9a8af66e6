/*
 * Converts between lists of typed values and the message bodies described by format strings such
 * as "c4i4i8t". For a request, ToWireValues first recodes the texts, then ComposeTxBody walks the
 * format and takes one value per token, except for t, which takes the time stamp. For a reply,
 * ParseTxReply walks its format the same way and fills a TxReply, which callers read by index.
 * Types are matched strictly, so a value list and its format must be changed together.
 */
#include "ext/tx_body.h"

#include <string>

#include "ext/wire_text.h"
#include "plat/text.h"
#include "zvsys/msg.h"

namespace ext {

namespace {

// One token of a format: its text ("c25") and its letter.
struct Token {
    std::string text;
    char letter = 0;
    uint32_t size = 0;
};

// The token at `*at`, moving past it; false at the end or for a format the
// library does not read.
bool NextToken(const char*& at, Token* token) {
    // The zero-length check matters to the callers' loops: a token that did not advance `at` would
    // be read for ever. From "c4i4" the first call yields "c4" and leaves `at` on "i4".
    uint64_t length = 0;
    uint32_t size = 0;
    if (*at == '\0' || ZvSysGetNextType(at, &length, &size, nullptr) != 0 || length == 0)
        return false;
    token->text.assign(at, length);
    token->letter = *at;
    token->size = size;
    at += length;
    return true;
}

ZvErrCode ComposeOne(const Token& t, const TxValue& value, CZvComposeBuffer* buffer) {
    switch (t.letter) {
        case 'c': {
            const auto* text = std::get_if<std::string_view>(&value);
            // The composer gets a C string, which would end at an embedded zero byte, so such a
            // text is refused rather than cut short.
            if (text == nullptr || text->find('\0') != std::string_view::npos)
                return zverr::COMMON_WRONG_ARGUMENTS;
            // A string_view need not be zero-terminated, hence the copy.
            const std::string terminated(*text);
            return ZvMsgCompose(buffer, t.text.c_str(), terminated.c_str());
        }
        case 'i':
            if (t.size == 4) {
                const auto* v = std::get_if<int32_t>(&value);
                return v ? ZvMsgCompose(buffer, "i4", *v) : zverr::COMMON_WRONG_ARGUMENTS;
            }
            // The held type must match the width exactly, since the library reads its argument
            // according to the format: an int32_t holding 5 is refused for i8.
            if (t.size == 8) {
                const auto* v = std::get_if<int64_t>(&value);
                return v ? ZvMsgCompose(buffer, "i8", *v) : zverr::COMMON_WRONG_ARGUMENTS;
            }
            return zverr::COMMON_NOT_SUPPORTED;
        default:
            return zverr::COMMON_NOT_SUPPORTED;
    }
}

}  // namespace

// The text values in `out` are views into `texts`, so `texts` must outlive `out` and stay
// unmodified. On failure both may be partly filled and only `refusal` is meant for use.
bool ToWireValues(std::span<const TxValue> values, std::vector<std::string>* texts,
                  std::vector<TxValue>* out, std::string* refusal) {
    texts->clear();
    texts->reserve(values.size());  // the values point into it: no reallocation
    out->clear();
    for (const TxValue& value : values) {
        const auto* text = std::get_if<std::string_view>(&value);
        if (text == nullptr) {
            out->push_back(value);
            continue;
        }
        std::string wire, letter;
        // An empty `letter` after a failure means malformed UTF-8; otherwise it is the character
        // that has no place in the code page.
        if (!ToWireText(*text, &wire, &letter)) {
            *refusal = letter.empty()
                           ? "the text \"" + plat::ToValidUtf8(*text) + "\" is not well-formed UTF-8"
                           : "the text \"" + std::string(*text) + "\" holds \"" + letter +
                                 "\", a character the exchange's code page (CP1251) cannot carry";
            return false;
        }
        texts->push_back(std::move(wire));
        out->push_back(std::string_view(texts->back()));
    }
    return true;
}

ZvErrCode ComposeTxBody(const char* format, std::span<const TxValue> values, const ZvTIME& stamp,
                        CZvComposeBuffer* buffer) {
    if (format == nullptr || buffer == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    size_t next = 0;
    Token t;
    for (const char* at = format; NextToken(at, &t);) {
        ZvErrCode rc = 0;
        // The stamp does not advance `next`, so "c4i4i8t" needs three values, not four.
        if (t.letter == 't') {
            rc = ZvMsgCompose(buffer, "t", &stamp);
        } else if (next == values.size()) {
            rc = zverr::COMMON_WRONG_ARGUMENTS;
        } else {
            rc = ComposeOne(t, values[next++], buffer);
        }
        if (rc != 0) return rc;
    }
    // Values left over are an error as well, so a list longer than its format is not sent with its
    // tail dropped.
    return next == values.size() ? ZvErrCode{0} : zverr::COMMON_WRONG_ARGUMENTS;
}

// An index past the parsed values gives 0, which looks the same as a real zero in the reply.
int64_t TxReply::Int64(size_t index) const {
    return index < m_values.size() ? m_values[index].number : 0;
}

const std::string& TxReply::Text(size_t index) const {
    // Static, so that the returned reference stays valid after the call.
    static const std::string kEmpty;
    return index < m_values.size() ? m_values[index].text : kEmpty;
}

// On failure `reply` keeps the values read before the bad token, so callers should use it only
// when the result is 0.
ZvErrCode ParseTxReply(const char* format, const void* body, uint64_t size, TxReply* reply) {
    if (format == nullptr || reply == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    reply->Clear();
    CZvParseState state;
    // A missing body is parsed as zero bytes at a valid address.
    if (body == nullptr) size = 0;
    static const unsigned char kNothing = 0;
    ZvErrCode rc = ZvMsgInitParse(&state, body ? body : &kNothing, size);
    Token t;
    for (const char* at = format; rc == 0 && NextToken(at, &t);) {
        TxReply::Value v;
        v.letter = t.letter;
        if (t.letter == 'i' && t.size == 4) {
            int32_t n = 0;
            rc = ZvMsgParse(&state, nullptr, "i4", &n);
            v.number = n;
        } else if (t.letter == 'i' && t.size == 8) {
            int64_t n = 0;
            rc = ZvMsgParse(&state, nullptr, "i8", &n);
            v.number = n;
        } else if (t.letter == 'c') {
            // No held address and no allocator: the parser points into the
            // body. The stored length (terminator included) is what the
            // parse moved past after the length word.
            const char* text = nullptr;
            const uint64_t before = state.position;
            rc = ZvMsgParse(&state, nullptr, t.text.c_str(), &text);
            const uint64_t stored = state.position - before;
            // The 5 is the four-byte length word plus the terminator: "abc" moves the position by
            // 8, and 8 - 5 = 3. The test also keeps the unsigned subtraction from wrapping; at 5
            // or less the text stays empty.
            if (rc == 0 && text != nullptr && stored > 5)
                v.text = FromWireText(std::string_view(text, stored - 5));
        } else {
            rc = zverr::COMMON_NOT_SUPPORTED;
        }
        if (rc == 0) reply->Add(std::move(v));
    }
    ZvMsgFreeParse(&state);
    return rc;
}

}  // namespace ext
