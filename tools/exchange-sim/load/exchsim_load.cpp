// exchsim-load: how many orders a second the stand-in exchange takes
// through the router, and its orders log with them. A benchmark program,
// never a test.
//
//   exchsim-load <connect> [--threads 8] [--seconds 60] [--cross 0.5]
//                [--warm-up 30] [--exchsim-pid <pid>] [--data <folder>]
//                [--no-peer] [--peer-threads 1]
//
// Each thread sends FutAddOrder (ZvMQSendMsg to VALMO_SRV, resolved once)
// for the clients FZ00001 and FZ00002 on the session's first future, one
// contract each: with probability `cross` a counter order at the far limit
// (it takes the best order on the other side, if any), else an order that
// rests a few steps behind the last settlement. A replication client on
// VALMO_FUTTRADE_REPL (scheme FutTradeOrders) counts the orders_log rows,
// matches each order's row by the comment it carries, and checks that the
// revisions rise without a gap. Then the peer: the same requests, for as
// long, answered by zvmq_reply_app on the same router (serving on one
// thread, as the exchange does, unless told otherwise). It prints orders a
// second, rows a second, the median and 99th percentile from send to reply
// and to row, the peer's rate, and with --exchsim-pid the exchange's
// resident size before any load, after the warm-up and at the end. The
// warm-up is a load of its own, not counted, that fills the exchange's
// bounded tables and rings before the measured run.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "plat/process.h"
#include "plat/spawn.h"
#include "tool_log.h"
#include "trade/trading_service.h"
#include "trade/tx_body.h"
#include "trade/tx_catalogue.h"
#include "zvreplclient/repl.h"
#include "zvsys/bcd.h"
#include "zvsys/connect_text.h"
#include "zvsys/msg.h"
#include "zvsys/scheme_url.h"

namespace {

using Clock = std::chrono::steady_clock;

// Steady-clock time, so it can't jump with the wall clock. Senders and the log reader both use it,
// which lets a row's arrival on one thread be compared with a send on another.
uint64_t NowNs() {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count());
}

// Read by all sender threads through a const reference, so nothing may change it once Run has
// started. A pid of 0 switches the memory and CPU figures off, and an empty data folder is
// replaced in main by the one beside the executable.
struct Settings {
    std::string connect;
    int threads = 8;
    int seconds = 60;
    int warm_up = 30;
    double cross = 0.5;
    long pid = 0;
    std::string data;
    bool peer = true;
    int peer_threads = 1;
};

// The instrument the orders go to.
struct Target {
    std::string code;
    int32_t sess = 0;
    // Prices are whole numbers of 1/100000, so steps and limits add up exactly: 99.94 is held as
    // 9994000.
    int64_t center = 0, step = 0, low = 0, high = 0;  // 5 decimals
};

// Turns the 5-decimal integer back into the text the order body takes. The zero padding keeps
// small fractions right: 10000005 becomes "100.00005", not "100.5".
std::string Price(int64_t v) {
    char text[40];
    std::snprintf(text, sizeof text, "%lld.%05lld", static_cast<long long>(v / 100000),
                  static_cast<long long>(v % 100000));
    return text;
}

// Builds a connect string with its own APPNAME and just the router settings of the base string. An
// APPNAME given by the user is dropped, so the program's many connections each get a distinct
// name, such as "load0" and "load1".
std::string Connect(const std::string& base, const std::string& app) {
    std::string out = "APPNAME=" + app;
    for (const char* key : {"LRPCQ_PORT", "HOST", "PORT", "MULTICAST"}) {
        const std::string v = zvconn::GetConnectTextValue(base, key);
        if (!v.empty()) out += std::string(";") + key + "=" + v;
    }
    return out;
}

// Reads a decimal field scaled by 100000, so a value of 0.01 comes back as 1000. A field that
// can't be read gives 0, and main refuses a step of 0.
int64_t Decimal5(ZvDBRecord* record, const char* field) {
    ZvBCDII v;
    uint64_t size = sizeof v;
    int64_t out = 0;
    if (ZvRecordGetField(record, field, &v, &size) == 0) ZvBCDII2Int64(&out, &v, 5);
    return out;
}

// The replication side: one connection, one thread, one stream at a time.
class Reader {
  public:
    ~Reader() {
        // The stream goes first, because it was opened with the scheme and on the connection that
        // are freed after it.
        if (m_stream) ZvReplFreeDatastream(m_stream);
        ZvSchemeFreeScheme(m_scheme);
        if (m_conn) ZvMQFreeConnection(m_conn);
    }
    // On failure it returns at once and leaves what was already created to the destructor. The
    // callback keeps the user pointer, so the object behind it must outlive this Reader.
    bool Open(const std::string& connect, const std::string& stream, const std::string& url,
              ZvReplDatastreamCallback callback, void* user) {
        ZvMQCreateConnection(&m_conn);
        if (ZvMQConnectEx2(m_conn, connect.c_str(), nullptr) != 0) return false;
        if (ZvSchemeCreateSchemeFromUrl(&m_scheme, url.c_str(), m_conn, 5000, nullptr) != 0)
            return false;
        ZvReplCreateDatastream(&m_stream);
        return ZvReplOpenDatastream(m_stream, m_conn, stream.c_str(), ZvREPL_DATASTREAM_TYPE_ONLINE,
                                    callback, user, m_scheme, nullptr, 0) == 0;
    }
    // Waits at most ms for one message and hands it on. The replication client is called even when
    // the wait ended with no message. There is no lock on the connection, so just one thread at a
    // time may pump a Reader.
    void Pump(int ms) {
        ZvMsg* msg = nullptr;
        ZvMQGetMsg(m_conn, &msg, static_cast<uint32_t>(ms));
        ZvReplProcessMessage(m_conn, msg);
        if (msg) ZvMsgFreeMessage(msg);
    }

  private:
    ZvMQConnHandle m_conn = nullptr;
    NS_ZvSysScheme::ZvDBScheme* m_scheme = nullptr;
    ZvReplDatastream m_stream = nullptr;
};

// The session's first outright future, read from the session contents.
struct Contents {
    // best_isin stays 0 until a row has been chosen, which OnContents uses to tell the first
    // candidate from a later one.
    Target best;
    int32_t best_isin = 0;
    bool online = false, failed = false;
};

// A call carries either a notification in msg or, with msg null, a record. Of the records it keeps
// one candidate, replaced whenever a better row arrives, so the choice is final only once the
// stream is online.
void OnContents(ZvDBRecord* record, uint64_t index, ZvMsg* msg, void* user, uint64_t) {
    auto* c = static_cast<Contents*>(user);
    if (msg != nullptr) {
        uint32_t code = 0;
        ZvMsgGetType(msg, &code);
        if (code == ZvREPL_CLIENT_NOTIF_ONLINE) c->online = true;
        if (code == ZvREPL_CLIENT_NOTIF_OPEN_FAILED || code == ZvREPL_CLIENT_NOTIF_ERROR)
            c->failed = true;
        return;
    }
    // Only the first table of the scheme describes the instruments wanted here.
    if (index != 0) return;
    int32_t sess = 0, isin = 0;
    int8_t spread = 0;
    char code[32] = {};
    uint64_t size = sizeof code;
    ZvRecordGetFieldINT32(record, "sess_id", &sess);
    ZvRecordGetFieldINT32(record, "isin_id", &isin);
    ZvRecordGetFieldINT8(record, "is_spread", &spread);
    ZvRecordGetField(record, "isin", code, &size);
    // Spreads are passed over. The highest session wins and, within it, the lowest isin_id: after
    // (100, 7), (101, 9) and (101, 4) the choice is (101, 4). An equal isin_id isn't skipped, so a
    // later row for the chosen instrument refreshes its prices.
    if (spread != 0 || sess < c->best.sess ||
        (sess == c->best.sess && c->best_isin != 0 && isin > c->best_isin))
        return;
    c->best_isin = isin;
    c->best = {code,
               sess,
               Decimal5(record, "old_kotir"),
               Decimal5(record, "min_step"),
               // The limits are widths around the last settlement price.
               Decimal5(record, "last_cl_quote") - Decimal5(record, "limit_down"),
               Decimal5(record, "last_cl_quote") + Decimal5(record, "limit_up")};
}

// The orders log as the load reads it.
struct Log {
    // Guards the map, the latencies and the plain counters while the senders and the pump thread
    // run. Main reads the results without it, but only after both have been joined.
    std::mutex mutex;
    std::unordered_map<int64_t, uint64_t> sent;  // order key -> when it was sent
    std::vector<uint64_t> latencies;             // send to row, ns
    // Atomic because they are set on one thread and read on another without the mutex.
    std::atomic<bool> online{false}, failed{false}, counting{false};
    // A last_rev of -1 means no row has been seen, so the first row sets the starting point and
    // isn't taken for a gap.
    int64_t rows = 0, matched = 0, gaps = 0, last_rev = -1;
};

// Runs on the thread that pumps the reader. It follows the revisions of every orders_log row, but
// counts and matches rows only while counting is set.
void OnLog(ZvDBRecord* record, uint64_t index, ZvMsg* msg, void* user, uint64_t) {
    auto* log = static_cast<Log*>(user);
    if (msg != nullptr) {
        uint32_t code = 0;
        ZvMsgGetType(msg, &code);
        if (code == ZvREPL_CLIENT_NOTIF_ONLINE) log->online = true;
        if (code == ZvREPL_CLIENT_NOTIF_OPEN_FAILED || code == ZvREPL_CLIENT_NOTIF_ERROR ||
            code == ZvREPL_CLIENT_NOTIF_CLOSED_BY_SERVER)
            log->failed = true;
        return;
    }
    if (index != 0) return;
    // Taken before the fields are read and the mutex is awaited, so neither delay is added to the
    // latency.
    const uint64_t now = NowNs();
    int64_t rev = 0;
    int8_t action = 0;
    char comment[32] = {};
    uint64_t size = sizeof comment;
    ZvRecordGetFieldByIndexINT64(record, 1, &rev);
    ZvRecordGetFieldINT8(record, "action", &action);
    ZvRecordGetField(record, "comment", comment, &size);
    std::lock_guard<std::mutex> guard(log->mutex);
    // Checked before the counting test, so the chain of revisions runs on through the warm-up and
    // gaps there count too. Revisions 10, 11, 13 make one gap; a repeated or falling revision is
    // also counted as one.
    if (log->last_rev >= 0 && rev != log->last_rev + 1) ++log->gaps;
    log->last_rev = rev;
    if (!log->counting) return;
    ++log->rows;
    // The comment of an order from Send is "L" followed by its key. Other rows have been counted
    // above but can't be matched to a send.
    if (action != 1 || comment[0] != 'L') return;
    // The key is read back from the digits after the letter: "L1099511627781" gives 1099511627781,
    // which is thread 1, order 5.
    const auto it = log->sent.find(std::atoll(comment + 1));
    if (it == log->sent.end()) return;
    log->latencies.push_back(now - it->second);
    // Removing the entry lets a send be matched once at most. It also lets main see from an empty
    // map that no row is still awaited.
    log->sent.erase(it);
    ++log->matched;
}

struct Result {
    // Each sender writes to a Result of its own, so no lock is needed; Run adds them up after the
    // join. Refused means a reply came but carried no zero code, failed that an order could not be
    // composed or sent, or that the sender could not connect.
    int64_t sent = 0, refused = 0, failed = 0;
    std::vector<uint64_t> latencies;  // send to reply, ns
};

// Sorts the caller's vector in place and returns milliseconds, or 0 for no samples. The index is p
// times the size, rounded down: the median of 4 samples is the third smallest. The min keeps p = 1
// inside the vector.
double Percentile(std::vector<uint64_t>& v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return static_cast<double>(v[std::min(v.size() - 1, static_cast<size_t>(p * v.size()))]) / 1e6;
}

// One sender: FutAddOrder bodies to `to` until `until`.
void Send(const Settings& s, const Target& t, const std::string& connect, const std::string& to,
          int thread, Clock::time_point until, Log* log, Result* out) {
    // Each sender has a connection of its own and one request under way at a time, so the rate
    // measured is that of s.threads clients that each wait for their reply. A null log marks a run
    // whose replies and rows are not examined.
    ZvMQConnHandle conn = nullptr;
    ZvMQCreateConnection(&conn);
    if (ZvMQConnectEx2(conn, connect.c_str(), nullptr) != 0) {
        // A sender that can't connect shows up as one failure, which is enough to make the final
        // exit code 1 in the measured run.
        out->failed = 1;
        ZvMQFreeConnection(conn);
        return;
    }
    // Gives the body format and message type, looked up once since each order uses the same
    // transaction.
    const exchsim::TxRow* row = exchsim::TxCatalogue::Find("FutAddOrder");
    // The thread number is raised by one because xorshift never leaves a state of zero, which
    // thread 0 would otherwise start from. The seed depends on nothing else, so the warm-up, the
    // measured run and the peer run draw the same sequence of orders.
    uint64_t seed = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(thread + 1);
    const auto draw = [&seed] {  // xorshift: no two threads alike
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    // The deadline is looked at only between orders. A send begun just before it still runs to its
    // reply or timeout, so a run can last longer than asked.
    for (int64_t seq = 0; Clock::now() < until; ++seq) {
        // The thread sits above bit 40 and the sequence below, so keys of different threads can't
        // meet within a run: thread 1, order 5 is 1099511627776 + 5.
        const int64_t key = (static_cast<int64_t>(thread) << 40) | seq;
        const bool buy = draw() & 1;
        // With cross 0.5 the draws 0 to 499999 of a million cross. A setting of 0 never crosses
        // and 1 always does.
        const bool cross = static_cast<double>(draw() % 1000000) < s.cross * 1000000;
        // From 1 to 20 steps, never 0, so a resting order doesn't sit on the centre itself. It is
        // drawn for crossing orders as well, which keeps each order at three draws.
        const int64_t away = static_cast<int64_t>(1 + draw() % 20) * t.step;
        // A crossing buy goes to the upper limit and a crossing sell to the lower, the furthest
        // each may reach. A resting order moves away from the other side: with centre 100.00000,
        // step 0.01000 and 6 steps, a buy is priced at 99.94000 and a sell at 100.06000.
        const int64_t price = cross ? (buy ? t.high : t.low) : t.center + (buy ? -away : away);
        // The texts are matched to the body format by position, so their order and number must
        // follow it. Even threads trade for client 001 and odd ones for 002; the next two choices
        // are the order type (2 when crossing, 1 when resting) and the side (1 buy, 2 sell).
        const std::vector<std::string> fields = {"FZ00",
                                                 std::to_string(t.sess),
                                                 t.code,
                                                 thread % 2 ? "002" : "001",
                                                 cross ? "2" : "1",
                                                 buy ? "1" : "2",
                                                 "1",
                                                 Price(price),
                                                 "L" + std::to_string(key),
                                                 "",
                                                 "0",
                                                 "0",
                                                 "",
                                                 "0",
                                                 "1",
                                                 "now"};
        CZvComposeBuffer body;
        std::string why;
        if (!exchsim::ComposeBody(row->format, fields, &body, &why)) {
            ++out->failed;
            // The format is the same for each order, so the next one would hardly do better; the
            // sender stops instead of spinning until the deadline.
            break;
        }
        CZvMsgPtr request, reply;
        ZvMsgCreateMessage(request.Put());
        ZvMsgSetCategory(request, exchsim::kTradingCategory);
        ZvMsgSetType(request, row->type);
        ZvMsgSetAddrTo(request, to.c_str());
        ZvMsgSetBody(request, body.data, body.length);
        // One start time serves both measures, so send to reply and send to row count from the
        // same moment.
        const uint64_t start = NowNs();
        if (log) {
            std::lock_guard<std::mutex> guard(log->mutex);
            // Must be stored before the send. The row can reach the pump thread before the reply
            // reaches this one, and OnLog would then find no key to match.
            log->sent[key] = start;
        }
        // Blocks until the reply comes or 10 seconds have passed.
        const ZvErrCode rc = ZvMQSendMsg(conn, request, reply.Put(), 10000);
        out->latencies.push_back(NowNs() - start);
        ++out->sent;
        // Stays -1 when the send fails or the reply is shorter than 4 bytes, so both are treated
        // below as an order that was not taken.
        int32_t code = -1;
        if (rc == 0 && log) {
            const void* data = nullptr;
            uint64_t size = 0;
            ZvMsgGetBody(reply, &data, &size);
            if (size >= 4) std::memcpy(&code, data, 4);
        }
        if (rc != 0) ++out->failed;
        if (log && code != 0) {
            if (rc == 0) ++out->refused;
            std::lock_guard<std::mutex> guard(log->mutex);
            // No row is expected for this order. Left in the map, its key would keep main waiting
            // the full time for rows and count as outstanding.
            log->sent.erase(key);
        }
    }
    ZvMQFreeConnection(conn);
}

Result Run(const Settings& s, const Target& t, const std::string& to, const char* app, Log* log,
           int seconds) {
    // Sized before any thread starts and not resized afterwards, because each sender holds a
    // pointer to its element.
    std::vector<Result> results(static_cast<size_t>(s.threads));
    std::vector<std::thread> senders;
    // One deadline is shared by all senders, so a thread that starts late sends for a shorter time
    // and the run doesn't stretch.
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    for (int i = 0; i < s.threads; ++i)
        senders.emplace_back(Send, std::cref(s), std::cref(t),
                             Connect(s.connect, std::string(app) + std::to_string(i)), to, i, until,
                             log, &results[static_cast<size_t>(i)]);
    // The senders hold references to s and t and pointers into results, so nothing may be read or
    // released until all have ended.
    for (std::thread& th : senders) th.join();
    Result all;
    for (Result& r : results) {
        all.sent += r.sent;
        all.refused += r.refused;
        all.failed += r.failed;
        all.latencies.insert(all.latencies.end(), r.latencies.begin(), r.latencies.end());
    }
    return all;
}

// User and system CPU time of a process, in seconds.
double CpuSeconds(long pid) {
    // Returns the total since the process began, so callers subtract an earlier reading. It gives
    // 0 when the process is gone or the line can't be understood.
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The last bracket is searched for, since the name in brackets may itself contain one.
    const size_t close = text.rfind(')');  // the name may hold blanks
    if (close == std::string::npos) return 0;
    std::vector<std::string> fields;
    // Skips the bracket and the blank after it, so fields[0] is the state, field 3 of the line.
    // Field n is therefore at index n - 3, which puts 14 and 15 at 11 and 12.
    size_t at = close + 2;
    while (at < text.size()) {
        const size_t blank = text.find(' ', at);
        fields.push_back(text.substr(at, blank - at));
        if (blank == std::string::npos) break;
        at = blank + 1;
    }
    // Fields 14 and 15 of the line (utime, stime), counted from the state (3).
    if (fields.size() < 13) return 0;
    // The kernel counts in clock ticks: at 100 ticks a second, 250 user and 50 system ticks make
    // 3.0 seconds.
    return static_cast<double>(std::atoll(fields[11].c_str()) + std::atoll(fields[12].c_str())) /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// Takes the number after "VmRSS:", which the kernel gives in KiB. It returns 0 if the process has
// ended or has no such line.
long ResidentKiB(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return 0;
}

bool ParseArgs(int argc, char** argv, Settings* s) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Only tells whether a word follows. --no-peer is tested first because it alone takes no
        // value; any other option in last place is refused.
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--no-peer") {
            s->peer = false;
        } else if (a.rfind("--", 0) == 0 && v == nullptr) {
            return false;
        } else if (a == "--threads") {
            s->threads = std::atoi(argv[++i]);
        } else if (a == "--seconds") {
            s->seconds = std::atoi(argv[++i]);
        } else if (a == "--warm-up") {
            s->warm_up = std::atoi(argv[++i]);
        } else if (a == "--cross") {
            s->cross = std::atof(argv[++i]);
        } else if (a == "--exchsim-pid") {
            s->pid = std::atol(argv[++i]);
        } else if (a == "--peer-threads") {
            s->peer_threads = std::atoi(argv[++i]);
        } else if (a == "--data") {
            s->data = argv[++i];
        } else if (s->connect.empty() && a.rfind("--", 0) != 0) {
            s->connect = a;
        } else {
            return false;
        }
    }
    // Text that isn't a number reads as 0, which is refused here for the thread counts and the
    // seconds. A warm-up of 0 is allowed and means none.
    return !s->connect.empty() && s->threads > 0 && s->threads <= 256 && s->seconds > 0 &&
           s->warm_up >= 0 && s->peer_threads > 0 && s->peer_threads <= 256 && s->cross >= 0 && s->cross <= 1;
}

// zvmq_reply_app on the router of the connect string, serving `app`.
bool StartPeer(const Settings& s, const std::string& app, plat::ChildProcess* child,
               std::string* output) {
    // The peer is put on the router the load itself uses: the local port text as it stands if
    // there is one, else "tcp:" and the port number.
    const std::string lrpcq = zvconn::GetConnectTextValue(s.connect, "LRPCQ_PORT");
    const std::string port =
        lrpcq.empty() ? "tcp:" + zvconn::GetConnectTextValue(s.connect, "PORT") : lrpcq;
    // mkstemp writes the real name over the X's, so the array must be writable.
    char path[] = "/tmp/exchsim-load-peer-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return false;
    *output = path;
    plat::SpawnOptions o;
    o.argv = {plat::ExecutableDir() + "/zvmq_reply_app", port, app, std::to_string(s.peer_threads)};
    // Both outputs of the child go to the temporary file, which is then read to learn when it is
    // ready.
    o.stdout_fd = fd;
    o.stderr_fd = fd;
    const int rc = child->Spawn(o.argv[0], o);
    ::close(fd);
    if (rc != 0) return false;
    // Polls for at most 500 times 20 ms, 10 seconds, and gives up sooner if the child ends without
    // having said "ready".
    for (int i = 0; i < 500; ++i) {
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (text.find("ready") != std::string::npos) return true;
        if (child->Ended()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    zvtool::OpenToolLog(zvtool::TakeLogArgument(argc, argv));
    Settings s;
    if (!ParseArgs(argc, argv, &s)) {
        std::fprintf(stderr,
                     "usage: exchsim-load <connect> [--threads 8] [--seconds 60] [--cross 0.5]\n"
                     "                    [--warm-up 30] [--exchsim-pid <pid>] [--data <folder>]\n"
                     "                    [--no-peer]\n");
        return 2;
    }
    if (s.data.empty()) s.data = plat::ExecutableDir() + "/exchsim-data";
    // The start of a scheme address; the name of the scheme is added after the last bar.
    const std::string schemes = "|FILE|" + s.data + "/client_schemes.ini|";
    if (ZvReplStartup() != 0) return 1;
    int code = 1;
    {
        // The instrument, from the session contents.
        Contents contents;
        // Declared after contents, so it is destroyed first and no callback can reach a struct
        // that is gone.
        Reader info;
        if (!info.Open(Connect(s.connect, "load_info"), "VALMO_FUTINFO_REPL",
                       schemes + "FutSessContents", OnContents, &contents)) {
            std::fprintf(stderr, "exchsim-load: VALMO_FUTINFO_REPL does not open\n");
            ZvReplCleanup();
            return 1;
        }
        // Up to 300 waits of 100 ms, about 30 seconds if nothing arrives. The choice of instrument
        // isn't complete before the stream is online.
        for (int i = 0; i < 300 && !contents.online && !contents.failed; ++i) info.Pump(100);
        const Target t = contents.best;
        // Without a positive step the resting orders would all land on the centre price, or on the
        // wrong side of it.
        if (!contents.online || t.code.empty() || t.step <= 0) {
            std::fprintf(stderr, "exchsim-load: no future in the session contents\n");
            ZvReplCleanup();
            return 1;
        }
        // VALMO_SRV, resolved once.
        ZvMQConnHandle conn = nullptr;
        ZvMQCreateConnection(&conn);
        char srv[1100] = {};
        uint64_t size = sizeof srv;
        if (ZvMQConnectEx2(conn, Connect(s.connect, "load_resolve").c_str(), nullptr) != 0 ||
            ZvMQServiceResolve(conn, "VALMO_SRV", srv, &size, nullptr, 0) != 0) {
            std::fprintf(stderr, "exchsim-load: VALMO_SRV does not resolve\n");
            ZvMQFreeConnection(conn);
            ZvReplCleanup();
            return 1;
        }
        ZvMQFreeConnection(conn);
        // The address has the form node.application. The part before the first dot is kept to
        // address the peer, which runs on the same router.
        const std::string node = std::string(srv).substr(0, std::string(srv).find('.'));
        std::printf("exchsim-load: %s, %s (session %d), %d threads, %d s, cross %.2f\n", srv,
                    t.code.c_str(), t.sess, s.threads, s.seconds, s.cross);

        // The orders log, online before the first order.
        Log log;
        Reader reader;
        if (!reader.Open(Connect(s.connect, "load_log"), "VALMO_FUTTRADE_REPL",
                         schemes + "FutTradeOrders", OnLog, &log)) {
            std::fprintf(stderr, "exchsim-load: VALMO_FUTTRADE_REPL does not open\n");
            ZvReplCleanup();
            return 1;
        }
        // Pumped here by main until online. From the next thread on, only that thread may touch
        // the reader, until it has been joined.
        for (int i = 0; i < 300 && !log.online && !log.failed; ++i) reader.Pump(100);
        std::atomic<bool> done{false};
        std::thread pump([&] {
            while (!done) reader.Pump(50);
        });
        const long rss_start = s.pid ? ResidentKiB(s.pid) : 0;
        // A null log means that no keys are stored and no refusals counted, but the pump goes on
        // reading the rows these orders cause.
        if (s.warm_up > 0) Run(s, t, srv, "warm", nullptr, s.warm_up);
        const long rss_before = s.pid ? ResidentKiB(s.pid) : 0;
        const double cpu_before = s.pid ? CpuSeconds(s.pid) : 0;
        // Set between the two runs, so rows read earlier stay out of the totals.
        log.counting = true;
        const auto started = Clock::now();
        Result ours = Run(s, t, srv, "load", &log, s.seconds);
        // The time really taken is used for the rates, as the last replies can come after the
        // deadline.
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        // Rows still on their way.
        for (int i = 0; i < 300; ++i) {
            {
                // The lock is held just for the look at the map and released before the sleep,
                // since OnLog needs it to match the rows being waited for.
                std::lock_guard<std::mutex> guard(log.mutex);
                if (log.sent.empty()) break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        // The pump sees this after its current wait, so the join normally takes little more than
        // 50 ms. After it the log can be read without the lock.
        done = true;
        pump.join();
        const long rss_after = s.pid ? ResidentKiB(s.pid) : 0;
        const double cpu = s.pid ? CpuSeconds(s.pid) - cpu_before : 0;
        // The orders accepted by the exchange, each of which should have been matched to a row.
        const int64_t taken = ours.sent - ours.refused - ours.failed;
        std::printf(
            "exchsim: orders %lld (%.0f/s), refused %lld, failed %lld; reply p50 %.3f ms "
            "p99 %.3f ms\n",
            static_cast<long long>(ours.sent), ours.sent / seconds,
            static_cast<long long>(ours.refused), static_cast<long long>(ours.failed),
            Percentile(ours.latencies, 0.5), Percentile(ours.latencies, 0.99));
        std::printf(
            "exchsim: orders_log rows %lld (%.0f/s); orders with their row %lld of %lld, "
            "revision gaps %lld; row p50 %.3f ms p99 %.3f ms\n",
            static_cast<long long>(log.rows), log.rows / seconds,
            static_cast<long long>(log.matched), static_cast<long long>(taken),
            static_cast<long long>(log.gaps), Percentile(log.latencies, 0.5),
            Percentile(log.latencies, 0.99));
        if (s.pid) {
            std::printf(
                "exchsim: resident %.1f MiB before the load, %.1f MiB after the warm-up (%d s), "
                "%.1f MiB at the end (%.2fx the warm-up's)\n",
                rss_start / 1024.0, rss_before / 1024.0, s.warm_up, rss_after / 1024.0,
                rss_before ? static_cast<double>(rss_after) / rss_before : 0.0);
            std::printf("exchsim: CPU %.1f s, %.1f us an order\n", cpu,
                        ours.sent ? cpu * 1e6 / static_cast<double>(ours.sent) : 0.0);
        }
        // Success needs a row for each accepted order, no gap and no failed send. Refused orders
        // don't spoil it, and neither does a low rate.
        code = log.matched == taken && log.gaps == 0 && ours.failed == 0 ? 0 : 1;
        if (s.peer) {
            plat::ChildProcess peer;
            std::string output;
            if (!StartPeer(s, "loadpeer", &peer, &output)) {
                std::fprintf(stderr, "exchsim-load: zvmq_reply_app does not start\n");
                code = 1;
            } else {
                const auto peer_started = Clock::now();
                const double peer_cpu_before = CpuSeconds(peer.Pid());
                // The reply body of the peer isn't an exchange reply, so no log is passed and only
                // failed sends are told apart.
                Result theirs = Run(s, t, node + ".loadpeer", "loadp", nullptr, s.seconds);
                const double peer_cpu = CpuSeconds(peer.Pid()) - peer_cpu_before;
                const double peer_seconds =
                    std::chrono::duration<double>(Clock::now() - peer_started).count();
                std::printf(
                    "peer zvmq_reply_app (%d serving threads): requests %lld (%.0f/s), "
                    "failed %lld; reply p50 %.3f ms p99 %.3f ms\n",
                    s.peer_threads, static_cast<long long>(theirs.sent), theirs.sent / peer_seconds,
                    static_cast<long long>(theirs.failed), Percentile(theirs.latencies, 0.5),
                    Percentile(theirs.latencies, 0.99));
                std::printf("peer zvmq_reply_app: CPU %.1f s, %.1f us a request\n", peer_cpu,
                            theirs.sent ? peer_cpu * 1e6 / static_cast<double>(theirs.sent) : 0.0);
                // The lower bound avoids a division by zero when the peer answered nothing.
                std::printf("ratio exchsim/peer: %.2f\n",
                            (ours.sent / seconds) / std::max(theirs.sent / peer_seconds, 1e-9));
                peer.Signal(SIGTERM, false);
                int status = 0;
                // The peer has 10 seconds to end by itself before it is killed.
                if (!peer.Wait(10000, &status)) peer.Kill();
            }
            // The name is set before the child is spawned, so the file is also removed when the
            // peer failed to start. It is empty only if no file was made.
            if (!output.empty()) ::unlink(output.c_str());
        }
    }
    ZvReplCleanup();
    return code;
}
