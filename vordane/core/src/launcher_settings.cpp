/*
 * Keeps settings in a per-user text file, one value to a line in the form name=type:data. A read
 * loads the whole file and takes the first usable line with the name; a write loads it too,
 * changes the one line and replaces the file. Text is escaped and binary data becomes base64,
 * which keeps line ends out of the data and the line format intact. Because a write starts with
 * the same checks as a read, a file that fails them is not overwritten.
 */
#include "vordane/launcher_settings.h"

#include <charconv>
#include <cstdlib>
#include <vector>

#include "plat/file.h"
#include "plat/process.h"
#include "plat/runtime_dir.h"
#include "plat/text.h"

namespace {

// The index is the six-bit value. DecodeBase64 holds the reverse mapping as ranges of its own, so
// the two must agree.
constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Leaves no control byte in the result, so the text fits on one line; UnescapeText reverses it.
// The backslash is doubled to keep it apart from the escapes. Byte 0x1B becomes \x1B, while bytes
// from 0x80 up pass unchanged, which leaves UTF-8 readable in the file.
std::string EscapeText(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Refuses a lone backslash at the end, an unknown escape and an incomplete or bad \x pair. On
// false, out may hold the part read so far, so callers must drop it.
bool UnescapeText(std::string_view text, std::string& out) {
    out.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        if (++i >= text.size()) return false;
        switch (text[i]) {
            case '\\':
                out += '\\';
                break;
            case 'n':
                out += '\n';
                break;
            case 'r':
                out += '\r';
                break;
            case 'x': {
                // Here i stands on the x, so both digits must lie within the text. For \x41 the
                // digits 4 and 1 give 4 * 16 + 1 = 65.
                if (i + 2 >= text.size()) return false;
                const int hi = HexDigit(text[i + 1]), lo = HexDigit(text[i + 2]);
                if (hi < 0 || lo < 0) return false;
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                break;
            }
            default:
                return false;
        }
    }
    return true;
}

// At most `limit` bytes, cut back so that no UTF-8 character is cut when the
// texts are UTF-8.
std::string CutText(std::string text, size_t limit) {
    if (text.size() <= limit) return text;
    // The text is longer than the limit, so text[end] exists and is the first byte to be dropped.
    // While it is a continuation byte, the cut moves back. With a limit of 5 and a two-byte
    // character at offsets 4 and 5, the cut moves to 4 and the whole character goes.
    size_t end = limit;
    if (plat::GetAnsiCodePage() == plat::AnsiCodePage::Utf8) {
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    }
    text.resize(end);
    return text;
}

// The next line of `rest` (without its end), which `rest` then leaves.
std::string_view NextLine(std::string_view& rest) {
    // Without a line end, find gives npos and substr takes all that is left, so a last line that
    // was not ended is still returned.
    const size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    return line;
}

// The value name of a line; empty for a line without one.
std::string_view LineName(std::string_view line) {
    const size_t eq = line.find('=');
    return eq == std::string_view::npos ? std::string_view{} : line.substr(0, eq);
}

// LineName splits at the first "=" and NextLine at a line feed, so a name holding either could not
// be found again.
bool ValidName(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name)
        if (c == '=' || c == '\n' || c == '\r' || c == 0) return false;
    return true;
}

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
    std::string out;
    // Each started group of three bytes takes four characters: 4 bytes give (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        // The cast to uint8_t comes first, since a negative char would otherwise spread its sign
        // over the upper bits.
        const uint32_t v = (uint32_t(uint8_t(bytes[i])) << 16) |
                           (uint32_t(uint8_t(bytes[i + 1])) << 8) | uint8_t(bytes[i + 2]);
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    // One or two bytes are left over. The single byte 0x41 gives the six-bit values 16 and 16, so
    // the result is "QQ==".
    if (i < bytes.size()) {
        uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        out += kBase64[(v >> 18) & 63];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// Accepts only whole groups of four, with no spaces or line ends. Empty text decodes to empty
// bytes and counts as success.
bool DecodeBase64(std::string_view text, std::string& out) {
    out.clear();
    if (text.size() % 4 != 0) return false;
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int pad = 0;
        // Padding is recognised only at the end of the last group; "=" anywhere else reaches
        // value() and is refused. "QQ==" has pad 2, so only the top byte of the 24 bits, 0x41, is
        // put out.
        if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            int d = 0;
            if (k >= 4 - pad) {
                if (text[i + k] != '=') return false;
            } else {
                d = value(text[i + k]);
                if (d < 0) return false;
            }
            v = (v << 6) | uint32_t(d);
        }
        out += static_cast<char>((v >> 16) & 0xFF);
        if (pad < 2) out += static_cast<char>((v >> 8) & 0xFF);
        if (pad < 1) out += static_cast<char>(v & 0xFF);
    }
    return true;
}

std::string CLauncherSettings::DefaultPath(const std::string& window_name, std::error_code& ec) {
    ec.clear();
    // The window name becomes a file name, so it must be a single path part and must not lead to
    // another folder.
    if (window_name.empty() || window_name.find('/') != std::string::npos ||
        window_name.find('\0') != std::string::npos || window_name == "." || window_name == "..") {
        ec = std::make_error_code(std::errc::invalid_argument);
        return {};
    }
    std::string base;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute path counts; an empty or relative one falls back to .config under HOME,
    // which must be absolute as well.
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') {
            ec = std::make_error_code(std::errc::no_such_file_or_directory);
            return {};
        }
        base = std::string(home) + "/.config";
    }
    return base + "/Vordane/" + window_name + ".conf";
}

bool CLauncherSettings::Load(std::string& text, std::error_code& ec) const {
    text.clear();
    plat::OpenFlags flags;
    flags.no_follow = true;
    plat::UniqueFd fd = plat::OpenFile(m_path, flags, ec);
    if (!fd) {
        // A missing file counts as empty settings, not as an error. This lets the first Write
        // create it.
        if (ec == std::errc::no_such_file_or_directory) {
            ec.clear();
            return true;
        }
        return false;
    }
    // The checks use the open descriptor, so they concern the very file that is read next.
    plat::FileInfo info;
    if (!plat::StatFd(fd.get(), info, ec)) return false;
    if (info.kind != plat::FileKind::kRegular || info.uid != plat::EffectiveUserId() ||
        info.stamp.size > static_cast<int64_t>(kMaxFileBytes)) {
        ec = std::make_error_code(std::errc::permission_denied);
        return false;
    }
    std::string bytes;
    if (!plat::ReadAll(fd.get(), bytes, ec)) return false;
    // The size is checked again because the file may have grown since StatFd.
    if (bytes.size() > kMaxFileBytes) {
        ec = std::make_error_code(std::errc::file_too_large);
        return false;
    }
    text = std::move(bytes);
    return true;
}

// A file that cannot be loaded and a name that is absent both give nullopt; the error code is
// dropped.
std::optional<CLauncherSettings::Value> CLauncherSettings::Find(std::string_view name) const {
    std::string text;
    std::error_code ec;
    if (!Load(text, ec)) return std::nullopt;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::string_view line = NextLine(rest);
        if (LineName(line) != name) continue;
        std::string_view value = line.substr(name.size() + 1);
        // The type ends at the first colon, so the data may hold colons itself. A line without a
        // colon is passed over, and a later line of the same name can still match.
        const size_t colon = value.find(':');
        if (colon == std::string_view::npos) continue;
        return Value{std::string(value.substr(0, colon)), std::string(value.substr(colon + 1))};
    }
    return std::nullopt;
}

std::optional<uint32_t> CLauncherSettings::ReadDword(std::string_view name) const {
    const auto value = Find(name);
    if (!value || value->type != "dword") return std::nullopt;
    uint32_t number = 0;
    const char* first = value->data.data();
    const char* last = first + value->data.size();
    const auto [ptr, err] = std::from_chars(first, last, number);
    // The whole data must be one decimal number. "12a" stops before the end, and 4294967296 is out
    // of range for 32 bits; both give nullopt.
    if (err != std::errc{} || ptr != last || value->data.empty()) return std::nullopt;
    return number;
}

// Only a missing value, or a file that cannot be loaded, gives nullopt. A value of another type or
// with a broken escape gives an empty string, unlike in the other two readers.
std::optional<std::string> CLauncherSettings::ReadText(std::string_view name) const {
    const auto value = Find(name);
    if (!value) return std::nullopt;
    if (value->type != "text") return std::string();
    std::string text;
    if (!UnescapeText(value->data, text)) return std::string();
    // The cut comes after unescaping, so the limit counts the bytes of the real text and cannot
    // split an escape.
    return CutText(std::move(text), kMaxTextBytes);
}

std::optional<std::string> CLauncherSettings::ReadBinary(std::string_view name) const {
    const auto value = Find(name);
    if (!value || value->type != "binary") return std::nullopt;
    std::string bytes;
    if (!DecodeBase64(value->data, bytes)) return std::nullopt;
    return bytes;
}

// The data must already be free of line ends; the three callers ensure this with digits, escaped
// text or base64.
bool CLauncherSettings::Write(std::string_view name, const std::string& type,
                              const std::string& data, std::error_code& ec) {
    if (!ValidName(name)) {
        ec = std::make_error_code(std::errc::invalid_argument);
        return false;
    }
    std::string old;
    // When the old content cannot be loaded, the write stops here, as going on would lose the
    // other values.
    if (!Load(old, ec)) return false;
    // Every other line stays as it was, in its place; the value replaces its
    // line or is added at the end.
    std::string out;
    bool replaced = false;
    const std::string line = std::string(name) + "=" + type + ":" + data;
    std::string_view rest = old;
    while (!rest.empty()) {
        const std::string_view current = NextLine(rest);
        if (LineName(current) == name) {
            // Further lines of the same name are dropped together with their line end. Writing 3
            // to "a" in a file with a=dword:1, b=text:x and a=dword:2 leaves a=dword:3 and
            // b=text:x.
            if (replaced) continue;
            out += line;
            replaced = true;
        } else {
            out += current;
        }
        // A last line that had no line end gets one here, so a line added later starts on its own.
        out += '\n';
    }
    if (!replaced) out += line + "\n";
    // Load refuses anything above this size, so a larger file could not be read back.
    if (out.size() > kMaxFileBytes) {
        ec = std::make_error_code(std::errc::file_too_large);
        return false;
    }
    const std::string folder = plat::FolderOf(m_path);
    // The folders must exist before the private-folder check and the replacement of the file.
    if (!plat::MakeFoldersOf(m_path, 0700, ec)) return false;
    if (!plat::EnsurePrivateDir(folder, ec)) return false;
    return plat::ReplaceFile(m_path, out, 0600, ec);
}

bool CLauncherSettings::WriteDword(std::string_view name, uint32_t value, std::error_code& ec) {
    return Write(name, "dword", std::to_string(value), ec);
}

bool CLauncherSettings::WriteText(std::string_view name, std::string_view text,
                                  std::error_code& ec) {
    return Write(name, "text", EscapeText(text), ec);
}

bool CLauncherSettings::WriteBinary(std::string_view name, std::string_view bytes,
                                    std::error_code& ec) {
    return Write(name, "binary", EncodeBase64(bytes), ec);
}
