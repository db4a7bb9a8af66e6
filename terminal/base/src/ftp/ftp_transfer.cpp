// The transfers of the FTP client: passive data connections, the name list,
// downloads with their observers, and aborting a transfer from another
// thread.
#include <vector>

#include "ftp/ftp_reply.h"
#include "plat/file.h"

namespace nsFTP {

using detail::drop_connection;
using detail::Reply;

namespace {

constexpr size_t kBlockBytes = 64 * 1024;

// A new local file, owner-only; what was at the path (a file, or a link,
// which is removed rather than followed) goes first.
plat::UniqueFd OpenFresh(const std::string& path) {
    std::error_code ec;
    plat::RemoveFile(path, ec);
    plat::OpenFlags flags;
    flags.write = flags.create = flags.exclusive = flags.no_follow = true;
    flags.mode = 0600;
    return plat::OpenFile(path, flags, ec);
}

plat::UniqueFd OpenForAppend(const std::string& path) {
    std::error_code ec;
    plat::OpenFlags flags;
    flags.write = flags.append = flags.no_follow = true;
    return plat::OpenFile(path, flags, ec);
}

// The size of a regular local file to resume, 0 when there is none.
int64_t ResumeOffset(const std::string& path) {
    plat::FileInfo info;
    std::error_code ec;
    if (!plat::StatPath(path, info, false, ec) || info.kind != plat::FileKind::kRegular) return 0;
    return info.stamp.size;
}

}  // namespace

// The running data connection, known to Abort while it lives.
class CFTPClient::DataConnection {
  public:
    DataConnection(CFTPClient& client, std::unique_ptr<winsock::stream_socket> socket)
        : m_client(client), m_socket(std::move(socket)) {
        std::lock_guard lock(m_client.m_data_lock);
        m_client.m_data = m_socket.get();
    }
    ~DataConnection() { Close(); }
    DataConnection(const DataConnection&) = delete;
    DataConnection& operator=(const DataConnection&) = delete;

    winsock::stream_socket& socket() { return *m_socket; }
    void Close() noexcept {
        {
            std::lock_guard lock(m_client.m_data_lock);
            m_client.m_data = nullptr;
        }
        m_socket.reset();
    }

  private:
    CFTPClient& m_client;
    std::unique_ptr<winsock::stream_socket> m_socket;
};

void CFTPClient::ConnectSocket(winsock::stream_socket& socket, const sockaddr_in& address) {
    {
        std::lock_guard lock(m_data_lock);
        if (m_abort) throw drop_connection("aborted");
        m_connecting = &socket;
    }
    struct Done {
        CFTPClient& client;
        ~Done() {
            std::lock_guard lock(client.m_data_lock);
            client.m_connecting = nullptr;
        }
    } done{*this};
    try {
        socket.Connect(address, m_timeout);
    } catch (const winsock::socket_exception&) {
        // Abort shuts a connecting socket down: the connect fails at once.
        if (m_abort) throw drop_connection("aborted");
        throw;
    }
}

void CFTPClient::Abort() noexcept {
    // The first abort's moment counts: more aborts do not extend its grace.
    if (!m_abort) m_abort_at = Clock::now().time_since_epoch().count();
    m_abort = true;
    std::lock_guard lock(m_data_lock);
    if (m_data) m_data->Shutdown();
    if (m_connecting) m_connecting->Shutdown();
}

void CFTPClient::ClearAbort() noexcept {
    m_abort = false;
}

template <class Event>
void CFTPClient::Notify(Event event) {
    for (CNotification* observer : m_observers) event(*observer);
}

bool CFTPClient::NameList(const std::string& path, std::vector<std::string>& names) {
    names.clear();
    if (!detail::IsSafeArgument(path)) return false;
    return Guarded([&] {
        if (!SetType(CRepresentation::kAscii)) return false;
        auto socket = OpenPassive();
        if (!socket) return false;
        DataConnection data(*this, std::move(socket));
        if (!Command("NLST", path).preliminary()) return false;
        std::string listing;
        const Received received = ReceiveData(data.socket(), [&](const char* bytes, size_t n) {
            if (listing.size() + n > detail::kMaxListingBytes) return false;
            listing.append(bytes, n);
            return true;
        });
        data.Close();
        if (received != Received::kWhole) {
            StopTransfer();
            return false;
        }
        if (!ReadReply().completion()) return false;
        names = detail::SplitNameList(listing);
        return true;
    });
}

bool CFTPClient::DownloadFile(const std::string& remote, const std::string& local, int64_t limit) {
    if (remote.empty() || !detail::IsSafeArgument(remote) || local.empty()) return false;
    // A local file that holds wrong bytes (more or fewer than announced)
    // does not stay.
    bool discard = false;
    const bool done = Guarded([&] {
        int64_t offset = m_resume ? ResumeOffset(local) : 0;
        plat::UniqueFd file = offset > 0 ? OpenForAppend(local) : OpenFresh(local);
        if (!file) return false;
        if (!SetType(CRepresentation::kImage)) return false;
        int64_t size = -1;
        if (const Reply reply = Command("SIZE", remote);
            reply.code != 213 || !detail::ParseSizeReply(reply.text, size))
            size = -1;
        if (limit >= 0 && size > limit) {
            discard = true;
            return false;
        }
        // The most the local file may hold.
        const int64_t bound = size >= 0 ? size : limit;
        auto socket = OpenPassive();
        if (!socket) return false;
        DataConnection data(*this, std::move(socket));
        if (offset > 0 && Command("REST", std::to_string(offset)).code != 350) {
            offset = 0;
            file = OpenFresh(local);
            if (!file) return false;
        }
        Notify([&](CNotification& o) { o.OnPreReceiveFile(remote, local, size); });
        if (m_abort) {
            // Stopped before it began: a restart point must not outlive it.
            if (offset > 0) Command("REST", "0");
            return false;
        }
        if (!Command("RETR", remote).preliminary()) return false;
        Notify([](CNotification& o) { o.OnBeginReceivingData(); });
        int64_t received = 0;
        const Received outcome = ReceiveData(data.socket(), [&](const char* bytes, size_t n) {
            if (bound >= 0 && offset + received + static_cast<int64_t>(n) > bound) {
                discard = true;
                return false;
            }
            std::error_code ec;
            if (!plat::WriteAll(file.get(), std::string_view(bytes, n), ec)) return false;
            received += static_cast<int64_t>(n);
            Notify([&](CNotification& o) { o.OnBytesReceived(bytes, n); });
            return true;
        });
        Notify([&](CNotification& o) { o.OnEndReceivingData(received); });
        data.Close();
        if (outcome != Received::kWhole) {
            StopTransfer();
            return false;
        }
        if (!ReadReply().completion()) return false;
        if (size >= 0 && offset + received != size) {
            discard = true;
            return false;
        }
        Notify([&](CNotification& o) { o.OnPostReceiveFile(remote, local, size); });
        return true;
    });
    if (discard) {
        std::error_code ignored;
        plat::RemoveFile(local, ignored);
    }
    return done;
}

std::unique_ptr<winsock::stream_socket> CFTPClient::OpenPassive() {
    const Reply reply = Command("PASV");
    if (reply.code != 227) return nullptr;
    detail::PassiveReply passive;
    if (!detail::ParsePassiveReply(reply.text, passive)) throw drop_connection("bad passive reply");
    // Whatever address the reply names, the data goes to this server: a
    // server must not send the client to connect elsewhere.
    plat::Ipv4Endpoint endpoint = plat::FromSockaddr(m_server);
    endpoint.port = passive.port;
    auto socket = std::make_unique<winsock::stream_socket>();
    socket->Create();
    ConnectSocket(*socket, plat::ToSockaddr(endpoint));
    return socket;
}

CFTPClient::Received CFTPClient::ReceiveData(winsock::stream_socket& data,
                                             const std::function<bool(const char*, size_t)>& sink) {
    std::vector<char> block(kBlockBytes);
    // Each kBlockBytes of the data, and its end, must come within the
    // time-out: a server that trickles does not hold the transfer open.
    Clock::time_point deadline = Deadline();
    size_t since_deadline = 0;
    for (;;) {
        if (m_abort) return Received::kAborted;
        size_t n = 0;
        try {
            WaitFor(data, plat::SocketReady::kRead, deadline);
            n = data.Receive(block.data(), block.size(), 0);
        } catch (const winsock::socket_exception&) {
            // Abort shuts the connection down under the wait.
            if (m_abort) return Received::kAborted;
            throw;
        }
        if (n == 0) return m_abort ? Received::kAborted : Received::kWhole;
        if (!sink(block.data(), n)) return Received::kRefused;
        since_deadline += n;
        if (since_deadline >= kBlockBytes) {
            since_deadline = 0;
            deadline = Deadline();
        }
    }
}

void CFTPClient::StopTransfer() {
    // The server answers the transfer (426, or 226 when it had finished),
    // then ABOR (225 or 226); which of these come depends on how far it got.
    // The NOOP behind them is answered last, with 200.
    SendLine("ABOR");
    SendLine("NOOP");
    for (int i = 0; i < detail::kMaxRepliesAfterAbort; ++i)
        if (ReadReply().code == 200) return;
    throw drop_connection("no answer to NOOP after ABOR");
}

}  // namespace nsFTP
