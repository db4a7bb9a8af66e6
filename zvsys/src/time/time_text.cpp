// Reading a time value from text. The text comes from outside (ini files,
// scripts, command lines): the reader looks only inside the given range and
// refuses anything but the one grammar.
#include <cstdint>

#include "time/time_internal.h"

namespace NS_ZvSys {

namespace {

class Reader {
  public:
    explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    bool AtEnd() const { return p_ == end_; }

    // Skips blanks and tabs; true when there was at least one.
    bool SkipBlanks() {
        const char* start = p_;
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\t')) ++p_;
        return p_ != start;
    }

    // Blanks, the separator, blanks.
    bool Separator(char c) {
        SkipBlanks();
        if (p_ == end_ || *p_ != c) return false;
        ++p_;
        SkipBlanks();
        return true;
    }

    // A run of decimal digits whose value is at most max.
    bool Number(uint32_t max, uint32_t& value) {
        if (p_ == end_ || !IsDigit(*p_)) return false;
        uint32_t v = 0;
        for (; p_ != end_ && IsDigit(*p_); ++p_)
            if (v <= max) v = v * 10 + static_cast<uint32_t>(*p_ - '0');  // stops past max
        if (v > max) return false;
        value = v;
        return true;
    }

    // Exactly `digits` decimal digits.
    bool FixedNumber(int digits, uint32_t& value) {
        if (end_ - p_ < digits) return false;
        uint32_t v = 0;
        for (int i = 0; i < digits; ++i, ++p_) {
            if (!IsDigit(*p_)) return false;
            v = v * 10 + static_cast<uint32_t>(*p_ - '0');
        }
        value = v;
        return true;
    }

  private:
    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    const char* p_;
    const char* end_;
};

constexpr ZvErrCode kBad = zverr::COMMON_WRONG_ARGUMENTS;

}  // namespace

ZvErrCode ParseTimeText(std::string_view text, ZvTIME& out) {
    out = ZvTIME{};
    Reader r(text);
    uint32_t v = 0;

    r.SkipBlanks();
    if (!r.Number(0xFFFF, v) || v < 1000) return kBad;
    out.year = static_cast<uint16_t>(v);
    if (!r.Separator('/') || !r.Number(0xFF, v)) return kBad;
    out.month = static_cast<uint8_t>(v);
    if (!r.Separator('/') || !r.Number(0xFF, v)) return kBad;
    out.day = static_cast<uint8_t>(v);

    const bool blank = r.SkipBlanks();
    if (r.AtEnd()) return ZvTimeCheck(&out);
    if (!blank || !r.Number(0xFF, v)) return kBad;
    out.hour = static_cast<uint8_t>(v);
    if (!r.Separator(':') || !r.Number(0xFF, v)) return kBad;
    out.minute = static_cast<uint8_t>(v);

    r.SkipBlanks();
    if (r.AtEnd()) return ZvTimeCheck(&out);
    if (!r.Separator(':') || !r.Number(0xFF, v)) return kBad;
    out.second = static_cast<uint8_t>(v);

    r.SkipBlanks();
    if (r.AtEnd()) return ZvTimeCheck(&out);
    if (!r.Separator('.') || !r.FixedNumber(3, v)) return kBad;
    out.millisecond = static_cast<uint16_t>(v);

    r.SkipBlanks();
    if (!r.AtEnd()) return kBad;
    return ZvTimeCheck(&out);
}

}  // namespace NS_ZvSys
