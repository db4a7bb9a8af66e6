/*
 * Keeps the links in a fixed table and finds them again by completion key. An accepted socket or a
 * connect request goes through AddNewConnection, which takes a key, builds the link and stores it;
 * a handler is then attached, and socket reports that come in by key are passed on to the link.
 * The table owns one reference to a link and GetConnectionByKey adds another for its caller, so a
 * link may leave the table while a thread still works on it. RemoveConnection takes handler, cell
 * and key back. Initialize comes before StartListener; Shutdown begins the closes and ReleaseAll
 * removes what remains.
 */
#include "net/conn_manager.h"

#include <arpa/inet.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "frame/stat_block.h"
#include "net/conn_handler.h"
#include "net/connection.h"
#include "net/lrpcq_connection.h"
#include "plat/clock.h"
#include "plat/net_info.h"
#include "plat/process.h"
#include "plat/sock_diag.h"
#include "plat/tcp_socket.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvsys/trace.h"

namespace conn {

namespace {

constexpr const char* kCat = "conn";
constexpr const char* kSection = "ZvMQROUTER";
// Adapters past this number get no address block in the statistics.
constexpr size_t kMaxAdapters = 255;

std::string Dotted(in_addr address) {
    // Starts out empty, so a failed conversion gives an empty string and not stray bytes.
    char text[INET_ADDRSTRLEN] = "";
    ::inet_ntop(AF_INET, &address, text, sizeof text);
    return text;
}

}  // namespace

// ---------------------------------------------------------------- keys

ZvErrCode CKeyAllocator::Allocate(uint32_t* key) {
    // While fresh keys last, m_next_fresh is at or above the highest key in use, so the next
    // number is free without a search. Once it has reached the limit, a gap has to be found among
    // the keys in use.
    CZvLockGuard guard(m_cs);
    auto take = [&](uint32_t k) {
        // Moves the cursor along with the key, so the next search goes on from here and a key just
        // given back is not the first choice.
        m_used.insert(k);
        m_cursor = k;
        *key = k;
        return ZvErrCode{0};
    };
    if (m_next_fresh < m_limit) return take(++m_next_fresh);
    // Release sets m_next_fresh back to 0 when the set runs empty, so an empty set gets here only
    // with a limit of 0.
    if (m_used.empty()) return zverr::COMMON_INTERNAL_ERROR;
    // Release keeps the cursor on a key in use or at 0; with 0 the search begins at the lowest
    // key.
    auto it = m_cursor != 0 ? m_used.find(m_cursor) : m_used.begin();
    if (it == m_used.end()) it = m_used.begin();
    // Looks at the gap behind one key per round. With keys 1, 2, 3 and 5 in use and the cursor on
    // 2, the first round finds 3 in place and the second returns 4. The bound ends the walk when
    // it has gone round without finding a gap.
    for (size_t visited = 0; visited <= m_used.size(); ++visited) {
        const auto next = std::next(it);
        if (next == m_used.end()) {
            // The numbers above the highest key in use are free, so the fresh pass starts again
            // from there. With a limit of 2000 and 1990 as the highest, this gives 1991 and the
            // next call takes 1992 without a search.
            if (*it < m_limit) {
                m_next_fresh = *it + 1;
                return take(m_next_fresh);
            }
            // The walk has passed the top; the gap below the lowest key has no predecessor in the
            // set and needs its own test.
            if (*m_used.begin() > 1) return take(1);
            it = m_used.begin();
            continue;
        }
        if (*next != *it + 1) return take(*it + 1);
        it = next;
    }
    return zverr::CONN_NO_FREE_KEYS;
}

void CKeyAllocator::Release(uint32_t key) {
    CZvLockGuard guard(m_cs);
    // A key that is not in use is ignored, so a second release changes nothing.
    auto it = m_used.find(key);
    if (it == m_used.end()) return;
    // Steps back to the key before, which is still in use, or to 0 if there is none. The cursor
    // therefore does not point at an erased entry.
    if (m_cursor == key) m_cursor = it == m_used.begin() ? 0 : *std::prev(it);
    m_used.erase(it);
    if (m_used.empty()) {
        m_next_fresh = 0;
        m_cursor = 0;
    }
}

// ---------------------------------------------------------------- manager

CManager::CManager(IModuleServices* services, CLinkNotifMan* notif)
    : m_services(services), m_notif(notif), m_cells(new Cell[kCells]) {
    // The default chain. It is kept in a function object so that SetHandlerFactory can replace it;
    // the destroy function has to match the make function, as RemoveConnection passes it what the
    // other one built.
    m_make_handler = [this](IConnection* c, bool is_default, IConnHandler** handler,
                            IMsgConnection** out) {
        return CreateConnectionHandler(m_services, m_notif, c, is_default, handler, out);
    };
    m_destroy_handler = [](IConnHandler* handler) { DestroyConnectionHandler(handler); };
}

// The order matters: Shutdown starts the closes, ReleaseAll drops the links, and a destroyed link
// may hand its running connect thread to the manager. The threads are therefore collected last,
// with up to 5 s for each, because they use the manager pointer to post their result.
CManager::~CManager() {
    if (m_initialized) Shutdown();
    ReleaseAll();
    ReapAttempts(5000);
}

// GetConnectionByKey lends a reference for the visit. RemoveConnection gives up the table's own,
// and the Release after it may then destroy the link.
void CManager::ReleaseAll() {
    for (uint32_t i = 0; i < kCells; ++i) {
        if (CConnection* c = GetConnectionByKey(i + 1)) {
            RemoveConnection(c);
            c->Release();
        }
    }
}

// Nanoseconds to whole milliseconds.
uint64_t CManager::DefaultNowMs() {
    return plat::MonotonicNs() / 1000000ull;
}

// Marks the manager initialized before the steps that can fail, so the destructor still runs
// Shutdown after a failed start. A null port is accepted: no socket I/O object is made then and
// SocketIo() gives null.
ZvErrCode CManager::Initialize(iocp::CIocp* port) {
    ZV_TRACE(ZvLogInfoEx, kCat, "Initializing connection manager..");
    m_port = port;
    if (port) m_io = std::make_unique<iocp::CPortSocketIo>(*port);
    m_shut_down = false;
    m_initialized = true;
    if (const ZvErrCode rc = ReadSettings()) return rc;
    if (const ZvErrCode rc = BuildLocalAddressList()) return rc;
    RegisterStats();
    return 0;
}

// Gathers the values in a local copy and stores it at the end, so a refused value leaves the
// settings in force as they were.
ZvErrCode CManager::ReadSettings() {
    struct Delay {
        const char* key;
        int32_t fallback;
        int32_t floor;
        const char* warning;
        int32_t* into;
    };
    ConnSettings s;
    const Delay delays[] = {
        {"retrydelay", 5000, 3000,
         "Invalid INI value;section - '%s';key - 'retrydelay' - value %d assigned", &s.retry_delay},
        {"retrydelayinc", 20, 20,
         "Invalid INI value;section - '%s';key - 'retrydelayinc' - value %d assigned",
         &s.retry_delay_inc},
        {"retrydelaymax", 180000, 60000,
         "Invalid INI value;section - '%s';key - 'retrydelaymax' - value %d assigned",
         &s.retry_delay_max},
    };
    for (const Delay& d : delays) {
        int32_t v = ZvIniCustGetInt(ZV_INI_PROCESS, kSection, d.key, d.fallback);
        // A negative delay is an error that stops the start-up, while a small one is just raised.
        // For retrydelay, -1 fails, 1000 becomes 3000 with a warning, and 4000 is taken as it is.
        if (v < 0) {
            ZV_TRACE(ZvLogErrorWithCodeEx, zverr::CONN_INI_INVALID_VALUE, kCat,
                     "Invalid INI value;section '%s';key '%s'", kSection, d.key);
            return zverr::CONN_INI_INVALID_VALUE;
        }
        if (v < d.floor) {
            v = d.floor;
            ZV_TRACE(ZvLogWarningEx, kCat, d.warning, kSection, v);
        }
        *d.into = v;
    }
    s.tcp_nodelay_in = ZvIniCustGetInt(ZV_INI_PROCESS, kSection, "tcp_nodelayin", 0) != 0;
    s.tcp_nodelay_out = ZvIniCustGetInt(ZV_INI_PROCESS, kSection, "tcp_nodelayout", 0) != 0;
    const int32_t recv = ZvIniCustGetInt(ZV_INI_PROCESS, kSection, "mq_recv_bufsize", 0x10000);
    // Unlike the delays, a bad size is never fatal: 512 or -1 both give 65536.
    if (recv < 1024) {
        ZV_TRACE(ZvLogWarningEx, kCat,
                 "Incorrect value %d for parameter 'mq_recv_bufsize'. Set it to default", recv);
        s.recv_buf_size = 0x10000;
    } else {
        s.recv_buf_size = static_cast<uint32_t>(recv);
    }
    m_settings = s;
    return 0;
}

// Resolves the names without the lock and swaps the finished list in under it. On failure the
// earlier list stays, and readers do not wait for the resolver.
ZvErrCode CManager::BuildLocalAddressList() {
    std::vector<in_addr> list;
    in_addr loopback{};
    loopback.s_addr = htonl(INADDR_LOOPBACK);
    list.push_back(loopback);
    std::string host;
    std::error_code ec;
    if (!plat::HostName(host, ec)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::CONN_SOCK_ERROR, kCat,
                 "Couldn't get local host name ;sock_err %r", ec.value());
        return zverr::CONN_SOCK_ERROR;
    }
    std::vector<in_addr> own;
    if (!plat::ResolveAllIPv4(host, own, ec)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::CONN_SOCK_ERROR, kCat,
                 "Couldn't get local host addresses; host '%s';sock_err %r", host.c_str(),
                 ec.value());
        return zverr::CONN_SOCK_ERROR;
    }
    // Loopback is already the first entry, and a host name may resolve to it as well.
    for (const in_addr& a : own)
        if (a.s_addr != loopback.s_addr) list.push_back(a);
    std::lock_guard guard(m_local_lock);
    m_local_addresses = std::move(list);
    return 0;
}

// Returns a copy, so the caller can walk it without the lock.
std::vector<in_addr> CManager::LocalAddresses() {
    std::lock_guard guard(m_local_lock);
    return m_local_addresses;
}

bool CManager::InLocalAddressList(in_addr address) {
    std::lock_guard guard(m_local_lock);
    for (const in_addr& a : m_local_addresses)
        if (a.s_addr == address.s_addr) return true;
    return false;
}

// The cheap address test comes first and spares remote peers the owner lookup. If the owner can't
// be found the peer counts as remote, which also selects the remote queue limit for its link.
bool CManager::IsLocalPeer(int fd, in_addr address) {
    if (!InLocalAddressList(address)) return false;
    uid_t owner = 0;
    std::error_code ec;
    if (!plat::TcpPeerOwner(fd, owner, ec)) {
        ZV_TRACE(ZvLogWarningEx, kCat,
                 "Couldn't find the owner of a connection from '%s'; taken as remote;sock_err %r",
                 Dotted(address).c_str(), ec.value());
        return false;
    }
    return owner == plat::EffectiveUserId();
}

// ---------------------------------------------------------------- statistics

void CManager::RegisterStats() {
    // A failed name lookup is logged and leaves the earlier text in place; the block is registered
    // all the same. The entries point at members of the manager, so the block has to be
    // unregistered while the manager still exists, as Shutdown does.
    std::string text;
    std::error_code ec;
    bool ok = true;
    if (plat::HostName(text, ec))
        std::snprintf(m_host_name, sizeof m_host_name, "%s", text.c_str());
    else
        ok = false;
    if (plat::DomainName(text, ec))
        std::snprintf(m_domain, sizeof m_domain, "%s", text.empty() ? "Unknown" : text.c_str());
    else
        ok = false;
    if (!ok)
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_SYSCALL_FAILED, kCat,
                 "Couldn't get network system info; %r", ec.value());
    if (m_services == nullptr || m_services->GetStat() == nullptr) return;
    const StatBlockEntry entries[] = {
        {"Bytes Received", zvmqstat::INT64, 8, &m_bytes_received, nullptr},
        {"Bytes Sent", zvmqstat::INT64, 8, &m_bytes_sent, nullptr},
        {"Connections Count", zvmqstat::INT32, 4, &m_connections, nullptr},
        {"Hostname", zvmqstat::TEXT, sizeof m_host_name, m_host_name, nullptr},
        {"Domain", zvmqstat::TEXT, sizeof m_domain, m_domain, nullptr},
    };
    if (const ZvErrCode rc =
            RegisterStatBlock(m_services, "Network@Router", &m_stat_module, entries, 5, this))
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't get stats for Network@Router");
    RefreshAddressStats();
}

// Both callers hold m_adapter_lock. The modules are unregistered before the texts their entries
// point at are freed.
void CManager::UnregisterAddressStats() {
    IStat* stat = m_services ? m_services->GetStat() : nullptr;
    for (ZvMQStatModule* m : m_adapter_modules)
        if (stat) stat->UnregisterModule(m);
    m_adapter_modules.clear();
    m_adapter_texts.clear();
}

// Rebuilds the blocks from nothing, so an adapter that has gone leaves no old entry. If the
// adapters can't be listed, no address block remains.
void CManager::RefreshAddressStats() {
    std::lock_guard guard(m_adapter_lock);
    UnregisterAddressStats();
    if (m_services == nullptr || m_services->GetStat() == nullptr) return;
    std::vector<plat::AdapterAddresses> adapters;
    std::error_code ec;
    if (!plat::ListAdapterAddresses(adapters, ec)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_SYSCALL_FAILED, kCat,
                 "Couldn't get adapter adresses; GetAdaptersAddresses error %d", ec.value());
        return;
    }
    if (adapters.size() > kMaxAdapters) adapters.resize(kMaxAdapters);
    for (const plat::AdapterAddresses& adapter : adapters) {
        // Allocated one by one, because the entry holds the address of the text and that must not
        // move when the vector grows.
        auto text = std::make_unique<std::array<char, 256>>();
        std::string joined;
        for (const in_addr& a : adapter.addresses) joined += " " + Dotted(a);
        std::snprintf(text->data(), text->size(), "%s", joined.c_str());
        const StatBlockEntry entry{"IP Address", zvmqstat::TEXT, 256, text->data(), nullptr};
        ZvMQStatModule* module = nullptr;
        // The text is kept only with a registered module; otherwise it is freed at the end of this
        // round.
        if (RegisterStatBlock(m_services, "Network@Router", &module, &entry, 1, text->data()) ==
            0) {
            m_adapter_modules.push_back(module);
            m_adapter_texts.push_back(std::move(text));
        }
    }
}

// ---------------------------------------------------------------- ids

int64_t CManager::GetLastConnectionId() {
    CZvLockGuard guard(m_id_cs);
    return m_last_luid;
}

// The first number is 1. Keys are used again after a link is gone while these numbers go on
// counting, so key and number together tell a link from an earlier one in the same cell.
int64_t CManager::NextConnectionId() {
    CZvLockGuard guard(m_id_cs);
    return ++m_last_luid;
}

void CManager::OutgoingCreated(int64_t luid) {
    // fetch_add gives the count before the change, hence the + 1. Taking it from the same atomic
    // step means two links created at once report different counts.
    const int32_t count = m_outgoing.fetch_add(1) + 1;
    if (IUser* user = m_services ? m_services->GetUserService() : nullptr)
        user->LinkConnected(static_cast<uint32_t>(count), static_cast<uint64_t>(luid));
}

void CManager::OutgoingDestroyed(int64_t) {
    const int32_t count = m_outgoing.fetch_sub(1) - 1;
    if (IUser* user = m_services ? m_services->GetUserService() : nullptr)
        user->LinkDisconnected(static_cast<uint32_t>(count));
}

// ---------------------------------------------------------------- links

ZvErrCode CManager::AddNewConnection(const char* host, uint32_t port, bool local,
                                     plat::UniqueFd socket, CConnection** out) {
    *out = nullptr;
    // On success the caller gets a link with a reference of its own to release. On failure *out
    // stays null and the socket, already moved into the link, goes with it.
    uint32_t key = 0;
    if (const ZvErrCode rc = m_keys.Allocate(&key)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't get free IOCP key for new connection");
        return rc;
    }
    // A new link is the occasion to collect connect threads that have ended; 0 means that nothing
    // is waited for.
    ReapAttempts(0);
    auto* connection =
        new CConnection(this, key, NextConnectionId(), host, port, local, std::move(socket));
    // Key 1 is cell 0 and key 2000 is cell 1999.
    Cell& cell = m_cells[key - 1];
    cell.cs.Lock();
    // A fresh key should meet an empty cell. If it does not, the occupant stays and the new link
    // is given up.
    if (cell.connection != nullptr) {
        ZV_TRACE(ZvLogErrorEx, kCat, "ConnMan's cell is busy;key 0x%lX;conn 0x%I64x",
                 static_cast<unsigned long>(key),
                 static_cast<uint64_t>(reinterpret_cast<uintptr_t>(cell.connection)));
        cell.cs.Unlock();
        m_keys.Release(key);
        connection->Release();
        return zverr::COMMON_INTERNAL_ERROR;
    }
    // This reference belongs to the cell; the one from construction goes to the caller.
    connection->AddRef();
    cell.connection = connection;
    cell.cs.Unlock();
    ZV_TRACE_OFF(ZvLogInfoEx, kCat, "New connection added;conn 0x%p;host '%s';port %u;key 0x%I64x",
                 static_cast<void*>(static_cast<IConnection*>(connection)), host ? host : "", port,
                 static_cast<uint64_t>(key));
    *out = connection;
    return 0;
}

void CManager::List_OnAccept(plat::UniqueFd socket, const plat::Ipv4Endpoint& peer) {
    // Must be asked before the socket is moved into the link, since the lookup needs the
    // descriptor.
    const bool local = IsLocalPeer(socket.get(), peer.address);
    const std::string host = Dotted(peer.address);
    CConnection* connection = nullptr;
    if (AddNewConnection(host.c_str(), peer.port, local, std::move(socket), &connection) != 0)
        return;  // the socket was closed with the refused connection
    IConnHandler* handler = nullptr;
    if (const ZvErrCode rc = m_make_handler(connection, false, &handler, nullptr)) {
        ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCat, "Couldn't create connection handler;iConn 0x%p",
                 static_cast<void*>(static_cast<IConnection*>(connection)));
        // RemoveConnection takes back the cell, the key and the table's reference; the Release
        // drops the one from AddNewConnection.
        RemoveConnection(connection);
        connection->Release();
        return;
    }
    // The link takes its own reference to the handler, so the one from the factory is given back.
    connection->AttachHandler(handler);
    handler->Release();
    if (!connection->StartIncoming()) {
        RemoveConnection(connection);
        connection->Release();
        return;
    }
    ZV_TRACE(ZvLogInfoEx, kCat,
             "Connection acception finished successfully;host '%s';port %u;iConn 0x%p",
             host.c_str(), static_cast<uint32_t>(peer.port),
             static_cast<void*>(static_cast<IConnection*>(connection)));
    connection->Release();
}

ZvErrCode CManager::CreateConnection(const char* host, uint32_t port, IMsgConnection** out,
                                     bool is_default) {
    // Registers the link but does not connect it: passing no socket makes it an outgoing link in
    // the closed state, and its Connect starts the first try. The factory fills `out`, which may
    // be null.
    if (out) *out = nullptr;
    CConnection* connection = nullptr;
    if (const ZvErrCode rc = AddNewConnection(host, port, false, plat::UniqueFd(), &connection))
        return rc;
    IConnHandler* handler = nullptr;
    if (const ZvErrCode rc = m_make_handler(connection, is_default, &handler, out)) {
        RemoveConnection(connection);
        connection->Release();
        return rc;
    }
    connection->AttachHandler(handler);
    handler->Release();
    connection->Release();
    return 0;
}

// May be called more than once for a link: the handler is handed out by the first detach alone,
// and the key is released only if the cell still holds this link.
void CManager::RemoveConnection(CConnection* connection) {
    void* self = static_cast<IConnection*>(connection);
    ZV_TRACE(ZvLogInfoEx, kCat, "Removing connection from connection manager;iConn 0x%p", self);
    if (IConnHandler* handler = connection->DetachHandler()) {
        m_destroy_handler(handler);
        handler->Release();
    }
    const uint32_t key = connection->Key();
    if (key >= 1 && key <= kCells) {
        Cell& cell = m_cells[key - 1];
        CConnection* released = nullptr;
        cell.cs.Lock();
        if (cell.connection == connection) {
            // The cell is emptied before the key is released, so the next owner of the key finds
            // it free.
            released = std::exchange(cell.connection, nullptr);
            m_keys.Release(key);
        } else if (cell.connection != nullptr) {
            ZV_TRACE(ZvLogWarningEx, kCat,
                     "Different connection in the cell;key 0x%I64x;must_be 0x%p;is 0x%p",
                     static_cast<uint64_t>(key), self,
                     static_cast<void*>(static_cast<IConnection*>(cell.connection)));
        }
        cell.cs.Unlock();
        // Done outside the cell lock, because the last reference runs the destructor. After this
        // only the saved pointer value is used, for the trace.
        if (released) released->Release();
    } else {
        ZV_TRACE(ZvLogErrorEx, kCat, "Error in %s (%d)", __FILE__, __LINE__);
    }
    ZV_TRACE_OFF(ZvLogInfoEx, kCat, "Connection removed;iConn 0x%p", self);
}

// The reference is added under the cell lock; otherwise the link could be removed and destroyed
// between the read and the AddRef. Keys outside 1..2000 give null.
CConnection* CManager::GetConnectionByKey(uint64_t key) {
    if (key < 1 || key > kCells) return nullptr;
    Cell& cell = m_cells[key - 1];
    std::lock_guard<CCSI> guard(cell.cs);
    if (cell.connection) cell.connection->AddRef();
    return cell.connection;
}

void CManager::OnIoDone(uint64_t key, iocp::COverlapped* op, uint64_t tag, uint32_t bytes) {
    // The borrowed reference keeps the link alive through the call, even if the completion leads
    // to its removal from the table.
    CConnection* c = GetConnectionByKey(key);
    if (c == nullptr) {
        ZV_TRACE(ZvLogErrorEx, kCat,
                 "Couldn't get connection by key for IO-notification ;key 0x%I64x;ovl 0x%p;len "
                 "%lu",
                 key, static_cast<void*>(op), static_cast<unsigned long>(bytes));
        return;
    }
    c->OnIoCompletion(op, tag, bytes);
    c->Release();
}

void CManager::OnIoError(uint64_t key, iocp::COverlapped* op, uint64_t tag, int sys_err) {
    CConnection* c = GetConnectionByKey(key);
    if (c == nullptr) {
        ZV_TRACE(ZvLogErrorEx, kCat,
                 "Couldn't get connection by key for IO-error;key 0x%I64x;ovl 0x%p;sys_err %r", key,
                 static_cast<void*>(op), sys_err);
        return;
    }
    c->CIocpSock::OnIoError(op, tag, sys_err);
    c->Release();
}

void CManager::CloseConnections(bool set_dead, bool graceful, uint32_t directions) {
    for (uint32_t i = 0; i < kCells; ++i) {
        CConnection* c = GetConnectionByKey(i + 1);
        if (c == nullptr) continue;
        // A value of 1 selects the outgoing links, 2 the incoming ones and 3 both.
        const bool selected = c->IsOutgoing() ? (directions & 1) != 0 : (directions & 2) != 0;
        // No cell lock is held here, since a close that ends at once calls back into
        // RemoveConnection, which takes it.
        if (selected) c->Close(set_dead, graceful, nullptr);
        c->Release();
    }
    if ((directions & 2) != 0 && m_lrpcq) m_lrpcq->CloseConnections(graceful);
}

// ---------------------------------------------------------------- listener

ZvErrCode CManager::StartListener() {
    // A missing entry reads as 0 and is refused by the range test below.
    const int32_t port = ZvIniCustGetInt(ZV_INI_PROCESS, kSection, "port", 0);
    if (port < 1 || port > 65535) {
        ZV_TRACE(ZvLogErrorWithCodeEx, zverr::COMMON_WRONG_ARGUMENTS, kCat,
                 "Incoming port in section [ZvMqRouter] not specified.");
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    m_listener = std::make_unique<CListener>(this, m_services);
    // The system's largest listen queue: a connection the queue has no room
    // for stays half open in the kernel, out of reach of the log-in time-out,
    // for as long as the kernel keeps repeating its handshake.
    if (const ZvErrCode rc = m_listener->Start(static_cast<uint16_t>(port), plat::kMaxListenBacklog)) return rc;
    char name[64];
    std::snprintf(name, sizeof name, "lrpcqserv_%d", port);
    m_lrpcq = std::make_unique<CLRPCQServer>(m_services, m_notif);
    if (const ZvErrCode rc = m_lrpcq->Start(name)) {
        // Leaves a null pointer, which Shutdown and CloseConnections test before they use the
        // server.
        m_lrpcq.reset();
        return rc;
    }
    return 0;
}

// Runs once per Initialize. The statistics go first, before the values behind them are reset, and
// the accepting sides stop before the table is walked, so that no link is added behind the walk.
void CManager::Shutdown() {
    if (m_shut_down || !m_initialized) return;
    m_shut_down = true;
    ZV_TRACE(ZvLogInfoEx, kCat, "Shutdown connection manager..");
    if (IStat* stat = m_services ? m_services->GetStat() : nullptr) {
        if (m_stat_module) stat->UnregisterModule(m_stat_module);
    }
    m_stat_module = nullptr;
    {
        std::lock_guard guard(m_adapter_lock);
        UnregisterAddressStats();
    }
    m_bytes_received = 0;
    m_bytes_sent = 0;
    std::snprintf(m_host_name, sizeof m_host_name, "Unknown");
    std::snprintf(m_domain, sizeof m_domain, "Unknown");
    if (m_listener) m_listener->Stop();
    if (m_lrpcq) m_lrpcq->Stop();
    for (uint32_t i = 0; i < kCells; ++i) {
        if (CConnection* c = GetConnectionByKey(i + 1)) {
            // Set dead, so that outgoing links do not reconnect, and graceful, so that queued data
            // may still leave. Such links can remain in the table after this returns.
            c->Close(true, true, nullptr);
            c->Release();
        }
    }
}

// ---------------------------------------------------------------- connect threads

void CManager::AdoptConnectAttempt(std::shared_ptr<CConnectAttempt> attempt) {
    std::lock_guard guard(m_attempts_lock);
    m_attempts.push_back(std::move(attempt));
}

size_t CManager::RunningConnectAttempts() {
    std::lock_guard guard(m_attempts_lock);
    return m_attempts.size();
}

// The wait applies to each attempt in turn: three stuck ones with 5000 may take 15 s.
void CManager::ReapAttempts(uint32_t wait_ms) {
    std::vector<std::shared_ptr<CConnectAttempt>> list;
    {
        // The list is taken out so that the lock is not held while waiting; an attempt adopted
        // meanwhile goes into the emptied list, and the unfinished ones are added back behind it.
        std::lock_guard guard(m_attempts_lock);
        list.swap(m_attempts);
    }
    std::vector<std::shared_ptr<CConnectAttempt>> left;
    for (auto& a : list)
        if (!a->TryCollect(wait_ms)) left.push_back(std::move(a));
    if (left.empty()) return;
    std::lock_guard guard(m_attempts_lock);
    for (auto& a : left) m_attempts.push_back(std::move(a));
}

}  // namespace conn
