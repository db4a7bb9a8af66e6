// Opening a log: the keys of its ini section, read and checked in a fixed
// order; the first bad one ends the open with its code.
#include <strings.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "ini/ini_impl.h"
#include "log/log_clock.h"
#include "log/log_format.h"
#include "log/log_impl.h"
#include "log/log_remote.h"
#include "log/log_system.h"
#include "plat/process.h"
#include "trace/trace_storage.h"

namespace NS_ZvSysLog {

// Gathered on Configure's stack while the keys are read. ReadSettings moves `file` into m_file
// only near its end, so a bad key found before that leaves m_file untouched.
struct ZvLogImpl::Settings {
    FileSettings file;
    std::string path;  // absolute path of the log file, empty with no file
};

namespace {

constexpr char kDefaultSection[] = "zvsyslog";

bool Empty(const char* text) {
    return text == nullptr || *text == '\0';
}

// strtoll stops where the decimal number ends: "12abc" gives 12 and "0x10" gives 0. Null or
// non-numeric text also gives 0 and is not reported.
int32_t DecimalOf(const char* text) {
    if (text == nullptr) return 0;
    return static_cast<int32_t>(std::strtoll(text, nullptr, 10));
}

// The keys of one section. Integer keys may be forced or given a default
// by the caller's options table.
class Keys {
  public:
    // Keeps only a pointer into `section`, so that string must outlive the Keys object and stay
    // unmodified. The callers pass the log's own m_section.
    Keys(ZvIniHandle ini, const std::string& section, const ZvLogOption* options)
        : m_ini(ini), m_section(section.c_str()), m_options(options) {}

    int32_t Int(const char* key, int32_t def) const {
        // The table ends at an entry with a null name, and the first entry with the key decides.
        // For logfiledepth with the value "5", a forced option returns 5 without reading the ini;
        // any other kind only replaces the default, so 5 is what the ini lookup falls back to.
        for (const ZvLogOption* o = m_options; o != nullptr && o->name != nullptr; ++o) {
            if (std::strcmp(o->name, key) != 0) continue;
            if (o->kind == ZV_LOG_OPTION_FORCED) return DecimalOf(o->value);
            def = DecimalOf(o->value);
            break;
        }
        return IniInt(key, def);
    }

    int32_t IniInt(const char* key, int32_t def) const {
        return ZvIniCustGetInt(m_ini, m_section, key, def);
    }

    // The value cut to size - 1 characters.
    std::string Text(const char* key, uint32_t size) const {
        std::string value(size, '\0');
        const uint32_t n = ZvIniCustGetStr(m_ini, value.data(), size, m_section, key, "");
        value.resize(n < size ? n : size - 1);
        return value;
    }

    const char* Section() const { return m_section; }

  private:
    ZvIniHandle m_ini;
    const char* m_section;
    const ZvLogOption* m_options;
};

void BadValue(const char* variable, const char* section) {
    Print("Bad value for %s variable. Check the section [%s] of ini file\n", variable, section);
}

// Reads an integer key that takes one of lo..hi; prints the complaint that
// names `variable` otherwise.
bool ReadChoice(const Keys& keys, const char* key, int32_t def, int32_t lo, int32_t hi,
                const char* variable, int32_t& out) {
    // `out` is written only for an accepted value, so a refused key leaves the caller's setting as
    // it was.
    const int32_t value = keys.Int(key, def);
    if (value < lo || value > hi) {
        BadValue(variable, keys.Section());
        return false;
    }
    out = value;
    return true;
}

// The full path of an ini file, by its handle.
ZvErrCode IniPathOf(ZvIniHandle ini, std::string& path) {
    uint32_t size = 0;
    // Called first without a buffer to learn the size, which the call reports with its own code. A
    // plain success here would mean no size was given, so it becomes an internal error instead of
    // being passed on as 0.
    ZvErrCode rc = ZvIniGetFileName(ini, nullptr, &size);
    if (rc != zverr::COMMON_REAL_SIZE_RETURNED) return rc == 0 ? zverr::COMMON_INTERNAL_ERROR : rc;
    std::string buffer(size, '\0');
    rc = ZvIniGetFileName(ini, buffer.data(), &size);
    if (rc != 0) return rc;
    // Copying through c_str() stops at the first zero byte, which drops the terminator and any
    // unused tail of the buffer from the path.
    path = buffer.c_str();
    return zverr::COMMON_OK;
}

}  // namespace

ZvErrCode ZvLogImpl::ReadLogFile(Settings& s) {
    // No options table is passed: it affects only integer keys read through Int, and this method
    // reads text.
    const Keys keys(m_ini, m_section, nullptr);
    std::string name = keys.Text("logfile", kPathSize);
    if (name.empty()) {
        // The program's name without folder and extension, in the current folder.
        const std::string& program = plat::ExecutablePath();
        if (program.empty()) return zverr::COMMON_SYSCALL_FAILED;
        if (program.size() >= kPathSize) return zverr::COMMON_INTERNAL_ERROR;
        const size_t cut = program.find_last_of("/:\\");
        std::string base = program.substr(cut == std::string::npos ? 0 : cut + 1);
        // Cuts at the first dot, not the last: "/opt/bin/server.v2.bin" becomes "server" and the
        // log "server.log". A program name that starts with a dot leaves nothing and is refused
        // below.
        base = base.substr(0, base.find('.'));
        if (base.empty()) return zverr::COMMON_INTERNAL_ERROR;
        // The 4 is the length of ".log".
        if (base.size() + 4 >= kPathSize) return zverr::COMMON_BUFFER_TOO_SMALL;
        name = base + ".log";
    }
    // "NUL" in any letter case turns the file off; s.path then stays empty.
    if (strcasecmp(name.c_str(), "NUL") == 0) {
        s.file.no_file = true;
        return zverr::COMMON_OK;
    }
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(name, ec);
    if (ec) return zverr::COMMON_SYSCALL_FAILED;
    // Normalizing works on the text alone, without looking at the disk: "logs/../app.log" opened
    // from /srv becomes "/srv/app.log". The length is checked again because the absolute path can
    // be longer than the key's value.
    s.path = full.lexically_normal().string();
    if (s.path.size() >= kPathSize) return zverr::COMMON_INTERNAL_ERROR;
    return zverr::COMMON_OK;
}

// Settles where traces are configured: "NUL" disables them, an empty key shares the log's own ini,
// and any other value opens a second ini held in m_trace_ini. The path left in m_trace_ini_path is
// what OpenTraceStorage looks the storage up by.
ZvErrCode ZvLogImpl::ReadTraceIni(Settings&) {
    const Keys keys(m_ini, m_section, nullptr);
    const std::string trace = keys.Text("traceini", kPathSize);
    m_traces_disabled = false;
    m_trace_ini_path.clear();
    if (strcasecmp(trace.c_str(), "NUL") == 0) {
        m_traces_disabled = true;
        return zverr::COMMON_OK;
    }
    if (trace.empty()) return IniPathOf(m_ini, m_trace_ini_path);
    // A trace ini of its own, created when missing.
    uint32_t options = 0;
    if (const ZvErrCode rc = ZvIniGetOpt(&options)) return rc;
    if (const ZvErrCode rc = ZvIniSetOpt(options | ZV_INI_OPT_CREATE)) return rc;
    ZvIniHandle handle = 0;
    const ZvErrCode opened = ZvIniCustOpen(&handle, trace.c_str());
    // The options are set without a handle, so they are not tied to this one open. They are put
    // back before its result is looked at; otherwise a failed open would leave creation switched
    // on.
    const ZvErrCode restored = ZvIniSetOpt(options);
    if (opened != 0) return opened;
    // Stored before the restore result is checked, so that UndoSettings finds the handle and
    // closes it if the next line fails the open.
    m_trace_ini = handle;
    if (restored != 0) return restored;
    return IniPathOf(m_trace_ini, m_trace_ini_path);
}

// With `close` false the handle is only forgotten, not closed. Zero means there is no separate
// trace ini, so a second call does nothing.
void ZvLogImpl::DropTraceIni(bool close) {
    if (m_trace_ini != 0 && close) ZvIniCustClose(m_trace_ini);
    m_trace_ini = 0;
}

// Must run after ReadTraceIni, which sets both the disabled flag and the path used here. With
// traces disabled the pointer stays null and the call still succeeds.
ZvErrCode ZvLogImpl::OpenTraceStorage() {
    m_trace_storage = nullptr;
    if (m_traces_disabled) return zverr::COMMON_OK;
    TraceStorageRegistry* registry = TraceRegistry();
    if (registry == nullptr) return zverr::COMMON_NOT_INITIALIZED;
    TraceStorage* storage = nullptr;
    if (const ZvErrCode rc = registry->Get(m_trace_ini_path, storage)) return rc;
    m_trace_storage = storage;
    return zverr::COMMON_OK;
}

ZvErrCode ZvLogImpl::SetUpRemoteLog() {
    const Keys keys(m_ini, m_section, nullptr);
    const std::string value = keys.Text("remote_log", 256);
    size_t start = 0;
    while (start < value.size() && std::isspace(static_cast<unsigned char>(value[start]))) ++start;
    size_t end = start;
    while (end < value.size() && !std::isspace(static_cast<unsigned char>(value[end]))) ++end;
    // Only the first word counts: "  both # note" yields "both". A blank value yields an empty
    // word, which means no remote log.
    const std::string word = value.substr(start, end - start);

    int32_t mode = kNoRemote;
    if (word.empty() || strcasecmp(word.c_str(), "no") == 0) {
        mode = kNoRemote;
    } else if (strcasecmp(word.c_str(), "only") == 0) {
        mode = kRemoteOnly;
    } else if (strcasecmp(word.c_str(), "both") == 0) {
        mode = kRemoteAndLocal;
    } else {
        SystemLog(1, "ZvSysLog", true, "Invalid ini value: %s ", word.c_str());
        return zverr::LOG_INVALID_INI_VALUE;
    }
    // m_remote_setting records what was configured, even if the set-up fails later; m_remote_mode
    // changes only once the remote log has been initialized.
    m_remote_setting = mode;
    if (mode == kNoRemote) return zverr::COMMON_OK;
    const std::string filter = keys.Text("remote_log_filter", 256);
    // Any other filter text leaves m_remote_filter at the value it already has.
    if (filter == "error")
        m_remote_filter = zvlog::ERROR;
    else if (filter == "warning")
        m_remote_filter = zvlog::WARNING;
    else if (filter == "info")
        m_remote_filter = zvlog::INFO;

    CZvRcPtr<RemoteLogImpl> remote(new (std::nothrow) RemoteLogImpl(m_remote_filter));
    if (!remote) return zverr::COMMON_NO_MEMORY;
    if (const ZvErrCode rc = remote->Init(m_ini, m_section.c_str())) return rc;
    {
        // The remote log is published only after Init succeeded, and the lock is held just for the
        // pointer move.
        std::lock_guard<std::mutex> guard(m_remote_lock);
        m_remote = std::move(remote);
    }
    m_remote_mode = mode;
    // Switched last, so any earlier return keeps the default writer and flusher that ReadSettings
    // stored.
    m_writer.store(RemoteWriter);
    m_flusher.store(RemoteFlusher);
    return zverr::COMMON_OK;
}

// A remote log that cannot be set up does not end the open: the failure goes to the system log and
// the log continues without it.
void ZvLogImpl::ReadRemoteLog() {
    if (const ZvErrCode rc = SetUpRemoteLog())
        SystemLog(1, "ZvSysLog", true, "Init Remote Log failed with err %s", ZvErrGetDescrStr(rc));
}

ZvErrCode ZvLogImpl::ReadSettings(Settings& s, const ZvLogOption* options) {
    NS_ZvSysIni::TakeValueReadFailure();  // one of an earlier reader's
    const Keys keys(m_ini, m_section, options);
    FileSettings& file = s.file;

    if (const ZvErrCode rc = ReadLogFile(s)) return rc;
    if (!ReadChoice(keys, "logfilenametype", 1, 0, 1, "m_fileNameType", file.name_type) ||
        !ReadChoice(keys, "logfileperday", 0, 0, 2, "m_perDay", file.per_day))
        return zverr::LOG_INVALID_INI_VALUE;
    int32_t flag = 0;
    if (!ReadChoice(keys, "addthreadid", 1, 0, 1, "threadId", flag))
        return zverr::LOG_INVALID_INI_VALUE;
    m_add_thread_id = flag != 0;
    if (!ReadChoice(keys, "logtoconsole", 1, 0, 1, "m_useConsole", flag))
        return zverr::LOG_INVALID_INI_VALUE;
    file.console = flag != 0;
    file.depth = keys.Int("logfiledepth", 3);
    // A depth of zero or less refuses the open, whereas a cache size outside -1..32767 quietly
    // falls back to -1.
    if (file.depth <= 0) return zverr::LOG_INVALID_INI_VALUE;
    file.cache = keys.Int("logfilecache", -1);
    if (file.cache < -1 || file.cache > 32767) file.cache = -1;
    if (!ReadChoice(keys, "logtosyslog", 1, 0, 1, "m_useSystemLog", flag))
        return zverr::LOG_INVALID_INI_VALUE;
    file.syslog = flag != 0;

    // Asynchronous writing: the writer thread starts last.
    m_async_setting = keys.Int("logasync", 1) != 0 ? 1 : 0;
    // Stays 0 until the worker has started, so nothing counts as asynchronous while the settings
    // are still being read.
    m_async = 0;
    if (m_async_setting != 0) {
        // Read with IniInt, so the caller's options table cannot force or default this key, unlike
        // logasync.
        m_msg_pool_size = keys.IniInt("msg_pool_size", 2048);
        if (m_msg_pool_size <= 0) m_msg_pool_size = 2048;
    }

    if (const ZvErrCode rc = ReadTraceIni(s)) return rc;
    if (const ZvErrCode rc = OpenTraceStorage()) return rc;
    if (!m_traces_disabled) {
        if (!ReadChoice(keys, "preload_traces", 1, 0, 1, "preloadTraces", m_preload_traces))
            return zverr::LOG_INVALID_INI_VALUE;
        if (m_preload_traces == 1)
            m_trace_storage->Preload(TraceIni());  // its result does not matter
    }

    int32_t time_mode = 0;
    if (!ReadChoice(keys, "logtime", kTimeDateTime, 0, 6, "m_timeType", time_mode))
        return zverr::LOG_INVALID_INI_VALUE;
    // Relies on file.per_day having been read above; these two modes are accepted only with daily
    // files.
    if ((time_mode == kTimeOfDay || time_mode == kTimeOfDayCounter) && file.per_day == 0) {
        Print(
            "Incorrect log settings combination: logtime=3/6 cannot be set without "
            "logfileperday=1 or logfileperday=2 option\n");
        return zverr::LOG_INVALID_INI_VALUE;
    }
    if (time_mode >= kTimeCounter && m_scale.frequency == 0) {
        Print("Bad log type. Can't use hires timer on this computer\n");
        return zverr::LOG_INVALID_INI_VALUE;
    }
    m_time_mode = time_mode;

    m_time_valid = false;
    m_text_second = ZvTIME{};
    {
        std::lock_guard<std::mutex> guard(m_composer_lock);
        m_composer_second = ZvTIME{};
    }
    // Has to come before ReadRemoteLog, which may replace both; the other way round the defaults
    // would overwrite the remote writer.
    m_writer.store(DefaultWriter);
    m_flusher.store(DefaultFlusher);

    ReadRemoteLog();

    // Base path and extension: for name type 1 the extension is cut off
    // the path (unless the last '.' lies in a folder name).
    file.base = s.path;
    file.extension.clear();
    if (file.name_type == 1) {
        // "/var/log/app.log" splits into "/var/log/app" and ".log". In "/opt/v1.2/app" a slash
        // follows the last dot, so the path stays whole and the extension empty.
        const size_t dot = file.base.rfind('.');
        if (dot != std::string::npos && file.base.find_first_of("\\/:", dot) == std::string::npos) {
            file.extension = file.base.substr(dot);
            file.base.resize(dot);
        }
    }
    // Also covers name type 0 and doubled dots: "app..log" was cut to "app." above and ends as
    // "app".
    if (!file.base.empty() && file.base.back() == '.') file.base.pop_back();

    m_thread_affinity = static_cast<uint32_t>(keys.Int("logthread_affinity", 0));
    // A key that could not be read for lack of memory gave its default: the
    // log would write where, and as, nobody configured it.
    if (NS_ZvSysIni::TakeValueReadFailure()) return zverr::COMMON_NO_MEMORY;
    s.file.batched = m_async_setting != 0;
    m_file.SetSettings(std::move(s.file));
    if (m_async_setting != 0) {
        // The worker gets this log only after m_file has its settings. m_async is raised only if
        // the start succeeds.
        if (const ZvErrCode rc = m_worker.Start(*this, m_thread_affinity, m_msg_pool_size)) {
            Print("Couldn't start zvsyslog thread; affinity 0x%X", m_thread_affinity);
            return rc;
        }
        m_async = 1;
    }
    return zverr::COMMON_OK;
}

// Runs after a failure at any point of ReadSettings, so each step must cope with something that
// was never set up. The worker is stopped before the remote log and trace storage are let go.
void ZvLogImpl::UndoSettings() {
    m_worker.Stop();
    m_async = 0;
    {
        std::lock_guard<std::mutex> guard(m_remote_lock);
        m_remote = CZvRcPtr<RemoteLogImpl>();
    }
    m_remote_mode = kNoRemote;
    m_trace_storage = nullptr;
    DropTraceIni(true);
}

// Opens and closes are serialized by m_open_close, with m_lock taken inside it; keep that order. A
// null or empty section means "zvsyslog". Opening an open log is refused before any of its fields
// are changed.
ZvErrCode ZvLogImpl::Configure(const char* section, ZvIniHandle ini, const ZvLogOption* options) {
    std::lock_guard<std::mutex> serial(m_open_close);
    {
        CZvLockGuard guard(m_lock);
        if (Empty(section)) section = kDefaultSection;
        if (m_opened.load() != 0) return zverr::LOG_ALREADY_OPENED;
        m_ini = ini;
        m_section = section;
        Settings settings;
        if (const ZvErrCode rc = ReadSettings(settings, options)) {
            UndoSettings();
            return rc;
        }
        // One counter for all logs in the process. The first successful open gets 1, and a failed
        // open uses up no number.
        static std::atomic<uint64_t> serials{0};
        m_open_serial = ++serials;
        m_opened.exchange(1);
        m_open_warning = true;
    }
    // m_lock has been released by now, while m_open_close is still held, so these first lines are
    // written without m_lock but before another Configure can start.
    if (IsAsync())
        LineOf(0, "zvsyslog", "Use async writing mode; msg_pool_size: %d; logthread_affinity 0x%x",
               m_msg_pool_size, m_thread_affinity);
    // Records the tick frequency together with a wall-clock time, which a reader needs to turn
    // counter values into real times.
    if (m_time_mode == kTimeCounter) {
        const std::string now = TimeText(CurrentLocalTime());
        LineOf(0, "zvsyslog", "High resolution timer frequency %llu; current time %s",
               static_cast<unsigned long long>(m_scale.frequency), now.c_str());
    }
    return zverr::COMMON_OK;
}

ZvErrCode ZvLogImpl::LineOf(uint32_t severity, const char* category, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const ZvErrCode rc = TextLine(severity, category, format, args);
    va_end(args);
    return rc;
}

}  // namespace NS_ZvSysLog
