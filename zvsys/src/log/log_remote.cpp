/*
 * Sends a log's lines to a collector as single UDP datagrams. Init reads the ini section, settles
 * the host and application names and opens the socket; Send then filters, masks and formats a line
 * and passes it on. RemoteWriter and RemoteFlusher are the entry points for a log: they resolve
 * its handle, fetch its remote part and, in the mode for both targets, call the default writer or
 * flusher for the file too. Failures are reported through SystemLog and not through the log
 * itself, so that a failing send does not cause another one.
 */
#include "log/log_remote.h"

#include <arpa/inet.h>
#include <strings.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "log/log_format.h"
#include "log/log_impl.h"
#include "log/log_registry.h"
#include "log/log_system.h"
#include "plat/process.h"
#include "zvsys/log_mask.h"

namespace NS_ZvSysLog {

namespace {

constexpr char kCategory[] = "ZvSysLog";
constexpr char kCommandLine[] = ":command_line:";
constexpr size_t kAppNameSize = 261;

const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// A result of `size` or more is brought down to size - 1: with a size of 256, a returned 300
// leaves 255 characters.
std::string IniText(ZvIniHandle ini, const char* section, const char* key, uint32_t size) {
    std::string value(size, '\0');
    const uint32_t n = ZvIniCustGetStr(ini, value.data(), size, section, key, "");
    value.resize(n < size ? n : size - 1);
    return value;
}

// The program's file name without folder, cut at its first '.'.
ZvErrCode ProgramName(std::string& name) {
    const std::string& program = plat::ExecutablePath();
    if (program.empty()) return zverr::COMMON_SYSCALL_FAILED;
    if (program.size() >= kPathSize) return zverr::COMMON_INTERNAL_ERROR;
    const size_t cut = program.find_last_of("/:\\");
    name = program.substr(cut == std::string::npos ? 0 : cut + 1);
    // Cuts at the first dot, not the last: "/opt/srv.1.bin" gives "srv". A name that begins with a
    // dot becomes empty and is reported as an error.
    name = name.substr(0, name.find('.'));
    return name.empty() ? zverr::COMMON_INTERNAL_ERROR : zverr::COMMON_OK;
}

// The program's file name and everything after it on the command line.
std::string CommandLineName() {
    std::string text;
    // The folder is taken off the program only; later arguments keep their slashes: "/usr/bin/srv
    // -f /tmp/a" gives "srv -f /tmp/a".
    for (const std::string& argument : plat::ProcessArguments()) {
        if (text.empty()) {
            const size_t slash = argument.find_last_of("/\\");
            text = argument.substr(slash == std::string::npos ? 0 : slash + 1);
        } else {
            text += ' ';
            text += argument;
        }
    }
    return text;
}

bool MayHoldPassword(const char* text) {
    return strcasestr(text, "password") != nullptr;
}

// Items of a command line (blank-separated) and of connect strings (';'
// and ',') whose key names a password lose their values.
std::string Masked(const std::string& text) {
    return zvlog::MaskConnectString(zvlog::MaskCommandLine(text));
}

// PRI is the facility times 8 plus the level. The user facility is 1, so an error (level 3) gives
// 8 + 3 = 11.
uint32_t Priority(uint32_t severity) {
    switch (severity) {
        case 1:
            return 12;
        case 2:
            return 11;
        case 3:
            return 10;
        default:
            return 14;
    }
}

}  // namespace

// Works on a local socket and hands it to the member at the end. After a failure m_initialised is
// still false, so Send refuses to work and Init may be called again.
ZvErrCode RemoteLogImpl::Init(ZvIniHandle ini, const char* section) {
    if (m_initialised) return zverr::COMMON_OK;
    m_host = plat::HostName();
    if (m_host.empty())
        SystemLog(1, kCategory, true, "couldn't get our hostname err(%s)",
                  SystemErrorText(errno).c_str());

    std::string app = IniText(ini, section, "remote_log_appname", kAppNameSize);
    if (app.empty()) {
        if (const ZvErrCode rc = ProgramName(app)) return rc;
    } else if (app == kCommandLine) {
        app = CommandLineName();
    }
    // A name from the command line may carry a connect string's password.
    if (MayHoldPassword(app.c_str())) app = Masked(app);
    // The cut to 260 bytes comes after the masking, which may change the length.
    if (app.size() > kAppNameSize - 1) app.resize(kAppNameSize - 1);
    m_app = std::move(app);

    const std::string ip = IniText(ini, section, "remote_ip", 256);
    if (ip.empty()) return zverr::LOG_INVALID_INI_VALUE;
    const int32_t port = ZvIniCustGetInt(ini, section, "remote_port", 514);
    // The range check also protects the cast to uint16_t below, which would turn 65536 into 0.
    if (port <= 0 || port > 65535) {
        SystemLog(3, kCategory, true, "Not valid port (%d)", port);
        return zverr::LOG_INVALID_INI_VALUE;
    }

    std::error_code ec;
    plat::UdpSocket socket = plat::UdpSocket::Open(ec);
    if (!socket || !plat::SetBlocking(socket.fd(), true, ec)) {
        SystemLog(3, kCategory, true, "Creates DGRAM socket failed err(%i)", ec.value());
        return zverr::CONN_SOCK_ERROR;
    }
    in_addr any{};
    any.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the system choose the local port. The result is not checked: the system also
    // gives an unbound UDP socket a port at its first send.
    socket.Bind(any, 0, ec);

    const int32_t send_buffer = ZvIniCustGetInt(ini, section, "remote_log_snd_buf", 0);
    // A buffer size that cannot be set is reported, but the socket is used with the size it has.
    // Zero or a negative value leaves the system's default.
    if (send_buffer > 0 && !socket.SetSendBuffer(send_buffer, ec))
        SystemLog(1, kCategory, true, "Couldn't set send bufsize to %i err %i", send_buffer,
                  ec.value());

    // The broadcast address is refused as the unspecified one is.
    in_addr address{};
    if (!plat::ParseIPv4(ip, address) || address.s_addr == htonl(INADDR_ANY) ||
        address.s_addr == htonl(INADDR_BROADCAST)) {
        SystemLog(3, kCategory, true, "Not valid ip address (%s)", ip.c_str());
        return zverr::LOG_INVALID_INI_VALUE;
    }
    m_to.sin_family = AF_INET;
    m_to.sin_port = htons(static_cast<uint16_t>(port));
    m_to.sin_addr = address;
    m_socket = std::move(socket);
    m_initialised = true;
    return zverr::COMMON_OK;
}

size_t RemoteLogImpl::Datagram(char (&out)[1024], const ZvTIME& t, uint32_t severity,
                               const std::string& host, const std::string& app, const char* line) {
    const char* month = t.month >= 1 && t.month <= 12 ? kMonths[t.month - 1] : "???";
    char day[4];
    Format(day, sizeof day, t.day > 9 ? "%02u" : " %u", unsigned{t.day});
    // The limit is 1,017 bytes with the zero byte. The line stands last, so a cut takes its end
    // first and spares the header, as long as host and app are short enough to fit.
    int n = Format(out, kDatagramText + 1, "<%02u>%s %s %02u:%02u:%02u %s %s: %s",
                   Priority(severity), month, day, unsigned{t.hour}, unsigned{t.minute},
                   unsigned{t.second}, host.c_str(), app.c_str(), line);
    if (n < 0) n = 0;
    // Relies on Format returning the number of characters it stored, not the wished-for length
    // that snprintf reports. After a failure n is 0, and the result is 1: a datagram of just the
    // zero byte.
    out[n] = '\0';
    return static_cast<size_t>(n) + 1;
}

// Only reads the members that Init has set and builds the datagram on the stack, which lets
// several threads send at once.
ZvErrCode RemoteLogImpl::Send(const ZvTIME* time, uint32_t severity, const char* line) {
    if (time == nullptr || line == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    if (!m_initialised) return zverr::LOG_NOT_OPENED_YET;
    if (severity < m_filter) return zverr::COMMON_OK;
    char datagram[1024];
    size_t length;
    // The whole line is masked before Datagram cuts it, so the 1,016-byte limit applies to the
    // masked text.
    if (MayHoldPassword(line)) {
        const std::string masked = Masked(line);
        length = Datagram(datagram, *time, severity, m_host, m_app, masked.c_str());
    } else {
        length = Datagram(datagram, *time, severity, m_host, m_app, line);
    }
    std::error_code ec;
    if (!m_socket.SendTo(datagram, length, m_to, nullptr, ec)) {
        SystemLog(1, kCategory, true, "sending data failed (0x%x)", ec.value());
        return zverr::CONN_SOCK_ERROR;
    }
    return zverr::COMMON_OK;
}

ZvErrCode RemoteWriter(ZvLogHandle handle, const ZvTIME* time, uint32_t severity,
                       const char* line) {
    // Resolved without a look-up, so the handle must be the process log's or that of a log known
    // to be open.
    CZvRcPtr<ZvLogImpl> log = ResolveLog(handle, false);
    if (!log) return zverr::LOG_INVALID_LOG_HANDLE;
    // Our own reference keeps the remote part alive until Send returns.
    const CZvRcPtr<RemoteLogImpl> remote = log->Remote();
    if (!remote) return zverr::LOG_INVALID_LOG_HANDLE;
    // The file gets the line first, even one that Send then drops by its filter. The local result
    // is discarded; the caller gets the remote one.
    if (log->RemoteMode() == ZvLogImpl::kRemoteAndLocal)
        DefaultWriter(handle, time, severity, line);
    return remote->Send(time, severity, line);
}

ZvErrCode RemoteFlusher(ZvLogHandle handle) {
    CZvRcPtr<ZvLogImpl> log = ResolveLog(handle, false);
    if (!log) return zverr::LOG_INVALID_LOG_HANDLE;
    if (!log->Remote()) return zverr::LOG_INVALID_LOG_HANDLE;
    // Remote and local: the file is flushed as the default flusher does.
    if (log->RemoteMode() == ZvLogImpl::kRemoteAndLocal) return DefaultFlusher(handle);
    // Nothing to flush for remote only: Send hands each datagram straight to the socket and keeps
    // none back.
    return zverr::COMMON_OK;
}

}  // namespace NS_ZvSysLog
