/*
 * Turns each sent request into a transaction, a reply and a log line. Take looks up the
 * transaction and parses the body, lets Refuse step in with an injected fault or the flood limit,
 * and otherwise hands the call to the executor; Answer then builds the message through Reply,
 * sends it and logs the outcome. The pending faults and the request times of each login live in
 * two maps that Refuse changes with no lock, so calls must come from one thread.
 */
#include "trade/trading_service.h"

#include <algorithm>

#include "plat/clock.h"
#include "server_wire.h"
#include "zvsys/compose.h"
#include "zvsys/mq.h"

namespace exchsim {

namespace {

// The value of token `index` of the reply: the result's own, else 0 or "".
TxValue ValueAt(const TxResult& r, size_t index, const TxToken& token) {
    TxValue v = index < r.values.size() ? r.values[index] : TxValue{};
    // The letter comes from the format and not from the result, since ValuesText chooses by it how
    // to print the value.
    v.letter = token.letter;
    if (token.letter == 'c' && token.size > 0 && v.text.size() > token.size)
        v.text.resize(token.size);
    return v;
}

std::string Cut(const std::string& text, size_t size) {
    return text.size() > size ? text.substr(0, size) : text;
}

}  // namespace

std::string LoginOf(const std::string& address) {
    char node[256] = {};
    uint64_t size = sizeof node;
    // A program's address is "<node>.<program>"; one without a point names no program.
    if (address.find('.') == std::string::npos ||
        ZvMQGetNodeNameFromAddr(address.c_str(), node, &size) != 0)
        return {};
    return node;
}

TradingService::TradingService(ITxExecutor& executor, Logger log)
    : m_executor(executor), m_log(std::move(log)) {}

// Returns an empty pointer when the message cannot be created or filled. ZvMsgComposeBody is given
// one argument per token, of a type to suit it, so each reply format needs its own branch here; a
// format without one yields no reply.
CZvMsgPtr TradingService::Reply(uint32_t type, const char* format, const TxResult& result) {
    CZvMsgPtr reply;
    if (ZvMsgCreateMessage(reply.Put()) != 0) return reply;
    ZvMsgSetCategory(reply, kTradingCategory);
    ZvMsgSetType(reply, type);
    std::vector<TxToken> tokens;
    TxCatalogue::Tokens(format, &tokens);
    std::vector<TxValue> v;
    // Tokens 0 and 1 are the code and the text, so result.values[0] belongs to token 2.
    for (size_t i = 2; i < tokens.size(); ++i) v.push_back(ValueAt(result, i - 2, tokens[i]));
    const auto code = static_cast<int32_t>(result.code);
    const std::string text = Cut(result.text, 255);
    // A std::string, so that == compares the characters and not the pointers.
    const std::string shape = format;
    ZvErrCode rc = 0;
    if (shape == "i4c255") {
        rc = ZvMsgComposeBody(reply, format, code, text.c_str());
    } else if (shape == "i4c255i4") {
        rc = ZvMsgComposeBody(reply, format, code, text.c_str(), static_cast<int32_t>(v[0].number));
    } else if (shape == "i4c255i8") {
        rc = ZvMsgComposeBody(reply, format, code, text.c_str(), static_cast<int64_t>(v[0].number));
    } else if (shape == "i4c255c7c200i4c50c50c8c8i4") {
        rc = ZvMsgComposeBody(reply, format, code, text.c_str(), v[0].text.c_str(),
                              v[1].text.c_str(), static_cast<int32_t>(v[2].number),
                              v[3].text.c_str(), v[4].text.c_str(), v[5].text.c_str(),
                              v[6].text.c_str(), static_cast<int32_t>(v[7].number));
    } else {
        rc = zverr::COMMON_WRONG_ARGUMENTS;
    }
    // Answer tests for the empty pointer, so a partly composed body is not sent.
    if (rc != 0) reply.Reset(nullptr);
    return reply;
}

// Logs the line whether or not the reply got through, with a note when it did not. The text is
// shown only when there is one, and the reason only when it differs from the text.
void TradingService::Answer(ZvMsg* request, zvexch::IReplLink& link, const std::string& what,
                            uint32_t type, const char* format, const TxResult& result) {
    std::string line = what + " -> " + std::to_string(type) + " " + std::to_string(result.code);
    std::vector<TxToken> tokens;
    TxCatalogue::Tokens(format, &tokens);
    std::vector<TxValue> values;
    if (!result.text.empty()) values.push_back({'c', 0, Cut(result.text, 255), {}});
    for (size_t i = 2; i < tokens.size(); ++i) values.push_back(ValueAt(result, i - 2, tokens[i]));
    if (!values.empty()) line += " " + ValuesText(values);
    if (!result.reason.empty() && result.reason != result.text) line += " (" + result.reason + ")";
    CZvMsgPtr reply = Reply(type, format, result);
    if (!reply)
        line += " [the reply could not be made]";
    else if (!link.Reply(request, reply))
        line += " [the reply could not be sent]";
    if (m_log) m_log(line);
}

void TradingService::Take(ZvMsg* request, bool is_send, zvexch::IReplLink& link,
                          const TxClock& now) {
    uint32_t type = 0;
    ZvMsgGetType(request, &type);
    TxCall call;
    call.login = LoginOf(zvexch::wire::Text(request, "Zv_From"));
    call.now = now;
    call.row = TxCatalogue::Find(type);
    std::string what = "tx " + (call.login.empty() ? std::string("-") : call.login) + " " +
                       std::to_string(type) + " " + (call.row ? call.row->name : "?");
    if (!is_send) {
        if (m_log) m_log(what + ": posted, not sent: not answered");
        return;
    }
    if (call.row == nullptr) {
        TxResult r;
        r.code = kUnknownTransaction;
        r.text = "Unknown transaction type " + std::to_string(type);
        Answer(request, link, what, kSystemErrorReply, kSystemErrorFormat, r);
        return;
    }
    const void* body = nullptr;
    uint64_t size = 0;
    // A body that cannot be fetched counts as empty, and ParseBody then judges it by the format.
    if (ZvMsgGetBody(request, &body, &size) != 0) size = 0;
    std::string reason;
    if (!ParseBody(call.row->format, body, size, &call.fields, &reason)) {
        TxResult r;
        r.code = static_cast<int32_t>(zverr::MSG_BAD_PARSE_BLOCK);
        r.text = reason;
        Answer(request, link, what + " <" + std::to_string(size) + " bytes>", kSystemErrorReply,
               kSystemErrorFormat, r);
        return;
    }
    what += " " + ValuesText(call.fields.values);
    // Comes after the parse, so an unknown type or an unreadable body neither uses up an injected
    // fault nor counts towards the flood limit.
    if (Refuse(request, link, what, call)) return;
    TxResult r = m_executor.Execute(call);
    // A caller that words refusals by their codes gets no text.
    if (r.code != 0 && r.text.empty() && !call.row->worded_by_code) r.text = r.reason;
    Answer(request, link, what, call.row->reply_type, call.row->reply_format, r);
}

void TradingService::Inject(uint32_t type, Fault fault, uint32_t reply_type) {
    m_injected[type] = {fault, reply_type};
}

// An injected fault is looked for first and returns before the flood check, so such a request is
// not counted as taken. Otherwise the limit is a sliding window of one second for each login;
// senders without a login share the empty key.
bool TradingService::Refuse(ZvMsg* request, zvexch::IReplLink& link, const std::string& what,
                            const TxCall& call) {
    const auto injected = m_injected.find(call.row->type);
    if (injected != m_injected.end()) {
        // Copied before the erase, which invalidates the iterator. With the entry gone, the fault
        // meets one request only.
        const Injected fault = injected->second;
        m_injected.erase(injected);
        TxResult r;
        switch (fault.fault) {
            case Fault::kDrop:
                if (m_log) m_log(what + " -> dropped (injected)");
                return true;
            case Fault::kSystemError:
                r.code = static_cast<int32_t>(zverr::COMMON_INTERNAL_ERROR);
                r.text = "Injected system error";
                Answer(request, link, what + " (injected)", kSystemErrorReply, kSystemErrorFormat,
                       r);
                return true;
            case Fault::kType:
                // The result is a blank one, so ValueAt fills the further fields of the
                // transaction's format with defaults.
                Answer(request, link, what + " (injected)", fault.reply_type,
                       call.row->reply_format, r);
                return true;
            // Composed by hand because this body starts with two integers, while Reply puts a code
            // and then a text at the front.
            case Fault::kFlood: {
                CZvMsgPtr reply;
                ZvMsgCreateMessage(reply.Put());
                ZvMsgSetCategory(reply, kTradingCategory);
                ZvMsgSetType(reply, 99);
                ZvMsgComposeBody(reply, "i4i4c128", int32_t{1}, int32_t{1000},
                                 "Injected flood restriction");
                link.Reply(request, reply);
                if (m_log) m_log(what + " -> 99 1 1000 (injected)");
                return true;
            }
        }
    }
    if (m_flood_limit == 0) return false;
    // Real monotonic time and not call.now, so the speed of a virtual clock does not change the
    // limit.
    const int64_t now = static_cast<int64_t>(plat::MonotonicNs() / 1000000);
    auto it = m_taken.find(call.login);
    if (it == m_taken.end()) {
        // Logins whose last second has passed make room for new ones.
        if (m_taken.size() >= kMaxFloodLogins)
            std::erase_if(m_taken, [&](const auto& e) {
                return e.second.empty() || e.second.back() <= now - 1000;
            });
        // When the map is still full, the first login in key order gives way and its count starts
        // afresh, which keeps the map within kMaxFloodLogins.
        if (m_taken.size() >= kMaxFloodLogins) m_taken.erase(m_taken.begin());
        it = m_taken.emplace(call.login, std::deque<int64_t>{}).first;
    }
    std::deque<int64_t>& taken = it->second;
    while (!taken.empty() && taken.front() <= now - 1000) taken.pop_front();
    // Only accepted requests are recorded, so retries do not prolong the wait. With a limit of 2
    // and requests at 0, 400 and 700 ms, the third gets queue 2 and penalty 0 + 1000 - 700 = 300;
    // at 1000 ms the first entry has expired and a request is taken again.
    if (taken.size() < m_flood_limit) {
        taken.push_back(now);
        return false;
    }
    const auto queue = static_cast<int32_t>(taken.size());
    // taken has a front here, since the limit is above 0 and has been reached.
    const auto penalty = static_cast<int32_t>(std::max<int64_t>(taken.front() + 1000 - now, 1));
    CZvMsgPtr reply;
    ZvMsgCreateMessage(reply.Put());
    ZvMsgSetCategory(reply, kTradingCategory);
    ZvMsgSetType(reply, 99);
    ZvMsgComposeBody(reply, "i4i4c128", queue, penalty, "Too many requests");
    const bool sent = link.Reply(request, reply);
    if (m_log)
        m_log(what + " -> 99 " + std::to_string(queue) + " " + std::to_string(penalty) +
              " (flood)" + (sent ? "" : " [the reply could not be sent]"));
    // Returned even if the reply could not be sent: the transaction is still not carried out.
    return true;
}

}  // namespace exchsim
