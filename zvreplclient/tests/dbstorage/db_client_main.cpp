// zvrepl_db_client: a program replicating stream FUT into a database, for
// the tests that kill it and start it again.
//   zvrepl_db_client <mq connect string> <db connect string> <flags> [process ini]
// Prints "notif <code> 0x<value>" per notification, flushed at once. Ends
// after 60 seconds, or when killed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tool_log.h"
#include "zvreplclient/repl.h"
#include "zvsys/ini.h"
#include "zvsys/msg.h"

namespace {

void OnStream(ZvDBRecord*, uint64_t, ZvMsg* msg, void*, uint64_t size) {
    if (msg == nullptr) return;
    uint32_t code = 0, value = 0;
    ZvMsgGetType(msg, &code);
    const void* body = nullptr;
    uint64_t n = 0;
    ZvMsgGetBody(msg, &body, &n);
    if (n == 4 && size == 4) std::memcpy(&value, body, 4);
    std::printf("notif %u 0x%X\n", code, value);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    zvtool::OpenToolLog(zvtool::TakeLogArgument(argc, argv));
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <mq connect> <db connect> <flags> [ini]\n", argv[0]);
        return 2;
    }
    if (argc > 4 && ZvIniOpen(argv[4]) != 0) return 2;
    if (ZvReplStartup() != 0) return 2;
    ZvMQConnHandle conn = nullptr;
    if (ZvMQCreateConnection(&conn) != 0 || ZvMQConnectEx(conn, argv[1], 5000, nullptr) != 0)
        return 2;
    ZvReplDatastream stream = nullptr;
    ZvReplCreateDatastream(&stream);
    const auto flags = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0));
    if (ZvErrCode rc = ZvReplOpenDatastreamDB(stream, conn, "FUT", flags, argv[2], OnStream,
                                              nullptr, nullptr)) {
        std::printf("open failed 0x%X\n", static_cast<unsigned>(rc));
        return 1;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < until) {
        ZvMsg* msg = nullptr;
        ZvMQGetMsg(conn, &msg, 20);
        ZvReplProcessMessage(conn, msg);
        if (msg) ZvMsgFreeMessage(msg);
    }
    ZvReplFreeDatastream(stream);
    ZvReplCleanup();
    ZvMQFreeConnection(conn);
    return 0;
}
