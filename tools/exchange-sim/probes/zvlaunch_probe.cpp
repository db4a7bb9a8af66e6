// zvlaunch_probe: the launcher's dialogue with its router and the exchange,
// on the message-queue client and the replication client, in the launcher's
// place until it exists: it logs the router in with the text of a log-in
// file (as exchsim --router-login-file reads it: this user's alone, mode
// 0600), waits until the router is connected (state 0x40000), keeps the
// trading system's messages (VALMO_FUTINFO_REPL, table sys_messages, read
// with the scheme SysMessages, 0x101) as the launcher keeps them, one per
// replID, and logs the router out when its standard input closes or a stop
// signal comes.
//   zvlaunch_probe [--schemes <client_schemes.ini>] [--log <file>] <connect string>
//                  <log-in file>
// Lines: "logged in as <user>" (or "logged in already" when the router has a
// node name: it then logs nothing out), "router state 0x<state>" at each
// change, "messages online: <n>" and then "message <replID> <moment>
// <text>" for each in replID order; later rows as "message ..." or "message
// <replID> removed"; "messages: notification <n> 0x<value>, opening again"
// when the stream fails (it opens again after 3 s), and "logged out".
// It connects as the launcher does, in three attempts a second apart.
// Exit codes: 0 after the log-out; 1 a log-in file it cannot take, no router,
// a refused log-in or no state 0x40000 within 30 s; 2 a command line it
// cannot take.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "link/router_login.h"
#include "plat/process.h"
#include "plat/stop_signals.h"
#include "plat/unix_socket.h"
#include "row_text.h"
#include "tool_log.h"
#include "zvreplclient/repl.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvsys/scheme_url.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kStateLimit = std::chrono::seconds(30);
constexpr auto kReopenPause = std::chrono::seconds(3);  // options:repl reconnect_timeout
constexpr uint32_t kWaitMs = 100;

void Line(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
}

// The messages as the launcher's store keeps them: sorted by replID, at
// most one per replID, a deletion removing it.
class Messages {
  public:
    ~Messages() { Close(); }

    bool Open(ZvMQConnHandle conn, const std::string& url, std::string* why) {
        Close();
        NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
        if (ZvErrCode rc = ZvSchemeCreateSchemeFromUrl(&scheme, url.c_str(), conn, 5000, nullptr)) {
            *why = "scheme " + url + ": " + ZvErrGetDescrStr(rc);
            return false;
        }
        ZvReplCreateDatastream(&m_stream);
        const ZvErrCode rc = ZvReplOpenDatastream(m_stream, conn, "VALMO_FUTINFO_REPL", 0x101,
                                                  OnStream, this, scheme, nullptr, 0);
        ZvSchemeFreeScheme(scheme);
        if (rc != 0) {
            *why = std::string("open VALMO_FUTINFO_REPL: ") + ZvErrGetDescrStr(rc);
            Close();
            return false;
        }
        m_failed = 0;
        return true;
    }
    void Close() {
        if (m_stream) ZvReplFreeDatastream(m_stream);
        m_stream = nullptr;
        m_online = false;
    }
    // The notification that ended the stream (0 while it serves).
    uint32_t Failed() const { return m_failed; }
    uint32_t FailedValue() const { return m_failed_value; }

  private:
    struct Message {
        std::string rev, moment, text;
    };

    static std::string Shown(int64_t id, const Message& m) {
        return "message " + std::to_string(id) + " " + m.moment + " " + m.text;
    }

    void Apply(ZvDBRecord* record) {
        exchsim_probe::RowText row;
        if (!exchsim_probe::ReadRowText(record, &row) || row.table != "sys_messages") return;
        const int64_t id = std::stoll(row.fields["replID"]);
        if (row.fields["replAct"] != "0") {
            if (m_list.erase(id) != 0 && m_online)
                Line("message " + std::to_string(id) + " removed");
            return;
        }
        Message& m = m_list[id];
        m = {row.fields["replRev"], row.fields["moment"], row.fields["text"]};
        if (m_online) Line(Shown(id, m));
    }

    void Notify(ZvMsg* msg, uint64_t size) {
        uint32_t code = 0, value = 0;
        ZvMsgGetType(msg, &code);
        const void* body = nullptr;
        uint64_t body_size = 0;
        if (ZvMsgGetBody(msg, &body, &body_size) == 0 && body_size == 4 && size == 4)
            std::memcpy(&value, body, 4);
        switch (code) {
            case ZvREPL_CLIENT_NOTIF_SCHEME_IS_SET:
                // 0x101 leaves the request to the reader, as the launcher's store makes it.
                ZvReplRequestDatastream(m_stream, nullptr, 0);
                break;
            case ZvREPL_CLIENT_NOTIF_LIFE_NUM_CHANGED:
                m_list.clear();
                break;
            case ZvREPL_CLIENT_NOTIF_ONLINE:
                if (m_online) break;
                m_online = true;
                Line("messages online: " + std::to_string(m_list.size()));
                for (const auto& [id, m] : m_list) Line(Shown(id, m));
                break;
            case ZvREPL_CLIENT_NOTIF_OPEN_FAILED:
            case ZvREPL_CLIENT_NOTIF_SCHEME_SET_FAILED:
            case ZvREPL_CLIENT_NOTIF_CLOSED_BY_SERVER:
            case ZvREPL_CLIENT_NOTIF_ERROR:
            case ZvREPL_CLIENT_NOTIF_TIMEOUT:
            case ZvREPL_CLIENT_NOTIF_REQUEST_FAILED:
                m_failed = code;
                m_failed_value = value;
                break;
            default:
                break;
        }
    }

    static void OnStream(ZvDBRecord* record, uint64_t, ZvMsg* msg, void* user, uint64_t size) {
        auto* self = static_cast<Messages*>(user);
        if (msg == nullptr)
            self->Apply(record);
        else
            self->Notify(msg, size);
    }

    ZvReplDatastream m_stream = nullptr;
    std::map<int64_t, Message> m_list;
    bool m_online = false;
    uint32_t m_failed = 0, m_failed_value = 0;
};

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

// Whether standard input has closed (what it brings is read and dropped).
bool InputClosed() {
    std::error_code ec;
    if (!plat::WaitReadable(STDIN_FILENO, 0, ec)) return ec && ec != std::errc::timed_out;
    char buffer[256];
    return ::read(STDIN_FILENO, buffer, sizeof buffer) <= 0;
}

class Launcher {
  public:
    Launcher(ZvMQConnHandle conn, plat::StopSignalFd& stop, std::string url)
        : m_conn(conn), m_stop(stop), m_url(std::move(url)) {}

    int Run(const exchsim::RouterLogin& login) {
        uint32_t id = 0;
        const ZvErrCode rc = ZvMQLogin(m_conn, login.text.c_str(), &id);
        if (rc != 0 && rc != zverr::MQCRYPT_ALREADY_LOGED_IN) {
            Line(std::string("log-in refused: ") + ZvErrGetDescrStr(rc));
            return 1;
        }
        const bool mine = rc == 0;
        Line(mine ? "logged in as " + login.user : "logged in already");
        const int code = Serve();
        if (mine) {
            const ZvErrCode out = ZvMQLogout(m_conn);
            Line(out == 0 ? "logged out" : std::string("log-out failed: ") + ZvErrGetDescrStr(out));
        }
        return code;
    }

  private:
    uint32_t State() const {
        uint32_t status = 0x10000;  // as the launcher takes a status it cannot read
        ZvMQGetStatus(m_conn, &status);
        return status;
    }

    bool Stopping() {
        std::error_code ec;
        return m_stop.Wait(-1, 0, ec) > 0 || InputClosed();
    }

    // Until the input closes: the stream opened while the router is connected.
    int Serve() {
        const Clock::time_point since = Clock::now();
        uint32_t told = 0;
        Clock::time_point reopen = Clock::now();
        bool open = false, connected_once = false;
        for (;;) {
            ZvMsg* msg = nullptr;
            ZvMQGetMsg(m_conn, &msg, kWaitMs);
            ZvReplProcessMessage(m_conn, msg);
            if (msg) ZvMsgFreeMessage(msg);
            if (Stopping()) return 0;
            const uint32_t state = State();
            if (state != told) Line("router state " + Hex(told = state));
            const bool connected = (state & 0xFFFF0000u) == 0x40000u;
            connected_once = connected_once || connected;
            if (!connected_once && Clock::now() - since > kStateLimit) {
                Line("the router is not connected after 30 s");
                return 1;
            }
            if (!connected) {  // the launcher's store lives only while logged in
                if (open) m_messages.Close();
                open = false;
                continue;
            }
            if (open && m_messages.Failed() != 0) {
                Line("messages: notification " + std::to_string(m_messages.Failed()) + " " +
                     Hex(m_messages.FailedValue()) + ", opening again");
                m_messages.Close();
                open = false;
                reopen = Clock::now() + kReopenPause;
            }
            if (!open && Clock::now() >= reopen) {
                std::string why;
                open = m_messages.Open(m_conn, m_url, &why);
                if (!open) {
                    Line("messages: " + why);
                    reopen = Clock::now() + kReopenPause;
                }
            }
        }
    }

    ZvMQConnHandle m_conn;
    plat::StopSignalFd& m_stop;
    std::string m_url;
    Messages m_messages;
};

}  // namespace

int main(int argc, char** argv) {
    std::error_code ec;
    plat::BlockStopSignals(ec);
    zvtool::OpenToolLog(zvtool::TakeLogArgument(argc, argv));
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string schemes = plat::ExecutableDir() + "/exchsim-data/client_schemes.ini";
    if (args.size() >= 2 && args[0] == "--schemes") {
        schemes = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 2) {
        std::fputs(
            "usage: zvlaunch_probe [--schemes <client_schemes.ini>] <connect string> "
            "<log-in file>\n",
            stderr);
        return 2;
    }
    exchsim::RouterLogin login;
    std::string error;
    if (!exchsim::ReadRouterLogin(args[1], &login, &error)) {
        Line("zvlaunch_probe: " + error);
        return 1;
    }
    plat::StopSignalFd stop = plat::StopSignalFd::Create(ec);
    if (!stop.valid() || ZvReplStartup() != 0) {
        Line("zvlaunch_probe: cannot start");
        return 1;
    }
    ZvMQConnHandle conn = nullptr;
    ZvMQCreateConnection(&conn);
    int code = 1;
    // As the launcher connects: three attempts a second apart.
    ZvErrCode rc = 0;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        rc = ZvMQConnectEx2(conn, args[0].c_str(), nullptr);
        if (rc == 0 || attempt == 3 || stop.Wait(-1, 1000, ec) != 0) break;
    }
    if (rc != 0) {
        Line(std::string("cannot connect to the router: ") + ZvErrGetDescrStr(rc));
    } else {
        Launcher launcher(conn, stop, "|FILE|" + schemes + "|SysMessages");
        code = launcher.Run(login);
    }
    ZvMQFreeConnection(conn);
    ZvReplCleanup();
    zvtool::CloseToolLog();
    return code;
}
