// CLrpcqServer: the object behind a local-queue server handle. It listens on
// a socket in the user's private runtime folder. Listen takes every
// connection that is waiting, checks that it runs as this user, and answers
// the first whose request has come: it makes the channel's rings and hands
// them over. A connection whose request has not come yet waits beside the
// others until its request arrives and a later Listen answers it, or until
// request_timeout_ms passes and it is closed: no client waits for another's
// request or set-up. At most kMaxWaiting connections wait: for one more, the
// oldest whose request has not come is closed once it has waited
// room_after_ms (a client that has just connected may not have had the
// processor yet to send its request); until then, and while every one has
// its request there, further connections stay in the listener's queue. One
// thread listens at a time; the channels it returns are independent of the
// server.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "plat/fd.h"
#include "plat/poller.h"
#include "plat/unix_socket.h"
#include "zvsys/errors.h"

class CLrpcqChannel;

class CLrpcqServer {
  public:
    static constexpr uint32_t kDefaultRequestTimeoutMs = 5000;
    static constexpr size_t kMaxWaiting = 64;
    static constexpr uint32_t kDefaultRoomAfterMs = 1000;

    // COMMON:WRONG_ARGUMENTS for a bad name, COMMON:SYSCALL_FAILED when the
    // socket cannot be made (also when a live server has the name).
    static ZvErrCode Create(const char* name, std::unique_ptr<CLrpcqServer>& out);
    // The same at a socket path of the caller's choice (for tests).
    static ZvErrCode CreateAt(const std::string& path, const std::string& name,
                              std::unique_ptr<CLrpcqServer>& out);

    ZvErrCode Listen(CLrpcqChannel** channel, uint32_t timeout);
    // Ends the Listen that waits now, or else the next one, with
    // LRPCQ:TIMEOUT at once. Any thread may call it.
    ZvErrCode Wake();
    const std::string& name() const { return name_; }
    const std::string& path() const { return listener_.path(); }

    // Requests for larger rings are refused (at least kLrpcqMinBufferSize).
    void set_max_buffer_size(uint32_t size) { max_buffer_size_ = size; }
    uint32_t max_buffer_size() const { return max_buffer_size_; }
    void set_request_timeout_ms(uint32_t ms) { request_timeout_ms_ = ms; }
    void set_room_after_ms(uint32_t ms) { room_after_ms_ = ms; }
    // Connections taken that have not been answered or closed yet.
    size_t waiting() const { return waiting_.size(); }

  private:
    struct Waiting {
        plat::UniqueFd sock;
        uint64_t key = 0;
        uint64_t accepted_ns = 0;
        uint64_t until_ns = 0;  // closed unanswered from then on
        int pid = 0;
        bool readable = false;
    };

    // Takes the connections the listener holds; true when one of another
    // user was refused.
    bool TakeConnections(uint64_t now);
    // Closes the oldest connection whose request has not come, when it has
    // waited room_after_ms; false when there is none such.
    bool MakeRoom(uint64_t now);
    // When MakeRoom can close one (UINT64_MAX: all have their request).
    uint64_t NextRoomAt();
    void CloseSilent(uint64_t now);
    void Forget(Waiting& waiting);
    // Reads the request of a connection that turned readable and opens its
    // channel; 0 without a channel when the request is refused.
    ZvErrCode Answer(Waiting waiting, CLrpcqChannel** channel);

    std::string name_;
    uint32_t read_timeout_ = 60000;  // of the last listen
    uint32_t max_buffer_size_ = 0;   // set by Create
    uint32_t request_timeout_ms_ = kDefaultRequestTimeoutMs;
    uint32_t room_after_ms_ = kDefaultRoomAfterMs;
    plat::UnixListener listener_;
    plat::Poller poller_;
    bool listener_armed_ = false;
    uint64_t accept_paused_until_ = 0;  // after running out of descriptors or memory
    uint64_t next_key_ = 1;
    std::deque<Waiting> waiting_;  // oldest first
};
