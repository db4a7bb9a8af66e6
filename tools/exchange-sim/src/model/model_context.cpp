/*
 * Decides whom a login may act for and turns transaction texts into typed values. The context's
 * methods only read the tables and options, and the free functions report a bad text by their
 * return, leaving the reply to the desk.
 */
#include "model/model_context.h"

#include "market/values.h"

namespace exchsim {

bool ModelContext::TradesFor(const std::string& firm) const {
    if (firm.size() != 4 || ref.Firm(firm) == nullptr) return false;
    // A client login "AB01005" trades for the firm "AB01" alone.
    if (!options.client_login.empty()) return options.client_login.compare(0, 4, firm) == 0;
    // The settlement firm is a prefix: "AB" covers "AB01". An empty one would be a prefix of every
    // firm, hence the first test.
    return !options.rf.empty() && firm.compare(0, options.rf.size(), options.rf) == 0;
}

int32_t ModelContext::CheckClient(const std::string& firm, const std::string& client,
                                  std::string* reason) const {
    const std::string code = firm + client;
    if (client.size() != 3 || !ref.IsClient(code)) {
        *reason = "'" + code + "' is no client of " + firm;
        return code::kNoClient;
    }
    // Comes after the existence test, so an unknown client answers 34 even to a client login.
    if (!options.client_login.empty() && code != options.client_login) {
        *reason = "the login acts for " + options.client_login + " only";
        return code::kOtherAccount;
    }
    return 0;
}

bool ModelContext::Full(const std::string& stream, const std::string& table) const {
    const zvexch::ReplTable* t = server.Table(stream, table);
    // A table the server does not have counts as full.
    return t == nullptr || t->LiveCount() >= kMaxRows;
}

bool PlainText(const std::string& text) {
    for (const char c : text) {
        // Through unsigned char, bytes from 0x80 up pass; as negative chars they would look like
        // control characters.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) return false;
    }
    return true;
}

LimitText ReadLimit(const std::string& text, int type, ZvBCDII* out) {
    if (text.empty() || text == "-1") return LimitText::kKeep;
    if (!dec::Parse(text, type, out) || dec::Sign(*out) < 0) return LimitText::kBad;
    return LimitText::kSet;
}

bool ReadCount(const std::string& text, int32_t* out) {
    int64_t v = 0;
    if (text == "-1") {
        *out = -1;
        return true;
    }
    if (!ParseInt(text, 0, INT32_MAX, &v)) return false;
    *out = static_cast<int32_t>(v);
    return true;
}

bool ReadDate(const std::string& text, ZvTIME* out) {
    if (text.size() != 8) return false;
    int64_t v = 0;
    if (!ParseInt(text, 19000101, 99991231, &v)) return false;
    // 20240315 splits into 2024, 3 and 15.
    const Day d{static_cast<int>(v / 10000), static_cast<int>(v / 100 % 100),
                static_cast<int>(v % 100)};
    ZvTIME t = At(d, 0, 0);
    if (d.month < 1 || d.month > 12 || d.day < 1 || ZvTimeCheck(&t) != 0) return false;
    *out = t;
    return true;
}

}  // namespace exchsim
