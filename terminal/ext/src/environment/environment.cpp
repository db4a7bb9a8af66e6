/*
 * Holds the process-wide start of the settings, log, messaging, database and replication libraries
 * for as long as one object lives. The constructor starts them in that order and reads the
 * settings as soon as the ini is open; the destructor stops them in reverse. Each start is owned
 * by a marker whose destruction calls the matching stop, so a failure halfway undoes just the
 * starts already made. The library functions are reached through a call table, which must outlive
 * the markers.
 */
#include "ext/environment.h"

#include <string>

#include "ext/errors.h"
#include "ext/log.h"
#include "zvsys/trace.h"

namespace {

constexpr char kMqSection[] = "options:mq";
constexpr char kReplSection[] = "options:repl";
constexpr uint32_t kConnectionStringSize = 1024;

}  // namespace

// Present while this environment holds one start of a library: made by its
// start call (which throws when the call fails), destroyed by its stop.
class CZvEnvironment::marker {
  public:
    // Virtual because the markers are deleted through this base, and the stop call sits in the
    // derived destructor.
    virtual ~marker() = default;
};

namespace {

template <class Start, class Stop>
class library_marker final : public CZvEnvironment::marker {
  public:
    // A throw here leaves the object unmade, so its destructor does not run and a library that
    // failed to start is not stopped.
    library_marker(Start start, Stop stop) : m_stop(stop) {
        if (const ZvErrCode rc = start()) throw ext::zv_error(rc);
    }
    ~library_marker() override { m_stop(); }

  private:
    Stop m_stop;
};

// Lets the compiler deduce the two lambda types, which cannot be written out. The caller owns the
// result.
template <class Start, class Stop>
CZvEnvironment::marker* MakeMarker(Start start, Stop stop) {
    return new library_marker<Start, Stop>(start, stop);
}

}  // namespace

CZvEnvironment::CZvEnvironment(const char* settings_path, const ext::library_calls& calls)
    : m_calls(calls) {
    // The stop lambdas keep this pointer and use it when the markers are destroyed.
    const ext::library_calls* c = &m_calls;
    m_ini.reset(MakeMarker([c, settings_path] { return c->ZvIniOpen(settings_path); },
                           [c] {
                               if (c->ZvIniIsOpened()) c->ZvIniClose();
                           }));
    // Needs the open ini, and comes before the log opens, so nothing can be traced from inside it.
    ReadSettings();
    m_log.reset(MakeMarker([c] { return c->ZvLogOpen(nullptr); },
                           [c] {
                               if (c->ZvLogIsOpened()) c->ZvLogClose();
                           }));
    // Reports what ReadSettings collected while there was no log yet.
    if (!m_negative_settings.empty())
        ZV_TRACE(ZvLogWarningEx, ext::kLogCategory,
                 "Negative time-outs in the settings; their defaults are used:%s",
                 m_negative_settings.c_str());
    m_mq.reset(MakeMarker([c] { return c->ZvMQStartup(); }, [c] { c->ZvMQCleanup(); }));
    m_db.reset(MakeMarker([c] { return c->ZvDBStartup(); }, [c] { c->ZvDBCleanup(); }));
    m_repl.reset(MakeMarker([c] { return c->ZvReplStartup(); }, [c] { c->ZvReplCleanup(); }));
}

// The log and the ini go last, so both are still open while the other libraries stop.
CZvEnvironment::~CZvEnvironment() {
    m_connection_string.clear();
    m_configured_string.clear();
    m_repl.reset();
    m_db.reset();
    m_mq.reset();
    m_log.reset();
    m_ini.reset();
}

void CZvEnvironment::ReadSettings() {
    std::string buffer(kConnectionStringSize, '\0');
    const uint32_t length =
        m_calls.ZvIniCustGetStr(ZV_INI_PROCESS, buffer.data(), kConnectionStringSize, kMqSection,
                                "data_connecton_string", "");
    // Cuts the buffer to the text. A returned length of 1024 or more is held to 1023, which leaves
    // out the place of the closing zero.
    buffer.resize(length < kConnectionStringSize ? length : kConnectionStringSize - 1);
    // Kept unchanged as the source from which SetAppNameSuffix builds each new connection string.
    m_configured_string = buffer;
    m_connection_string = buffer;

    m_connect_timeout = ReadTimeout(kMqSection, "timeout", kDefaultConnectTimeout);
    m_reconnect_pause = ReadTimeout(kMqSection, "reconnect_timeout", kDefaultReconnectPause);
    m_receive_timeout = ReadTimeout(kMqSection, "get_msg_timeout", kDefaultReceiveTimeout);
    m_send_timeout = ReadTimeout(kMqSection, "send_msg_timeout", kDefaultSendTimeout);
    // The same key name as the reconnect pause above, but in the replication section: two separate
    // settings.
    m_stream_interval =
        ReadTimeout(kReplSection, "reconnect_timeout", kDefaultStreamServiceInterval);
}

// A negative time-out would become a wait of about 49 days in the unsigned
// waits of the libraries, and a connection could then never be stopped.
int32_t CZvEnvironment::ReadTimeout(const char* section, const char* key, int32_t def) {
    const int32_t value = m_calls.ZvIniCustGetInt(ZV_INI_PROCESS, section, key, def);
    if (value >= 0) return value;
    // Each entry starts with a space, so several join into one line, such as " [options:mq]
    // timeout=-5". Zero is a valid value and does not get here.
    m_negative_settings += std::string(" [") + section + "] " + key + "=" + std::to_string(value);
    return def;
}

// Starts from the configured string each time, so the numbers do not pile up: "APPNAME=term"
// becomes "APPNAME=2_term" on attempt 2 and "APPNAME=3_term" on attempt 3.
void CZvEnvironment::SetAppNameSuffix(int64_t attempt) {
    m_connection_string = ext::replace_all(m_configured_string,
                                           "APPNAME=", "APPNAME=" + std::to_string(attempt) + "_");
}
