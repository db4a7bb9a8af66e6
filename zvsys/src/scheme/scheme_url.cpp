// Scheme URLs: the parser and the exports that build from a URL or write a
// life number to the ini a URL names.
#include "scheme/scheme_url.h"

#include <cstring>

#include "scheme/scheme_repository.h"
#include "zvsys/export_guard.h"
#include "zvsys/scheme_text.h"
#include "zvsys/scheme_url.h"

using namespace NS_ZvSysScheme;
using NS_ZvSys::Guarded;

namespace NS_ZvSysScheme {

namespace {

// Decides from a URL where a scheme lives and sends the call there. ParseSchemeUrl splits the text
// into kind, path and name, and each export parses first, then branches on the kind: the ini kinds
// go to the ini exports, the repository kind to a request over the caller's connection. Life
// numbers can be written only for the ini kinds. Letter case is folded for ASCII alone, whatever
// the locale, both for the kind word and for the file extension.
bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
        if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

bool IsAllowedIniPath(std::string_view path) {
    for (const char c : path) {
        // Where char is signed, a byte such as 0xE9 would compare as negative and be refused as a
        // control character; the cast prevents that.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    size_t start = 0;
    std::string_view last;
    // Takes the path piece by piece between slashes. "a/../b.ini" fails at its second piece, while
    // "a..b.ini" passes because only a whole piece equal to ".." counts. After the loop, last
    // holds the file name.
    while (true) {
        const size_t slash = path.find('/', start);
        last = path.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (last == "..") return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    constexpr std::string_view kExt = ".ini";
    // The strict comparison refuses a bare ".ini" and also keeps the subtraction from wrapping on
    // shorter names, including the empty one.
    return last.size() > kExt.size() && EqualNoCase(last.substr(last.size() - kExt.size()), kExt);
}

// Each refusal returns before url is written, so a caller's earlier contents survive a malformed
// text.
ZvErrCode ParseSchemeUrl(const char* text, SchemeUrl* url) {
    if (text == nullptr || url == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    constexpr ZvErrCode kInvalid = zverr::DB_INVALID_SCHEME_URL;
    const std::string_view all(text);
    if (all.empty()) return kInvalid;
    // Without a leading bar the whole text is the name, so "a|b" is a scheme name in the process
    // ini, not a split URL.
    if (all.front() != '|') {
        url->kind = UrlKind::ProcessIni;
        url->path.clear();
        url->name.assign(all.substr(0, kMaxUrlName));
        return zverr::COMMON_OK;
    }
    // For "|FILE|conf/a.ini|main", second is 5 and third is 16, giving the word "FILE", the path
    // "conf/a.ini" and the name "main".
    const size_t second = all.find('|', 1);
    if (second == std::string_view::npos) return kInvalid;
    const std::string_view word = all.substr(1, second - 1);
    UrlKind kind;
    if (EqualNoCase(word, "FILE"))
        kind = UrlKind::IniFile;
    else if (EqualNoCase(word, "MQ"))
        kind = UrlKind::Repository;
    else
        return kInvalid;
    const size_t third = all.find('|', second + 1);
    if (third == std::string_view::npos) return kInvalid;
    const std::string_view path = all.substr(second + 1, third - second - 1);
    // A path or service cut short would name another file or service.
    if (path.size() > kMaxUrlPath) return kInvalid;
    // "|FILE||main" falls back to the process ini; a repository has no such default, so its
    // service name is required.
    if (path.empty()) {
        if (kind == UrlKind::Repository) return kInvalid;
        kind = UrlKind::ProcessIni;
    } else if (kind == UrlKind::IniFile && !IsAllowedIniPath(path)) {
        return kInvalid;
    }
    // The name runs to the end of the text, later bars included, and is cut to kMaxUrlName rather
    // than refused.
    const std::string_view name = all.substr(third + 1, kMaxUrlName);
    if (name.empty()) return kInvalid;
    url->kind = kind;
    url->path.assign(path);
    url->name.assign(name);
    return zverr::COMMON_OK;
}

}  // namespace NS_ZvSysScheme

namespace {

// Builds from the process ini or an ini file.
ZvErrCode BuildLocal(const SchemeUrl& url, ZvDBScheme** out) {
    if (url.kind == UrlKind::IniFile)
        return ZvSchemeCreateSchemeFromIni2(out, url.path.c_str(), url.name.c_str());
    return ZvSchemeCreateSchemeFromIni3(out, ZV_INI_PROCESS, url.name.c_str());
}

}  // namespace

ZV_API ZvErrCode ZvSchemeCreateSchemeFromUrl(ZvDBScheme** out, const char* text,
                                             ZvMQConnHandle connection, uint32_t timeout_ms,
                                             void*) {
    if (out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    *out = nullptr;
    // *out is cleared before this point because the ini builders leave it untouched on failure; a
    // refused URL therefore yields null.
    return Guarded([&] {
        SchemeUrl url;
        if (ZvErrCode rc = ParseSchemeUrl(text, &url)) return rc;
        if (url.kind != UrlKind::Repository) return BuildLocal(url, out);
        // Checked only for repository URLs, so local ones work with a null connection and a zero
        // timeout.
        if (connection == nullptr || timeout_ms == 0) return zverr::COMMON_WRONG_ARGUMENTS;
        return RequestScheme(connection, url.path.c_str(), url.name.c_str(), timeout_ms, out);
    });
}

// An error found before the work starts is returned and the callback is not called. For a local
// URL the callback runs before this function returns, and the result is OK even when the build
// failed: the build's code reaches the callback only.
ZV_API ZvErrCode ZvSchemeCreateSchemeFromUrlAsync(const char* text, ZvMQConnHandle connection,
                                                  uint32_t timeout_ms, void*,
                                                  ZvSchemeUrlCallback callback, void* user) {
    if (callback == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    SchemeUrl url;
    if (ZvErrCode rc = Guarded([&] { return ParseSchemeUrl(text, &url); })) return rc;
    if (url.kind == UrlKind::Repository) {
        if (connection == nullptr || timeout_ms == 0) return zverr::COMMON_WRONG_ARGUMENTS;
        return RequestSchemeAsync(connection, url.path.c_str(), url.name.c_str(), timeout_ms,
                                  callback, user);
    }
    ZvDBScheme* scheme = nullptr;
    // Guarded ends before the callback, so it covers only the build. On failure scheme is still
    // null when passed on.
    const ZvErrCode rc = Guarded([&] { return BuildLocal(url, &scheme); });
    callback(rc, scheme, user);
    return zverr::COMMON_OK;
}

ZV_API ZvErrCode ZvSchemeSetLifeNumToLocalUrl(const char* text, ZvDBScheme* scheme,
                                              int32_t life_number) {
    if (scheme == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    return Guarded([&] {
        SchemeUrl url;
        if (ZvErrCode rc = ParseSchemeUrl(text, &url)) return rc;
        switch (url.kind) {
            case UrlKind::ProcessIni:
                return ZvSchemeSetLifeNumToIni(scheme, life_number);
            case UrlKind::IniFile:
                return ZvSchemeSetLifeNumToIni2(url.path.c_str(), scheme, life_number);
            // A repository URL names a service, not an ini, so there is no local section to write
            // to.
            default:
                return zverr::COMMON_NOT_SUPPORTED;
        }
    });
}
