// The launcher's log-in file: "Vordane --login-file <file>" logs the router
// in unattended, from a file holding "USERNAME=<user>;PASSWORD=<password>"
// (one line; a final line end is allowed), so that the password never
// stands on a command line.
//
// The file must be a regular file of the user running the launcher, with no
// rights for the group or others, at most kMaxSize bytes. It is opened
// without following a link, and every check is made on the open
// descriptor. Its values are held to what the router's log-in takes: a
// non-empty user name, no ";" or "," and no control characters in either,
// each key once and no other key.
#pragma once

#include <string>
#include <vector>

struct LauncherLogin {
    std::string user;
    std::string password;

    LauncherLogin() = default;
    LauncherLogin(const LauncherLogin&) = delete;
    LauncherLogin& operator=(const LauncherLogin&) = delete;
    LauncherLogin(LauncherLogin&& other) noexcept;
    LauncherLogin& operator=(LauncherLogin&& other) noexcept;
    // The password is wiped.
    ~LauncherLogin();
    void Wipe();
};

inline constexpr char kLoginFileOption[] = "--login-file";

// The file of "--login-file <file>" on the command line (argument 0, the
// program, is skipped): true with `path` set when the option is there, also
// when its file is missing (`path` empty then, which no file passes).
bool LoginFileArgument(const std::vector<std::string>& args, std::string& path);

// Reads and checks the log-in file. False with `why` (a short English text
// that never holds the file's content) when the file does not pass.
bool ReadLoginFile(const std::string& path, LauncherLogin& out, std::string& why);

// The most bytes a log-in file may hold, and the longest values.
inline constexpr size_t kLoginFileMaxSize = 1024;
inline constexpr size_t kLoginMaxUser = 255;
inline constexpr size_t kLoginMaxPassword = 511;
