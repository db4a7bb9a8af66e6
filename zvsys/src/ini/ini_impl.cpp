/*
 * Serves one ini file to callers as typed reads, writes and enumerations, with the open state,
 * path and IniFile guarded by m_lock. Open must succeed first; until then value getters give the
 * default and the section, write and enumeration calls return INI_NOT_STARTED. Reads copy what
 * they need out of the text from IniFile::Read, then clean and deliver it after the lock is
 * released. Writes check their text first and hand an edit to IniFile::Modify under the lock. A
 * value read that runs out of memory gives the default and sets a per-thread flag.
 */
#include "ini/ini_impl.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "plat/file.h"

namespace NS_ZvSysIni {

namespace {

bool Empty(const char* text) {
    return text == nullptr || *text == '\0';
}

// Holds an oversized length at the maximum; a plain cast would wrap it to a small number that
// looks valid.
uint32_t Clamp32(size_t n) {
    return n > std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max()
                                                    : static_cast<uint32_t>(n);
}

// Whether the file can be opened for reading (a folder cannot).
bool CanOpenForReading(const std::string& path) {
    plat::OpenFlags flags;
    // Without this, opening a FIFO would wait for a writer while Open holds its lock.
    flags.non_blocking = true;
    std::error_code ec;
    const plat::UniqueFd fd = plat::OpenFile(path, flags, ec);
    plat::FileInfo info;
    return fd && plat::StatFd(fd.get(), info, ec) && info.kind != plat::FileKind::kDirectory;
}

// Makes a new, empty, owner-only file; a link or anything else already at
// the path is never followed. A regular file another thread or process made
// in the meantime is taken as it is.
bool CreateEmpty(const std::string& path) {
    plat::OpenFlags flags;
    flags.write = flags.create = flags.exclusive = flags.no_follow = true;
    flags.mode = 0600;
    std::error_code ec;
    if (plat::OpenFile(path, flags, ec).valid()) return true;
    // Another creator getting there first is acceptable if a regular file now stands at the path;
    // any other open error is a failure.
    if (ec != std::errc::file_exists) return false;
    plat::FileInfo info;
    return plat::StatPath(path, info, false, ec) && info.kind == plat::FileKind::kRegular;
}

}  // namespace

namespace {
// Kept per thread, so a failure in one thread is not reported to another.
thread_local bool t_value_read_failed = false;
}  // namespace

// Reading clears the flag, so a failure is reported once. A later successful read does not clear
// it, so take it before a call whose outcome matters.
bool TakeValueReadFailure() {
    return std::exchange(t_value_read_failed, false);
}

void NoteValueReadFailure() {
    t_value_read_failed = true;
}

// Returns the characters copied, without the terminator: "hello" into 4 bytes stores "hel" and
// gives 3. With size 0 the buffer is not touched and the result is the size needed, here 6.
uint32_t CopyText(char* buffer, uint32_t size, std::string_view text) {
    if (size == 0) return Clamp32(text.size() + 1);
    const size_t n = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<uint32_t>(n);
}

ZvErrCode CIniImpl::Open(const char* path, uint32_t options) {
    if (Empty(path)) return zverr::COMMON_WRONG_ARGUMENTS;
    try {
        CZvLockGuard guard(m_lock);
        if (m_opened) return zverr::INI_ALREADY_STARTED;
        std::string full;
        if (const ZvErrCode rc = FullPathOf(path, full)) return rc;
        if (!CanOpenForReading(full)) {
            if ((options & ZV_INI_OPT_CREATE) == 0) return zverr::INI_FILE_NOT_FOUND;
            CreateFoldersOf(full);
            if (!CreateEmpty(full)) return zverr::INI_WRITE_ERROR;
        }
        // An IniFile for the same path is kept, so its cached text can outlive a close and reopen.
        // The state changes only after the steps that can fail, so a failed Open leaves the reader
        // closed.
        if (!m_file || m_file->path() != full) m_file = std::make_unique<IniFile>(full);
        m_path = std::move(full);
        m_opened = 1;
        return zverr::COMMON_OK;
    } catch (const std::bad_alloc&) {
        return zverr::COMMON_NO_MEMORY;
    }
}

int CIniImpl::IsOpened() {
    CZvLockGuard guard(m_lock);
    return m_opened ? 1 : 0;
}

// The path and the IniFile stay, so GetFileName still answers after a close. Closing twice is not
// an error.
ZvErrCode CIniImpl::Close() {
    CZvLockGuard guard(m_lock);
    m_opened = 0;
    return zverr::COMMON_OK;
}

int32_t CIniImpl::GetInt(const char* section, const char* key, int32_t def) {
    if (Empty(section) || Empty(key)) return def;
    try {
        CZvLockGuard guard(m_lock);
        if (!m_opened) return def;
        const std::optional<std::string> value = m_file->Read()->GetString(section, key);
        // An empty value counts as missing, but text that is no number does not: ParseInt32 turns
        // it into 0, not into the default.
        if (!value || value->empty()) return def;
        // The value is read as the classic functions read it, into 40 characters.
        return ParseInt32(std::string_view(*value).substr(0, 39));
    } catch (const std::bad_alloc&) {
        NoteValueReadFailure();
        return def;
    }
}

uint32_t CIniImpl::GetStr(char* buffer, uint32_t size, const char* section, const char* key,
                          const char* def) {
    if (buffer == nullptr) return 0;
    const std::string_view fallback = def ? def : "";
    try {
        std::string text;
        {
            CZvLockGuard guard(m_lock);
            // On this path the default is copied untouched, so " a//b " keeps its blanks; for a
            // key that is merely missing it is cleaned to "a//b".
            if (Empty(section) || Empty(key) || !m_opened) return CopyText(buffer, size, fallback);
            std::optional<std::string> value = m_file->Read()->GetString(section, key);
            // The default goes through CleanValue like a value from the file, so its "//" is
            // escaped first or it would be cut there.
            text = value ? std::move(*value) : EscapeDefault(fallback);
        }
        return CopyText(buffer, size, CleanValue(text));
    } catch (const std::bad_alloc&) {
        NoteValueReadFailure();
        // `fallback` is a view of the caller's text, so this copy needs no memory of its own.
        return CopyText(buffer, size, fallback);
    }
}

// Fills the buffer with NUL-ended lines and a closing empty one. "a=1" and "b=22" need 4 + 5 + 1 =
// 10 bytes. Given 10, *size becomes 9, leaving out the last NUL; given 9, only "a=1" is stored and
// *size becomes 10.
ZvErrCode CIniImpl::GetSection(char* buffer, uint32_t* size, const char* section) {
    if (buffer == nullptr || size == nullptr || Empty(section))
        return zverr::COMMON_WRONG_ARGUMENTS;
    try {
        std::vector<std::string> lines;
        {
            CZvLockGuard guard(m_lock);
            if (!m_opened) return zverr::INI_NOT_STARTED;
            lines = m_file->Read()->SectionLines(section);
        }
        size_t needed = 1;  // the empty line that ends the list
        for (std::string& line : lines) {
            line = CleanValue(line);
            // A line that is only a "//" comment is empty once cleaned. Both loops skip it, or the
            // size and the contents would disagree.
            if (!line.empty()) needed += line.size() + 1;
        }
        // Whole lines only: a line cut short would be a different setting.
        const uint32_t given = *size;
        size_t used = 0;
        for (const std::string& line : lines) {
            if (line.empty()) continue;
            // The 2 covers the line's own NUL and the one that closes the list, so the closing NUL
            // fits whenever the loop stops.
            if (used + line.size() + 2 > given) break;
            std::memcpy(buffer + used, line.c_str(), line.size() + 1);
            used += line.size() + 1;
        }
        if (given > 0) buffer[used] = '\0';
        // Size 0 needs its own test: with no lines needed is 1, and used + 1 would wrongly look
        // sufficient.
        if (given == 0 || used + 1 < needed) {
            *size = Clamp32(needed);
            return zverr::COMMON_BUFFER_TOO_SMALL;
        }
        *size = Clamp32(used);
        return zverr::COMMON_OK;
    } catch (const std::bad_alloc&) {
        return zverr::COMMON_NO_MEMORY;
    }
}

// Section and key must not be null, as they turn into string views; both callers check that. A
// null text removes the key, and removing one that is not there succeeds without a write.
ZvErrCode CIniImpl::Write(const char* section, const char* key, const char* text) {
    if (!IsWritableSection(section) || !IsWritableKey(key) ||
        (text != nullptr && !IsWritableValue(text)))
        return zverr::COMMON_WRONG_ARGUMENTS;
    try {
        CZvLockGuard guard(m_lock);
        if (!m_opened) return zverr::INI_NOT_STARTED;
        const std::string_view value = text ? text : "";
        return m_file->Modify(
            [&](IniText& ini) { return ini.SetValue(section, key, text ? &value : nullptr); });
    } catch (const std::bad_alloc&) {
        return zverr::COMMON_NO_MEMORY;
    }
}

ZvErrCode CIniImpl::WriteInt(const char* section, const char* key, int32_t value) {
    if (Empty(section) || Empty(key)) return zverr::COMMON_WRONG_ARGUMENTS;
    return Write(section, key, std::to_string(value).c_str());
}

ZvErrCode CIniImpl::WriteStr(const char* section, const char* key, const char* text) {
    if (Empty(section) || Empty(key)) return zverr::COMMON_WRONG_ARGUMENTS;
    return Write(section, key, text);
}

ZvErrCode CIniImpl::WriteSection(const char* section, const char* text) {
    if (Empty(section) || text == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (!IsWritableSection(section)) return zverr::COMMON_WRONG_ARGUMENTS;
    try {
        std::vector<std::string_view> lines;
        // Steps from one NUL-ended line to the next until an empty one, so the caller's text must
        // end in two NULs unless it is empty.
        for (const char* p = text; *p != '\0'; p += std::strlen(p) + 1) {
            // Lines are checked before the lock is taken, so one bad line refuses the whole call
            // with the file unchanged.
            if (!IsWritableSectionLine(p)) return zverr::COMMON_WRONG_ARGUMENTS;
            lines.emplace_back(p);
        }
        CZvLockGuard guard(m_lock);
        if (!m_opened) return zverr::INI_NOT_STARTED;
        return m_file->Modify([&](IniText& ini) {
            ini.ReplaceSection(section, lines);
            // True asks for the write even if the new lines equal the old ones.
            return true;
        });
    } catch (const std::bad_alloc&) {
        return zverr::COMMON_NO_MEMORY;
    }
}

ZvErrCode CIniImpl::EnumKeys(const char* section, ZvIniKeyCallback callback, void* user) {
    if (section == nullptr || callback == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    while (*section == ' ') ++section;
    if (*section == '\0') return zverr::COMMON_WRONG_ARGUMENTS;
    // Declared outside the try block because the callbacks run after it, on this copy and without
    // m_lock. Changes they make to the file do not alter the walk.
    std::vector<std::string> lines;
    try {
        {
            CZvLockGuard guard(m_lock);
            if (!m_opened) return zverr::INI_NOT_STARTED;
            lines = m_file->Read()->SectionLines(section);
        }
        for (std::string& line : lines) line = CleanValue(line);
    } catch (const std::bad_alloc&) {
        return zverr::COMMON_NO_MEMORY;
    }
    for (std::string& line : lines) {
        if (line.empty()) continue;
        const size_t eq = line.find('=');
        const char* value = "";
        if (eq != std::string::npos) {
            // Splits in place: "k=v" becomes "k", NUL, "v", and both pointers refer to the same
            // string. For "k=" the value points at the string's own terminator and is empty.
            line[eq] = '\0';
            value = line.c_str() + eq + 1;
        }
        // A non-zero result ends the walk and is returned as the error code.
        if (const int rc = callback(section, line.c_str(), value, user))
            return static_cast<ZvErrCode>(rc);
    }
    return zverr::COMMON_OK;
}

ZvErrCode CIniImpl::EnumSections(ZvIniSectionCallback callback, void* user) {
    if (callback == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    std::vector<std::string> names;
    try {
        CZvLockGuard guard(m_lock);
        if (!m_opened) return zverr::INI_NOT_STARTED;
        names = m_file->Read()->SectionNames();
    } catch (const std::bad_alloc&) {
        return zverr::COMMON_NO_MEMORY;
    }
    for (const std::string& name : names)
        if (const int rc = callback(name.c_str(), user)) return static_cast<ZvErrCode>(rc);
    return zverr::COMMON_OK;
}

// Works on a closed reader too. *size receives the need including the NUL, even on failure:
// "/a/b.ini" gives 9. GetSection, in contrast, leaves the last NUL out on success.
ZvErrCode CIniImpl::GetFileName(char* buffer, uint32_t* size) {
    if (size == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    CZvLockGuard guard(m_lock);
    const uint32_t needed = Clamp32(m_path.size() + 1);
    const uint32_t given = *size;
    *size = needed;
    if (buffer == nullptr) return zverr::COMMON_REAL_SIZE_RETURNED;
    if (given < needed) return zverr::COMMON_BUFFER_TOO_SMALL;
    std::memcpy(buffer, m_path.c_str(), needed);
    return zverr::COMMON_OK;
}

}  // namespace NS_ZvSysIni
