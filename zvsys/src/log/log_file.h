// CLogFile: where a log's default writer puts its lines: the console, the
// log file and, for fatal lines, the system log.
//
// File names, from the base path B and extension E of the setting `logfile`
// (E is empty for file name type 0):
//   one file (per-day mode 0):  B E, older ones B.1E .. B.<depth-1>E
//   a file per day (mode 1):    B.YYYYMMDD E
//   a file per hour (mode 2):   B.YYYYMMDDHH E
// The line's own time picks the day's or hour's file. Mode 0 rotates when
// it opens its file; modes 1 and 2 keep the `logfiledepth` newest files that
// match B.*E. Nothing is created before the first line. A file that another
// writer holds is neither renamed, deleted nor opened for a second writer.
//
// Lock: Write and Flush take the file lock when asked to (a synchronous
// log); Settings may change only while no line is being written.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <system_error>

#include "plat/fd.h"
#include "zvsys/errors.h"
#include "zvsys/lock.h"
#include "zvsys/zv_time.h"

namespace NS_ZvSysLog {

// Paths and names fit into this many bytes, their zero included.
inline constexpr size_t kPathSize = 260;

struct FileSettings {
    std::string base;       // absolute; empty with no_file
    std::string extension;  // with its leading dot, or empty
    int32_t name_type = 1;  // 1: the number or date stands before the extension
    int32_t per_day = 0;    // 0 one file, 1 a file per day, 2 a file per hour
    int32_t depth = 3;      // files kept
    int32_t cache = -1;     // stream buffer: -1 default, 0 none, n bytes
    bool console = true;    // lines to standard output
    bool syslog = true;     // fatal lines and open failures to the system log
    bool no_file = false;   // `logfile` is "NUL"
    // Lines come from an asynchronous log's writer thread, which flushes
    // whenever its lines pause: with the default cache the stream gets a
    // buffer of kBatchedBuffer bytes, so a burst costs few writes.
    bool batched = false;
};

inline constexpr size_t kBatchedBuffer = 64 * 1024;

class CLogFile {
  public:
    CLogFile() = default;
    CLogFile(const CLogFile&) = delete;
    CLogFile& operator=(const CLogFile&) = delete;

    void SetSettings(FileSettings settings);
    const FileSettings& Settings() const { return m_settings; }

    // The default writer's work for one finished line.
    ZvErrCode Write(const ZvTIME& time, uint32_t severity, const char* line, bool lock);
    // Flushes the open stream, if any.
    ZvErrCode Flush(bool lock);
    // Closes the open stream; the next line opens a file again.
    void Close();

    // Names (empty when longer than 258 characters).
    std::string CurrentName() const;
    std::string OlderName(int n) const;
    std::string DayName(const ZvTIME& t) const;
    std::string HourName(const ZvTIME& t) const;

  private:
    struct StreamCloser {
        void operator()(FILE* stream) const { std::fclose(stream); }
    };

    void CloseStream();
    // Notes a failed write or flush of the stream (and clears it).
    void NoteStreamError(FILE* stream);
    void SelectFile(const ZvTIME& time);
    void Rotate();
    void CleanUp();
    void OpenFile(const std::string& path);
    plat::UniqueFd OpenOwnFile(const std::string& path, std::error_code& ec);

    CZvLock m_lock;
    FileSettings m_settings;
    std::unique_ptr<char[]> m_buffer;  // the stream's buffer of `logfilecache` bytes
    std::unique_ptr<FILE, StreamCloser> m_stream;
    // A write or flush of the stream failed: the file may end inside a line,
    // and the next line starts on a line of its own.
    bool m_line_cut = false;
    // Date and hour of the open day's or hour's file.
    uint16_t m_year = 0;
    uint8_t m_month = 0, m_day = 0, m_hour = 0;
};

}  // namespace NS_ZvSysLog
