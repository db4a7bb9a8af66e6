/*
 * Finds the login file named on the command line and reads a user name and password from it. The
 * file is opened once, its type, owner, rights and size are checked on that descriptor, and only
 * then is its content read and parsed. The parser works on views into a buffer that is wiped on
 * return; the caller's login is changed only after every check has passed. The reasons given for a
 * refusal do not quote the content.
 */
#include "vordane/login_file.h"

#include <string.h>

#include <cstdio>
#include <string_view>
#include <system_error>

#include "plat/fd.h"
#include "plat/file.h"
#include "plat/process.h"

namespace {

// The bytes read are wiped when they go.
struct Secret {
    std::string text;
    ~Secret() { ::explicit_bzero(text.data(), text.size()); }
};

bool HasControl(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return true;
    }
    return false;
}

}  // namespace

LauncherLogin::LauncherLogin(LauncherLogin&& other) noexcept
    : user(std::move(other.user)), password(std::move(other.password)) {
    other.Wipe();
}

LauncherLogin& LauncherLogin::operator=(LauncherLogin&& other) noexcept {
    // Wiping comes first so that the old password is zeroed before its buffer is reused or freed.
    // Without the self check, this would destroy the login being assigned.
    if (this != &other) {
        Wipe();
        user = std::move(other.user);
        password = std::move(other.password);
        other.Wipe();
    }
    return *this;
}

LauncherLogin::~LauncherLogin() {
    Wipe();
}

void LauncherLogin::Wipe() {
    ::explicit_bzero(password.data(), password.size());
    // The size must stay as it was until the bytes are zeroed, so clear comes second. The user
    // name is cleared but not zeroed.
    password.clear();
    user.clear();
}

// If the option is repeated, the last one counts. As the last argument it gives true with an empty
// path, which ReadLoginFile refuses; without the option, path stays untouched.
bool LoginFileArgument(const std::vector<std::string>& args, std::string& path) {
    bool given = false;
    for (size_t i = 1; i < args.size(); ++i) {
        if (args[i] != kLoginFileOption) continue;
        given = true;
        path = i + 1 < args.size() ? args[i + 1] : std::string();
        // The value is skipped, so it is not itself taken for the option.
        ++i;
    }
    return given;
}

bool ReadLoginFile(const std::string& path, LauncherLogin& out, std::string& why) {
    if (path.empty()) {
        why = "no file named";
        return false;
    }
    // Non-blocking: a FIFO in its place does not hold the launcher up.
    plat::OpenFlags flags;
    flags.no_follow = true;
    flags.non_blocking = true;
    std::error_code ec;
    plat::UniqueFd file = plat::OpenFile(path, flags, ec);
    if (!file) {
        why = ec == std::errc::too_many_symbolic_link_levels ? std::string("a symbolic link")
                                                             : ec.message();
        return false;
    }
    plat::FileInfo st;
    if (!plat::StatFd(file.get(), st, ec)) {
        why = ec.message();
        return false;
    }
    if (st.kind != plat::FileKind::kRegular) {
        why = "not a regular file";
        return false;
    }
    if (st.uid != plat::EffectiveUserId()) {
        why = "owned by user " + std::to_string(st.uid) + ", not by this user";
        return false;
    }
    // Any right for the group or others is enough to refuse: 0640 & 077 leaves 040, while 0600 and
    // 0400 leave 0.
    if ((st.mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.mode & 07777));
        why = std::string("mode ") + mode + ": the group or others have rights (0600 is needed)";
        return false;
    }
    if (st.stamp.size > static_cast<int64_t>(kLoginFileMaxSize)) {
        why = "longer than " + std::to_string(kLoginFileMaxSize) + " bytes";
        return false;
    }
    // Read to the end, one byte past the limit, in case it grew.
    Secret content;
    // The buffer gets its full size at once. Growing it during the read could leave copies of the
    // password in freed memory that Secret does not wipe.
    content.text.resize(kLoginFileMaxSize + 1);
    size_t got = 0;
    // One read may return fewer bytes than asked for, so the loop goes on until the end of the
    // file or a full buffer.
    while (got < content.text.size()) {
        const int64_t n =
            plat::ReadUpTo(file.get(), content.text.data() + got, content.text.size() - got, ec);
        if (n < 0) {
            why = ec.message();
            return false;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    if (got > kLoginFileMaxSize) {
        why = "longer than " + std::to_string(kLoginFileMaxSize) + " bytes";
        return false;
    }
    std::string_view text(content.text.data(), got);
    // One line end is removed, either LF or CR LF. Any further one is left for the parser, which
    // refuses it.
    if (text.ends_with('\n')) text.remove_suffix(1);
    if (text.ends_with('\r')) text.remove_suffix(1);

    const auto malformed = [&why](const char* what) {
        why = std::string("not \"USERNAME=...;PASSWORD=...\": ") + what;
        return false;
    };
    bool haveUser = false, havePassword = false;
    std::string_view user, password;
    while (!text.empty()) {
        const size_t end = text.find(';');
        const std::string_view item = text.substr(0, end);
        // A single ";" after the last item is accepted because nothing is left to parse. An empty
        // item between two others has no "=" and is refused.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        // The split is at the first "=", so PASSWORD=a=b gives the password a=b. A value cannot
        // hold ";", as that ends the item.
        const size_t eq = item.find('=');
        if (eq == std::string_view::npos) return malformed("an item without \"=\"");
        const std::string_view key = item.substr(0, eq), value = item.substr(eq + 1);
        if (key == "USERNAME" && !haveUser) {
            haveUser = true;
            user = value;
        } else if (key == "PASSWORD" && !havePassword) {
            havePassword = true;
            password = value;
        } else {
            return malformed("an unknown or repeated key");
        }
        if (value.find(',') != std::string_view::npos) return malformed("a value holds \",\"");
        if (HasControl(value)) return malformed("a value holds a control character");
    }
    // An empty password is accepted as long as its key is present; an empty user name is not.
    if (!haveUser || !havePassword) return malformed("USERNAME or PASSWORD missing");
    if (user.empty()) return malformed("an empty USERNAME");
    if (user.size() > kLoginMaxUser) return malformed("USERNAME too long");
    if (password.size() > kLoginMaxPassword) return malformed("PASSWORD too long");
    out.Wipe();
    out.user.assign(user);
    out.password.assign(password);
    return true;
}
