// CLrpcqServer: the object behind a local-queue server handle. It listens on
// a socket in the user's private runtime folder; Listen accepts one client,
// checks that it runs as this user and that its request is sound, makes the
// channel's rings and hands them over. One thread listens at a time; the
// channels it returns are independent of the server.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "plat/unix_socket.h"
#include "zvsys/errors.h"

class CLrpcqChannel;

class CLrpcqServer {
  public:
    // COMMON:WRONG_ARGUMENTS for a bad name, COMMON:SYSCALL_FAILED when the
    // socket cannot be made (also when a live server has the name).
    static ZvErrCode Create(const char* name, std::unique_ptr<CLrpcqServer>& out);
    // The same at a socket path of the caller's choice (for tests).
    static ZvErrCode CreateAt(const std::string& path, const std::string& name,
                              std::unique_ptr<CLrpcqServer>& out);

    ZvErrCode Listen(CLrpcqChannel** channel, uint32_t timeout);
    const std::string& name() const { return name_; }
    const std::string& path() const { return listener_.path(); }

  private:
    std::string name_;
    uint32_t read_timeout_ = 60000;  // of the last listen
    plat::UnixListener listener_;
};
