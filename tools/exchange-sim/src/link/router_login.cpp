/*
 * Reads a small private file and turns its one line into a user name and a rebuilt log-in text.
 * The path is opened once, and kind, owner, mode and size are checked on that descriptor before
 * the text is read from it. The text then loses its line ending, is refused if another line break
 * remains, is counted item by item, and has its values taken by zvconn::FindConnectValue. The
 * result is written only after all checks have passed; a failure leaves it untouched and gives a
 * reason that starts with the path.
 */
#include "link/router_login.h"

#include <cstdio>
#include <optional>
#include <string_view>

#include "plat/file.h"
#include "plat/process.h"
#include "zvsys/connect_text.h"

namespace exchsim {

namespace {

constexpr size_t kMaxFile = 4096;

// Only the key is trimmed and raised to capitals, so `want` has to be given in capitals: "
// username" matches "USERNAME".
bool SameKey(std::string_view key, std::string_view want) {
    while (!key.empty() && (key.front() == ' ' || key.front() == '\t')) key.remove_prefix(1);
    while (!key.empty() && (key.back() == ' ' || key.back() == '\t')) key.remove_suffix(1);
    if (key.size() != want.size()) return false;
    for (size_t i = 0; i < key.size(); ++i) {
        const char c = key[i] >= 'a' && key[i] <= 'z' ? static_cast<char>(key[i] - 32) : key[i];
        if (c != want[i]) return false;
    }
    return true;
}

// The file's text, from a regular file of this user that no one else may
// read or write.
bool ReadPrivate(const std::string& path, std::string* text, std::string* error) {
    std::error_code ec;
    plat::OpenFlags flags;
    flags.no_follow = true;
    // Without this, opening a FIFO would wait for a writer before the check of the file's kind
    // could refuse it.
    flags.non_blocking = true;
    plat::UniqueFd fd = plat::OpenFile(path, flags, ec);
    plat::FileInfo info;
    if (!fd.valid() || !plat::StatFd(fd.get(), info, ec)) {
        *error = path + ": cannot be read (" + ec.message() + ")";
        return false;
    }
    if (info.kind != plat::FileKind::kRegular) {
        *error = path + ": is not a regular file";
        return false;
    }
    // The mask covers the group's and others' bits: 0640 leaves 040 and is refused, while 0600 and
    // 0400 pass.
    if (info.uid != plat::EffectiveUserId() || (info.mode & 077) != 0) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", info.mode & 07777);
        *error = path + ": a log-in file must belong to this user and be readable by its owner " +
                 "only (mode 0600), not mode " + mode;
        return false;
    }
    // The size is tested again after reading, since the file may have grown since its status was
    // taken.
    if (info.stamp.size > static_cast<int64_t>(kMaxFile) || !plat::ReadAll(fd.get(), *text, ec) ||
        text->size() > kMaxFile) {
        *error = path + ": cannot be read (" + (ec ? ec.message() : "too long") + ")";
        return false;
    }
    return true;
}

}  // namespace

bool ReadRouterLogin(const std::string& path, RouterLogin* out, std::string* error) {
    std::string text;
    if (!ReadPrivate(path, &text, error)) return false;
    // One "\n" or "\r\n" at the end is accepted; a second line end stays in the text and is
    // refused by the loop below.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    if (!text.empty() && text.back() == '\r') text.pop_back();
    for (const char c : text) {
        if (c == '\0' || c == '\n' || c == '\r') {
            *error = path + ": holds more than one line";
            return false;
        }
    }
    // Two items, a user name and a password, each read as the router reads it.
    size_t items = 0, keys = 0;
    // With `<=`, the empty piece behind a final separator counts too: "USERNAME=a;PASSWORD=b" has
    // 2 items, the same text with ";" at its end has 3 and is refused.
    for (size_t at = 0; at <= text.size(); ++items) {
        const size_t end = std::min(text.find_first_of(";,", at), text.size());
        const std::string_view item = std::string_view(text).substr(at, end - at);
        const size_t eq = item.find('=');
        keys += eq != std::string_view::npos && (SameKey(item.substr(0, eq), "USERNAME") ||
                                                 SameKey(item.substr(0, eq), "PASSWORD"));
        at = end + 1;
    }
    const std::optional<std::string_view> user = zvconn::FindConnectValue(text, "USERNAME");
    const std::optional<std::string_view> password = zvconn::FindConnectValue(text, "PASSWORD");
    if (!user || user->empty() || !password) {
        *error = path + ": holds no log-in of the form USERNAME=<name>;PASSWORD=<password>";
        return false;
    }
    // A password "x;y" shows up here as a third item, and so does a key given twice.
    if (items != 2 || keys != 2) {
        *error = path + ": a user name or password holding ';' or ',' cannot be given to the " +
                 "router (it ends a value at either)";
        return false;
    }
    // The text is put together anew, so capitals, blanks around keys and the order of the items in
    // the file don't matter to whoever uses it. An empty password is let through, an empty user
    // name is not.
    out->user = std::string(*user);
    out->text = "USERNAME=" + out->user + ";PASSWORD=" + std::string(*password);
    return true;
}

}  // namespace exchsim
