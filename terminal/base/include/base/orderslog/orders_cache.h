// COrdersCache: the orders-log document's cache of the day's orders log.
//
// Every record the orders-log stream delivers is appended, byte for byte, as
// a 180-byte record to a file of the day under "./log/orders/" named
// "fut_<node>_<day>_2_(<first revision>).dat" ("opt_" in the options
// terminal). The file has no header: record i starts at byte i * 180. When
// the terminal starts again on the same day the file is reopened and the
// stream resumes after its last record.
//
// The node name becomes a file name: characters outside [A-Za-z0-9_.-]
// become '_', a name of dots only becomes "_". Files are opened without
// following links and created owner-only, in a folder made 0700. The writer
// holds an exclusive advisory lock on the file, so a second terminal of the
// same node and day reads the file but writes nothing (its first record
// fails as a write failure). A file whose size is not a whole number of
// records (a crash mid-write) is cut back to whole records when reopened.
//
// OnOrdersLogRecord runs on the connection thread; everything else on the
// GUI thread. One lock serialises them; the exiting and write-failed flags
// are read without it. Failures of the file calls throw
// ext::win32_exception with the errno value (generic category).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "plat/fd.h"

namespace ext {
class CZvRecordDataStream;
}

namespace orderslog {

inline constexpr size_t kRecordSize = 180;
// The raw record: the orders_log row of the "FutTradeOrders" scheme.
using OrdersLogRecord = std::array<unsigned char, kRecordSize>;

// The view's rows by index, emptied by ReadCacheRange above this many.
inline constexpr size_t kMaxMapEntries = 200;
// Records an export reads and writes at a time.
inline constexpr size_t kExportChunkRecords = 350;

// Characters outside [A-Za-z0-9_.-] become '_'; a name of dots only, or an
// empty one, becomes "_".
std::string CleanNodeName(const std::string& node);

// What the export line asks of the application (instrument names, price
// formats, contract values and the localized words); the document gives
// one built on the stores and settings.
class IExportFormat {
  public:
    virtual ~IExportFormat() = default;
    virtual std::string InstrumentName(int32_t isin_id) = 0;
    // A printf format of one double ("%.2f").
    virtual std::string OrderPriceFormat(int32_t isin_id) = 0;
    // The contract value of the price: the base bond table's value for a
    // bond-futures contract (0 when none); else the money value of the price
    // divided by the rate when the rate is not 0; else 0.
    virtual double ContractValue(int32_t isin_id, double price, double usd_rate) = 0;
    virtual std::string FirmCode() = 0;  // the user's firm code
    virtual int ProfitDigits() = 0;      // decimals of the contract value
    // Strings 1434 ("Sell") and 1660-1662 (deleted, added, brought together).
    virtual std::string SellWord() = 0;
    virtual std::string ActionWord(int action) = 0;
};

// One line of the export (15 tab-separated fields and "\r\n"). The
// record's texts are written as stored (CP1251); the application's texts
// are turned into CP1251 too, so the file is of one code page.
std::string FormatExportLine(const OrdersLogRecord& record, IExportFormat& format, double usd_rate);

// The load progress's inputs other than the cache's own.
struct ProgressInputs {
    bool store_switched = false;      // the own-orders store reads the orders log
    int64_t store_next_revision = 0;  // its next orders_log revision
    bool stream_online = false;
    double stream_elapsed_ms = 0;  // since the stream's timer start
};

class COrdersCache {
  public:
    struct Config {
        std::string folder = "./log/orders/";  // ends with '/'
        std::string prefix = "fut";            // "opt" in the options terminal
        std::string node;                      // the node name, as the router gives it
        int32_t session = 0;                   // the day (session id)
        // The texts of a failed record write and a failed export (8071 and
        // 8072 in the options terminal).
        uint32_t save_failed_string = 8021;
        uint32_t export_failed_string = 8022;
    };
    // The hooks the document installs.
    struct Hooks {
        // A write failure: asks the stream to close (called without the lock).
        std::function<void()> request_close;
        // Writes a line to the protocol without showing it.
        std::function<void(const std::string&)> protocol;
        // Shows an error of the export.
        std::function<void(const std::string&)> show_error;
        // One pass of the GUI event loop (once per export chunk).
        std::function<void()> pump_events;
        // The message texts (Config's two strings).
        std::function<std::string(uint32_t)> load_string;
    };

    COrdersCache(Config config, Hooks hooks);
    ~COrdersCache();
    COrdersCache(const COrdersCache&) = delete;
    COrdersCache& operator=(const COrdersCache&) = delete;

    // The names the cache makes and lists.
    std::string FileName(int64_t first_revision) const;
    std::string OldLogPattern() const;   // <folder><prefix>_*.log
    std::string NodePattern() const;     // <folder><prefix>_<node>_*.dat
    std::string SessionPattern() const;  // <folder><prefix>_<node>_<day>_2_(*).dat

    // Makes the folder, removes old files, reopens the day's file if any.
    void InitOrdersCache();
    void DeleteOldCacheFiles();
    // The smallest revision of the day's files; INT64_MAX without one.
    int64_t FindCacheRevision();
    void DeleteOtherCacheFiles(int64_t keep);
    void OpenCacheFile(int64_t revision);

    // The record listener (connection thread).
    void OnOrdersLogRecord(const OrdersLogRecord& record);
    // The same as the orders-log stream's record listener: `row` is the
    // stream's 180-byte row buffer.
    void OnOrdersLogRow(const void* row);
    // The stream's life number changed (its life-number listener): the log
    // comes again from its start, so the day's file is closed and removed;
    // the next record makes a new one.
    void OnLifeNumChanged(uint32_t life_num);

    // The cache listens to the orders-log stream: each record is appended
    // (OnOrdersLogRow) and a new life number starts a new cache
    // (OnLifeNumChanged). The document calls ListenTo right after handing
    // the stream to its connection, and StopListening once it has asked
    // for the stream's close; both take the stream's lock, so no call of
    // the cache runs or starts once StopListening returns.
    void ListenTo(ext::CZvRecordDataStream& stream);
    void StopListening(ext::CZvRecordDataStream& stream);

    uint64_t GetCacheRecordCount();
    // Records first..last (inclusive) into `map`; those past the end are zero.
    void ReadCacheRange(int64_t first, int64_t last, std::map<int64_t, OrdersLogRecord>& map);
    // Writes the whole cache as text to `path`; errors go to show_error.
    // The text goes to a temporary file beside `path`, renamed over it once
    // complete: a failed export leaves `path` as it was. A second call while
    // one runs (from a pumped event) returns at once.
    void ExportToFile(const std::string& path, IExportFormat& format, double usd_rate);
    int GetLoadProgress(const ProgressInputs& in);

    void SetExiting() { m_exiting = true; }
    bool WriteFailed() const { return m_write_failed; }
    int64_t FirstRevision();
    int64_t LastRevision();
    std::string LastError();

  private:
    void Reset();  // closes the file (the lock held)
    void ExportChunks(int source, int target, IExportFormat& format, double usd_rate);
    void CutPartialRecord(int64_t size);

    const Config m_config;
    const std::string m_node;  // cleaned
    Hooks m_hooks;

    std::mutex m_lock;
    std::string m_file_name;
    plat::UniqueFd m_fd;
    bool m_locked = false;  // the writer's lock is ours
    int64_t m_first_revision = 0;
    int64_t m_last_revision = 0;
    int64_t m_end = 0;  // the writer's end of the file (the lock held)
    std::string m_last_error;
    std::atomic<bool> m_exiting{false};
    std::atomic<bool> m_write_failed{false};
    std::atomic<bool> m_exporting{false};
    int64_t m_export_position = 0;
};

}  // namespace orderslog
