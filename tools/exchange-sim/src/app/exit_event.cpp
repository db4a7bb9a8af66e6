/*
 * Turns the text of an environment variable into a watched descriptor, or into a note saying why
 * there is none. The text is parsed, the descriptor checked, and then ownership is taken.
 */
#include "app/exit_event.h"

#include <cstdlib>
#include <cstring>
#include <optional>

#include "plat/inherited_fd.h"
#include "plat/unix_socket.h"

namespace exchsim {

namespace {

constexpr size_t kMaxText = 63;  // as long a value as a parent writes
constexpr const char* kStopsOnSignal = ": SIGTERM or SIGINT ends the exchange";

}  // namespace

ExitEvent ExitEvent::FromEnvironment() {
    return FromText(std::getenv(kExitEventVariable));
}

ExitEvent ExitEvent::FromText(const char* text) {
    ExitEvent event;
    const std::string name = kExitEventVariable;
    if (text == nullptr || *text == '\0') {
        event.m_note = "no exit event (" + name + " is not set)" + kStopsOnSignal;
        return event;
    }
    // Looks one character past the limit, so a value of 64 or more is seen as too long without
    // scanning the rest.
    const std::string_view value(text, strnlen(text, kMaxText + 1));
    std::string shown(value.substr(0, kMaxText));
    // Control characters would break the note's single line.
    for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    const std::optional<int> fd =
        value.size() <= kMaxText ? plat::ParseHexFd(value) : std::optional<int>();
    if (!fd) {
        event.m_note =
            "no exit event (" + name + " '" + shown + "' is no descriptor number)" + kStopsOnSignal;
    } else if (!plat::TakeInheritedEvent(*fd)) {
        event.m_note = "no exit event (" + name + " '" + shown + "': descriptor " +
                       std::to_string(*fd) + " is not an event or a pipe)" + kStopsOnSignal;
    } else {
        // Owned, and so closed by this object, from here on; a descriptor refused above is left
        // open.
        event.m_fd.reset(*fd);
    }
    return event;
}

// The zero time-out makes this a poll that does not block.
bool ExitEvent::IsSet() const {
    std::error_code ec;
    return m_fd.valid() && plat::WaitReadable(m_fd.get(), 0, ec);
}

}  // namespace exchsim
