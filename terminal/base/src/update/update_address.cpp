// The update address and what follows from it: its parts, the log-on
// settings, remote paths, and the server's times as file times.
#include <chrono>
#include <cstdlib>

#include "base/ftp_update_helper.h"
#include "ext/errors.h"
#include "ext/string.h"

namespace SelfUpdate {

namespace {

constexpr std::string_view kScheme = "ftp://";

// In this order, each over the whole text.
std::string Decode(const std::string& text) {
    // "%25" comes last so that an encoded percent sign cannot start a new code: "%2540" becomes
    // "%40" and stays so, whereas decoding "%25" first would turn it into "@".
    std::string out = ext::replace_all(text, "%3A", ":");
    out = ext::replace_all(out, "%40", "@");
    out = ext::replace_all(out, "%2F", "/");
    return ext::replace_all(out, "%25", "%");
}

}  // namespace

// Splits the text after the scheme: "me:a%3Ab@host:2121/dir" gives user "me", password "a:b", host
// "host", port "2121" and path "dir". Returns false for another scheme, with `parts` untouched, or
// for an empty host, with `parts` already overwritten.
bool CFTPUpdateHelper::ParseAddress(std::string_view address, CUpdateAddress& parts) {
    if (!address.starts_with(kScheme)) return false;
    parts = CUpdateAddress();
    std::string_view rest = address.substr(kScheme.size());
    // The path is cut off first, so an "@" or ":" inside it is not taken for a separator. A slash
    // in the password therefore has to be written as "%2F".
    const size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    if (slash != std::string_view::npos) parts.path = rest.substr(slash + 1);

    std::string_view host_part = authority;
    if (const size_t at = authority.find('@'); at != std::string_view::npos) {
        const std::string_view user_info = authority.substr(0, at);
        host_part = authority.substr(at + 1);
        const size_t colon = user_info.find(':');
        parts.user_present = true;
        parts.user = user_info.substr(0, colon);
        // "me:" counts as an empty password that is present, while "me" has none, and
        // MakeLogonInfo then keeps the anonymous password.
        if (colon != std::string_view::npos) {
            parts.password_present = true;
            parts.password = user_info.substr(colon + 1);
        }
    }
    const size_t colon = host_part.find(':');
    parts.host = host_part.substr(0, colon);
    if (colon != std::string_view::npos) {
        parts.port_present = true;
        parts.port = host_part.substr(colon + 1);
    }
    // Decoded only after the split, so an encoded "@" or ":" cannot move a boundary. Host, port
    // and path stay as written.
    parts.user = Decode(parts.user);
    parts.password = Decode(parts.password);
    return !parts.host.empty();
}

nsFTP::CLogonInfo CFTPUpdateHelper::MakeLogonInfo(const CUpdateAddress& parts,
                                                  const std::string& anonymous_password) {
    nsFTP::CLogonInfo logon;
    logon.host = parts.host;
    logon.port = 21;
    logon.user = "anonymous";
    logon.password = anonymous_password;
    if (parts.user_present) logon.user = parts.user;
    if (parts.password_present) logon.password = parts.password;
    if (parts.port_present) {
        // strtol, as atoi without its undefined overflow: what is no number
        // gives 0, and the value keeps its low 16 bits.
        const long port = std::strtol(parts.port.c_str(), nullptr, 10);
        // For example, 65557 becomes 21 and -1 becomes 65535.
        logon.port = static_cast<uint16_t>(static_cast<unsigned long>(port));
    }
    return logon;
}

// Puts exactly one separator between the two when the path has none at its end: "dir" and "dir/"
// both give "dir/a" for the name "a".
std::string CFTPUpdateHelper::RemotePath(const std::string& path, const std::string& name) {
    if (path.empty()) return name;
    const char last = path.back();
    return last == '/' || last == '\\' ? path + name : path + "/" + name;
}

FileTime CFTPUpdateHelper::ToFileTime(const nsFTP::CCalendarTime& time) {
    using namespace std::chrono;
    const year_month_day date{year{time.year}, month{static_cast<unsigned>(time.month)},
                              day{static_cast<unsigned>(time.day)}};
    // The raw numbers are tested besides date.ok(), because the calendar types hold only small
    // values and an oversized month or day could turn into a valid one. date.ok() adds the length
    // of the month, so 30 February is refused.
    if (time.month < 1 || time.month > 12 || time.day < 1 || time.day > 31 || !date.ok() ||
        time.hour < 0 || time.hour > 23 || time.minute < 0 || time.minute > 59 || time.second < 0 ||
        time.second > 59 || time.millisecond < 0 || time.millisecond > 999)
        throw ext::win32_exception(std::make_error_code(std::errc::invalid_argument));
    // Nanoseconds since 1970 reach from 1677 to 2262.
    if (time.year < 1678 || time.year > 2261)
        throw ext::win32_exception(std::make_error_code(std::errc::value_too_large));
    const auto point = sys_days(date) + hours(time.hour) + minutes(time.minute) +
                       seconds(time.second) + milliseconds(time.millisecond);
    // The fields are counted as UTC, with no shift for a time zone. One day and one millisecond
    // after the epoch gives 86,400,001,000,000.
    return duration_cast<nanoseconds>(point.time_since_epoch()).count();
}

}  // namespace SelfUpdate
