// The replica bridge. A replication source on the router's machine opens a
// local queue to the replica server "ZvRepl_FastLink_<node>", hands over a
// channel name, a protocol version (14, or 100 and above for an extended
// channel) and a priority byte, then writes messages in the compact field
// coding (replica_fields.h). Each message is split by its Zv_To groups and
// one LL 0x11000 (0x11001 extended) per group goes to the group's node
// router; there the bridge delivers it to the final address as LL 0x12001
// (0x12000 extended). A group for this router's own node is delivered at
// once, as that frame.
//
// Threads: the server thread listens; one receive thread per channel reads
// its packets. No thread is ever killed: each watches a stop flag and a
// stop event, and a channel is freed only after its thread has ended.
// Deletions a channel's own thread asks for, and waits that would take too
// long, run on the completion port.
#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <system_error>
#include <vector>

#include "module/module_interfaces.h"
#include "module/router_interfaces.h"
#include "plat/event.h"
#include "replica/replica_fields.h"
#include "runtime/iocp.h"
#include "runtime/thread.h"
#include "zvsys/lrpcq.h"

namespace module {
class CModule;
}

namespace NS_RouterReplica {

inline constexpr uint32_t kBridgeType = 0x11000;
inline constexpr uint32_t kBridgeExtType = 0x11001;
inline constexpr uint32_t kBridgeTypeLast = 0x11FFF;
inline constexpr uint32_t kDeliverType = 0x12001;
inline constexpr uint32_t kDeliverExtType = 0x12000;
inline constexpr const char* kServerPrefix = "ZvRepl_FastLink_";

class RouterReplica;

// One connected source.
class LRPCQChannel {
  public:
    // Takes over `channel` on success only.
    static ZvErrCode Create(CLrpcqChannel* channel, RouterReplica* owner, LRPCQChannel** out);
    ~LRPCQChannel();
    LRPCQChannel(const LRPCQChannel&) = delete;
    LRPCQChannel& operator=(const LRPCQChannel&) = delete;

    ZvErrCode StartThread();
    // Sets the stop flag and the stop event.
    void AskToStop();
    // 0 when the thread has ended (or never started); COMMON:TIMEOUT.
    ZvErrCode WaitThread(uint32_t timeout_ms);

    uint64_t Id() const { return m_id; }
    std::string Name();

  private:
    LRPCQChannel(CLrpcqChannel* channel, RouterReplica* owner);
    static uint32_t ThreadProc(void* arg);
    ZvErrCode Receive();
    ZvErrCode Handshake();
    // One packet; the pointer stays valid until FinishReading.
    ZvErrCode Read(const void** data, uint32_t* size);
    ZvErrCode ForwardReplicaPacket(const void* data, uint32_t size);

    CLrpcqChannel* m_channel;
    RouterReplica* m_owner;
    std::error_code m_stop_error;
    plat::Event m_stop;
    int m_read_fd = -1;
    int m_closed_fd = -1;
    std::atomic<uint32_t> m_stop_flag{0};
    ThreadRecord* m_thread = nullptr;
    bool m_joined = false;
    uint64_t m_id;
    std::mutex m_name_lock;
    std::string m_name;
    // The sender context (the receive thread's own).
    bool m_extended = false;
    std::string m_own_router;  // "<node>.router"
    std::string m_source;
    SplitMessage m_split;
    std::vector<std::string> m_addresses;
    std::string m_body;
    uint32_t m_restriction = 0;
};

class RouterReplica final : public IRouterReplica, public ILinkNotifHandler, public ILLMsgTypeProc {
  public:
    explicit RouterReplica(IModuleServices* services);
    ~RouterReplica() override;

    // IRouterReplica
    void Shutdown() override;
    void NodeNameChanged(const char* name, uint32_t role) override;

    // ILinkNotifHandler
    void OnLoginSucceeded(IMsgConnection*, bool, bool, const char*) override {}
    void OnLoginSucceededAfterUser(IMsgConnection*, bool, bool, const char*) override {}
    void OnLoginFailed(IMsgConnection*, ZvErrCode) override {}
    void OnClose(IMsgConnection* connection, uint32_t code, uint32_t link_kind,
                 const char* address) override;

    // ILLMsgTypeProc
    ZvErrCode ProcessLLMsg(const LLMsgHeader* header, const void* body,
                           IMsgConnection* from) override;

    IModuleServices* Services() const { return m_services; }
    // The running server's name (empty without one).
    std::string ServerName();
    size_t ChannelCount();

    // Deletes the channels of an ID, of a name, or all. Threads that do not
    // end in 5000 ms are left to a completion-port task (or, with
    // `wait_here`, waited for here).
    void DeleteChannelsById(uint64_t id, const std::string& reason);
    void DeleteChannelsByName(const std::string& name, const std::string& reason);
    void DeleteAllChannels(const std::string& reason, bool wait_here);

  private:
    friend class LRPCQChannel;
    template <class Match>
    void DeleteChannels(Match match, const std::string& reason, bool wait_here);
    ZvErrCode StartServer(const std::string& name);
    void StopServer();
    static uint32_t ServerThreadProc(void* arg);
    void Serve();

    IModuleServices* m_services;
    std::mutex m_name_lock;  // the node name and the server's start and stop
    std::string m_node;
    std::string m_server_name;
    CLrpcqServer* m_server = nullptr;
    std::atomic<uint32_t> m_server_stop{0};
    ThreadRecord* m_server_thread = nullptr;
    std::mutex m_list_lock;
    bool m_enabled = true;
    std::list<LRPCQChannel*> m_channels;
};

// A channel's deletion asked for on the completion port.
void DeleteChannelFromWorkingThread(RouterReplica* owner, uint64_t id, const std::string& reason);
void DeleteChannelFromWorkingThread(LRPCQChannel* channel, const std::string& reason,
                                    uint32_t wait_ms);

bool LoadReplicaModule(module::CModule* host);
void UnloadReplicaModule(module::CModule* host);

}  // namespace NS_RouterReplica
