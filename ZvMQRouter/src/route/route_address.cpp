/*
 * Splits "<node>.<app>" texts, builds router addresses from them and copies texts into callers'
 * buffers; it also gives the words for node types and link kinds. ParsedAddress::Parse checks the
 * sizes before it fills its three fixed buffers, and a refusal leaves them empty. The two copy
 * functions differ on a short buffer: CopyOut writes no text and reports the size needed, CopyCut
 * writes what fits.
 */
#include "route/route_address.h"

#include <cstring>

namespace RouterRoute {

const char* NodeTypeText(uint32_t type) {
    switch (type) {
        case kNodeClient:
            return "client";
        case kNodeServer:
            return "server";
        case kNodeRoot:
            return "root";
        default:
            return "unknown";
    }
}

const char* LinkKindText(uint32_t kind) {
    switch (kind) {
        case kUplink:
            return "uplink";
        case kDownlink:
            return "downlink";
        case kDirectlink:
            return "directlink";
        case kLocallink:
            return "locallink";
        default:
            return "undefined";
    }
}

std::string_view NodePart(std::string_view address) {
    const size_t dot = address.find('.');
    return dot == std::string_view::npos ? address : address.substr(0, dot);
}

namespace {
// The size must stay below kAddrTextSize so that the closing zero still fits; a refused text
// leaves the buffer as it was.
bool Put(char* out, std::string_view text) {
    if (text.size() >= kAddrTextSize) return false;
    if (!text.empty()) std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
    return true;
}
}  // namespace

bool ParsedAddress::Parse(const char* text, std::string_view own_node, bool fill_own_node) {
    Clear();
    if (text == nullptr || text[0] == '\0') return true;
    // Looks at 1024 bytes at most: a text with no zero among them comes out 1024 long and is
    // refused by the next test.
    const std::string_view all(text, ::strnlen(text, kAddrTextSize));
    if (all.size() >= kAddrTextSize) return false;
    const size_t dot = all.find('.');
    std::string_view node = dot == std::string_view::npos ? all : all.substr(0, dot);
    const std::string_view app =
        dot == std::string_view::npos ? std::string_view() : all.substr(dot + 1);
    // With own node "n1", ".app" is read as "n1.app". A text without a point, such as "app",
    // counts as a node and is left alone.
    if (node.empty() && fill_own_node) node = own_node;
    // Both parts may fit alone while their sum does not fit `full`: 500 and 522 characters with
    // the point make 1023 and pass, one more is refused.
    if (node.size() + 1 + app.size() >= kAddrTextSize || !Put(this->node, node) ||
        !Put(this->app, app)) {
        Clear();
        return false;
    }
    // An empty part may have no storage at all: copy only what there is.
    if (!node.empty()) std::memcpy(full, node.data(), node.size());
    // The point is written even without an application part, so "n1" gives the full text "n1.".
    full[node.size()] = '.';
    if (!app.empty()) std::memcpy(full + node.size() + 1, app.data(), app.size());
    full[node.size() + 1 + app.size()] = '\0';
    return true;
}

ZvErrCode MakeRouterAddressOf(const char* address, char* buffer, size_t size) {
    if (address == nullptr || buffer == nullptr) return zverr::MQ_INVALID_DESTINATION;
    const char* dot = std::strchr(address, '.');
    if (dot == nullptr) return zverr::MQ_INVALID_DESTINATION;
    const size_t node = static_cast<size_t>(dot - address);
    // sizeof counts the closing zero, 8 bytes in all, so node "n1" needs a buffer of 10.
    if (node + sizeof(".router") > size) return zverr::MQ_INVALID_DESTINATION;
    std::memcpy(buffer, address, node);
    std::memcpy(buffer + node, ".router", sizeof(".router"));
    return 0;
}

ZvErrCode CopyOut(std::string_view text, char* buffer, uint32_t* length) {
    if (length == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    const uint64_t needed = text.size() + 1;
    if (buffer == nullptr) {
        *length = static_cast<uint32_t>(needed);
        return zverr::COMMON_REAL_SIZE_RETURNED;
    }
    if (needed > *length) {
        *length = static_cast<uint32_t>(needed);
        return zverr::COMMON_BUFFER_TOO_SMALL;
    }
    if (!text.empty()) std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    *length = static_cast<uint32_t>(needed);
    return 0;
}

ZvErrCode CopyCut(std::string_view text, char* buffer, size_t size) {
    if (buffer == nullptr || size == 0) return zverr::COMMON_BUFFER_TOO_SMALL;
    // One byte is kept for the zero: "abcdef" into 4 bytes gives "abc" and the error, "abc" fits
    // whole.
    const size_t n = text.size() < size ? text.size() : size - 1;
    if (n != 0) std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return n == text.size() ? 0 : zverr::COMMON_BUFFER_TOO_SMALL;
}

}  // namespace RouterRoute
