/*
 * Parses the text side of FTP without touching a socket: bytes are cut into lines, lines are
 * joined into replies, and reply texts become addresses, sizes and times. ReplyAssembler holds
 * state between lines: AddLine is called until it reports kDone, and Take then hands over the
 * reply and makes the assembler ready for another. Malformed input is reported by a return value,
 * and the size and time parsers change their output only on success.
 */
#include "ftp/ftp_reply.h"

namespace nsFTP::detail {

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// "ddd" at the start of a line, the first digit 1-5.
bool ReadCode(std::string_view line, int& code) {
    // The length is tested first, so the three index accesses stay inside the line.
    if (line.size() < 3 || line[0] < '1' || line[0] > '5' || !IsDigit(line[1]) || !IsDigit(line[2]))
        return false;
    code = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
    return true;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// `count` digits at `at` as a number.
bool Digits(std::string_view text, size_t at, size_t count, int& out) {
    out = 0;
    // There is no bounds test here: the caller must ensure that at + count lies within the text.
    for (size_t i = at; i < at + count; ++i) {
        if (!IsDigit(text[i])) return false;
        out = out * 10 + (text[i] - '0');
    }
    return true;
}

}  // namespace

ReplyAssembler::Step ReplyAssembler::AddLine(std::string_view line) {
    // The extra 1 is the newline put between lines. Testing before the append keeps the whole
    // reply, not just one line, under the limit.
    if (m_reply.text.size() + line.size() + 1 > kMaxReplyBytes) return Step::kBad;
    if (!m_started) {
        if (!ReadCode(line, m_reply.code)) return Step::kBad;
        m_started = true;
        // "230 ok" is complete with the text "ok", and a bare "230" is complete with an empty
        // text. "230-ok" opens a reply of several lines.
        if (line.size() == 3 || line[3] == ' ') {
            m_reply.text.assign(line.substr(line.size() == 3 ? 3 : 4));
            return Step::kDone;
        }
        if (line[3] != '-') return Step::kBad;
        m_reply.text.assign(line.substr(4));
        return Step::kMore;
    }
    // Inner lines are free text; the last repeats the code and a blank.
    int code = 0;
    // Inside a reply opened by "211-", the lines "212 x" and "211-x" are still free text; only
    // "211" alone or followed by a blank ends it.
    const bool last =
        ReadCode(line, code) && code == m_reply.code && (line.size() == 3 || line[3] == ' ');
    m_reply.text += '\n';
    m_reply.text.append(last ? line.substr(line.size() == 3 ? 3 : 4) : line);
    return last ? Step::kDone : Step::kMore;
}

Reply ReplyAssembler::Take() {
    Reply taken = std::move(m_reply);
    // A moved-from string has no specified content, so the state is reset explicitly before
    // another reply is assembled.
    m_reply = Reply();
    m_started = false;
    return taken;
}

bool TakeLine(std::string& pending, std::string& line) {
    const size_t end = pending.find('\n');
    if (end == std::string::npos) return false;
    // Lines may end in CR LF or a bare LF. A CR anywhere else stays in the text.
    const size_t length = end > 0 && pending[end - 1] == '\r' ? end - 1 : end;
    line.assign(pending, 0, length);
    pending.erase(0, end + 1);
    return true;
}

bool ParsePassiveReply(std::string_view text, PassiveReply& out) {
    // The text around the numbers is not standard: they start at the first
    // digit ("227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)").
    size_t at = 0;
    while (at < text.size() && !IsDigit(text[at])) ++at;
    int numbers[6] = {};
    for (int i = 0; i < 6; ++i) {
        if (i > 0) {
            if (at >= text.size() || text[at] != ',') return false;
            ++at;
        }
        size_t digits = 0;
        int value = 0;
        // Reading stops after four digits, which keeps value far from overflow; the fourth is read
        // only so that the number can be refused below.
        while (at < text.size() && IsDigit(text[at]) && digits < 4) {
            value = value * 10 + (text[at++] - '0');
            ++digits;
        }
        if (digits == 0 || digits > 3 || value > 255) return false;
        numbers[i] = value;
    }
    for (int i = 0; i < 4; ++i) out.address[i] = static_cast<uint8_t>(numbers[i]);
    // The port arrives as high and low byte: 19,137 gives 19 * 256 + 137 = 5001.
    out.port = static_cast<uint16_t>(numbers[4] * 256 + numbers[5]);
    // Port 0 cannot be connected to and counts as a failure, although out has been filled by then.
    return out.port != 0;
}

bool ParseSizeReply(std::string_view text, int64_t& size) {
    text = Trim(text);
    // Eighteen digits fit in an int64_t whatever their values, so the sum below needs no overflow
    // test.
    if (text.empty() || text.size() > 18) return false;
    int64_t value = 0;
    for (const char c : text) {
        if (!IsDigit(c)) return false;
        value = value * 10 + (c - '0');
    }
    size = value;
    return true;
}

bool ParseMdtmReply(std::string_view text, CCalendarTime& time) {
    text = Trim(text);
    // Year, month, day, hour, minute and second take 4 + 2 + 2 + 2 + 2 + 2 = 14 digits, which also
    // keeps the Digits calls in range.
    if (text.size() < 14) return false;
    CCalendarTime t;
    if (!Digits(text, 0, 4, t.year) || !Digits(text, 4, 2, t.month) || !Digits(text, 6, 2, t.day) ||
        !Digits(text, 8, 2, t.hour) || !Digits(text, 10, 2, t.minute) ||
        !Digits(text, 12, 2, t.second))
        return false;
    if (text.size() > 14) {
        // A fraction of a second: its first three digits are milliseconds.
        const std::string_view fraction = text.substr(15);
        if (text[14] != '.' || fraction.empty() || fraction.size() > 9) return false;
        int scale = 100;
        for (const char c : fraction) {
            if (!IsDigit(c)) return false;
            // ".25" gives 200 + 50 = 250 ms. From the fourth digit on scale is 0, so further
            // digits are checked but add nothing.
            t.millisecond += (c - '0') * scale;
            scale /= 10;
        }
    }
    time = t;
    return true;
}

std::vector<std::string> SplitNameList(std::string_view data) {
    std::vector<std::string> names;
    while (!data.empty()) {
        const size_t end = data.find('\n');
        // Without a newline end is npos and the rest is taken, so an unterminated last name is
        // kept.
        std::string_view line = data.substr(0, end);
        data.remove_prefix(end == std::string_view::npos ? data.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!line.empty()) names.emplace_back(line);
    }
    return names;
}

}  // namespace nsFTP::detail
