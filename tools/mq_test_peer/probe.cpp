// zvmq_probe: one short client session against a router or the test peer,
// for packet captures: connect (with a password), log in, one request and
// its reply, log out, disconnect. An empty password leaves it out of the
// connect string.
//   zvmq_probe <port> [host] [password]      default password: pw
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tool_log.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"

int main(int argc, char** argv) {
    zvtool::OpenToolLog(zvtool::TakeLogArgument(argc, argv));
    if (argc < 2) {
        std::fprintf(stderr, "usage: zvmq_probe [--log <file>] <port> [host] [password]\n");
        return 2;
    }
    const std::string password = argc > 3 ? argv[3] : "pw";
    std::string conn_str = "APPNAME=probe;";
    if (!password.empty()) conn_str += "PASSWORD=" + password + ";";
    conn_str += std::string("PORT=") + argv[1];
    if (argc > 2 && argv[2][0] != '\0') conn_str += std::string(";HOST=") + argv[2];
    ZvMQStartup();
    ZvMQConnHandle h = nullptr;
    ZvMQCreateConnection(&h);
    ZvErrCode rc = ZvMQConnectEx(h, conn_str.c_str(), 3000, nullptr);
    std::printf("connect: 0x%X\n", rc);
    if (rc == 0) {
        uint32_t id = 0;
        const ZvErrCode login = ZvMQLogin(h, "USERNAME=user", &id);
        std::printf("login: 0x%X (id %u)\n", login, id);
        CZvMsgPtr request, reply;
        ZvMsgCreateMessage(request.Put());
        ZvMsgSetType(request, 7);
        ZvMsgSetAddrTo(request, "node1.peer");
        ZvMsgSetBodyStr(request, "hello");
        std::printf("send: 0x%X\n", ZvMQSendMsg(h, request, reply.Put(), 3000));
        std::printf("logout: 0x%X\n", ZvMQLogout(h));
    }
    ZvMQFreeConnection(h);
    ZvMQCleanup();
    return rc == 0 ? 0 : 1;
}
