/*
 * Caches one session's orders log on disk as fixed-size records and exports it as tab-separated
 * text. InitOrdersCache clears out stale files and opens the remaining one; stream callbacks then
 * append each record, and the first record creates the file if there is none. An exclusive file
 * lock decides which process may write, while m_lock guards the revisions, the descriptor and the
 * end position within this process. The hooks are called with m_lock released. A new life number
 * of the stream discards the cache, and the next record starts another file.
 */
#include "base/orderslog/orders_cache.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/find_file.h"
#include "base/to_double.h"
#include "ext/errors.h"
#include "ext/streams/record_stream.h"
#include "ext/wire_text.h"
#include "plat/file.h"

namespace orderslog {

namespace {

// A signed copy of the record size, so that file offset arithmetic stays signed.
constexpr int64_t kRecord = static_cast<int64_t>(kRecordSize);

// Failures leave as ext::win32_exception, the type that OnOrdersLogRecord and ExportToFile catch
// and report.
[[noreturn]] void Throw(const std::error_code& ec) {
    throw ext::win32_exception(ec);
}
[[noreturn]] void ThrowErrno(int error) {
    Throw(std::error_code(error, std::generic_category()));
}

// Copies the bytes instead of casting the pointer, because a position in a byte buffer need not be
// aligned for T. The value is taken in the machine's own byte order.
template <class T>
T Get(const unsigned char* record, size_t offset) {
    T value;
    std::memcpy(&value, record + offset, sizeof value);
    return value;
}

// The revision names the cache file and drives the progress figure.
int64_t RevisionOf(const unsigned char* record) {
    return Get<int64_t>(record, 8);
}

// A text field up to its terminating zero (or its whole size).
std::string Text(const unsigned char* record, size_t offset, size_t size) {
    const char* p = reinterpret_cast<const char*>(record + offset);
    size_t n = 0;
    while (n < size && p[n] != '\0') ++n;
    return std::string(p, n);
}

double Decimal(const unsigned char* record, size_t offset) {
    // Zeroed first, since only 11 bytes are copied over it.
    ZvBCDII value{};
    std::memcpy(&value, record + offset, 11);
    return ToDouble(value);
}

// A time value as "%Y/%m/%d" (date) or "%H:%M:%S"; empty up to 1970.
std::string TimeText(const unsigned char* record, size_t offset, bool date) {
    const unsigned year = Get<uint16_t>(record, offset);
    if (year <= 1970) return {};
    // The two-byte year is followed by single bytes for month, day, hour, minute and second.
    const unsigned char* t = record + offset;
    char buffer[32];
    if (date)
        std::snprintf(buffer, sizeof buffer, "%04u/%02u/%02u", year, unsigned{t[2]},
                      unsigned{t[3]});
    else
        std::snprintf(buffer, sizeof buffer, "%02u:%02u:%02u", unsigned{t[4]}, unsigned{t[5]},
                      unsigned{t[6]});
    return buffer;
}

// An application text in the export's code page.
std::string Wire(const std::string& text) {
    std::string wire;
    // If the conversion fails, the text goes out unconverted, so the column is not lost.
    return ext::ToWireText(text, &wire) ? wire : text;
}

// A number in a "%.<n>f" format; any other format gives two decimals.
std::string FormatNumber(const std::string& format, double value) {
    int digits = 2;
    if (format.size() >= 4 && format.compare(0, 2, "%.") == 0 && format.back() == 'f') {
        char* end = nullptr;
        const long n = std::strtol(format.c_str() + 2, &end, 10);
        // The number must reach right up to the final 'f': "%.4f" gives 4 digits, while "%.4lf"
        // falls back to 2.
        if (end == format.c_str() + format.size() - 1 && n >= 0 && n <= 20)
            digits = static_cast<int>(n);
    }
    // Large enough for the longest double: 309 digits, a sign, a point and 20 decimals.
    char buffer[400];
    std::snprintf(buffer, sizeof buffer, "%.*f", digits, value);
    return buffer;
}

// pread of up to `size` bytes at `offset`: the count read, short at the end.
int64_t ReadAt(int fd, unsigned char* buffer, size_t size, int64_t offset) {
    std::error_code ec;
    const int64_t done = plat::ReadAt(fd, buffer, size, offset, ec);
    if (done < 0) ThrowErrno(ec.value());
    return done;
}

// Opens without following a link; a new file is owner-only. Throws.
enum class open_as { read, read_write, create, write_new };
plat::UniqueFd Open(const std::string& path, open_as how) {
    plat::OpenFlags flags;
    flags.no_follow = true;
    flags.mode = 0600;
    flags.read_write = how == open_as::read_write || how == open_as::create;
    flags.write = how == open_as::write_new;
    flags.create = how == open_as::create || how == open_as::write_new;
    // Only write_new empties an existing file. With create the old bytes stay, because another
    // process may hold the lock on that file.
    flags.truncate = how == open_as::write_new;
    std::error_code ec;
    plat::UniqueFd fd = plat::OpenFile(path, flags, ec);
    if (!fd) Throw(ec);
    return fd;
}

int64_t SizeOf(int fd) {
    plat::FileInfo info;
    std::error_code ec;
    // Asks the open descriptor rather than the path, so the size belongs to the file actually in
    // use.
    if (!plat::StatFd(fd, info, ec)) Throw(ec);
    return info.stamp.size;
}

// The listing of a pattern: every regular entry's name.
template <class F>
void ForEachFile(const std::string& pattern, F&& f) {
    for (CFindFile find(pattern); !find.IsOver(); find.Next()) {
        if (find.IsDirectory() || find.FileName() == "." || find.FileName() == "..") continue;
        f(find.FileName());
    }
}

// The revision in a name "...(<revision>).dat".
int64_t RevisionOfName(const std::string& name) {
    const size_t open = name.find('(');
    if (open == std::string::npos) return 0;
    std::string rest = name.substr(open + 1);
    // Drops the five characters of ").dat": "123).dat" leaves "123". A name without "(" gives
    // revision 0.
    rest.resize(rest.size() > 5 ? rest.size() - 5 : 0);
    return std::strtoll(rest.c_str(), nullptr, 10);
}

void Remove(const std::string& path) {
    std::error_code ec;
    if (!plat::RemoveFile(path, ec)) Throw(ec);
}

// The progress figure, held to 0..100 whatever the revisions say.
int Clamp(__int128 value) {
    return value > 100 ? 100 : value < 0 ? 0 : static_cast<int>(value);
}

}  // namespace

// Makes the node usable as one part of a file name: "a/b c" becomes "a_b_c". Wildcards and
// parentheses are replaced too, so the node matches literally in the search patterns. An empty
// name or one of dots alone, such as "..", becomes "_".
std::string CleanNodeName(const std::string& node) {
    std::string out = node;
    bool dots_only = true;
    for (char& c : out) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '_' || c == '.' || c == '-';
        if (!ok) c = '_';
        if (c != '.') dots_only = false;
    }
    return dots_only ? "_" : out;
}

// Builds one export line by reading the record at fixed byte offsets, so the offsets and sizes
// here must follow the record layout exactly. Each column but the last ends in a tab, and the line
// ends in CR LF.
std::string FormatExportLine(const OrdersLogRecord& record, IExportFormat& format,
                             double usd_rate) {
    const unsigned char* r = record.data();
    const int32_t isin = Get<int32_t>(r, 60);
    const std::string price_format = format.OrderPriceFormat(isin);
    const double price = Decimal(r, 65);
    const std::string client = Text(r, 32, 8);
    const int8_t action = static_cast<int8_t>(r[56]);
    const int8_t dir = static_cast<int8_t>(r[64]);
    char buffer[64];

    std::string line;
    auto field = [&line](const std::string& text) {
        line += text;
        line += '\t';
    };
    field(Wire(format.InstrumentName(isin)));
    field(FormatNumber(price_format, price));
    field(std::to_string(Get<int32_t>(r, 76)));
    field(std::to_string(Get<int32_t>(r, 80)));
    field(client);
    // The direction column is filled for sells alone; another direction leaves it empty but keeps
    // its tab.
    field(dir == 2 ? Wire(format.SellWord()) : std::string());
    // The range test keeps an unknown action byte away from ActionWord and leaves the column
    // blank.
    field(action >= 0 && action <= 2 ? Wire(format.ActionWord(action)) : std::string());
    field(TimeText(r, 40, false));
    field(std::to_string(Get<int64_t>(r, 24)));
    const std::string firm = Wire(format.FirmCode());
    // The record counts as the firm's own when the client code and firm code share their first two
    // characters. Both need at least two, otherwise two empty codes would match. The result
    // selects which of two text fields is exported.
    const bool own =
        client.size() >= 2 && firm.size() >= 2 && client.compare(0, 2, firm, 0, 2) == 0;
    field(own ? Text(r, 112, 21) : Text(r, 160, 8));
    field(Text(r, 84, 21));
    field(Text(r, 141, 8));
    const int digits = format.ProfitDigits();
    // The digit count is held to 0..20, since a negative precision would make printf fall back to
    // six decimals.
    std::snprintf(buffer, sizeof buffer, "%.*f",
                  digits < 0    ? 0
                  : digits > 20 ? 20
                                : digits,
                  format.ContractValue(isin, price, usd_rate));
    field(buffer);
    field(TimeText(r, 150, true));
    line += FormatNumber(price_format, Decimal(r, 168));
    line += "\r\n";
    return line;
}

// The node is cleaned from m_config rather than config, which has been moved from by then. Members
// initialise in declaration order, so m_config has to be declared before m_node.
COrdersCache::COrdersCache(Config config, Hooks hooks)
    : m_config(std::move(config)),
      m_node(CleanNodeName(m_config.node)),
      m_hooks(std::move(hooks)) {}

COrdersCache::~COrdersCache() = default;

// Prefix P, node N, session 100 and revision 5 give "P_N_100_2_(5).dat". The folder is joined as
// it is, so it must end in a separator. SessionPattern, RevisionOfName and DeleteOldCacheFiles
// depend on this form.
std::string COrdersCache::FileName(int64_t first_revision) const {
    return m_config.folder + m_config.prefix + "_" + m_node + "_" +
           std::to_string(m_config.session) + "_2_(" + std::to_string(first_revision) + ").dat";
}
std::string COrdersCache::OldLogPattern() const {
    return m_config.folder + m_config.prefix + "_*.log";
}
std::string COrdersCache::NodePattern() const {
    return m_config.folder + m_config.prefix + "_" + m_node + "_*.dat";
}
std::string COrdersCache::SessionPattern() const {
    return m_config.folder + m_config.prefix + "_" + m_node + "_" +
           std::to_string(m_config.session) + "_2_(*).dat";
}

// The order matters: stale sessions go first, then the file with the smallest revision is chosen,
// its rivals are deleted and it is opened. With no file found, m_first_revision keeps its value
// and nothing is opened.
void COrdersCache::InitOrdersCache() {
    std::error_code ec;
    if (!plat::MakeFoldersOf(m_config.folder + "x", 0700, ec)) Throw(ec);
    DeleteOldCacheFiles();
    const int64_t revision = FindCacheRevision();
    if (revision == INT64_MAX) return;
    DeleteOtherCacheFiles(revision);
    OpenCacheFile(revision);
}

void COrdersCache::DeleteOldCacheFiles() {
    ForEachFile(OldLogPattern(), [&](const std::string& name) { Remove(m_config.folder + name); });
    ForEachFile(NodePattern(), [&](const std::string& name) {
        // The third "_"-separated piece from the end: the day.
        std::string left = name.substr(0, std::min(name.rfind('_'), name.size()));
        // "P_N_100_2_(5).dat" is cut to "P_N_100_2" and then to "P_N_100", leaving "100" as the
        // last piece. Counting from the end lets the prefix and the node contain underscores.
        left = left.substr(0, std::min(left.rfind('_'), left.size()));
        const size_t last = left.rfind('_');
        const std::string piece = last == std::string::npos ? left : left.substr(last + 1);
        const long day = std::strtol(piece.c_str(), nullptr, 10);
        // The session before the current one is kept: in session 102, files of 101 stay and those
        // of 100 go.
        if (day < static_cast<long>(m_config.session) - 1) Remove(m_config.folder + name);
    });
}

// Returns INT64_MAX when the session has no file; InitOrdersCache and ExportToFile test for that
// value.
int64_t COrdersCache::FindCacheRevision() {
    int64_t smallest = INT64_MAX;
    ForEachFile(SessionPattern(), [&](const std::string& name) {
        smallest = std::min(smallest, RevisionOfName(name));
    });
    return smallest;
}

void COrdersCache::DeleteOtherCacheFiles(int64_t keep) {
    ForEachFile(SessionPattern(), [&](const std::string& name) {
        if (RevisionOfName(name) != keep) Remove(m_config.folder + name);
    });
}

// Opens an existing file and restores the revisions and end position from it. Failures are thrown
// to the caller of InitOrdersCache, unlike those in OnOrdersLogRecord, which are reported through
// the hooks.
void COrdersCache::OpenCacheFile(int64_t revision) {
    std::string note;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_first_revision = revision;
        m_last_revision = 0;
        m_file_name = FileName(revision);
        m_fd = Open(m_file_name, open_as::read_write);
        std::error_code ec;
        // Another terminal of this node and day writes it: it is read only.
        m_locked = plat::LockFd(m_fd.get(), plat::LockKind::kExclusive, false, ec);
        // A lock held elsewhere is an expected outcome and leaves the file open for reading; any
        // other lock error is thrown.
        if (!m_locked && ec != std::errc::resource_unavailable_try_again) Throw(ec);
        int64_t size = SizeOf(m_fd.get());
        // Only the lock holder cuts a partial record. Without the lock, the extra bytes may be a
        // record that the other process is still writing.
        if (m_locked && size % kRecord != 0) {
            const int64_t whole = size - size % kRecord;
            if (!plat::TruncateFd(m_fd.get(), whole, ec)) Throw(ec);
            note = "Orders log cache " + m_file_name + ": a partial record cut, " +
                   std::to_string(size) + " bytes to " + std::to_string(whole);
            size = whole;
        }
        m_end = size;
        if (size >= kRecord) {
            // Reads the last whole record. With record size R and a size of 3R + 5, the offset is
            // 3R - R = 2R, the start of the third record.
            unsigned char last[kRecordSize];
            if (ReadAt(m_fd.get(), last, kRecordSize, size / kRecord * kRecord - kRecord) !=
                kRecord)
                ThrowErrno(EIO);
            m_last_revision = RevisionOf(last);
        } else if (m_locked) {
            // No whole record: the first record makes the day's file anew.
            Remove(m_file_name);
            // The descriptor is closed after the removal, so the file is still locked while its
            // name disappears. A first revision of 0 then makes OnOrdersLogRecord create a file.
            m_fd.reset();
            m_locked = false;
            m_first_revision = 0;
            m_file_name.clear();
        }
    }
    // The note is reported here, after the block, so the hook may call back into this object
    // without deadlocking on m_lock.
    if (!note.empty() && m_hooks.protocol) m_hooks.protocol(note);
}

// Appends one record, creating the file when none is open. A failure is stored, reported and
// followed by a close request, and later records are then ignored.
void COrdersCache::OnOrdersLogRecord(const OrdersLogRecord& record) {
    if (m_exiting || m_write_failed) return;
    try {
        std::lock_guard<std::mutex> lock(m_lock);
        const int64_t revision = RevisionOf(record.data());
        // Zero stands for "no file yet"; the file is named after the first record that goes into
        // it.
        if (m_first_revision == 0) {
            const std::string name = FileName(revision);
            plat::UniqueFd fd = Open(name, open_as::create);
            std::error_code ec;
            // Emptied only once it is ours.
            if (!plat::LockFd(fd.get(), plat::LockKind::kExclusive, false, ec)) Throw(ec);
            if (!plat::TruncateFd(fd.get(), 0, ec)) Throw(ec);
            // The members change only after the lock and the truncation have succeeded, so an
            // earlier failure leaves the object without a file rather than with a half-opened one.
            m_fd = std::move(fd);
            m_locked = true;
            m_file_name = name;
            m_first_revision = revision;
            m_end = 0;
        }
        // A file locked by another process cannot take records, so this goes down the same failure
        // path as a write error.
        if (!m_locked) ThrowErrno(EAGAIN);
        // The file is ours alone (the lock): its end is where we left it.
        const int64_t end = m_end;
        std::error_code ec;
        if (!plat::WriteAllAt(
                m_fd.get(),
                std::string_view(reinterpret_cast<const char*>(record.data()), record.size()), end,
                ec))
            Throw(ec);
        // Moves on only after a complete write, so m_end does not count a record that was partly
        // written.
        m_end = end + kRecord;
        m_last_revision = revision;
    } catch (const ext::win32_exception& e) {
        m_write_failed = true;
        std::string text =
            m_hooks.load_string ? m_hooks.load_string(m_config.save_failed_string) : "";
        text += " :\n";
        text += e.what();
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_last_error = text;
        }
        if (m_hooks.protocol) m_hooks.protocol(text);
        if (m_hooks.request_close) m_hooks.request_close();
    }
}

// The row must have at least kRecordSize readable bytes; nothing here can check that.
void COrdersCache::OnOrdersLogRow(const void* row) {
    OrdersLogRecord record;
    std::memcpy(record.data(), row, kRecordSize);
    OnOrdersLogRecord(record);
}

// Both listeners are registered under this object's address, which is how StopListening removes
// them together. The destructor does not do so, so StopListening has to be called while the object
// still exists.
void COrdersCache::ListenTo(ext::CZvRecordDataStream& stream) {
    stream.AddRecordListener(this, &COrdersCache::OnOrdersLogRow);
    stream.AddLifeNumListener(this, &COrdersCache::OnLifeNumChanged);
}

void COrdersCache::StopListening(ext::CZvRecordDataStream& stream) {
    stream.RemoveAllListeners(this);
}

// Records of the old life do not continue into the new one, so the cache is dropped. Only the lock
// holder deletes the file; a reader just lets go of it. A failed removal is added to the note
// instead of being thrown.
void COrdersCache::OnLifeNumChanged(uint32_t life_num) {
    std::string note;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_fd && m_locked) {
            std::error_code ec;
            plat::RemoveFile(m_file_name, ec);
            note = "Orders log cache " + m_file_name + ": the stream's life number is now " +
                   std::to_string(life_num) + ", the file is removed" +
                   (ec ? " (" + ec.message() + ")" : std::string());
        }
        Reset();
    }
    if (!note.empty() && m_hooks.protocol) m_hooks.protocol(note);
}

// Takes no lock itself, so the caller must already hold m_lock. Afterwards the next record finds a
// first revision of 0 and begins a file.
void COrdersCache::Reset() {
    m_fd.reset();
    m_locked = false;
    m_file_name.clear();
    m_first_revision = 0;
    m_last_revision = 0;
    m_end = 0;
}

// Counts from the file's current size rather than m_end, so a reader also sees records appended by
// the process that holds the lock. The division leaves out a partial record, and no file or a
// failed query gives 0.
uint64_t COrdersCache::GetCacheRecordCount() {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_fd) return 0;
    plat::FileInfo info;
    std::error_code ec;
    if (!plat::StatFd(m_fd.get(), info, ec) || info.stamp.size < 0) return 0;
    return static_cast<uint64_t>(info.stamp.size) / kRecordSize;
}

// first and last are record positions in the file, not revisions, and both are included. Positions
// past the end still get entries, filled with zeros: with five records, the range 3..6 gives two
// real and two zero ones.
void COrdersCache::ReadCacheRange(int64_t first, int64_t last,
                                  std::map<int64_t, OrdersLogRecord>& map) {
    std::lock_guard<std::mutex> lock(m_lock);
    // The map is emptied before the new range goes in, so it can exceed the limit by the size of
    // one range.
    if (map.size() > kMaxMapEntries) map.clear();
    // The bound on last keeps the byte offset of the range within 64 bits.
    if (first < 0 || last < first || last >= INT64_MAX / kRecord) return;
    const size_t count = static_cast<size_t>(last - first + 1);
    std::vector<unsigned char> buffer(count * kRecordSize, 0);
    if (m_fd) ReadAt(m_fd.get(), buffer.data(), buffer.size(), first * kRecord);
    for (size_t i = 0; i < count; ++i)
        std::memcpy(map[first + static_cast<int64_t>(i)].data(), buffer.data() + i * kRecordSize,
                    kRecordSize);
}

void COrdersCache::ExportToFile(const std::string& path, IExportFormat& format, double usd_rate) {
    // A second call while an export runs returns at once. That can happen on the same thread,
    // because ExportChunks pumps events.
    if (m_exporting.exchange(true)) return;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Progress starts from the first revision instead of the position left by an earlier
        // export.
        m_export_position = m_first_revision;
    }
    // Written under a temporary name and renamed at the end, so the target path does not show a
    // half-written export.
    const std::string temporary = path + ".part";
    bool made = false;
    try {
        const int64_t revision = FindCacheRevision();
        plat::UniqueFd target = Open(temporary, open_as::write_new);
        // From here a failure has to delete the temporary file; before this point the call has not
        // opened it.
        made = true;
        if (revision != INT64_MAX) {  // without a cache file the text file stays empty
            plat::UniqueFd source = Open(FileName(revision), open_as::read);
            ExportChunks(source.get(), target.get(), format, usd_rate);
        }
        std::error_code ec;
        // The data is synced before the rename, so a crash does not leave the final name on
        // contents that never reached the disk.
        if (!plat::SyncFd(target.get(), ec)) Throw(ec);
        target.reset();
        if (!plat::RenameReplacing(temporary, path, ec)) Throw(ec);
        made = false;
    } catch (const ext::win32_exception& e) {
        if (made) {
            std::error_code ignored;
            plat::RemoveFile(temporary, ignored);
        }
        std::string text =
            m_hooks.load_string ? m_hooks.load_string(m_config.export_failed_string) : "";
        text += " :\n";
        text += e.what();
        if (m_hooks.show_error) m_hooks.show_error(text);
    } catch (...) {
        if (made) {
            std::error_code ignored;
            plat::RemoveFile(temporary, ignored);
        }
        // Cleared before rethrowing, or each later export would return at the first test.
        m_exporting = false;
        throw;
    }
    m_exporting = false;
}

// Copies the cache in chunks until a read returns no whole record, so records appended during the
// export are included as well.
void COrdersCache::ExportChunks(int source, int target, IExportFormat& format, double usd_rate) {
    std::vector<unsigned char> buffer(kExportChunkRecords * kRecordSize);
    int64_t offset = 0;
    for (;;) {
        // Events run before the lock is taken; a handler that asks for progress or reads records
        // would otherwise block on m_lock.
        if (m_hooks.pump_events) m_hooks.pump_events();
        // Held for one chunk at a time, which lets new records be stored between chunks.
        std::lock_guard<std::mutex> lock(m_lock);
        const int64_t got = ReadAt(source, buffer.data(), buffer.size(), offset);
        const int64_t records = got / kRecord;
        if (records == 0) break;
        // Advances by whole records only, so a partial one at the end is read again from its start
        // next time.
        offset += records * kRecord;
        std::string text;
        OrdersLogRecord record;
        for (int64_t i = 0; i < records; ++i) {
            std::memcpy(record.data(), buffer.data() + i * kRecord, kRecordSize);
            text += FormatExportLine(record, format, usd_rate);
            m_export_position = RevisionOf(record.data());
        }
        std::error_code ec;
        if (!plat::WriteAll(target, text, ec)) Throw(ec);
    }
}

// Gives a percentage for one of three states: exporting, filling from the cache file, or no file
// yet. The 128-bit arithmetic keeps the differences times 100 from overflowing.
int COrdersCache::GetLoadProgress(const ProgressInputs& in) {
    std::lock_guard<std::mutex> lock(m_lock);
    using wide = __int128;
    if (m_exporting) {
        // Equal revisions would make the divisor below zero.
        if (m_last_revision == m_first_revision) return 100;
        // With first 1000, last 2000 and position 1500 this is 100 + (-500 * 100) / 1000 = 50.
        return Clamp(100 + wide(m_export_position - wide(m_last_revision)) * 100 /
                               (wide(m_last_revision) - m_first_revision));
    }
    if (m_first_revision != 0) {
        if (!in.store_switched) return 0;
        const int64_t t = in.store_next_revision;
        if (t == m_first_revision) return 100;
        // With first 1000, next revision 2000 and last 1499 this is 100 + (-500 * 100) / 1000 =
        // 50; it reaches 100 once last is 1999, just before the next one.
        return Clamp(100 + (wide(m_last_revision) - t + 1) * 100 / (wide(t) - m_first_revision));
    }
    // With no record cached, a stream online for more than ten seconds is taken as having nothing
    // to load.
    return in.stream_online && in.stream_elapsed_ms > 10000.0 ? 100 : 0;
}

// Returns 0 while there is no cache file.
int64_t COrdersCache::FirstRevision() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_first_revision;
}
int64_t COrdersCache::LastRevision() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_last_revision;
}
// Holds the text of a failed save; export failures go to the show_error hook and are not kept
// here.
std::string COrdersCache::LastError() {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_last_error;
}

}  // namespace orderslog
