// zvtx_probe: one transaction to the trading service, as a terminal sends
// it, and its reply printed field by field.
//   zvtx_probe [--timeout <ms>] <connect string> <type> <format> [<field>...]
//              --reply <format>
// The request's body is composed by <format> (type letters: i1 to i8, u1
// to u8, c<n>, t) from the fields as text: numbers in decimal, texts as
// they stand, "now" or a time text ("2026/03/19 18:45:00.000") for t. It
// resolves "VALMO_SRV", sends the message (category "VALMO_MSG", type
// <type>) with ZvMQSendMsg and prints
//   reply <type>
//   field <n> <value>         (texts quoted, as the exchange logs them)
// reading the reply's body by --reply, or by the fixed forms of a flood
// reply (99, "i4i4c128") and a system error (100, "i4c255"); a reply of
// type 0 (the client's own: no answer in time, or not delivered) carries
// the client's error code. Exits 0 after a reply, 1 when the service
// cannot be resolved or the send fails ("error <code>"), 2 for a command
// line it cannot take, 3 for a reply body its format does not read.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "trade/tx_body.h"
#include "trade/tx_catalogue.h"
#include "zvsys/compose.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"

namespace {

constexpr const char* kUsage =
    "usage: zvtx_probe [--timeout <ms>] <connect string> <type> <format> [<field>...] "
    "--reply <format>\n";

bool ReadNumber(const std::string& text, long long* out) {
    char* end = nullptr;
    errno = 0;
    *out = std::strtoll(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && errno == 0;
}

int Send(ZvMQConnHandle conn, uint32_t type, const CZvComposeBuffer& body,
         const std::string& reply_format, uint32_t timeout_ms) {
    char address[1100] = {};
    uint64_t size = sizeof address;
    if (const ZvErrCode rc = ZvMQServiceResolve(conn, "VALMO_SRV", address, &size, nullptr, 0)) {
        std::printf("error %s\n", ZvErrGetDescrStr(rc));
        return 1;
    }
    CZvMsgPtr request, reply;
    ZvMsgCreateMessage(request.Put());
    ZvMsgSetAddrTo(request, address);
    ZvMsgSetCategory(request, "VALMO_MSG");
    ZvMsgSetType(request, type);
    ZvMsgSetBody(request, body.data, body.length);
    if (const ZvErrCode rc = ZvMQSendMsg(conn, request, reply.Put(), timeout_ms)) {
        std::printf("error %s\n", ZvErrGetDescrStr(rc));
        return 1;
    }
    uint32_t got = 0;
    ZvMsgGetType(reply, &got);
    std::printf("reply %u\n", got);
    const void* data = nullptr;
    uint64_t length = 0;
    if (ZvMsgGetBody(reply, &data, &length) != 0) length = 0;
    const std::string format = got == 0     ? "u4"
                               : got == 99  ? "i4i4c128"
                               : got == 100 ? exchsim::kSystemErrorFormat
                                            : reply_format;
    exchsim::TxFields fields;
    std::string why;
    const bool read = exchsim::ParseBody(format.c_str(), data, length, &fields, &why);
    for (size_t i = 0; i < fields.values.size(); ++i)
        std::printf("field %zu %s\n", i + 1, exchsim::ValuesText({fields.values[i]}).c_str());
    if (!read) std::printf("unreadable reply: %s\n", why.c_str());
    return read ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    uint32_t timeout_ms = 10000;
    std::string reply_format;
    std::vector<std::string> positional;
    for (size_t i = 0; i < args.size(); ++i) {
        long long n = 0;
        if (args[i] == "--timeout" && i + 1 < args.size() && ReadNumber(args[i + 1], &n) && n > 0 &&
            n <= 600000) {
            timeout_ms = static_cast<uint32_t>(n);
            ++i;
        } else if (args[i] == "--reply" && i + 1 < args.size()) {
            reply_format = args[++i];
        } else {
            positional.push_back(args[i]);
        }
    }
    long long type = 0;
    if (positional.size() < 3 || reply_format.empty() || !ReadNumber(positional[1], &type) ||
        type < 0 || type > UINT32_MAX) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    CZvComposeBuffer body;
    std::string why;
    if (!exchsim::ComposeBody(positional[2].c_str(), {positional.begin() + 3, positional.end()},
                              &body, &why)) {
        std::fprintf(stderr, "zvtx_probe: %s\n%s", why.c_str(), kUsage);
        return 2;
    }
    if (ZvMQStartup() != 0) return 1;
    ZvMQConnHandle conn = nullptr;
    ZvMQCreateConnection(&conn);
    int code = 1;
    if (const ZvErrCode rc = ZvMQConnectEx2(conn, positional[0].c_str(), nullptr))
        std::printf("error %s\n", ZvErrGetDescrStr(rc));
    else
        code = Send(conn, static_cast<uint32_t>(type), body, reply_format, timeout_ms);
    std::fflush(stdout);
    ZvMQFreeConnection(conn);
    ZvMQCleanup();
    return code;
}
