// CZvEnvironment: brings up the messaging platform of a terminal or the
// launcher and holds the settings every router connection of the program
// shares.
//
// The constructor opens the program's messaging settings file (the process
// ini), reads the connection string and the time-outs of its sections
// "options:mq" and "options:repl", then starts the log, the message-queue
// client, the database library and the replication client, in this order;
// a step that fails throws ext::zv_error with the library's code after
// stopping, in reverse order, what was started. The destructor stops them
// in reverse. Every start is counted by its library, so an environment may
// live beside other users of the same libraries in one process.
//
// Made and destroyed on the GUI thread, once per program. The time-outs do
// not change after construction and are read from any thread;
// SetAppNameSuffix and ConnectionString are for the GUI thread, between
// attempts to create the connections (each connection copies the string
// when it is made).
#pragma once

#include <cstdint>
#include <string>

#include "ext/holder.h"
#include "ext/library_calls.h"
#include "ext/string.h"

class CZvEnvironment {
  public:
    // The settings file of each program, relative to its working folder.
    static constexpr const char* kZezizeSettings = "./ini/FutZvRepl.ini";
    static constexpr const char* kVirezaSettings = "./ini/OptZvRepl.ini";
    static constexpr const char* kVordaneSettings = "ini/vordane.ini";

    // Defaults of the time-outs, in milliseconds.
    static constexpr int32_t kDefaultConnectTimeout = 3000;
    static constexpr int32_t kDefaultReconnectPause = 1000;
    static constexpr int32_t kDefaultReceiveTimeout = 500;
    static constexpr int32_t kDefaultSendTimeout = 30000;
    static constexpr int32_t kDefaultStreamServiceInterval = 3000;

    explicit CZvEnvironment(const char* settings_path,
                            const ext::library_calls& calls = ext::DefaultLibraryCalls());
    ~CZvEnvironment();
    CZvEnvironment(const CZvEnvironment&) = delete;
    CZvEnvironment& operator=(const CZvEnvironment&) = delete;

    // The connection string becomes the configured one with the attempt
    // number and "_" put in front of every APPNAME value: X gives 1_X.
    void SetAppNameSuffix(int64_t attempt);

    const std::string& ConnectionString() const { return m_connection_string; }
    const std::string& ConfiguredConnectionString() const { return m_configured_string; }
    // options:mq timeout: the connect time-out.
    int32_t ConnectTimeout() const { return m_connect_timeout; }
    // options:mq reconnect_timeout: a message thread's pause between connects.
    int32_t ReconnectPause() const { return m_reconnect_pause; }
    // options:mq get_msg_timeout: each receive of a message thread.
    int32_t ReceiveTimeout() const { return m_receive_timeout; }
    // options:mq send_msg_timeout: the wait for a transaction's reply.
    int32_t SendTimeout() const { return m_send_timeout; }
    // options:repl reconnect_timeout: between two service passes over a
    // connection's data streams.
    int32_t StreamServiceInterval() const { return m_stream_interval; }

    const ext::library_calls& Calls() const { return m_calls; }

    // What each library holder owns: made by the library's start call,
    // destroyed by its stop call.
    class marker;

  private:
    void ReadSettings();
    int32_t ReadTimeout(const char* section, const char* key, int32_t def);

    const ext::library_calls& m_calls;
    ext::holder<marker> m_ini;
    ext::holder<marker> m_log;
    ext::holder<marker> m_mq;
    ext::holder<marker> m_db;
    ext::holder<marker> m_repl;
    ext::basic_string<char> m_connection_string;
    ext::basic_string<char> m_configured_string;
    int32_t m_connect_timeout = kDefaultConnectTimeout;
    int32_t m_reconnect_pause = kDefaultReconnectPause;
    int32_t m_receive_timeout = kDefaultReceiveTimeout;
    int32_t m_send_timeout = kDefaultSendTimeout;
    int32_t m_stream_interval = kDefaultStreamServiceInterval;
    std::string m_negative_settings;  // logged once the log is open
};
