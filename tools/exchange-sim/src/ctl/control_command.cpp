/*
 * Turns one line of text into a ControlCommand, or into a reason for refusing it. The line is
 * first cut into words, then the first word picks a branch that checks the number of arguments and
 * their ranges. The branches fill a local command that reaches the caller only after every check
 * has passed. Error codes have a reader of their own, which takes hexadecimal, decimal or a name
 * from the error table.
 */
#include "ctl/control_command.h"

#include <vector>

#include "market/values.h"
#include "zvsys/errors.h"

namespace exchsim {

namespace {

// Every code of the error table, to find one by its name.
constexpr ZvErrCode kCodes[] = {
#define ZV_ERR_CATEGORY(cat, num, name)
#define ZV_ERR(cat, idx, ident, text) zverr::cat##_##ident,
#include "zvsys/errcodes.def"
};

// Shifts the value left four bits for each digit and puts the digit in the low end: A00F goes 0xA,
// 0xA0, 0xA00, 0xA00F, which is 40975. The limit of eight digits keeps the result within 32 bits,
// and `out` is written only on success.
bool ReadHex(const std::string& digits, uint32_t* out) {
    if (digits.empty() || digits.size() > 8) return false;
    uint32_t v = 0;
    for (const char c : digits) {
        int d = 0;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        v = v << 4 | static_cast<uint32_t>(d);
    }
    *out = v;
    return true;
}

// Sets the reason and returns false, so that a refusal fits in one return statement.
bool Fail(std::string* error, const std::string& why) {
    *error = why;
    return false;
}

}  // namespace

bool ReadErrorCode(const std::string& text, uint32_t* out) {
    // The prefix settles the form: a text such as 0xZZ fails here and is not tried as a decimal or
    // a name.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return ReadHex(text.substr(2), out);
    int64_t n = 0;
    if (ParseInt(text, 0, UINT32_MAX, &n)) {
        *out = static_cast<uint32_t>(n);
        return true;
    }
    // A word without a colon is refused before the table is searched; one with a colon must equal
    // a table name in full.
    if (text.find(':') == std::string::npos) return false;
    for (const ZvErrCode code : kCodes)
        if (text == ZvErrGetDescrStr(code)) {
            *out = code;
            return true;
        }
    return false;
}

bool ReadControlCommand(const std::string& line, ControlCommand* out, std::string* error) {
    if (line.size() > kMaxControlLine)
        return Fail(error, "a line longer than " + std::to_string(kMaxControlLine) + " bytes");
    std::vector<std::string> words;
    std::string word;
    for (const char c : line) {
        // Where char is signed, bytes from 0x80 up would be negative and so count as below 0x20;
        // as unsigned they pass into the word.
        const auto u = static_cast<unsigned char>(c);
        // Tested before the control characters, because a tab is itself below 0x20. Blanks in a
        // row yield no empty words, since only a non-empty word is stored.
        if (c == ' ' || c == '\t') {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // begins.
            word.clear();
        } else if (u < 0x20 || u == 0x7F) {
            return Fail(error, "a control character in the line");
        } else {
            word += c;
        }
    }
    // The last word has no blank after it to store it.
    if (!word.empty()) words.push_back(std::move(word));
    if (words.empty()) return Fail(error, "an empty line");
    const std::string& name = words[0];
    const size_t args = words.size() - 1;
    // Counts the arguments without the command's name and leaves a usage line in `error` when the
    // count is out of range. The text is copied there, so a temporary string may be passed as
    // `usage`.
    auto arity = [&](size_t min, size_t max, const char* usage) {
        if (args >= min && args <= max) return true;
        *error = std::string("usage: ") + usage;
        return false;
    };
    // Optional arguments that are left out keep the defaults of this fresh command: reason 0, flag
    // 0, empty stream or redirect.
    ControlCommand c;
    using K = ControlCommand::Kind;
    if (name == "status" || name == "channels" || name == "pause" || name == "resume" ||
        name == "newday" || name == "quit") {
        if (!arity(0, 0, (name + " takes nothing").c_str())) return false;
        // The last arm takes whatever is left, so a name added to the condition above needs its
        // own arm here or it becomes quit.
        c.kind = name == "status"     ? K::kStatus
                 : name == "channels" ? K::kChannels
                 : name == "pause"    ? K::kPause
                 : name == "resume"   ? K::kResume
                 : name == "newday"   ? K::kNewDay
                                      : K::kQuit;
    } else if (name == "dump" || name == "gap") {
        if (!arity(1, 1, (name + " <stream>").c_str())) return false;
        c.kind = name == "dump" ? K::kDump : K::kGap;
        c.stream = words[1];
    } else if (name == "step") {
        if (!arity(1, 1, "step <n>")) return false;
        c.kind = K::kStep;
        if (!ParseInt(words[1], 1, 100000, &c.number))
            return Fail(error, "step takes 1 to 100000 events");
    } else if (name == "rate") {
        if (!arity(1, 1, "rate <events a second>")) return false;
        c.kind = K::kRate;
        // Held in thousandths: 2.5 events a second is 2500, and the upper limit of 100000 is
        // 100000000.
        if (!ParseScaled(words[1], 3, &c.number) || c.number < 0 || c.number > 100000000)
            return Fail(error, "rate takes 0 to 100000 events a second, 3 decimals");
    } else if (name == "inject") {
        if (!arity(2, 3, "inject <transaction> 99|100|drop|type <n>")) return false;
        c.kind = K::kInject;
        c.tx = words[1];
        const std::string& what = words[2];
        // Only type has a third argument, so the count is checked again by form: "inject T type 5"
        // has three, "inject T drop" two.
        if (what == "type") {
            if (args != 3 || !ParseInt(words[3], 0, UINT32_MAX, &c.number))
                return Fail(error, "inject ... type takes a reply type, 0 to 4294967295");
            c.inject = ControlCommand::Inject::kType;
        } else if (args != 2) {
            return Fail(error, "usage: inject <transaction> 99|100|drop|type <n>");
        } else if (what == "99") {
            c.inject = ControlCommand::Inject::kFlood;
        } else if (what == "100") {
            c.inject = ControlCommand::Inject::kSystemError;
        } else if (what == "drop") {
            c.inject = ControlCommand::Inject::kDrop;
        } else {
            return Fail(error, "inject takes 99, 100, drop or type <n>, not '" + what + "'");
        }
    } else if (name == "close") {
        if (!arity(1, 3, "close <stream> [reason] [redirect]")) return false;
        c.kind = K::kClose;
        c.stream = words[1];
        // Arguments go by position, so a redirect can be given only after a reason.
        if (args >= 2 && !ReadErrorCode(words[2], &c.reason))
            return Fail(error, "'" + words[2] + "' is no error code");
        if (args == 3) c.redirect = words[3];
    } else if (name == "reconnect") {
        if (!arity(1, 2, "reconnect <stream> [0|1]")) return false;
        c.kind = K::kReconnect;
        c.stream = words[1];
        if (args == 2 && !ParseInt(words[2], 0, 1, &c.number))
            return Fail(error, "reconnect takes the flag 0 or 1");
    } else if (name == "clear-deleted") {
        if (!arity(0, 1, "clear-deleted [stream]")) return false;
        c.kind = K::kClearDeleted;
        if (args == 1) c.stream = words[1];
    } else if (name == "silence") {
        if (!arity(2, 2, "silence <stream> <ms>")) return false;
        c.kind = K::kSilence;
        c.stream = words[1];
        if (!ParseInt(words[2], 1, 600000, &c.number))
            return Fail(error, "silence takes 1 to 600000 milliseconds");
    } else {
        return Fail(error, "unknown command '" + name + "'");
    }
    *out = std::move(c);
    return true;
}

}  // namespace exchsim
