// A stand-in for the router's side of a message-queue connection, for tests
// and benchmarks on this machine. Test equipment, not product: it checks
// little and trusts its client.
//
// It listens on 127.0.0.1 (a port the system picks) and, with the option
// lrpcq, also as the local-queue server "lrpcqserv_<port>" (the same port
// number). It reads each client's hello (on a local queue, the first
// packet), answers it with a configured code, sends the configured router
// statuses, and then answers what a client sends:
//   log-in 0x4001    0x5003 (request id, result, log-in id), or only the
//                    id and result when short_login_reply is set
//   0x4002, 0x400D, 0x400E                 0x5000 (request id, 0)
//   0x4003, 0x4005                         0x5001 (request id, 0)
//   send 0x4015      the request echoed as its reply 0x4005 (Zv_ReplyId
//                    its send id, Zv_To and Zv_From swapped), unless its
//                    text field "peer_do" says otherwise:
//                      "silent"      no answer
//                      "fail:<n>"    0x4009 with the send id and code n
//                      "failshort"   0x4009 with the send id only
//                      "ping"        a ping 0x4008 first, then the reply
//                    With schemas given, it also plays the schema
//                    repository: a service resolve (category "Zv_System",
//                    type 9) is answered with the address "node1.repo", and
//                    a repository request (category "_SchemaRepository_")
//                    with type 10, "error_code" 0 and the scheme's block as
//                    "schema_data", or "error_code" 1 for an unknown name.
// Every other frame is only recorded. A test reads what the peer received
// (whole frames, the hello apart) and can send frames of its own (on a
// local queue, each Send is one packet).
//
// One thread accepts TCP clients, one listens on the local-queue server, one
// serves each connection while it lasts (a client that leaves takes its
// socket and thread with it); all members are thread-safe.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plat/tcp_socket.h"
#include "zvsys/lrpcq.h"
#include "zvsys/msg.h"

namespace zvpeer {

using Bytes = std::vector<uint8_t>;

// The way back to one client for a hosted service: replies to its requests
// (sent as 0x4005) and posts (delivered as 0x4004, as the router does).
// False once the client has gone.
class IPeerLink {
  public:
    virtual ~IPeerLink() = default;
    virtual bool Reply(ZvMsg* request, ZvMsg* reply) = 0;
    virtual bool Post(ZvMsg* msg) = 0;
    // A low-level frame of a caller-defined system type.
    virtual bool PostFrame(uint32_t type, const Bytes& body) = 0;
    // Reports the request failed in transit with `code` (0x4009).
    virtual bool Fail(ZvMsg* request, uint32_t code) = 0;
};

// A service the peer hosts in the router's place. Called on the serving
// thread of the client the message came from.
class IPeerService {
  public:
    virtual ~IPeerService() = default;
    // The answer to a service resolve (category "Zv_System", type 9), or
    // null when the request is not for this service.
    virtual CZvMsgPtr Resolve(ZvMsg* request) = 0;
    // Takes a message sent (`is_send`) or posted by a client: true when it
    // was the service's (it answers, if at all, through the link).
    virtual bool Take(ZvMsg* msg, bool is_send, const std::shared_ptr<IPeerLink>& link) = 0;
};

struct PeerOptions {
    uint32_t hello_answer = 0;
    // Frames written after the hello's answer and before the statuses (a
    // router that passes others' frames to a program still connecting).
    std::vector<Bytes> before_status;
    std::vector<uint32_t> router_states = {0x40000};
    std::string router_name = "node1";
    std::string admins;
    uint32_t state_login_id = 7;
    uint32_t login_result = 0;
    uint32_t login_id = 42;
    bool short_login_reply = false;
    // Keep every frame received (off for benchmarks).
    bool record = true;
    // Serve local queues too, as "lrpcqserv_<Port()>".
    bool lrpcq = false;
    // Read nothing after the greeting (a router that stalls, so that the
    // client's ring or socket fills); it still sends.
    bool stall = false;
    // Scheme blocks by scheme name, for the repository answers.
    std::map<std::string, Bytes> schemas;
    // A hosted service (a replication server of the stand-in exchange).
    std::shared_ptr<IPeerService> service;
};

// Frame bytes: header (signature, version 1, size, type, flags) and body.
Bytes MakeFrame(uint32_t type, const Bytes& body, uint32_t flags = 0);
Bytes MessageFrame(uint32_t type, ZvMsg* msg, uint32_t flags = 0);
Bytes Le32(uint32_t v);
Bytes Le64(uint64_t v);
// A router status message (category "Zv_System", type 1).
CZvMsgPtr RouterStatus(uint32_t state, const std::string& router_name, const std::string& admins,
                       uint32_t login_id);

class CMqTestPeer {
  public:
    explicit CMqTestPeer(PeerOptions options = {});
    ~CMqTestPeer();
    CMqTestPeer(const CMqTestPeer&) = delete;
    CMqTestPeer& operator=(const CMqTestPeer&) = delete;

    uint16_t Port() const { return m_listener.port(); }
    // "APPNAME=...;PORT=<port>" for a client of this peer.
    std::string ConnectString(const std::string& app = "app") const;
    // "APPNAME=...;LRPCQ_PORT=<port>;MULTICAST=0": its local queue.
    std::string LrpcqConnectString(const std::string& app = "app") const;
    // False when the local-queue server could not be made.
    bool ServesLrpcq() const { return m_lrpcq_server != nullptr; }

    // The hello of the latest client, once it has come.
    bool WaitHello(int timeout_ms, Bytes* hello);
    // The index-th frame received (counting every connection), once it has
    // come; with a type, the first of that type at or after `from`.
    bool WaitFrame(uint32_t type, size_t from, int timeout_ms, Bytes* frame);
    std::vector<Bytes> Received() const;
    size_t ReceivedCount() const;

    // Sends raw bytes (or a frame) to the latest client.
    bool Send(const Bytes& bytes);
    // Ends the latest client's connection (shuts its socket down, or
    // disconnects its local queue).
    void DropClient();
    int Connections() const;

  private:
    struct Client;
    struct TcpClient;
    struct LrpcqClient;
    void AcceptLoop();
    void ListenLoop();
    void Serve(std::shared_ptr<TcpClient> client);
    void ServeLrpcq(std::shared_ptr<LrpcqClient> client);
    void AddClient(std::shared_ptr<Client> client, std::thread thread);
    // A serving thread's last step: its client is forgotten and its thread
    // joined by the next AddClient or the destructor, so a peer that many
    // clients come and go to keeps no descriptor or thread of theirs.
    void Finish(const std::shared_ptr<Client>& client);
    // Takes the hello: false when the client is refused.
    bool Greet(Client& client, const Bytes& hello);
    void Answer(const std::shared_ptr<Client>& client, const Bytes& frame);
    // The hosted service's share of a frame: true when it took the frame.
    bool ToService(const std::shared_ptr<Client>& client, uint32_t type, const uint8_t* body,
                   uint32_t size);
    // The repository's answer to a resolve or a repository request, or null.
    CZvMsgPtr RepositoryAnswer(ZvMsg* request) const;
    void Record(Bytes frame);

    const PeerOptions m_options;
    plat::TcpListener m_listener;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Bytes> m_received;
    std::vector<Bytes> m_hellos;
    std::vector<std::shared_ptr<Client>> m_clients;
    std::map<Client*, std::thread> m_threads;
    std::vector<std::thread> m_finished;
    bool m_stopping = false;
    std::thread m_acceptor;
    CLrpcqServer* m_lrpcq_server = nullptr;
    std::thread m_lrpcq_listener;
};

}  // namespace zvpeer
