// The session of the FTP client: connecting and logging in, commands and
// their replies on the control connection, sizes and times, logging out.
// The transfers over data connections are in ftp_transfer.cpp.
#include <algorithm>

#include "ext/errors.h"
#include "ftp/ftp_reply.h"

namespace nsFTP {

using detail::drop_connection;
using detail::Reply;

CFTPClient::CFTPClient(std::unique_ptr<winsock::stream_socket> socket, int timeout_seconds)
    : m_control(std::move(socket)), m_timeout(timeout_seconds) {
    // A null socket is replaced by a new one, so the other methods use m_control without a null
    // test.
    if (!m_control) m_control = std::make_unique<winsock::stream_socket>();
}

CFTPClient::~CFTPClient() {
    Logout();
}

bool CFTPClient::Login(const CLogonInfo& logon) {
    // Ends any earlier session first, which also clears its unread bytes and its transfer type.
    Logout();
    // Arguments are checked before the host is resolved, so a rejected one opens no connection.
    // The earlier session is already closed by then.
    if (!detail::IsSafeArgument(logon.user) || !detail::IsSafeArgument(logon.password) ||
        !detail::IsSafeArgument(logon.account))
        return false;
    // Resolve and Create stand outside the try block: what they throw reaches the caller, while a
    // failed connect returns false.
    m_server = winsock::stream_socket::Resolve(logon.host, logon.port);
    m_control->Create();
    try {
        ConnectSocket(*m_control, m_server);
    } catch (const std::exception&) {
        // Refused, unreachable, no answer in time or aborted: no server to
        // log in to.
        CloseControl();
        return false;
    }
    // Must be set before Guarded, which refuses to run its body while this is false.
    m_connected = true;
    return Guarded([&] {
        // "Ready in a moment" (120) is followed by the greeting itself.
        Reply reply = ReadReply();
        if (reply.code == 120) reply = ReadReply();
        if (reply.code != 220) throw drop_connection("no greeting");
        reply = Command("USER", logon.user);
        // Each reply decides the next step: 331 asks for the password, 332 for an account, 230
        // means logged in. Separate tests are used because 332 may answer USER as well as PASS.
        if (reply.code == 331) reply = Command("PASS", logon.password);
        if (reply.code == 332) {
            if (logon.account.empty()) throw drop_connection("an account is asked for");
            reply = Command("ACCT", logon.account);
        }
        if (reply.code != 230 && reply.code != 202) throw drop_connection("log-in refused");
        return true;
    });
}

void CFTPClient::Logout() noexcept {
    // QUIT is a courtesy to a live server. Errors are swallowed because the destructor comes
    // through here, and the control socket is closed even if no session was open.
    if (m_connected) {
        try {
            SendLine("QUIT");
            ReadReply();
        } catch (...) {
            // The connection goes in any case.
        }
    }
    CloseControl();
}

bool CFTPClient::IsConnected() const noexcept {
    return m_connected;
}

int CFTPClient::FileSize(const std::string& path, int64_t& size) {
    if (!detail::IsSafeArgument(path)) return -1;
    // Stays -1 when there is no usable answer: a dropped connection, a refused TYPE or a 213 text
    // that does not parse. A refusal by the server returns its own code, such as 550, and success
    // returns 0.
    int result = -1;
    Guarded([&] {
        // In text mode a server may count converted line ends, so the size is asked for in image
        // mode.
        if (!SetType(CRepresentation::kImage)) return false;
        const Reply reply = Command("SIZE", path);
        if (reply.code != 213)
            result = reply.code;
        else if (detail::ParseSizeReply(reply.text, size))
            result = 0;
        return true;
    });
    return result;
}

int CFTPClient::FileModificationTime(const std::string& path, CCalendarTime& time) {
    if (!detail::IsSafeArgument(path)) return -1;
    int result = -1;
    Guarded([&] {
        const Reply reply = Command("MDTM", path);
        if (reply.code != 213)
            result = reply.code;
        else if (detail::ParseMdtmReply(reply.text, time))
            result = 0;
        return true;
    });
    return result;
}

void CFTPClient::AttachObserver(CNotification* observer) {
    // Null and already attached observers are ignored. The list holds plain pointers, so an
    // observer must be detached before it is destroyed.
    if (observer &&
        std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void CFTPClient::DetachObserver(CNotification* observer) {
    m_observers.erase(std::remove(m_observers.begin(), m_observers.end(), observer),
                      m_observers.end());
}

bool CFTPClient::Guarded(const std::function<bool()>& body) {
    // A body that returns false leaves the session open. drop_connection closes it and becomes
    // false; other exceptions, a time-out among them, close it and go on to the caller.
    if (!m_connected) return false;
    try {
        return body();
    } catch (const drop_connection&) {
        CloseControl();
        return false;
    } catch (...) {
        CloseControl();
        throw;
    }
}

void CFTPClient::CloseControl() noexcept {
    m_control->Close();
    m_connected = false;
    // Bytes left from this session would otherwise be read as the first reply of the next. The
    // type goes back to unknown because a new session has to negotiate it again.
    m_pending.clear();
    m_type = -1;
}

void CFTPClient::WaitFor(const winsock::stream_socket& socket, plat::SocketReady what,
                         Clock::time_point deadline) {
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (m_abort) {
            const Clock::time_point aborted{Clock::duration(m_abort_at.load())};
            // An abort does not cut the wait at once: the exchange has kAbortGraceMs from the
            // moment of the abort to finish.
            if (now >= aborted + std::chrono::milliseconds(kAbortGraceMs))
                throw drop_connection("aborted");
        }
        if (now >= deadline) throw winsock::socket_exception(ext::win32_error(ext::kErrorTimeout));
        // Rounded up, since 0.4 ms left would truncate to 0 and make the loop spin until the
        // deadline.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
        // Waiting in short slices lets the loop notice an abort raised during the wait.
        if (socket.WaitReadyFor(what, std::min<int64_t>(left, kWaitSliceMs))) return;
    }
}

void CFTPClient::SendLine(const std::string& line) {
    const std::string wire = line + "\r\n";
    const Clock::time_point deadline = Deadline();
    for (size_t sent = 0; sent < wire.size();) {
        WaitFor(*m_control, plat::SocketReady::kWrite, deadline);
        // Send may accept only part of the line, so the rest is offered again under the same
        // deadline.
        sent += m_control->Send(wire.data() + sent, wire.size() - sent, 0);
    }
}

std::string CFTPClient::ReadLine(Clock::time_point deadline) {
    std::string line;
    for (;;) {
        // Buffered bytes come first: one receive can bring several lines, and those after the
        // first wait in m_pending for later calls.
        if (detail::TakeLine(m_pending, line)) {
            if (line.size() > detail::kMaxLineBytes) throw drop_connection("reply line too long");
            return line;
        }
        // Bounds a line whose end has not arrived, so a server that sends no newline cannot grow
        // the buffer without limit.
        if (m_pending.size() > detail::kMaxLineBytes) throw drop_connection("reply line too long");
        char buffer[4096];
        WaitFor(*m_control, plat::SocketReady::kRead, deadline);
        const size_t n = m_control->Receive(buffer, sizeof buffer, 0);
        // Zero bytes from a stream socket mean that the peer has closed its side.
        if (n == 0) throw drop_connection("the server closed the connection");
        m_pending.append(buffer, n);
    }
}

Reply CFTPClient::ReadReply() {
    // The time-out bounds the whole reply, however its bytes trickle in.
    const Clock::time_point deadline = Deadline();
    detail::ReplyAssembler assembler;
    for (;;) {
        switch (assembler.AddLine(ReadLine(deadline))) {
            case detail::ReplyAssembler::Step::kMore:
                break;
            case detail::ReplyAssembler::Step::kDone:
                return assembler.Take();
            case detail::ReplyAssembler::Step::kBad:
                throw drop_connection("malformed reply");
        }
    }
}

Reply CFTPClient::Command(const std::string& verb, const std::string& argument) {
    // One command is paired with one reply. A reply left unread would be taken as the answer to
    // the next command.
    SendLine(argument.empty() ? verb : verb + " " + argument);
    return ReadReply();
}

bool CFTPClient::SetType(CRepresentation representation) {
    const int type = static_cast<int>(representation);
    if (m_type == type) return true;
    if (!Command("TYPE", representation == CRepresentation::kImage ? "I" : "A").completion())
        return false;
    // Remembered only after the server has accepted it, so a refused TYPE is sent again next time.
    m_type = type;
    return true;
}

}  // namespace nsFTP
