/*
 * Converts between attribute text and numbers for the layout file, without using the locale.
 * Reading goes through one strict path: text is parsed whole, checked for range, and stored only
 * if both succeed, so a caller's variable keeps its former value on failure. Rectangles and sizes
 * are child elements built on the same integer routines, with a tighter range when read.
 */
#include "xml_attr.h"

#include <tinyxml2.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace Docking::xml {
namespace {

const char* SkipSpaces(const char* p) {
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r') ++p;
    return p;
}

bool OnlySpacesFrom(const char* p) {
    return *SkipSpaces(p) == '\0';
}

bool CoordAttr(const tinyxml2::XMLElement* e, const char* name, int& out) {
    int v = 0;
    if (!IntAttr(e, name, v) || v < -kMaxCoord || v > kMaxCoord) return false;
    out = v;
    return true;
}

}  // namespace

// from_chars skips no leading spaces itself, hence SkipSpaces. It stops at the first character
// that does not fit, so "12.5" leaves ".5" and is refused. A minus sign is accepted, a plus sign
// is not.
bool ParseInt(const char* text, long long& out) {
    if (!text) return false;
    const char* p = SkipSpaces(text);
    const char* end = p + std::strlen(p);
    long long v = 0;
    const auto [next, ec] = std::from_chars(p, end, v);
    if (ec != std::errc() || next == p || !OnlySpacesFrom(next)) return false;
    out = v;
    return true;
}

bool IntAttr(const tinyxml2::XMLElement* e, const char* name, int& out) {
    long long v = 0;
    // A missing attribute gives a null text, which ParseInt refuses.
    if (!e || !ParseInt(e->Attribute(name), v)) return false;
    // 3000000000 parses as a long long but exceeds int, so it is refused instead of wrapping
    // round.
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
    out = static_cast<int>(v);
    return true;
}

bool DoubleAttr(const tinyxml2::XMLElement* e, const char* name, double& out) {
    const char* text = e ? e->Attribute(name) : nullptr;
    if (!text) return false;
    const char* p = SkipSpaces(text);
    double v = 0;
    const auto [next, ec] = std::from_chars(p, p + std::strlen(p), v);
    // from_chars also accepts "inf" and "nan"; isfinite keeps them out of the shares.
    if (ec != std::errc() || next == p || !OnlySpacesFrom(next) || !std::isfinite(v)) return false;
    out = v;
    return true;
}

void SetInt(tinyxml2::XMLElement* e, const char* name, int value) {
    // The longest int, -2147483648, has 11 characters, so the buffer leaves room for the
    // terminator.
    char buf[16];  // "%d", without the formatter's cost
    const auto [end, ec] = std::to_chars(buf, buf + sizeof buf - 1, value);
    *(ec == std::errc() ? end : buf) = '\0';
    e->SetAttribute(name, buf);
}

void SetFixed4(tinyxml2::XMLElement* e, const char* name, double value) {
    // A third is written as 0.3333. A value too long for the buffer gives an empty text, which
    // DoubleAttr refuses.
    char buf[64];
    const auto [end, ec] =
        std::to_chars(buf, buf + sizeof buf - 1, value, std::chars_format::fixed, 4);
    *(ec == std::errc() ? end : buf) = '\0';
    e->SetAttribute(name, buf);
}

void WriteRect(tinyxml2::XMLElement* parent, const char* name, const Rect& r) {
    tinyxml2::XMLElement* e = parent->InsertNewChildElement(name);
    SetInt(e, "left", r.left);
    SetInt(e, "right", r.right);
    SetInt(e, "top", r.top);
    SetInt(e, "bottom", r.bottom);
}

// Each edge is read on its own: one that is missing or out of range keeps its old value while the
// others are still taken.
void ReadRect(const tinyxml2::XMLElement* parent, const char* name, Rect& r) {
    const tinyxml2::XMLElement* e = parent->FirstChildElement(name);
    if (!e) return;
    CoordAttr(e, "left", r.left);
    CoordAttr(e, "right", r.right);
    CoordAttr(e, "top", r.top);
    CoordAttr(e, "bottom", r.bottom);
}

void WriteSize(tinyxml2::XMLElement* parent, const char* name, const Size& s) {
    tinyxml2::XMLElement* e = parent->InsertNewChildElement(name);
    SetInt(e, "cx", s.cx);
    SetInt(e, "cy", s.cy);
}

void ReadSize(const tinyxml2::XMLElement* parent, const char* name, Size& s) {
    const tinyxml2::XMLElement* e = parent->FirstChildElement(name);
    if (!e) return;
    CoordAttr(e, "cx", s.cx);
    CoordAttr(e, "cy", s.cy);
}

}  // namespace Docking::xml
