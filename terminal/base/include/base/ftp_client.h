// nsFTP::CFTPClient: a small FTP client (RFC 959) on winsock::stream_socket,
// for the self-update: log-in (USER, PASS, ACCT when the server asks for
// one), the name list (NLST), sizes (SIZE), modification times (MDTM, in
// UTC), downloads (RETR) in binary over passive data connections with
// observers of their progress, abort (ABOR) and log-out (QUIT).
//
// The client's time-out (30 seconds unless the constructor says otherwise)
// bounds whole exchanges, not single waits: a reply must arrive complete
// within it, counted from when the client starts to read it (a server that
// sends one byte a second does not keep a reply alive), a command must be
// sent within it, and a transfer must bring each 64 KiB of its data, and its
// end, within it. A socket failure or time-out leaves a call as
// winsock::socket_exception and closes the control connection; so does a
// reply the client cannot read (malformed, or beyond the bounds on lines,
// replies and lists), except that the call then fails by its result.
// Data connections go to the address of the control connection's server,
// whatever address the server names in its passive reply. An argument
// holding a line break or a zero byte is refused before anything is sent.
//
// One thread drives the client. Abort alone may be called from any other
// thread: it stops a transfer that is running, also one waiting for data,
// a connect that waits, and any wait for a reply. It holds until
// ClearAbort: every call after it fails at once, so an abort that comes
// between two calls is not lost. What the aborted call still says to the
// server (ABOR, and QUIT when the caller logs out) gets kAbortGraceMs in
// all; a server that has not answered by then loses the connection, so the
// call returns within about a second of the abort.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/stream_socket.h"

namespace nsFTP {

namespace detail {
struct Reply;
}

struct CLogonInfo {
    std::string host;
    uint16_t port = 21;
    std::string user;
    std::string password;
    std::string account;  // sent with ACCT when the server asks for one
};

// A time as the server reports it, in UTC.
struct CCalendarTime {
    int year = 0;
    int month = 0;  // 1-12
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;
    bool operator==(const CCalendarTime&) const = default;
};

class CFTPClient {
  public:
    static constexpr int kDefaultTimeoutSeconds = 30;

    // The events of a download, on the thread that drives the client, only
    // while the observer is attached.
    class CNotification {
      public:
        virtual ~CNotification() = default;
        virtual void OnBeginReceivingData() {}
        virtual void OnEndReceivingData(int64_t /*received*/) {}
        virtual void OnBytesReceived(const char* /*buffer*/, size_t /*count*/) {}
        // The size is the server's (-1 when it gave none).
        virtual void OnPreReceiveFile(const std::string& /*remote*/, const std::string& /*local*/,
                                      int64_t /*size*/) {}
        virtual void OnPostReceiveFile(const std::string& /*remote*/, const std::string& /*local*/,
                                       int64_t /*size*/) {}
    };

    // The client keeps the socket for its control connection.
    explicit CFTPClient(std::unique_ptr<winsock::stream_socket> socket,
                        int timeout_seconds = kDefaultTimeoutSeconds);
    ~CFTPClient();
    CFTPClient(const CFTPClient&) = delete;
    CFTPClient& operator=(const CFTPClient&) = delete;

    // Connects and logs in (a connection held before is logged out first).
    // False when the server cannot be reached or refuses the log-in; an
    // unknown host and time-outs throw.
    bool Login(const CLogonInfo& logon);
    // QUIT and close; socket errors are ignored.
    void Logout() noexcept;
    bool IsConnected() const noexcept;

    // On (the default): a download continues a local file that exists from
    // its end (REST). Off: every download rewrites its local file.
    void SetResumeMode(bool on) noexcept { m_resume = on; }

    // The names in `path` (no argument when empty), one text per line of the
    // server's list.
    bool NameList(const std::string& path, std::vector<std::string>& names);
    // 0 and the value, or the server's reply code (-1 when no command could
    // be sent or its answer read).
    int FileSize(const std::string& path, int64_t& size);
    int FileModificationTime(const std::string& path, CCalendarTime& time);
    // True when the file arrived whole; false when it failed or was aborted.
    // A new local file is made owner-only, never through a symbolic link.
    // The size the server announces (SIZE) is the file's size: a transfer
    // that brings more is stopped there, one that brings less fails, and in
    // both cases the local file is removed. `limit` (negative: none) is the
    // largest file taken: a larger announced size is refused before the
    // transfer, and without an announced size the transfer stops at it.
    bool DownloadFile(const std::string& remote, const std::string& local, int64_t limit = -1);

    void AttachObserver(CNotification* observer);
    void DetachObserver(CNotification* observer);

    void Abort() noexcept;
    // Lets calls run again after an abort (the driving thread, between calls).
    void ClearAbort() noexcept;

    static constexpr int kAbortGraceMs = 800;

  private:
    using Clock = std::chrono::steady_clock;
    // The longest single wait between two looks at the abort flag.
    static constexpr int kWaitSliceMs = 50;

    class DataConnection;
    // Connects within the time-out; an abort (before or during) ends it
    // with drop_connection.
    void ConnectSocket(winsock::stream_socket& socket, const sockaddr_in& address);
    // TYPE A for lists, TYPE I for files and their sizes.
    enum class CRepresentation { kAscii, kImage };
    enum class Received { kWhole, kAborted, kRefused };

    // Runs `body` on the connected session: false when there is none, or
    // when the body dropped it (detail::drop_connection). Any other
    // exception closes the connection and goes on to the caller.
    bool Guarded(const std::function<bool()>& body);
    void CloseControl() noexcept;
    // The end of a wait that starts now and may take the time-out.
    Clock::time_point Deadline() const { return Clock::now() + std::chrono::seconds(m_timeout); }
    // Waits in slices until `socket` is ready for `what`: a socket_exception
    // with the time-out's code when `deadline` passed first, drop_connection
    // when an abort's grace ran out.
    void WaitFor(const winsock::stream_socket& socket, plat::SocketReady what,
                 Clock::time_point deadline);
    void SendLine(const std::string& line);
    std::string ReadLine(Clock::time_point deadline);
    detail::Reply ReadReply();
    detail::Reply Command(const std::string& verb, const std::string& argument = {});
    bool SetType(CRepresentation representation);
    // A data connection to the server's passive port; null when refused.
    std::unique_ptr<winsock::stream_socket> OpenPassive();
    // Reads the data connection to its end, handing each block to `sink`
    // (false from it: kRefused).
    Received ReceiveData(winsock::stream_socket& data,
                         const std::function<bool(const char*, size_t)>& sink);
    // After a transfer stopped early: ABOR, and the control connection read
    // up to the answer of a NOOP sent behind it.
    void StopTransfer();
    template <class Event>
    void Notify(Event event);

    std::unique_ptr<winsock::stream_socket> m_control;
    const int m_timeout;
    sockaddr_in m_server{};
    std::string m_pending;  // bytes received on the control connection, not yet read
    bool m_connected = false;
    bool m_resume = true;
    int m_type = -1;  // the representation the server has, -1 unknown
    std::vector<CNotification*> m_observers;

    std::atomic<bool> m_abort{false};
    std::atomic<Clock::rep> m_abort_at{0};     // when Abort was called
    std::mutex m_data_lock;  // guards the two sockets below against Abort
    winsock::stream_socket* m_data = nullptr;        // the running data connection
    winsock::stream_socket* m_connecting = nullptr;  // a socket being connected
};

}  // namespace nsFTP
