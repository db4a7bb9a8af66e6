// CLauncherSettings: the launcher's per-user values, kept in a settings file
// of the user's own, "$XDG_CONFIG_HOME/Vordane/<window name>.conf"
// ($HOME/.config when the variable is unset or not absolute). The folder is
// made 0700 and the file 0600; the file is replaced whole and atomically on
// every write and never read or written through a symbolic link or when it
// belongs to another user.
//
// The file holds one value a line, each with its type:
//   name=dword:<decimal>
//   name=text:<text, with \\ \n \r and \xHH escapes>
//   name=binary:<base64>
// A text reads as at most 249 bytes (cut back to a whole character); a
// value of another type than asked reads as empty text, or as missing for a
// number or bytes. A damaged line is skipped; a file above 8 MiB reads as
// nothing stored.
//
// Threads: one object per thread; the launcher uses it on its main thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

class CLauncherSettings {
  public:
    static constexpr size_t kMaxTextBytes = 249;
    static constexpr size_t kMaxFileBytes = 8u << 20;

    // The file of a window name; empty with ec set when there is no config
    // folder to be found or the name cannot be a file name.
    static std::string DefaultPath(const std::string& window_name, std::error_code& ec);

    explicit CLauncherSettings(std::string path) : m_path(std::move(path)) {}
    const std::string& Path() const { return m_path; }

    std::optional<uint32_t> ReadDword(std::string_view name) const;
    // nullopt when the value is missing or the file cannot be read.
    std::optional<std::string> ReadText(std::string_view name) const;
    std::optional<std::string> ReadBinary(std::string_view name) const;

    bool WriteDword(std::string_view name, uint32_t value, std::error_code& ec);
    bool WriteText(std::string_view name, std::string_view text, std::error_code& ec);
    bool WriteBinary(std::string_view name, std::string_view bytes, std::error_code& ec);

  private:
    struct Value {
        std::string type, data;
    };
    std::optional<Value> Find(std::string_view name) const;
    bool Write(std::string_view name, const std::string& type, const std::string& data,
               std::error_code& ec);
    // The file's text; false when it cannot be read (missing is an empty text).
    bool Load(std::string& text, std::error_code& ec) const;

    std::string m_path;
};

// Base64 (RFC 4648, with padding); Decode is false for any other text.
std::string EncodeBase64(std::string_view bytes);
bool DecodeBase64(std::string_view text, std::string& out);
