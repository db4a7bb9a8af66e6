// exchsim-ctl: one command to the stand-in exchange's control service.
//   exchsim-ctl [--timeout <ms>] [--log <file>] <connect string> <command> [<word>...]
// The words make one command line (joined by blanks). It resolves
// "EXCHSIM_CTL", sends the line with ZvMQSendMsg and prints the reply's
// text. Exits 0 on a reply beginning "ok", 1 on any other reply or when
// the service cannot be resolved or the send fails ("error <code>"), 2 for
// a command line it cannot take.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tool_log.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"

namespace {

constexpr const char* kUsage =
    "usage: exchsim-ctl [--timeout <ms>] <connect string> <command> [<word>...]\n";

int Send(ZvMQConnHandle conn, const std::string& line, uint32_t timeout_ms) {
    char address[1100] = {};
    uint64_t size = sizeof address;
    if (const ZvErrCode rc = ZvMQServiceResolve(conn, "EXCHSIM_CTL", address, &size, nullptr, 0)) {
        std::printf("error %s\n", ZvErrGetDescrStr(rc));
        return 1;
    }
    CZvMsgPtr request, reply;
    ZvMsgCreateMessage(request.Put());
    ZvMsgSetAddrTo(request, address);
    ZvMsgSetCategory(request, "EXCHSIM_CTL");
    ZvMsgSetType(request, 1);
    ZvMsgSetBody(request, line.data(), line.size());
    if (const ZvErrCode rc = ZvMQSendMsg(conn, request, reply.Put(), timeout_ms)) {
        std::printf("error %s\n", ZvErrGetDescrStr(rc));
        return 1;
    }
    uint32_t type = 0;
    ZvMsgGetType(reply, &type);
    const void* data = nullptr;
    uint64_t length = 0;
    if (ZvMsgGetBody(reply, &data, &length) != 0 || data == nullptr) length = 0;
    const std::string text(static_cast<const char*>(data), length);
    if (type != 1) {
        std::printf("error: a reply of type %u\n", type);
        return 1;
    }
    std::printf("%s\n", text.c_str());
    return text.rfind("ok", 0) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    zvtool::OpenToolLog(zvtool::TakeLogArgument(argc, argv));
    std::vector<std::string> args(argv + 1, argv + argc);
    uint32_t timeout_ms = 10000;
    if (args.size() >= 2 && args[0] == "--timeout") {
        char* end = nullptr;
        errno = 0;
        const long long n = std::strtoll(args[1].c_str(), &end, 10);
        if (args[1].empty() || *end != '\0' || errno != 0 || n <= 0 || n > 600000) {
            std::fputs(kUsage, stderr);
            return 2;
        }
        timeout_ms = static_cast<uint32_t>(n);
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() < 2) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string line;
    for (size_t i = 1; i < args.size(); ++i) line += (i > 1 ? " " : "") + args[i];
    if (ZvMQStartup() != 0) return 1;
    ZvMQConnHandle conn = nullptr;
    ZvMQCreateConnection(&conn);
    int code = 1;
    if (const ZvErrCode rc = ZvMQConnectEx2(conn, args[0].c_str(), nullptr))
        std::printf("error %s\n", ZvErrGetDescrStr(rc));
    else
        code = Send(conn, line, timeout_ms);
    std::fflush(stdout);
    ZvMQFreeConnection(conn);
    ZvMQCleanup();
    zvtool::CloseToolLog();
    return code;
}
