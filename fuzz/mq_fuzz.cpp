// Frames, connect strings and transport URLs from arbitrary bytes. Every
// reader must refuse what is malformed without touching memory outside the
// input, and what it accepts must survive a round trip. The first byte
// chooses the reader; the rest is the input.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "mq/engine/transport_choice.h"
#include "mq/wire/conn_string.h"
#include "mq/wire/frame.h"
#include "mq/wire/secret_mask.h"
#include "mq/wire/transport_url.h"

namespace {

using namespace NS_ZvMQ;

void Frames(const uint8_t* data, size_t size) {
    if (CheckFrameRecord(data, size) != 0) return;
    const LLMsgHeader h = ReadLLMsgHeader(data);
    LLMsg frame;
    const ZvErrCode filled = frame.Fill(data, data + kLLMsgHeaderSize);
    if (frame.system_type != h.type) __builtin_trap();
    FrameRoutingKey(frame);
    uint32_t value = 0;
    ReplyResultCode(frame, &value);
    ReplyField(frame, 8, &value);

    // A frame held as a copy writes back to the same bytes.
    if (filled == 0 && frame.frame != nullptr && h.ver == kLLMsgVersion) {
        const CFrameDesc again = CFrameDesc::Plain(h.type, h.flags, frame.Body(), frame.BodySize());
        if (again.Status() != 0 || again.TotalLength() != size) __builtin_trap();
        std::vector<uint8_t> bytes(size);
        if (again.CopyTo(bytes.data()) != 0 || std::memcmp(bytes.data(), data, size) != 0)
            __builtin_trap();
    }
}

IZvMQTransport* NoTransport(void*, ZvMQConnHandle) {
    return nullptr;
}

void ConnectStrings(const uint8_t* data, size_t size) {
    const std::string_view s(reinterpret_cast<const char*>(data), size);
    for (const char* key : {"APPNAME", "PORT", "LRPCQ_PORT", "PLUGIN_NAME", "PASSWORD", "TIMEOUT",
                            " multicast\t", ""}) {
        const auto value = FindConnectValue(s, key);
        if (value && value->find_first_of(";,") != std::string_view::npos) __builtin_trap();
        GetConnectIntValue(s, key);
    }

    // Whatever a connection would read as its password is masked.
    const std::string masked = MaskSecretsInConnectString(s);
    const auto password = FindConnectValue(masked, "PASSWORD");
    if (password && !password->empty() && *password != "***") __builtin_trap();

    // A value the builder accepts reads back as it was (blanks before a
    // value are skipped by design).
    const std::string_view value = s.substr(0, s.size() / 2);
    std::string built(s.substr(s.size() / 2));
    if (built.find_first_of(";,") == std::string::npos &&
        AppendConnectItem(built, "ZZKEY", value) == 0 &&
        (value.empty() || (value.front() != ' ' && value.front() != '\t'))) {
        const auto read = FindConnectValue(built, "ZZKEY");
        if (!read || *read != value) __builtin_trap();
    }

    CPluginRegistry plugins;
    plugins.Register("p", &NoTransport);
    TransportChoice choice;
    ChooseTransport(s, plugins, &choice);
}

void Urls(const uint8_t* data, size_t size) {
    const CTransportUrl url(std::string_view(reinterpret_cast<const char*>(data), size));
    auto expect_refusal_only = [](auto&& read) {
        try {
            read();
        } catch (const std::system_error& e) {
            if (e.code().value() != static_cast<int>(zverr::COMMON_WRONG_ARGUMENTS))
                __builtin_trap();
        }
    };
    expect_refusal_only([&] { return url.Type(); });
    expect_refusal_only([&] { return url.Address(); });
    expect_refusal_only([&] { return url.Port(); });
    expect_refusal_only([&] { return url.GetInt("subcache_entries", 5); });
    expect_refusal_only([&] { return url.GetStr("session_timeout", "x"); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    switch (data[0] % 3) {
        case 0:
            Frames(data + 1, size - 1);
            break;
        case 1:
            ConnectStrings(data + 1, size - 1);
            break;
        default:
            Urls(data + 1, size - 1);
            break;
    }
    return 0;
}
