// ExitEvent: the exit event a parent (the router's program monitor, the
// launcher) hands the exchange. "VQNExitEvent" names an inherited eventfd or
// pipe by its number in hexadecimal: the monitor's 16 digits or the
// launcher's short lower-case form, with or without "0x". It is checked
// before use and kept from children; it counts as set once it is readable
// (an event signalled, a pipe written to or its writer gone) and is looked
// at without reading. Absent or unusable, Note() says so in one line and
// the exchange ends only on its stop signals.
#pragma once

#include <string>
#include <string_view>

#include "plat/fd.h"

namespace exchsim {

inline constexpr const char* kExitEventVariable = "VQNExitEvent";

class ExitEvent {
  public:
    // What "VQNExitEvent" names now: taken first in main, before the program
    // opens a descriptor of its own that the number could name.
    static ExitEvent FromEnvironment();
    // The same for a value as the variable holds it (null: not set).
    static ExitEvent FromText(const char* text);

    bool Usable() const { return m_fd.valid(); }
    int fd() const { return m_fd.get(); }
    bool IsSet() const;
    // Empty for a usable event, else the line saying why there is none.
    const std::string& Note() const { return m_note; }

  private:
    plat::UniqueFd m_fd;
    std::string m_note;
};

}  // namespace exchsim
