/*
 * Packs log and ini files into a deflated zip through minizip, masking ini text on the way, and
 * holds the string helpers for the file dialog around it. PackLogFiles drives a run: it makes the
 * temporary file, sums the source sizes and hands each item to AddItem, which opens, checks and
 * streams it into one ZipWriter. The writer works on a duplicate of the caller's descriptor, so
 * the zip stream can be closed first and the data then synced and renamed. PackProgress carries
 * the byte counts and the cancel flag through the run, and a failure comes back as text in
 * `reason`.
 */
#include "log_pack.h"

#include <stdio.h>
#include <stdlib.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <system_error>

#include "plat/fd.h"
#include "plat/file.h"
#include "zvsys/log_mask.h"

namespace {

namespace fs = std::filesystem;

// An empty folder must give a relative name: Join("", "log") is "log", while a plain concatenation
// would give "/log" at the root.
std::string Join(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "/" + name;
}

// The zip's entry names have no leading separators.
std::string EntryName(std::string name) {
    // "//log/a.log" becomes "log/a.log". A name made of separators alone becomes empty, which
    // AddItem refuses with EINVAL.
    const size_t first = name.find_first_not_of("/\\");
    return first == std::string::npos ? std::string() : name.substr(first);
}

// The length is compared first because the subtraction would wrap for a text shorter than the
// tail, and substr would then throw.
bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Regular files of a folder in listing order; links are not followed.
void AddFolder(const std::string& work_folder, const char* folder, const char* suffix, bool mask,
               std::vector<LogPackItem>& out) {
    // A folder that is missing or unreadable sets `ec`, so the loop body never runs and the folder
    // adds nothing. An error in the middle of the listing ends it with the files found so far.
    std::error_code ec;
    const std::string path = Join(work_folder, folder);
    for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code status_ec;
        // is_regular_file looks through a link at its target, so a link to a regular file passes
        // the first test; the second one drops it.
        if (!it->is_regular_file(status_ec) || it->is_symlink(status_ec)) continue;
        const std::string name = it->path().filename().string();
        // A null suffix takes every name. With ".ini", a file called just ".ini" is left out, as
        // it has no name before the suffix.
        if (suffix && (!EndsWith(name, suffix) || name.size() == std::strlen(suffix))) continue;
        out.push_back({Join(path, name), std::string(folder) + "/" + name, mask});
    }
}

// The DOS date and time hold the years 1980 to 2107 only.
tm_zip ZipTime(time_t when) {
    // std::tm counts years from 1900 while the zip field gets the full year: 124 becomes 2024.
    // Months count from 0 in both. A time before 1980, or one that cannot be converted, becomes 1
    // January 1980; a year past 2107 is cut to 2107 with its month and day kept.
    std::tm local{};
    tm_zip out{};
    if (!localtime_r(&when, &local) || local.tm_year + 1900 < 1980) {
        out.tm_mday = 1;
        out.tm_year = 1980;
        return out;
    }
    out.tm_sec = static_cast<uInt>(local.tm_sec);
    out.tm_min = static_cast<uInt>(local.tm_min);
    out.tm_hour = static_cast<uInt>(local.tm_hour);
    out.tm_mday = static_cast<uInt>(local.tm_mday);
    out.tm_mon = static_cast<uInt>(local.tm_mon);
    out.tm_year = static_cast<uInt>(std::min(local.tm_year + 1900, 2107));
    return out;
}

std::string ErrnoText(int err) {
    return std::generic_category().message(err);
}

// minizip writes through stdio; its stream is opened on our own descriptor
// (the temporary file made owner-only without following links), never by
// name.
voidpf OpenOnFd(voidpf opaque, const void* /*name*/, int /*mode*/) {
    // `opaque` is the address of ZipWriter's descriptor. It is duplicated because minizip closes
    // the stream, and with it the descriptor under it, while PackLogFiles still needs its own to
    // sync the file.
    std::error_code ec;
    plat::UniqueFd fd = plat::DuplicateFd(*static_cast<int*>(opaque), ec);
    if (!fd) return nullptr;
    FILE* stream = ::fdopen(fd.get(), "wb");
    if (!stream) return nullptr;
    // From here the stream owns the duplicate. Without the release both would close the same
    // descriptor number.
    fd.release();
    return stream;
}

// One open zip file; closed (and so finished) by Finish, else dropped.
class ZipWriter {
  public:
    // The descriptor is borrowed: it must stay open as long as the writer lives and is not closed
    // here.
    explicit ZipWriter(int fd) : m_fd(fd) {}
    ~ZipWriter() {
        // Reached with an open zip only when packing failed; it frees minizip's state and closes
        // the stream. The result does not matter, as the temporary file is then deleted.
        if (m_zip) zipClose(m_zip, nullptr);
    }
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    bool Open() {
        zlib_filefunc64_def io{};
        // Fills in minizip's stdio functions; only the open is replaced below, so it must return a
        // FILE* that the others can work on. The empty name passed to zipOpen2_64 is not used by
        // OpenOnFd.
        fill_fopen64_filefunc(&io);
        io.zopen64_file = OpenOnFd;
        io.opaque = &m_fd;
        m_zip = zipOpen2_64("", APPEND_STATUS_CREATE, nullptr, &io);
        return m_zip != nullptr;
    }
    bool Begin(const std::string& name, time_t mtime, bool zip64) {
        zip_fileinfo info{};
        info.tmz_date = ZipTime(mtime);
        // A name beyond ASCII is marked as UTF-8 (general purpose bit 11).
        const bool ascii = std::all_of(name.begin(), name.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        // Negative window bits ask for raw deflate data without the zlib header, as zip entries
        // need. The zip64 choice has to be made here, before the data, because the local header
        // comes first and must leave room for the larger sizes.
        return zipOpenNewFileInZip4_64(
                   m_zip, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                   Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, 8 /* memory level */, Z_DEFAULT_STRATEGY,
                   nullptr, 0, 0 /* made by */, ascii ? 0 : 1u << 11, zip64 ? 1 : 0) == ZIP_OK;
    }
    // The size is narrowed to unsigned, so callers pass one block at a time and the block size
    // must fit that type.
    bool Write(const char* data, size_t size) {
        return zipWriteInFileInZip(m_zip, data, static_cast<unsigned>(size)) == ZIP_OK;
    }
    bool End() { return zipCloseFileInZip(m_zip) == ZIP_OK; }
    bool Finish() {
        const int rc = zipClose(m_zip, nullptr);
        // zipClose frees the handle even when it fails, so the pointer is cleared whatever the
        // result; otherwise the destructor would close it a second time.
        m_zip = nullptr;
        return rc == ZIP_OK;
    }

  private:
    int m_fd;
    zipFile m_zip = nullptr;
};

// What one packing has done so far, for the progress and the cancel.
struct PackProgress {
    const LogPackOptions& options;
    uint64_t done = 0;
    uint64_t total = 0;

    bool Cancelled() const {
        // Relaxed order is enough, as the flag guards no other data. A null pointer means that the
        // run cannot be cancelled.
        return options.cancel && options.cancel->load(std::memory_order_relaxed);
    }
    void Add(uint64_t bytes) {
        // A log can grow between the sizing pass and its opening, so `done` may pass `total`. With
        // a total of 1000 and 1200 bytes packed, the callback is told 1000 of 1000.
        done += bytes;
        if (options.progress) options.progress(std::min(done, total), total);
    }
};

// Adds one file; the reason of a failure in `reason`.
bool AddItem(ZipWriter& zip, const LogPackItem& item, const LogPackOptions& options,
             PackProgress& progress, std::string& reason) {
    if (options.before_add && !options.before_add(item)) {
        reason = ErrnoText(EIO);
        return false;
    }
    if (progress.Cancelled()) {
        reason = ErrnoText(ECANCELED);
        return false;
    }
    const std::string name = EntryName(item.entry);
    if (name.empty()) {
        reason = ErrnoText(EINVAL);
        return false;
    }
    std::error_code ec;
    plat::OpenFlags flags;
    flags.no_follow = true;
    // Opening a pipe for reading would otherwise wait for a writer; this way the open returns and
    // the kind check below refuses it.
    flags.non_blocking = true;
    const plat::UniqueFd fd = plat::OpenFile(item.source, flags, ec);
    if (!fd) {
        reason = ErrnoText(ec.value());
        return false;
    }
    plat::FileInfo info;
    // The check is made on the open descriptor, not on the path, so it speaks of the very file
    // that is read. When the call worked but the file is not a regular one, `ec` is empty and
    // EINVAL stands in.
    if (!plat::StatFd(fd.get(), info, ec) || info.kind != plat::FileKind::kRegular) {
        reason = ErrnoText(ec ? ec.value() : EINVAL);
        return false;
    }
    // The entry holds the file as it was when opened: a log that grows
    // meanwhile does not change its size past the zip64 decision.
    const uint64_t size = static_cast<uint64_t>(info.stamp.size);
    const time_t mtime = static_cast<time_t>(info.stamp.mtime_ns / 1000000000);
    std::string masked;
    if (item.mask_secrets) {
        // Masking holds the whole text in memory, so the limit is tested before anything is read.
        if (size > options.max_masked_size) {
            reason = ErrnoText(EFBIG);
            return false;
        }
        std::string text;
        if (!plat::ReadAll(fd.get(), text, ec)) {
            reason = ErrnoText(ec.value());
            return false;
        }
        masked = MaskIniSecrets(text);
    }
    // The masked text is what goes into the zip, and its length differs from the file's: a
    // one-letter password grows to three characters.
    const uint64_t entry_size = item.mask_secrets ? masked.size() : size;
    if (!zip.Begin(name, mtime, entry_size > options.zip64_threshold)) {
        reason = ErrnoText(EIO);
        return false;
    }
    // A block of 0 would leave the masked loop below at the same place for ever.
    const size_t block = std::max<size_t>(options.block_size, 1);
    if (item.mask_secrets) {
        for (size_t at = 0; at < masked.size(); at += block)
            if (!zip.Write(masked.data() + at, std::min(block, masked.size() - at))) {
                reason = ErrnoText(EIO);
                return false;
            }
        // Counts the size on disk, not the masked length, because `total` was summed from sizes on
        // disk.
        progress.Add(size);
    } else {
        plat::AdviseSequential(fd.get());
        std::unique_ptr<char[]> buffer(new char[block]);
        // Reading stops at the size taken at the open. For 40000 bytes and blocks of 16384 the
        // reads ask for 16384, 16384 and 7232.
        uint64_t left = size;
        while (left > 0) {
            if (progress.Cancelled()) {
                reason = ErrnoText(ECANCELED);
                return false;
            }
            const int64_t got =
                plat::ReadUpTo(fd.get(), buffer.get(), std::min<uint64_t>(block, left), ec);
            if (got < 0) {
                reason = ErrnoText(ec.value());
                return false;
            }
            if (got == 0) break;  // cut short meanwhile: what is there is kept
            if (!zip.Write(buffer.get(), static_cast<size_t>(got))) {
                reason = ErrnoText(EIO);
                return false;
            }
            left -= static_cast<uint64_t>(got);
            progress.Add(static_cast<uint64_t>(got));
        }
    }
    if (!zip.End()) {
        reason = ErrnoText(EIO);
        return false;
    }
    return true;
}

}  // namespace

std::vector<LogPackItem> ListLogPackFiles(const std::string& work_folder) {
    std::vector<LogPackItem> items;
    AddFolder(work_folder, "log", nullptr, false, items);
    AddFolder(work_folder, "ini", ".ini", true, items);
    return items;
}

std::string MaskIniSecrets(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 16);
    size_t pos = 0;
    while (pos < text.size()) {
        // A line includes its '\n'; a last line without one ends with the text.
        size_t end = text.find('\n', pos);
        end = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line = text.substr(pos, end - pos);
        pos = end;
        // The line's end is kept as it was.
        size_t body = line.size();
        while (body > 0 && (line[body - 1] == '\n' || line[body - 1] == '\r')) --body;
        const std::string_view tail = line.substr(body);
        line = line.substr(0, body);
        // Only the first '=' splits, so "Connect=a=b" has the key "Connect" and the value "a=b".
        const size_t eq = line.find('=');
        const size_t lead = line.find_first_not_of(" \t");
        // Lines without '=', blank lines and section headers, indented ones too, are copied as
        // they are.
        if (eq == std::string_view::npos || lead == std::string_view::npos || line[lead] == '[') {
            out.append(line).append(tail);
            continue;
        }
        const std::string_view key = line.substr(0, eq);
        const std::string_view value = line.substr(eq + 1);
        out.append(key).push_back('=');
        if (zvlog::mask_detail::KeyIsSecret(key)) {
            // "Password=abc" becomes "Password=***", while an empty or blank value gives just
            // "Password=", so an unset password can still be told from a set one.
            if (value.find_first_not_of(" \t") != std::string_view::npos) out.append("***");
        } else {
            out.append(zvlog::MaskConnectString(value));
        }
        out.append(tail);
    }
    return out;
}

std::string FileFilterToQt(std::string_view filter) {
    std::vector<std::string> parts;
    size_t pos = 0;
    // `<=` lets a trailing bar yield a last empty part. "All files (*.*)|*.*||" splits into the
    // description, the pattern and two empty parts, and that empty pair ends the list below.
    while (pos <= filter.size()) {
        const size_t bar = filter.find('|', pos);
        parts.emplace_back(filter.substr(pos, bar == std::string_view::npos ? bar : bar - pos));
        if (bar == std::string_view::npos) break;
        pos = bar + 1;
    }
    std::string out;
    // Descriptions and patterns come in pairs; a last description without a pattern is dropped.
    for (size_t i = 0; i + 1 < parts.size(); i += 2) {
        std::string description = parts[i];
        if (description.empty()) break;  // "||" ends the list
        // The patterns in Qt's form: blank-separated, "*.*" is every file.
        std::string patterns;
        size_t at = 0;
        const std::string& list = parts[i + 1];
        // Splits at semicolons and skips empty pieces: "*.log;;*.txt" becomes "*.log *.txt".
        while (at <= list.size()) {
            const size_t semi = list.find(';', at);
            std::string one = list.substr(at, semi == std::string::npos ? semi : semi - at);
            if (one == "*.*") one = "*";
            if (!one.empty()) patterns += (patterns.empty() ? "" : " ") + one;
            if (semi == std::string::npos) break;
            at = semi + 1;
        }
        // Qt reads the patterns from the description's parentheses.
        if (const size_t open = description.rfind('(');
            open != std::string::npos && description.back() == ')')
            description.erase(open);
        while (!description.empty() && description.back() == ' ') description.pop_back();
        if (!out.empty()) out += ";;";
        out += description + " (" + patterns + ")";
    }
    return out;
}

// The date is in the machine's local time zone: 5 March 2024 gives "rep240305.zip".
std::string LogPackFileName(int64_t server_time) {
    const time_t when = static_cast<time_t>(server_time);
    std::tm local{};
    char text[32] = {};
    if (!localtime_r(&when, &local) || !std::strftime(text, sizeof text, "rep%y%m%d", &local))
        return "rep.zip";
    return std::string(text) + ".zip";
}

LogPackResult PackLogFiles(const std::string& target, const std::vector<LogPackItem>& items,
                           const LogPackOptions& options) {
    LogPackResult result;
    // The temporary file lies in the target's folder, so the final rename stays on one file system
    // and replaces the target in one step.
    std::string temp = target + ".XXXXXX";
    std::error_code temp_ec;
    plat::UniqueFd fd = plat::CreateTempFile(temp, temp_ec);
    if (!fd) {
        result.reason = ErrnoText(temp_ec.value());
        return result;
    }
    // The temporary file goes with every failure.
    struct Remove {
        // Deletes the temporary file on each return until `keep` is set. The ZipWriter is declared
        // later and so is destroyed first, which closes the zip stream before the file goes.
        const std::string& path;
        bool keep = false;
        ~Remove() {
            std::error_code ec;
            if (!keep) plat::RemoveFile(path, ec);
        }
    } remove{temp};

    PackProgress progress{options};
    for (const LogPackItem& item : items) {
        plat::FileInfo info;
        std::error_code stat_ec;
        // A file that cannot be examined here adds nothing to the total.
        if (plat::StatPath(item.source, info, false, stat_ec))
            progress.total += static_cast<uint64_t>(info.stamp.size);
    }
    ZipWriter zip(fd.get());
    if (!zip.Open()) {
        result.reason = ErrnoText(EIO);
        return result;
    }
    for (const LogPackItem& item : items)
        if (!AddItem(zip, item, options, progress, result.reason)) {
            // The flag is read again, so a failure that coincides with a raised flag counts as a
            // cancel and names no entry.
            result.cancelled = progress.Cancelled();
            if (!result.cancelled) result.failed_entry = item.entry;
            return result;
        }
    std::error_code ec;
    // The order matters: Finish writes the zip's directory and flushes the stream, the sync puts
    // the data on disk, and only then does the rename replace the target. The first failure skips
    // the rest. A failed Finish leaves `ec` empty, hence EIO.
    if (!zip.Finish() || !plat::SyncFd(fd.get(), ec) || !plat::RenameReplacing(temp, target, ec)) {
        result.reason = ErrnoText(ec ? ec.value() : EIO);
        return result;
    }
    remove.keep = true;
    // Makes the rename itself lasting. Its error is ignored because the finished package is
    // already in place.
    plat::SyncFolderOf(target, ec);
    result.ok = true;
    return result;
}
