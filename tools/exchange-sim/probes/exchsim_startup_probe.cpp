// exchsim_startup_probe: the start-up dialogue of a terminal with the
// exchange, step by step as the futures (zezize) or options (vireza)
// terminal takes it, on the replication client and the message-queue
// client, and the connection check at exit.
//   exchsim_startup_probe [--schemes <client_schemes.ini>] <connect string> zezize|vireza
// Steps, a line each ("step <n> <what>"):
//   1 VALMO_FUTINFO_REPL (FutInfo) online, waiting at most 45 s since the
//     last row; 2 the firm from the first investr row; 3 the connection
//     check "+" (FutTestFirstConnect, OptTestFirstConnect for vireza) with
//     session 0, the day not yet chosen; 4 the one open day (session in
//     state 1); 5 and 6 the session contents online with their filters on
//     the day's sessions; 7 the user's properties (FutGetUserProp), a
//     trading code of 7 characters; 8 fut_vcb not empty; 9 the check "-"
//     with the day's session.
// Ends with "startup ok" and exit code 0, or "startup failed at step <n>:
// <reason>" and 1; 2 for a command line it cannot take.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "plat/process.h"
#include "zvreplclient/repl.h"
#include "zvsys/compose.h"
#include "zvsys/convert.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvsys/record.h"
#include "zvsys/scheme.h"
#include "zvsys/scheme_url.h"

namespace {

using Clock = std::chrono::steady_clock;
// Counted from the last row and not from the opening, so a long but steady load isn't cut off.
constexpr auto kQuietLimit = std::chrono::seconds(45);
constexpr uint32_t kSendTimeoutMs = 30000;

// One stream opened as a terminal's store opens it, its live rows kept as
// field texts by table name.
class Stream {
  public:
    using Row = std::map<std::string, std::string>;

    // The stream is freed before the scheme it was opened with. The connection belongs to the
    // caller and must outlive this object.
    ~Stream() {
        if (m_stream) ZvReplFreeDatastream(m_stream);
        if (m_scheme) ZvSchemeFreeScheme(m_scheme);
    }
    // Opens and waits for ONLINE; false with the reason.
    bool Open(ZvMQConnHandle conn, const std::string& name, const std::string& url,
              const std::vector<std::pair<uint64_t, std::string>>& filters, std::string* why) {
        if (ZvErrCode rc =
                ZvSchemeCreateSchemeFromUrl(&m_scheme, url.c_str(), conn, 5000, nullptr)) {
            *why = "scheme " + url + ": " + ZvErrGetDescrStr(rc);
            return false;
        }
        ZvReplCreateDatastream(&m_stream);
        // The texts are pointers into the caller's strings, which is why the loop binds by
        // reference; a copy would be gone before the filter is set.
        std::vector<uint64_t> tables;
        std::vector<const char*> texts;
        for (const auto& [t, text] : filters) {
            tables.push_back(t);
            texts.push_back(text.c_str());
        }
        // With no filters the call is left out and the stream brings every row.
        ZvErrCode rc = texts.empty()
                           ? 0
                           : ZvReplSetFilter(m_stream, static_cast<uint32_t>(texts.size()),
                                             tables.data(), texts.data());
        // The callback is given this object's address, so a Stream must stay where it is while it
        // is open.
        if (rc == 0)
            rc = ZvReplOpenDatastream(m_stream, conn, name.c_str(), 0x101, OnStream, this, m_scheme,
                                      nullptr, 0);
        if (rc != 0) {
            *why = "open " + name + ": " + ZvErrGetDescrStr(rc);
            return false;
        }
        // Starts the quiet period; Keep renews it with each row. With rows at 0, 40 and 80 seconds
        // the wait would go on until 125.
        m_last = Clock::now();
        // The state is changed by OnStream while messages are processed in this loop, so waiting
        // without pumping would never end.
        while (m_state == 0 && Clock::now() - m_last < kQuietLimit) {
            ZvMsg* msg = nullptr;
            ZvMQGetMsg(conn, &msg, 100);
            ZvReplProcessMessage(conn, msg);
            if (msg) ZvMsgFreeMessage(msg);
        }
        if (m_state == 1) return true;
        *why = name + (m_state == 0 ? ": no row for 45 s and not online" : ": " + m_failure);
        return false;
    }
    // An unknown table gives an empty list, not an error, because the lookup creates the entry.
    // That is also why the method can't be const.
    const std::vector<Row>& Rows(const std::string& table) { return m_rows[table]; }
    size_t Count() const {
        size_t n = 0;
        for (const auto& [table, rows] : m_rows) n += rows.size();
        return n;
    }

  private:
    // Asks the table scheme for the field's type and sizes, then has the library write the raw
    // value as text. A field that can't be read or converted becomes "?", so one bad field doesn't
    // lose the row.
    static std::string Text(ZvDBRecord* record, NS_ZvSysScheme::ZvDBTableScheme* table,
                            uint32_t f) {
        uint32_t n = 0;
        int32_t m = 0;
        char letter = 0;
        ZvSchemeGetTypeSizeInfo(table, f, &n, &m, &letter);
        std::vector<unsigned char> value(8192);
        std::vector<char> text(8192);
        uint64_t size = value.size(), text_size = text.size();
        const char type[2] = {letter, 0};
        if (ZvRecordGetFieldByIndex(record, f, value.data(), &size) != 0 ||
            ZvTypeToStr(text.data(), &text_size, type, n, m, value.data(), size, 0) != 0)
            return "?";
        return text.data();
    }
    // Copies the record into texts by field name, so the row stays usable after the callback has
    // returned.
    void Keep(ZvDBRecord* record) {
        NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
        if (ZvRecordGetSchemeFromRecord(record, &table) != 0 || table == nullptr) return;
        char name[256] = {};
        uint32_t size = sizeof name;
        ZvSchemeGetTableName(table, name, &size);
        uint32_t count = 0;
        ZvSchemeGetFieldCount(table, &count);
        Row row;
        for (uint32_t f = 0; f < count; ++f) {
            ZvFieldInfo info;
            ZvSchemeGetFieldInfoByIndex(table, f, &info);
            row[info.name] = Text(record, table, f);
        }
        // The table scheme was obtained for this record and is released once the last field has
        // been read.
        ZvSchemeFreeTableScheme(table);
        // Only rows whose replAct is 0 are live and are kept. Others are dropped, yet still count
        // as activity on the next line.
        if (row["replAct"] == "0") m_rows[name].push_back(std::move(row));
        m_last = Clock::now();
    }
    static void OnStream(ZvDBRecord* record, uint64_t, ZvMsg* msg, void* user, uint64_t) {
        auto* self = static_cast<Stream*>(user);
        // A null msg marks a data record; otherwise the call is a notification and its type is the
        // code.
        if (msg == nullptr) {
            self->Keep(record);
            return;
        }
        uint32_t code = 0;
        ZvMsgGetType(msg, &code);
        // 0x101 leaves the request to the reader, as the terminals' stores make it.
        if (code == ZvREPL_CLIENT_NOTIF_SCHEME_IS_SET)
            ZvReplRequestDatastream(self->m_stream, nullptr, 0);
        if (code == ZvREPL_CLIENT_NOTIF_ONLINE) self->m_state = 1;
        if (code == ZvREPL_CLIENT_NOTIF_OPEN_FAILED || code == ZvREPL_CLIENT_NOTIF_ERROR ||
            code == ZvREPL_CLIENT_NOTIF_SCHEME_SET_FAILED || code == ZvREPL_CLIENT_NOTIF_TIMEOUT ||
            code == ZvREPL_CLIENT_NOTIF_REQUEST_FAILED ||
            code == ZvREPL_CLIENT_NOTIF_CLOSED_BY_SERVER) {
            // A failure also overrides an earlier online state. In Open it ends the wait at once,
            // with the code as the reason.
            self->m_state = 2;
            self->m_failure = "notification " + std::to_string(code);
        }
    }

    ZvReplDatastream m_stream = nullptr;
    NS_ZvSysScheme::ZvDBScheme* m_scheme = nullptr;
    std::map<std::string, std::vector<Row>> m_rows;
    Clock::time_point m_last;
    int m_state = 0;  // 0 waiting, 1 online, 2 failed
    std::string m_failure;
};

// A transaction's reply: its type and body, or the send's error.
struct Reply {
    // Owns the reply. The body pointer below points into it, so a Reply must be kept for as long
    // as its body is being parsed.
    CZvMsgPtr msg;
    uint32_t type = 0;
    const void* body = nullptr;
    uint64_t size = 0;
    // Empty means that a reply arrived. Otherwise type stays 0 and there is no body.
    std::string error;
};

// Adds the address, category and type to a request whose body the caller has composed, then waits
// for the reply. The service is resolved anew for each transaction.
Reply Transact(ZvMQConnHandle conn, uint32_t type, ZvMsg* request) {
    Reply r;
    char address[1100] = {};
    uint64_t size = sizeof address;
    if (const ZvErrCode rc = ZvMQServiceResolve(conn, "VALMO_SRV", address, &size, nullptr, 0)) {
        r.error = std::string("VALMO_SRV: ") + ZvErrGetDescrStr(rc);
        return r;
    }
    ZvMsgSetAddrTo(request, address);
    ZvMsgSetCategory(request, "VALMO_MSG");
    ZvMsgSetType(request, type);
    if (const ZvErrCode rc = ZvMQSendMsg(conn, request, r.msg.Put(), kSendTimeoutMs)) {
        r.error = ZvErrGetDescrStr(rc);
        return r;
    }
    ZvMsgGetType(r.msg, &r.type);
    ZvMsgGetBody(r.msg, &r.body, &r.size);
    return r;
}

// Gives the current time, whatever the name suggests, as 19 characters, which fit the 20-character
// field it is sent in.
std::string BuildStamp() {
    ZvTIME t{};
    ZvTimeGetCurrent(&t);
    char text[32];
    std::snprintf(text, sizeof text, "%04u.%02u.%02u %02u:%02u:%02u", unsigned{t.year},
                  unsigned{t.month}, unsigned{t.day}, unsigned{t.hour}, unsigned{t.minute},
                  unsigned{t.second});
    return text;
}

// Runs the steps in order and carries what one step learns to the later ones: the firm from step 2
// goes into each transaction, and the session numbers from step 4 into steps 5, 6, 7 and 9.
class Startup {
  public:
    Startup(ZvMQConnHandle conn, std::string schemes, bool options)
        : m_conn(conn), m_schemes(std::move(schemes)), m_options(options) {}

    int Run() {
        std::string why;
        // Kept open for the whole run, because steps 2, 4 and 8 read its rows.
        Stream info;
        const bool online = info.Open(m_conn, "VALMO_FUTINFO_REPL", Url("FutInfo"), {}, &why);
        if (!Step(1, online, why,
                  "VALMO_FUTINFO_REPL online, " + std::to_string(info.Count()) + " rows"))
            return 1;
        const auto& clients = info.Rows("investr");
        // An empty table gives an empty text, which then fails the length test of step 2.
        const std::string first = clients.empty() ? "" : clients.front().at("client_code");
        if (!Step(2, first.size() == 7, "no client row",
                  "firm " + first.substr(0, 4) + " (first client " + first + ")"))
            return 1;
        // The first 4 of the 7 characters: "FZ00001" belongs to firm "FZ00".
        m_firm = first.substr(0, 4);
        if (!Connect("+", 0)) return 1;
        // These point into the rows of info and are used only before another stream is opened.
        // Pumping the shared connection again might add rows and move them.
        std::vector<const Stream::Row*> open;
        for (const Stream::Row& s : info.Rows("session"))
            if (s.at("state") == "1") open.push_back(&s);
        // Both none and several open days are failures. The success text is built even when the
        // step fails, so it must guard against an empty list itself.
        if (!Step(4, open.size() == 1, std::to_string(open.size()) + " open days",
                  "session " + (open.empty()
                                    ? ""
                                    : open[0]->at("sess_id") + "/" + open[0]->at("opt_sess_id"))))
            return 1;
        m_fut = std::stoi(open[0]->at("sess_id"));
        m_opt = std::stoi(open[0]->at("opt_sess_id"));
        Stream fut, opt;
        // The chain stops at the first step that returns false, so their order here is the order
        // of the dialogue. Futures and options have different session numbers, hence m_fut for one
        // and m_opt for the other.
        if (!Contents(5, fut, "VALMO_FUTINFO_REPL", "FutSessContents", {0, 1}, m_fut) ||
            !Contents(6, opt, "VALMO_OPTINFO_REPL", "OptSessContents", {0, 2}, m_opt) ||
            !UserProp() ||
            !Step(8, !info.Rows("fut_vcb").empty(), "fut_vcb is empty",
                  "fut_vcb " + std::to_string(info.Rows("fut_vcb").size()) + " rows") ||
            !Connect("-", m_options ? m_opt : m_fut))
            return 1;
        std::printf("startup ok\n");
        return 0;
    }

  private:
    std::string Url(const std::string& scheme) const { return "|FILE|" + m_schemes + "|" + scheme; }

    // Prints the line for either outcome and hands ok back, so that calls can be chained. Flushing
    // at once lets a program reading the output follow the steps as they happen.
    static bool Step(int n, bool ok, const std::string& why, const std::string& what) {
        if (ok)
            std::printf("step %d %s\n", n, what.c_str());
        else
            std::printf("startup failed at step %d: %s\n", n, why.c_str());
        std::fflush(stdout);
        return ok;
    }

    bool Contents(int n, Stream& s, const std::string& stream, const std::string& scheme,
                  std::initializer_list<uint64_t> tables, int32_t sess) {
        // The filter sets res to 1 for rows of the wanted session and to 0 for the rest.
        const std::string filter =
            "(if(=(field rec sess_id) " + std::to_string(sess) + ")(set res 1)(set res 0))";
        std::vector<std::pair<uint64_t, std::string>> filters;
        for (const uint64_t t : tables) filters.emplace_back(t, filter);
        std::string why;
        if (!s.Open(m_conn, stream, Url(scheme), filters, &why)) return Step(n, false, why, "");
        const std::string table =
            scheme == "FutSessContents" ? "fut_sess_contents" : "opt_sess_contents";
        // Counts rows that the filter should have held back; each comparison adds 0 or 1. A single
        // one fails the step, as does an empty table.
        size_t other = 0;
        for (const Stream::Row& r : s.Rows(table)) other += r.at("sess_id") != std::to_string(sess);
        return Step(n, !s.Rows(table).empty() && other == 0,
                    table + ": " + std::to_string(s.Rows(table).size()) + " rows, " +
                        std::to_string(other) + " of another session",
                    table + " online, " + std::to_string(s.Rows(table).size()) + " rows of " +
                        std::to_string(sess));
    }

    // Serves steps 3 and 9, told apart by the direction. Step 3 sends session 0 because the day is
    // only known after step 4.
    bool Connect(const std::string& direction, int32_t session) {
        const int n = direction == "+" ? 3 : 9;
        // Each expected reply type is the request type plus 87: 1049 is answered by 1136 and 1051
        // by 1138.
        const uint32_t type = m_options ? 1051 : 1049, reply = m_options ? 1138 : 1136;
        const std::string program = std::string(m_options ? "Vireza" : "Zezize") + " 4.00.0857.0R";
        char host[64] = {};
        // The array is zeroed and its last byte withheld, so the name is terminated even if it had
        // to be cut.
        gethostname(host, sizeof host - 1);
        CZvMsgPtr request;
        ZvMsgCreateMessage(request.Put());
        // The arguments must follow the format one by one. The host name is cut to the 30
        // characters of its field, and the temporary strings live until the call returns.
        ZvMsgComposeBody(request, "c4i4c20c20c1c30c90i4", m_firm.c_str(), session, program.c_str(),
                         BuildStamp().c_str(), direction.c_str(),
                         std::string(host).substr(0, 30).c_str(), "127.0.0.1", 1);
        const Reply r = Transact(m_conn, type, request);
        // Remains -1 if the send failed or the reply has another type, so the step can succeed
        // only on a code of 0 that was really read.
        int32_t code = -1;
        const char* text = nullptr;
        CZvParseState state(r.body, r.size);
        if (r.error.empty() && r.type == reply)
            ZvMsgParseGetPointer(&state, "i4c255", &code, &text);
        const std::string got =
            r.error.empty() ? "reply " + std::to_string(r.type) + " code " + std::to_string(code)
                            : r.error;
        return Step(
            n, code == 0,
            (m_options ? "OptTestFirstConnect " : "FutTestFirstConnect ") + direction + ": " + got,
            "connect " + direction + " session " + std::to_string(session) + ": " + got);
    }

    bool UserProp() {
        CZvMsgPtr request;
        ZvMsgCreateMessage(request.Put());
        ZvMsgComposeBody(request, "c4i4", m_firm.c_str(), m_fut);
        const Reply r = Transact(m_conn, 1050, request);
        int32_t code = -1, kind = 0, last = 0;
        const char *text = nullptr, *trading = nullptr, *name = nullptr, *group = nullptr,
                   *t6 = nullptr, *t7 = nullptr, *t8 = nullptr;
        CZvParseState state(r.body, r.size);
        // The type is checked before the body is parsed, since another reply would have another
        // layout. All pointers set here lead into the reply held by r.
        const bool read =
            r.error.empty() && r.type == 1137 &&
            ZvMsgParseGetPointer(&state, "i4c255c7c200i4c50c50c8c8i4", &code, &text, &trading,
                                 &name, &kind, &group, &t6, &t7, &t8, &last) == 0;
        // Left empty when the reply could not be read, so the texts below never use a null
        // pointer.
        const std::string code_text = read && trading ? trading : "";
        // The length is tested again before the compare because the success text is also built on
        // failure, and a shorter code has no position 4. "FZ00000" is reported as the firm's own
        // account, "FZ00001" as a client login.
        return Step(7, read && code == 0 && code_text.size() == 7,
                    r.error.empty() ? "FutGetUserProp: reply " + std::to_string(r.type) + " code " +
                                          std::to_string(code) + " trading code '" + code_text + "'"
                                    : "FutGetUserProp: " + r.error,
                    "user code " + code_text +
                        (code_text.size() == 7 && code_text.compare(4, 3, "000") == 0
                             ? " (the firm's own account)"
                             : " (a client login)"));
    }

    // Borrowed from main, which frees it after Run has returned.
    ZvMQConnHandle m_conn;
    std::string m_schemes;
    bool m_options;
    std::string m_firm;
    int32_t m_fut = 0, m_opt = 0;
};

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string schemes = plat::ExecutableDir() + "/exchsim-data/client_schemes.ini";
    // The option is accepted only in first place and is removed with its value, so that exactly
    // two words must remain.
    if (args.size() >= 2 && args[0] == "--schemes") {
        schemes = args[1];
        args.erase(args.begin(), args.begin() + 2);
    }
    if (args.size() != 2 || (args[1] != "zezize" && args[1] != "vireza")) {
        std::fputs(
            "usage: exchsim_startup_probe [--schemes <file>] <connect string> "
            "zezize|vireza\n",
            stderr);
        return 2;
    }
    if (ZvReplStartup() != 0) return 1;
    ZvMQConnHandle conn = nullptr;
    ZvMQCreateConnection(&conn);
    int code = 1;
    // Reported as step 0, ahead of the numbered dialogue, in the same form as the other failures.
    if (const ZvErrCode rc = ZvMQConnectEx2(conn, args[0].c_str(), nullptr)) {
        std::printf("startup failed at step 0: cannot connect: %s\n", ZvErrGetDescrStr(rc));
    } else {
        Startup startup(conn, schemes, args[1] == "vireza");
        // The streams are locals of Run, so they are released by the time the connection is freed
        // below.
        code = startup.Run();
    }
    std::fflush(stdout);
    ZvMQFreeConnection(conn);
    ZvReplCleanup();
    return code;
}
