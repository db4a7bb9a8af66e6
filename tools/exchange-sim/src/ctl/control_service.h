// ControlService: the exchange's control service "EXCHSIM_CTL". A request is
// a sent message of category "EXCHSIM_CTL" whose body is one command line
// (ControlCommand; a closing NUL is allowed). It is obeyed only when it
// comes from the exchange's own node (the node of "Zv_From"): any other
// sender gets "error: refused" and nothing changes. The reply goes back
// through the link, category "EXCHSIM_CTL", type 1, its body a text
// beginning "ok" or "error". Each command makes a line for the log:
//   ctl <sender> <command> -> <first line of the reply>
//
// One thread: the exchange's.
#pragma once

#include <functional>
#include <string>

#include "ctl/control_command.h"
#include "repl_link.h"
#include "zvsys/msg.h"

namespace exchsim {

inline constexpr const char* kControlService = "EXCHSIM_CTL";
inline constexpr const char* kControlCategory = "EXCHSIM_CTL";

// What carries out a command: the reply text, "ok..." or "error: ...".
class IControlTarget {
  public:
    virtual ~IControlTarget() = default;
    virtual std::string Obey(const ControlCommand& command) = 0;
};

class ControlService {
  public:
    using Logger = std::function<void(const std::string& line)>;

    ControlService(IControlTarget& target, Logger log);

    // A message of the service's category; `own_node` the exchange's node.
    void Take(ZvMsg* request, bool is_send, zvexch::IReplLink& link, const std::string& own_node);

    // The reply message of a text.
    static CZvMsgPtr Reply(const std::string& text);

  private:
    IControlTarget& m_target;
    Logger m_log;
};

}  // namespace exchsim
