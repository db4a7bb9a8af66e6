// The readers of what an FTP server sends: replies line by line (RFC 959:
// "ddd text", or "ddd-text" ... up to a line "ddd text" with the same
// code), the passive reply's six numbers, SIZE and MDTM answers and the
// lines of a name list. Everything here is outside input: lengths are
// bounded and anything malformed is refused, never guessed at.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/ftp_client.h"

namespace nsFTP::detail {

inline constexpr size_t kMaxLineBytes = 8 * 1024;    // one line of a reply
inline constexpr size_t kMaxReplyBytes = 64 * 1024;  // the text of one reply
inline constexpr size_t kMaxListingBytes = 1 << 20;  // a name list
inline constexpr int kMaxRepliesAfterAbort = 16;     // read for the NOOP's answer

struct Reply {
    int code = 0;
    // The lines' texts without the code, joined by "\n".
    std::string text;
    bool preliminary() const noexcept { return code / 100 == 1; }
    bool completion() const noexcept { return code / 100 == 2; }
};

// Thrown inside the client when the control connection has to go: a reply
// that cannot be read, a server that closed, a session the server refused.
// The public calls catch it and fail by their result.
class drop_connection : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// Whether a text may go into a command: a line break would end the command
// early and let the rest pass for another, a zero byte would cut it.
inline bool IsSafeArgument(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

// Builds one reply from its lines.
class ReplyAssembler {
  public:
    enum class Step { kMore, kDone, kBad };
    Step AddLine(std::string_view line);
    // The finished reply; the assembler starts afresh.
    Reply Take();

  private:
    Reply m_reply;
    bool m_started = false;
};

// Takes the next whole line (without its CR LF, or LF) off the front of
// `pending`; false when no line is complete yet.
bool TakeLine(std::string& pending, std::string& line);

struct PassiveReply {
    uint8_t address[4] = {};
    uint16_t port = 0;
};
// The first six comma-separated numbers (0-255) of a 227 reply's text; the
// port must not be 0.
bool ParsePassiveReply(std::string_view text, PassiveReply& out);
// A 213 reply to SIZE: decimal digits only, within 64 bits.
bool ParseSizeReply(std::string_view text, int64_t& size);
// A 213 reply to MDTM: YYYYMMDDHHMMSS with an optional fraction of a second.
// Only the form is checked here; whether the date exists is the caller's.
bool ParseMdtmReply(std::string_view text, CCalendarTime& time);
// The names of a name list: one per line, empty lines left out.
std::vector<std::string> SplitNameList(std::string_view data);

}  // namespace nsFTP::detail
