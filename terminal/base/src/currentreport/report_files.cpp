// The report files' names, opening and encodings, and the deals' texts.
#include "base/currentreport/report_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/format_helpers.h"
#include "base/res_string.h"
#include "base/terminal_names.h"
#include "ini/ini_file.h"
#include "ini/ini_text.h"
#include "plat/fd.h"
#include "plat/file.h"
#include "plat/text.h"

namespace currentreport {

namespace {

// The file name's start (after the last '/').
size_t NameStart(const std::string& path) {
    // A path ending in '/' gives its full length, which means an empty name; "a/b.txt" gives 2.
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

// The last extension's dot within the file name, npos without one (a name
// that starts with its only dot has none).
size_t ExtensionDot(const std::string& path) {
    const size_t start = NameStart(path);
    const size_t dot = path.rfind('.');
    // Comparing with the name's start rejects dots in folder names: in "a.b/c" the dot is at 1 and
    // the name starts at 4, so there is no extension.
    return dot == std::string::npos || dot <= start ? std::string::npos : dot;
}

// The format must consume exactly one long long. The longest "%lld" text is 20 characters with its
// sign, so 32 bytes hold it and the terminator.
std::string Printf64(const char* format, long long value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Formats a moment, in seconds since the epoch, in the local time zone. A moment that localtime_r
// cannot convert gives an empty text, and so does a format whose result does not fit, because
// strftime then returns 0.
std::string TimeText(int64_t moment, const char* format) {
    const std::time_t t = static_cast<std::time_t>(moment);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return {};
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, format, &tm));
}

}  // namespace

// Two digits each for year, month and day: 5 March 2024 gives "240305.txt".
std::string DefaultReportName(const std::tm& time) {
    char text[32];
    const size_t n = std::strftime(text, sizeof text, "%y%m%d", &time);
    return std::string(text, n) + ".txt";
}

// The trailing '/' stays, so a file name can be appended directly: "/tmp/a.txt" gives "/tmp/". A
// bare name gives an empty folder.
std::string ReportFolderOf(const std::string& path) {
    return path.substr(0, NameStart(path));
}

// An empty result covers an empty ini name, an unreadable ini and a missing key alike. The section
// is named by the running terminal's program.
std::string ReadReportFolder(const std::string& ini_file) {
    if (ini_file.empty()) return {};
    NS_ZvSysIni::IniFile file(ini_file);
    const std::shared_ptr<const NS_ZvSysIni::IniText> text = file.Read();
    if (!text) return {};
    std::string value =
        text->GetString(Terminal().program, "PathToReportFile").value_or(std::string());
    if (value.size() > 260) value.resize(260);
    return value;
}

// Stores the folder part of the chosen path under the section and key that ReadReportFolder reads,
// so the two must change together. A bare file name stores an empty folder.
bool WriteReportFolder(const std::string& ini_file, const std::string& chosen_path) {
    if (ini_file.empty()) return false;
    const std::string folder = ReportFolderOf(chosen_path);
    NS_ZvSysIni::IniFile file(ini_file);
    return file.Modify([&](NS_ZvSysIni::IniText& text) {
        const std::string_view v(folder);
        text.SetValue(Terminal().program, "PathToReportFile", &v);
        return true;
    }) == zverr::COMMON_OK;
}

bool IsDbfName(const std::string& path) {
    const size_t dot = ExtensionDot(path);
    // Four is the dot plus three letters: "a.DBF" has size 5 and its dot at 1. Other lengths are
    // refused before the comparison.
    if (dot == std::string::npos || path.size() - dot != 4) return false;
    std::string ext = path.substr(dot + 1);
    // Lowers ASCII letters by hand, so the result does not depend on the locale.
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return ext == "dbf";
}

// An empty result means the name is accepted; otherwise it is the message to show.
std::string DbfNameRefusal(const std::string& path, const std::string& suggested) {
    if (!IsDbfName(path)) return {};
    const size_t dot = ExtensionDot(suggested);
    // The values follow the order of the placeholders: the suggested name, then the same name
    // without its extension, such as "240305.txt" and "240305".
    const std::string values[2] = {suggested,
                                   dot == std::string::npos ? suggested : suggested.substr(0, dot)};
    // The text is no format: only its two "%s" are replaced.
    const std::string text = plat::AnsiToUtf8(LoadResString(kIdsDbfNameRefused));
    std::string out;
    size_t at = 0;
    // The search runs over the resource text and resumes after the placeholder just used, so a
    // "%s" inside a file name is copied as it is. If the text has fewer placeholders, the rest of
    // it is still appended below.
    for (const std::string& v : values) {
        const size_t s = text.find("%s", at);
        if (s == std::string::npos) break;
        out += text.substr(at, s - at) + v;
        at = s + 2;
    }
    return out + text.substr(at);
}

// Replaces the last extension or adds one to a name without any: "a.b/c" becomes "a.b/c.dbf",
// since the folder's dot does not count.
std::string DbfPathFor(const std::string& text_path) {
    const size_t dot = ExtensionDot(text_path);
    return (dot == std::string::npos ? text_path : text_path.substr(0, dot)) + ".dbf";
}

// On failure the returned descriptor is empty and ec tells why; on success ec is clear.
plat::UniqueFd OpenReportFile(const std::string& path, int32_t open_mode, std::error_code& ec) {
    plat::OpenFlags flags;
    flags.read_write = true;
    flags.create = true;
    flags.truncate = open_mode == kOpenCreate;
    flags.no_follow = true;
    flags.non_blocking = true;  // a FIFO there must not hold the dialog
    flags.mode = 0600;
    // Truncation waits until the file is known to be a regular one.
    const bool truncate = flags.truncate;
    flags.truncate = false;
    plat::UniqueFd fd = plat::OpenFile(path, flags, ec);
    if (!fd) return fd;
    plat::FileInfo info;
    if (!plat::StatFd(fd.get(), info, ec)) return {};
    // The kind is read from the open descriptor, not from the path, so the file checked is the
    // same one that is truncated and written later.
    if (info.kind != plat::FileKind::kRegular) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return {};
    }
    // Non-blocking mode was needed just for the opening. The result of switching back goes to its
    // own code, so it does not fail the call.
    std::error_code blocking;
    plat::SetBlocking(fd.get(), true, blocking);
    if (truncate && !plat::TruncateFd(fd.get(), 0, ec)) return {};
    ec.clear();
    return fd;
}

std::string EncodeReportText(std::string_view utf8, int32_t encoding) {
    // ASCII is the same in all three.
    bool ascii = true;
    for (const char c : utf8)
        if (static_cast<unsigned char>(c) >= 0x80) {
            ascii = false;
            break;
        }
    if (ascii) return std::string(utf8);
    // Text with other characters becomes CP1251 for kEncodingWindows and CP866 for any other
    // value, the latter by way of the ANSI form that AnsiToCp866 takes.
    if (encoding == kEncodingWindows) return plat::Utf8ToCp1251(utf8);
    return plat::AnsiToCp866(plat::Utf8ToAnsi(utf8));
}

std::string AnsiToUtf8Text(std::string_view ansi) {
    return plat::AnsiToUtf8(ansi);
}

// The column numbers are positions in the deals table, so reordering that table means renumbering
// these cases. The instrument reference must not be null, as it is dereferenced at once.
std::string DealCellText(const DealRecord& deal, const instrument_ref& held, int column,
                         const DealTextContext& context, bool comments_as_stored) {
    const FutSessContentsRecord& instrument = *held;
    switch (column) {
        case 0:
            return context.full_isin ? instrument.isin : instrument.short_isin;
        case 1:
            return instrument.FormatPrice(deal.price, deal.kind == "N");
        case 2:
            return Printf64("%lld", deal.amount);
        case 3:
            // A client code is shown just for the side that belongs to the context's firm. A deal
            // between two of its clients fills both columns 3 and 4.
            return deal.seller_firm == context.firm_code ? deal.seller_client : std::string();
        case 4:
            return deal.buyer_firm == context.firm_code ? deal.buyer_client : std::string();
        case 5:
            return TimeText(deal.moment, "%H:%M:%S");
        case 6: {
            // Without a calculator, or when it throws, the cell stays empty and the rest of the
            // row still shows. The digits are held to 0..5, so 7 becomes 5 and -1 becomes 0.
            if (!context.contract_value) return {};
            try {
                return FormatFixed(context.contract_value(held, deal.price),
                                   std::clamp(context.profit_digits, 0, 5));
            } catch (const std::exception&) {
                return {};
            }
        }
        case 7:
            // The flag bypasses the firm test, giving both sides' comments whichever firm they
            // belong to.
            return comments_as_stored || deal.seller_firm == context.firm_code ? deal.seller_comment
                                                                               : std::string();
        case 8:
            return comments_as_stored || deal.buyer_firm == context.firm_code ? deal.buyer_comment
                                                                              : std::string();
        case 9:
            return Printf64("%lld", deal.id_deal);
        case 10:
            return deal.seller_login;
        case 11:
            return deal.buyer_login;
        case 12:
            return deal.kind;
        case 13:
            return Printf64("%lld", deal.seller_ext_id);
        case 14:
            return Printf64("%lld", deal.buyer_ext_id);
        case 15: {
            std::string text;
            return FormatDoubleTrimmed(text, deal.seller_fee);
        }
        case 16: {
            std::string text;
            return FormatDoubleTrimmed(text, deal.buyer_fee);
        }
        default:
            return {};
    }
}

}  // namespace currentreport
