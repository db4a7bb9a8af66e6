// zvrepl_probe: one replication stream with the callback storage, as a
// terminal opens it, printed line by line.
//   zvrepl_probe [--log <file>] <connect string> <service> <flags> [scheme URL] [seconds]
// Prints "notif <code> 0x<value>" (and " <redirect>" when the notification
// carries one) per notification and "row <table> <id> <rev>" per row. With
// flag 0x100 it requests the data itself once the scheme is set. Exits 0
// after ONLINE, CLOSE_ON_COMPLETE or its seconds (default 10), 1 after a
// notification that ends in the stream's error state, 2 after
// CLOSED_BY_SERVER.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tool_log.h"
#include "zvreplclient/repl.h"
#include "zvsys/msg.h"
#include "zvsys/scheme_url.h"

namespace {

struct Probe {
    ZvReplDatastream stream = nullptr;
    uint32_t flags = 0;
    int exit_code = -1;  // set when the probe is done
};

void OnStream(ZvDBRecord* record, uint64_t index, ZvMsg* msg, void* user, uint64_t size) {
    auto* probe = static_cast<Probe*>(user);
    if (msg == nullptr) {
        int64_t id = 0, rev = 0;
        ZvRecordGetFieldByIndexINT64(record, 0, &id);
        ZvRecordGetFieldByIndexINT64(record, 1, &rev);
        std::printf("row %llu %lld %lld\n", static_cast<unsigned long long>(index),
                    static_cast<long long>(id), static_cast<long long>(rev));
        return;
    }
    uint32_t code = 0;
    ZvMsgGetType(msg, &code);
    uint32_t value = 0;
    const void* body = nullptr;
    uint64_t body_size = 0;
    if (ZvMsgGetBody(msg, &body, &body_size) == 0 && body_size == 4 && size == 4)
        std::memcpy(&value, body, 4);
    const void* redirect = nullptr;
    uint64_t redirect_size = 0;
    std::string text;
    if (ZvMsgGetBinaryField(msg, "Zv_Redirect_Address", &redirect, &redirect_size) == 0 && redirect)
        text = " " + std::string(static_cast<const char*>(redirect),
                                 strnlen(static_cast<const char*>(redirect), redirect_size));
    std::printf("notif %u 0x%X%s\n", code, value, text.c_str());
    std::fflush(stdout);
    switch (code) {
        case ZvREPL_CLIENT_NOTIF_SCHEME_IS_SET:
            if (probe->flags & ZvREPL_OPEN_NO_AUTO_REQUEST)
                ZvReplRequestDatastream(probe->stream, nullptr, 0);
            break;
        case ZvREPL_CLIENT_NOTIF_ONLINE:
        case ZvREPL_CLIENT_NOTIF_CLOSE_ON_COMPLETE:
            probe->exit_code = 0;
            break;
        case ZvREPL_CLIENT_NOTIF_CLOSED_BY_SERVER:
            probe->exit_code = 2;
            break;
        case ZvREPL_CLIENT_NOTIF_OPEN_FAILED:
        case ZvREPL_CLIENT_NOTIF_SCHEME_SET_FAILED:
        case ZvREPL_CLIENT_NOTIF_ERROR:
        case ZvREPL_CLIENT_NOTIF_TIMEOUT:
        case ZvREPL_CLIENT_NOTIF_REQUEST_FAILED:
            probe->exit_code = 1;
            break;
        default:
            break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    zvtool::OpenToolLog(zvtool::TakeLogArgument(argc, argv));
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: zvrepl_probe [--log <file>] <connect string> <service> <flags> "
                     "[scheme URL] [seconds]\n");
        return 3;
    }
    Probe probe;
    probe.flags = static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 0));
    const std::string url = argc > 4 ? argv[4] : "";
    const int seconds = argc > 5 ? std::atoi(argv[5]) : 10;
    if (ZvErrCode rc = ZvReplStartup()) {
        std::fprintf(stderr, "zvrepl_probe: start failed: %s\n", ZvErrGetDescrStr(rc));
        return 3;
    }
    ZvMQConnHandle conn = nullptr;
    ZvMQCreateConnection(&conn);
    if (ZvErrCode rc = ZvMQConnectEx2(conn, argv[1], nullptr)) {
        std::fprintf(stderr, "zvrepl_probe: connect failed: %s\n", ZvErrGetDescrStr(rc));
        ZvReplCleanup();
        return 3;
    }
    NS_ZvSysScheme::ZvDBScheme* scheme = nullptr;
    if (!url.empty() && url != "-") {
        if (ZvErrCode rc = ZvSchemeCreateSchemeFromUrl(&scheme, url.c_str(), conn, 5000, nullptr)) {
            std::fprintf(stderr, "zvrepl_probe: scheme '%s': %s\n", url.c_str(),
                         ZvErrGetDescrStr(rc));
            ZvReplCleanup();
            return 3;
        }
    }
    ZvReplCreateDatastream(&probe.stream);
    ZvErrCode rc = ZvReplOpenDatastream(probe.stream, conn, argv[2], probe.flags, OnStream, &probe,
                                        scheme, nullptr, 0);
    if (rc != 0) {
        std::fprintf(stderr, "zvrepl_probe: open failed: %s\n", ZvErrGetDescrStr(rc));
        probe.exit_code = 3;
    }
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (probe.exit_code < 0 && std::chrono::steady_clock::now() < until) {
        ZvMsg* msg = nullptr;
        ZvMQGetMsg(conn, &msg, 100);
        ZvReplProcessMessage(conn, msg);
        if (msg) ZvMsgFreeMessage(msg);
        std::fflush(stdout);
    }
    std::fflush(stdout);
    ZvReplFreeDatastream(probe.stream);
    ZvSchemeFreeScheme(scheme);
    ZvMQFreeConnection(conn);
    ZvReplCleanup();
    return probe.exit_code < 0 ? 0 : probe.exit_code;
}
