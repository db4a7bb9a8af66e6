// The stand-in exchange's control service: any bytes as a command line,
// read by the command reader and taken by the service over a recording
// link from its own node and from another. A line the reader takes must
// hold its ranges; every sent command gets exactly one reply, "ok..." or
// "error: ...", and another node's command is never obeyed.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "client_messages.h"
#include "ctl/control_service.h"

namespace {

using exchsim::ControlCommand;

void Check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "exchsim_ctl: %s\n", what);
    std::abort();
}

class CountingTarget final : public exchsim::IControlTarget {
  public:
    std::string Obey(const ControlCommand&) override {
        ++obeyed;
        return "ok";
    }
    int obeyed = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    ControlCommand c;
    std::string why;
    if (exchsim::ReadControlCommand(line, &c, &why)) {
        Check(line.size() <= exchsim::kMaxControlLine, "a long line taken");
        using K = ControlCommand::Kind;
        if (c.kind == K::kStep) Check(c.number >= 1 && c.number <= 100000, "step out of range");
        if (c.kind == K::kRate) Check(c.number >= 0 && c.number <= 100000000, "rate out of range");
        if (c.kind == K::kSilence) Check(c.number >= 1 && c.number <= 600000, "silence range");
        if (c.kind == K::kReconnect) Check(c.number == 0 || c.number == 1, "reconnect flag");
        for (const char ch : c.stream + c.tx + c.redirect)
            Check(static_cast<unsigned char>(ch) > 0x20 && ch != 0x7F,
                  "a blank or control in a word");
    } else {
        Check(!why.empty(), "a refusal without a reason");
    }
    CountingTarget target;
    exchsim::ControlService service(target, nullptr);
    for (const char* from : {"N1.ctl", "N9.x"}) {
        exchsimtest::RecordingLink link;
        CZvMsgPtr m;
        ZvMsgCreateMessage(m.Put());
        ZvMsgSetCategory(m, exchsim::kControlCategory);
        ZvMsgSetType(m, 1);
        ZvMsgSetAddrFrom(m, from);
        ZvMsgSetBody(m, data, size);
        const int before = target.obeyed;
        service.Take(m, true, link, "N1");
        Check(link.sent.size() == 1, "not exactly one reply");
        const void* body = nullptr;
        uint64_t length = 0;
        ZvMsgGetBody(link.sent[0].msg, &body, &length);
        const std::string reply(static_cast<const char*>(body), length);
        Check(reply.rfind("ok", 0) == 0 || reply.rfind("error: ", 0) == 0, "a reply of no kind");
        if (std::string(from) == "N9.x") Check(target.obeyed == before, "another node obeyed");
    }
    return 0;
}
