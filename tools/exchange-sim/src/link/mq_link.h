// MqLink: the exchange's connection to its router, and the replication
// server's way to each client over it (zvexch::IReplLink): replies with
// ZvMQPostReplyMsg, everything else with ZvMQPostMsg, as messages (a
// program posts no replication frames). A post or reply the router refuses
// stays queued for its client, in order, and is retried by Flush; later
// ones queue behind it. A client whose queue outgrows kMaxQueuedBytes is cut
// off: its queue is dropped and Flush names it, so its channels can be
// forgotten; a last word (PostLast, a post tried once) still goes out.
//
// The posts and replies go out on sender threads of the link's own
// (kSenders), each client's in the order they were queued, one sender at a
// time per client: a reply waits for the router's acknowledgement, and
// meanwhile the exchange goes on with the next request and the other
// senders with the other clients. What waits for the senders is bounded
// (kMaxOutboxBytes: past it the exchange waits for room); what waits for a
// client counts against its bound from the moment it is queued. Every call
// here: the exchange's thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "repl_link.h"
#include "zvsys/mq.h"

namespace exchsim {

class MqLink {
  public:
    static constexpr uint64_t kMaxQueuedBytes = 64ull << 20;
    static constexpr uint64_t kMaxOutboxBytes = 8ull << 20;
    static constexpr int kSenders = 4;
    // How long Drain waits for the sender at most.
    static constexpr int kDrainMs = 10000;

    MqLink();
    ~MqLink();
    MqLink(const MqLink&) = delete;
    MqLink& operator=(const MqLink&) = delete;

    // Connects with the connect string (an APPNAME item is added when it has
    // none), waiting at most timeout_ms. 0 or the client library's code.
    ZvErrCode Connect(const std::string& connect, uint32_t timeout_ms);
    // Ends the connection (the router drops the program's services) and
    // forgets every client with what was queued for it.
    void Disconnect();
    ZvMQConnHandle Handle() const { return m_handle; }
    // Logs the router in with "USERNAME=...;PASSWORD=...": 0, or the
    // router's code (MQCRYPT:ALREADY_LOGED_IN when it has a node name).
    ZvErrCode LogIn(const std::string& text);

    // The router's state word (1 when not connected), and whether the
    // router is logged in: state 0x40000 in the high word and a node name.
    uint32_t Status() const;
    bool LoggedIn() const;
    std::string Node() const;
    std::string App() const;
    // "<node>.<app>", empty without a node name.
    std::string Address() const;

    // The link to the client at `address` (made on first use).
    std::shared_ptr<zvexch::IReplLink> Client(const std::string& address);
    // Has what was refused retried (by the senders); the addresses cut
    // off since the last call go to `cut` (may be null). Links nothing
    // refers to any more are dropped.
    void Flush(std::vector<std::string>* cut);
    // Messages not yet sent: on their way, or waiting after a refusal.
    size_t QueuedMessages() const;
    // Waits (at most kDrainMs) until the senders have tried everything
    // queued so far, and the refused ones again after a Flush; what is
    // refused then waits on.
    void Drain();

  private:
    class CClientLink;
    // What the exchange's thread and the sender share.
    struct Outbox;

    void SendLoop();
    // Drops everything queued for every client.
    void Forget();

    ZvMQConnHandle m_handle = nullptr;
    std::map<std::string, std::shared_ptr<CClientLink>> m_clients;
    std::shared_ptr<Outbox> m_outbox;
    std::vector<std::thread> m_senders;
};

}  // namespace exchsim
