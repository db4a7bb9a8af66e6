// asns-sim: a stand-in authentication server for routers linked on one host.
//
//   asns-sim --ini FILE --connect TEXT [--key-log FILE]
//
// Connects to the router with the connect text TEXT (the client library's
// keys: APPNAME, PORT, LRPCQ_PORT, HOST, ...; APPNAME "asns-sim" when it has
// none; never a PASSWORD: the ini's [ASNS] PASSWORD is added when set),
// registers the service named in the ini (SERVICE, "ASNS" by default) and
// answers every authentication request until it gets a stop signal or the
// router goes away. --key-log is a test mode: each session key it hands out
// is appended, with its vector, to FILE (created owner-only), so captures of
// the links can be decrypted. Exit codes: 0 stopped, 2 bad arguments or ini,
// 3 cannot connect or register, 4 connection lost.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "asns_sim.h"
#include "cryptoprov/crypto_prov.h"
#include "plat/file.h"
#include "plat/stop_signals.h"
#include "tool_log.h"
#include "zvsys/connect_text.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"

namespace {

struct Args {
    std::string ini, connect, key_log;
};

bool ParseArgs(int argc, char** argv, Args& a) {
    for (int i = 1; i < argc; ++i) {
        const std::string k = argv[i];
        if (i + 1 >= argc) return false;
        const std::string v = argv[++i];
        if (k == "--ini")
            a.ini = v;
        else if (k == "--connect")
            a.connect = v;
        else if (k == "--key-log")
            a.key_log = v;
        else
            return false;
    }
    return !a.ini.empty() && !a.connect.empty() && !zvconn::FindConnectValue(a.connect, "PASSWORD");
}

void LogKey(const plat::UniqueFd& fd, const asns_sim::Answer& answer) {
    if (!fd.valid()) return;
    const std::string line =
        "SESSION acceptor=" + answer.acceptor + " initiator=" + answer.initiator + " key=" +
        NS_RouterAsNs::handshake::HexBytes(answer.session_key.data(), answer.session_key.size()) +
        " iv=" +
        NS_RouterAsNs::handshake::HexBytes(answer.session_vector.data(),
                                           answer.session_vector.size()) +
        "\n";
    std::error_code ec;
    plat::WriteAll(fd.get(), line, ec);
}

// One request: the reply carries the result as its type and, on success,
// the two tokens as its body.
ZvErrCode Answer(ZvMQConnHandle h, ZvMsg* request, const asns_sim::Config& config,
                 const plat::UniqueFd& key_log) {
    const char* category = nullptr;
    if (ZvMsgGetCategory(request, &category) != 0 || !category ||
        std::strcmp(category, NS_RouterAsNs::handshake::kAuthCategory) != 0)
        return 0;  // not ours: nothing to answer
    const void* body = nullptr;
    uint64_t size = 0;
    ZvMsgGetBody(request, &body, &size);
    const asns_sim::Answer answer =
        asns_sim::HandleRequest(config, static_cast<const uint8_t*>(body), size);
    if (answer.result == 0) LogKey(key_log, answer);
    std::fprintf(stderr, "asns-sim: acceptor '%s' initiator '%s' result 0x%X\n",
                 answer.acceptor.c_str(), answer.initiator.c_str(), answer.result);
    ZvMsg* reply = nullptr;
    if (ZvErrCode rc = ZvMsgCreateMessage(&reply)) return rc;
    ZvMsgSetCategory(reply, NS_RouterAsNs::handshake::kAuthCategory);
    ZvMsgSetType(reply, answer.result);
    if (!answer.body.empty()) ZvMsgSetBody(reply, answer.body.data(), answer.body.size());
    const ZvErrCode rc = ZvMQPostReplyMsg(h, request, reply);
    ZvMsgFreeMessage(reply);
    return rc;
}

int Run(const Args& args) {
    asns_sim::Config config;
    std::string error;
    if (!asns_sim::LoadConfig(args.ini, config, error)) {
        std::fprintf(stderr, "asns-sim: %s\n", error.c_str());
        return 2;
    }
    plat::UniqueFd key_log;
    if (!args.key_log.empty()) {
        std::error_code ec;
        plat::OpenFlags flags;
        flags.write = flags.create = flags.append = flags.no_follow = true;
        flags.mode = 0600;
        key_log = plat::OpenFile(args.key_log, flags, ec);
        if (!key_log.valid()) {
            std::fprintf(stderr, "asns-sim: cannot open the key log: %s\n", ec.message().c_str());
            return 2;
        }
    }
    std::error_code ec;
    plat::StopSignalFd stop = plat::StopSignalFd::Create(ec);
    if (ZvErrCode rc = CryptoProvInit()) {
        std::fprintf(stderr, "asns-sim: cryptographic provider failed: 0x%X\n", rc);
        return 3;
    }
    ZvMQStartup();
    ZvMQConnHandle h = nullptr;
    int fatal = 0;
    int code = 0;
    ZvErrCode rc = ZvMQCreateConnection(&h);
    std::string conn = args.connect;
    if (!zvconn::FindConnectValue(conn, "APPNAME")) conn = "APPNAME=asns-sim;" + conn;
    if (!config.password.empty()) conn += ";PASSWORD=" + config.password;
    if (rc == 0) rc = ZvMQConnectEx(h, conn.c_str(), 10000, &fatal);
    std::fill(conn.begin(), conn.end(), '\0');
    if (rc == 0) rc = ZvMQServiceRegister(h, config.service.c_str(), 1);
    if (rc != 0) {
        std::fprintf(stderr, "asns-sim: cannot serve '%s': 0x%X\n", config.service.c_str(), rc);
        code = 3;
    } else {
        std::fprintf(stderr, "asns-sim: serving '%s'\n", config.service.c_str());
    }
    while (code == 0) {
        if (stop.valid() && stop.Wait(-1, 0, ec) > 0) break;
        ZvMsg* msg = nullptr;
        rc = ZvMQGetMsg(h, &msg, 200);
        if (rc == zverr::MQ_TIMEOUT) continue;
        if (rc != 0) {
            std::fprintf(stderr, "asns-sim: connection lost: 0x%X\n", rc);
            code = 4;
            break;
        }
        if (!msg) continue;
        if (ZvErrCode post = Answer(h, msg, config, key_log))
            std::fprintf(stderr, "asns-sim: reply not posted: 0x%X\n", post);
        ZvMsgFreeMessage(msg);
    }
    if (h) ZvMQFreeConnection(h);
    ZvMQCleanup();
    CryptoProvCleanup();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    std::error_code ec;
    plat::BlockStopSignals(ec);
    zvtool::OpenToolLog(zvtool::TakeLogArgument(argc, argv));
    Args args;
    if (!ParseArgs(argc, argv, args)) {
        std::fprintf(stderr,
                     "usage: asns-sim --ini FILE --connect TEXT [--key-log FILE] [--log FILE]\n"
                     "(TEXT without PASSWORD: it comes from the ini)\n");
        return 2;
    }
    return Run(args);
}
