// conn::CManager: the router's network links.
//
// A fixed table of 2000 cells, one per TCP link; a cell's index plus one is
// the link's completion key. The manager hands out the keys and the
// process-wide link numbers (LUIDs, shared with the local-queue links),
// accepts links from the listener, opens outgoing ones on request, routes
// the completion port's socket reports to the right link, closes links in
// bulk, reads the connection settings of [ZvMQROUTER], starts the TCP
// listener and the local-queue server, and publishes "Network@Router".
//
// Locks: each cell has its own, taken alone and briefly; the key allocator
// and the id counter have leaf locks of their own. Accepts arrive on the
// listener thread, completions on the pool threads, CreateConnection and
// CloseConnections on the main thread.
//
// A peer counts as local when its address is in the local address list
// (127.0.0.1 and the addresses of this host's name) and its socket belongs
// to the router's own user (the kernel's socket diagnostics tell).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "module/router_interfaces.h"
#include "net/conn_listener.h"
#include "net/iocp_sock.h"
#include "runtime/iocp.h"
#include "runtime/lock.h"
#include "zvsys/mqstat.h"

class CLinkNotifMan;

namespace conn {

class CConnection;
class CLRPCQServer;
class CConnectAttempt;

// The completion keys 1..limit. The first pass hands them out in order;
// after that a key is found in the gaps of the keys in use, looking on from
// the last key handed out. When no key is in use the first pass starts
// again at 1.
class CKeyAllocator {
  public:
    explicit CKeyAllocator(uint32_t limit) : m_limit(limit) {}
    // 0; CONN:NO_FREE_KEYS when every key is in use.
    ZvErrCode Allocate(uint32_t* key);
    void Release(uint32_t key);

  private:
    CZvLock m_cs;
    const uint32_t m_limit;
    uint32_t m_next_fresh = 0;
    std::set<uint32_t> m_used;
    uint32_t m_cursor = 0;  // 0: unset
};

// The settings the links read through the manager.
struct ConnSettings {
    int32_t retry_delay = 5000;
    int32_t retry_delay_inc = 20;
    int32_t retry_delay_max = 180000;
    bool tcp_nodelay_in = false;
    bool tcp_nodelay_out = false;
    uint32_t recv_buf_size = 0x10000;
};

class CManager final : public iocp::ISocketCompletion, public IListenerTarget {
  public:
    static constexpr uint32_t kCells = 2000;

    // The handler chain of a link (crypto object and data dispatcher).
    using MakeHandler = std::function<ZvErrCode(IConnection* connection, bool is_default,
                                                IConnHandler** handler, IMsgConnection** out)>;
    using DestroyHandler = std::function<void(IConnHandler* handler)>;

    CManager(IModuleServices* services, CLinkNotifMan* notif);
    ~CManager();
    CManager(const CManager&) = delete;
    CManager& operator=(const CManager&) = delete;

    // Reads the settings, builds the local address list and registers the
    // statistics. 0; CONN:INI_INVALID_VALUE; CONN:SOCK_ERROR.
    ZvErrCode Initialize(iocp::CIocp* port);
    ZvErrCode ReadSettings();
    // The listener on [ZvMQROUTER] port (backlog 5), then the local-queue
    // server "lrpcqserv_<port>". COMMON:WRONG_ARGUMENTS for a port outside
    // 1..65535.
    ZvErrCode StartListener();
    void Shutdown();
    // Removes every link still in the table (after the port has stopped).
    void ReleaseAll();

    ZvErrCode AddNewConnection(const char* host, uint32_t port, bool local, plat::UniqueFd socket,
                               CConnection** out);
    void List_OnAccept(plat::UniqueFd socket, const plat::Ipv4Endpoint& peer) override;
    void RefreshAddressStats() override;
    ZvErrCode CreateConnection(const char* host, uint32_t port, IMsgConnection** out,
                               bool is_default);
    void RemoveConnection(CConnection* connection);
    // With a reference, or null.
    CConnection* GetConnectionByKey(uint64_t key);
    // directions: bit 0 outgoing TCP links; bit 1 incoming TCP links and
    // every local-queue link.
    void CloseConnections(bool set_dead, bool graceful, uint32_t directions);

    // iocp::ISocketCompletion
    void OnIoDone(uint64_t key, iocp::COverlapped* op, uint64_t tag, uint32_t bytes) override;
    void OnIoError(uint64_t key, iocp::COverlapped* op, uint64_t tag, int sys_err) override;

    int64_t GetLastConnectionId();
    int64_t NextConnectionId();

    // The peer at `address` with the socket `fd` is local (see above).
    bool IsLocalPeer(int fd, in_addr address);
    bool InLocalAddressList(in_addr address);
    std::vector<in_addr> LocalAddresses();

    const ConnSettings& Settings() const { return m_settings; }
    IModuleServices* Services() const { return m_services; }
    CLinkNotifMan* Notifications() const { return m_notif; }
    IIocp* Port() const { return m_port; }
    iocp::ISocketIo* SocketIo() { return m_io.get(); }
    uint16_t ListenPort() const { return m_listener ? m_listener->Port() : 0; }
    CLRPCQServer* LocalQueueServer() const { return m_lrpcq.get(); }

    // Totals of "Network@Router", kept by the links.
    void AddReceived(int64_t bytes) {
        m_bytes_received.fetch_add(bytes, std::memory_order_relaxed);
    }
    void AddSent(int64_t bytes) { m_bytes_sent.fetch_add(bytes, std::memory_order_relaxed); }
    void CountConnection(int32_t delta) {
        m_connections.fetch_add(delta, std::memory_order_relaxed);
    }
    int32_t ConnectionsCount() const { return m_connections.load(std::memory_order_relaxed); }

    // Outgoing link objects in the process, and their change told to the
    // node status (code 0 created, 1 destroyed).
    void OutgoingCreated(int64_t luid);
    void OutgoingDestroyed(int64_t luid);
    int32_t OutgoingCount() const { return m_outgoing.load(); }

    // Milliseconds on the monotonic clock (tests turn their own).
    uint64_t NowMs() const { return m_clock ? m_clock() : DefaultNowMs(); }
    void SetClock(std::function<uint64_t()> clock) { m_clock = std::move(clock); }
    // Tests put their own handler chain in place.
    void SetHandlerFactory(MakeHandler make, DestroyHandler destroy) {
        m_make_handler = std::move(make);
        m_destroy_handler = std::move(destroy);
    }
    // Connect threads left to finish after their link gave up on them.
    void AdoptConnectAttempt(std::shared_ptr<CConnectAttempt> attempt);
    size_t RunningConnectAttempts();

  private:
    static uint64_t DefaultNowMs();
    ZvErrCode BuildLocalAddressList();
    void RegisterStats();
    void UnregisterAddressStats();
    void ReapAttempts(uint32_t wait_ms);

    struct Cell {
        CCSI cs;
        CConnection* connection = nullptr;
    };

    IModuleServices* m_services;
    CLinkNotifMan* m_notif;
    IIocp* m_port = nullptr;
    std::unique_ptr<iocp::CPortSocketIo> m_io;
    std::unique_ptr<Cell[]> m_cells;
    CKeyAllocator m_keys{kCells};
    CZvLock m_id_cs;
    int64_t m_last_luid = 0;
    ConnSettings m_settings;

    std::unique_ptr<CListener> m_listener;
    std::unique_ptr<CLRPCQServer> m_lrpcq;

    std::mutex m_local_lock;
    std::vector<in_addr> m_local_addresses;

    // "Network@Router"
    ZvMQStatModule* m_stat_module = nullptr;
    std::atomic<int64_t> m_bytes_received{0};
    std::atomic<int64_t> m_bytes_sent{0};
    std::atomic<int32_t> m_connections{0};
    char m_host_name[256] = "Unknown";
    char m_domain[256] = "Unknown";
    std::mutex m_adapter_lock;
    std::vector<ZvMQStatModule*> m_adapter_modules;
    std::vector<std::unique_ptr<std::array<char, 256>>> m_adapter_texts;

    std::atomic<int32_t> m_outgoing{0};
    std::function<uint64_t()> m_clock;
    MakeHandler m_make_handler;
    DestroyHandler m_destroy_handler;
    std::mutex m_attempts_lock;
    std::vector<std::shared_ptr<CConnectAttempt>> m_attempts;
    bool m_initialized = false;
    bool m_shut_down = false;
};

}  // namespace conn
