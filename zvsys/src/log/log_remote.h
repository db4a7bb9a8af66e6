// RemoteLogImpl: copies of a log's lines sent to a collector as UDP
// datagrams in the BSD syslog form (RFC 3164):
//   <PRI>Mmm dd HH:MM:SS host app: line\0
// PRI is 10 fatal, 11 error, 12 warning, 14 otherwise (facility user); the
// day is two digits, or a blank and one digit; the text before the zero
// byte is cut at 1,016 bytes. The line is the log's line with its own time,
// category and severity parts.
//
// Keys of the log's section: `remote_log` (no, only, both),
// `remote_log_filter` (error, warning, info), `remote_log_appname` (empty:
// the program's name; ":command_line:" the program's name and its
// arguments), `remote_ip` (dotted IPv4, required), `remote_port` (514),
// `remote_log_snd_buf`.
//
// A datagram never carries a password: the application name and every line
// pass through the command-line masker of zvsys/log_mask.h first.
//
// Failures of the remote part go to the system log; the log works on
// without it. Send may be called from several threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "plat/udp_socket.h"
#include "zvsys/errors.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvsys/rc.h"

namespace NS_ZvSysLog {

class RemoteLogImpl : public IRc {
  public:
    // The datagram's text before its zero byte holds at most this many bytes.
    static constexpr size_t kDatagramText = 1016;

    explicit RemoteLogImpl(uint32_t filter) : m_filter(filter) {}

    // Reads the section's keys and opens the socket.
    ZvErrCode Init(ZvIniHandle ini, const char* section);
    // One datagram; 0 without sending for a line below the filter.
    ZvErrCode Send(const ZvTIME* time, uint32_t severity, const char* line);

    const std::string& AppName() const { return m_app; }

    // Builds the datagram into `out` and returns its length with the zero
    // byte.
    static size_t Datagram(char (&out)[1024], const ZvTIME& time, uint32_t severity,
                           const std::string& host, const std::string& app, const char* line);

  private:
    std::string m_host;  // empty when the name cannot be read
    sockaddr_in m_to{};
    plat::UdpSocket m_socket;
    std::string m_app;
    bool m_initialised = false;
    uint32_t m_filter;
};

// The remote writer and flusher, installed by a log whose remote part
// works.
ZvErrCode RemoteWriter(ZvLogHandle log, const ZvTIME* time, uint32_t severity, const char* line);
ZvErrCode RemoteFlusher(ZvLogHandle log);

}  // namespace NS_ZvSysLog
