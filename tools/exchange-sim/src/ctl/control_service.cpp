/*
 * Answers control requests that arrive as messages: it reads the body as a command line, checks
 * the sender, has the target obey, then replies through the link and logs the outcome. Sender,
 * length and syntax are checked in that order, and the target is called only when all three pass.
 */
#include "ctl/control_service.h"

#include "server_wire.h"
#include "trade/trading_service.h"

namespace exchsim {

ControlService::ControlService(IControlTarget& target, Logger log)
    : m_target(target), m_log(std::move(log)) {}

CZvMsgPtr ControlService::Reply(const std::string& text) {
    CZvMsgPtr reply;
    if (ZvMsgCreateMessage(reply.Put()) != 0) return reply;
    ZvMsgSetCategory(reply, kControlCategory);
    ZvMsgSetType(reply, 1);
    ZvMsgSetBody(reply, text.data(), text.size());
    return reply;
}

void ControlService::Take(ZvMsg* request, bool is_send, zvexch::IReplLink& link,
                          const std::string& own_node) {
    const std::string from = zvexch::wire::Text(request, "Zv_From");
    const void* data = nullptr;
    uint64_t size = 0;
    if (ZvMsgGetBody(request, &data, &size) != 0 || data == nullptr) size = 0;
    std::string line;
    // One byte over the limit leaves room for a closing NUL; without one, the parser refuses such
    // a line.
    if (size <= kMaxControlLine + 1) {
        line.assign(static_cast<const char*>(data), size);
        if (!line.empty() && line.back() == '\0') line.pop_back();
    }
    // Control characters become question marks in the log's copy, so a request cannot break its
    // log line in two.
    std::string shown = line;
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    const std::string what = "ctl " + (from.empty() ? std::string("-") : from) + " '" + shown + "'";
    if (!is_send) {
        if (m_log) m_log(what + ": posted, not sent: not obeyed");
        return;
    }
    std::string answer;
    ControlCommand command;
    std::string why;
    // An empty own_node refuses everyone, so it can never match an empty login.
    if (own_node.empty() || LoginOf(from) != own_node)
        answer = "error: refused";
    else if (size > kMaxControlLine + 1)
        answer = "error: a line longer than " + std::to_string(kMaxControlLine) + " bytes";
    else if (!ReadControlCommand(line, &command, &why))
        answer = "error: " + why;
    else
        answer = m_target.Obey(command);
    // A reply without a newline is logged whole, since substr accepts npos as its length.
    std::string line_out = what + " -> " + answer.substr(0, answer.find('\n'));
    CZvMsgPtr reply = Reply(answer);
    if (!reply || !link.Reply(request, reply)) line_out += " [the reply could not be sent]";
    if (m_log) m_log(line_out);
}

}  // namespace exchsim
