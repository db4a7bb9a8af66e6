// zvprogmon_ctl: one command to the router's program monitor (".ZvProgMon",
// category "Zv_ProgMon"), as a local program of the workstation sends it,
// and its answer on the standard output ("[exchsim]:\tSLAVE\tRUNNING\t..."
// for "list").
//   zvprogmon_ctl [--log <file>] <port> <command>
// Exit codes: 0 answered; 1 no router or no answer within 10 s; 2 a command
// line it cannot take.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tool_log.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"

namespace {

constexpr int kWaitMs = 10000;

bool IsPort(const char* text) {
    char* end = nullptr;
    const long port = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && port > 0 && port < 65536;
}

}  // namespace

int main(int argc, char** argv) {
    zvtool::OpenToolLog(zvtool::TakeLogArgument(argc, argv));
    if (argc != 3 || !IsPort(argv[1]) || argv[2][0] == '\0') {
        std::fprintf(stderr, "usage: zvprogmon_ctl [--log <file>] <port> <command>\n");
        return 2;
    }
    const std::string connect =
        std::string("APPNAME=zvprogmon_ctl;MULTICAST=0;LRPCQ_PORT=") + argv[1];
    const std::string command = argv[2];
    if (ZvMQStartup() != 0) {
        std::fprintf(stderr, "zvprogmon_ctl: the messaging library does not start\n");
        return 1;
    }
    ZvMQConnHandle h = nullptr;
    ZvMQCreateConnection(&h);
    int fatal = 0;
    int rc = 1;
    if (const ZvErrCode err = ZvMQConnectEx(h, connect.c_str(), kWaitMs, &fatal); err != 0) {
        std::fprintf(stderr, "zvprogmon_ctl: no router at port %s (0x%X)\n", argv[1], err);
    } else {
        CZvMsgPtr request, reply;
        ZvMsgCreateMessage(request.Put());
        ZvMsgSetAddrTo(request, ".ZvProgMon");
        ZvMsgSetCategory(request, "Zv_ProgMon");
        ZvMsgSetType(request, 0);
        ZvMsgSetBody(request, command.data(), command.size());
        if (const ZvErrCode err = ZvMQSendMsg(h, request, reply.Put(), kWaitMs); err != 0) {
            std::fprintf(stderr, "zvprogmon_ctl: no answer to \"%s\" (0x%X)\n", command.c_str(),
                         err);
        } else {
            const void* body = nullptr;
            uint64_t size = 0;
            ZvMsgGetBody(reply, &body, &size);
            std::string text = body ? std::string(static_cast<const char*>(body), size) : "";
            if (!text.empty() && text.back() == '\0') text.pop_back();
            std::printf("%s\n", text.c_str());
            rc = 0;
        }
        ZvMQDisconnect(h);
    }
    ZvMQFreeConnection(h);
    ZvMQCleanup();
    zvtool::CloseToolLog();
    return rc;
}
