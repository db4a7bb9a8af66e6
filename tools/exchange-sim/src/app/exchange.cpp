/*
 * Runs the simulated exchange behind a message router, from loading its data to the exit code. Run
 * reads the login file, starts the clock, loads the day, connects, waits for the router's log-in,
 * registers the services and then stays in Serve, a single loop that takes one message a turn,
 * moves the market on and flushes output. When the router's node name changes, Serve returns
 * kFollow, and Follow rebuilds the day and connects again. The server, model, trading service and
 * market are built on one another in Load, so they are dropped in reverse order and remade
 * together. Console and journal lines are held back while serving and written in quiet moments.
 */
#include "app/exchange.h"

#include <algorithm>
#include <cstring>

#include "app/listing.h"
#include "plat/clock.h"
#include "server_wire.h"
#include "trade/tx_catalogue.h"
#include "zvsys/connect_text.h"
#include "zvsys/log_mask.h"
#include "zvsys/msg.h"

namespace exchsim {

namespace {

constexpr int64_t kEpoch2020 = 1577836800;  // 2020-01-01 00:00:00 UTC
// The longest single wait for a message, the shorter wait while unsent messages are queued, and
// the pause before connecting again.
constexpr int64_t kMaxWaitMs = 200, kRetryMs = 20, kReconnectPauseMs = 100;
constexpr uint64_t kFlushNs = 50000000;  // lines wait at most 50 ms while busy
// Market steps between two looks at the router's messages.
constexpr size_t kStepsPerTurn = 256;

// From the monotonic clock, so a deadline such as m_again_until does not move when the wall clock
// is set.
int64_t NowMs() {
    return static_cast<int64_t>(plat::MonotonicNs() / 1000000);
}

int64_t UnixSeconds() {
    return plat::RealtimeNs() / 1000000000;
}

// A journal line: "<stream>.<table> <op> <id> <revision> <field>=<value>...".
std::string JournalLine(const std::string& stream, const zvexch::ReplTable& table, char op,
                        int64_t id, int64_t revision, const zvexch::ReplRow* row) {
    // Dumps and the journal share this format. Id and revision come from the arguments, and a null
    // row ends the line after them. Fields are shown from index 3 on, so the first three are left
    // out.
    std::string line = stream + "." + table.Name() + " " + op + " " + std::to_string(id) + " " +
                       std::to_string(revision);
    if (row == nullptr) return line;
    for (size_t f = 3; f < table.Fields().size(); ++f)
        line += " " + table.FieldName(f) + "=" + ShownFieldText(table, *row, f);
    return line;
}

// The most a dump replies with.
constexpr size_t kMaxDumpBytes = 4u << 20;

// Upper-case digits without padding: 255 gives 0xFF. The longest result, 0xFFFFFFFF, is 10
// characters and fits the buffer.
std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

}  // namespace

// Nothing is opened or loaded here, that waits for Run. The control part is given this object and
// a callback bound to it, so the exchange must stay at its address.
Exchange::Exchange(Options options, std::FILE* out)
    : m_options(std::move(options)),
      m_out(out),
      m_control(*this, [this](const std::string& line) { Say(line); }) {}

// Register and Stop both go by this list, so what is unregistered matches what was registered
// while the streams stay the same. Streams A and B with snapshot servers give six names: trading,
// A, B, A_SNAP, B_SNAP, control.
std::vector<std::string> Exchange::Services() const {
    std::vector<std::string> services = {kTradingService};
    services.insert(services.end(), m_data.streams.begin(), m_data.streams.end());
    if (m_options.snapshot_servers)
        for (const std::string& s : m_data.streams) services.push_back(s + "_SNAP");
    services.push_back(kControlService);
    return services;
}

// Seconds since the start of 2020, so a start at 2020-01-02 00:00:00 UTC gives 86400. The clamp
// keeps the number positive when the clock is set before 2020 and within 32 bits later on.
int32_t Exchange::ClockLifeNumber() {
    return static_cast<int32_t>(std::clamp<int64_t>(UnixSeconds() - kEpoch2020, 1, INT32_MAX));
}

std::string Exchange::AppName() const {
    const std::string app = zvconn::GetConnectTextValue(m_options.connect, "APPNAME");
    return app.empty() ? "exchsim" : app;
}

// Code that leaves Serve clears m_serving before its last lines, so that they are written at once.
void Exchange::Say(const std::string& line) {
    std::fprintf(m_out, "exchsim: %s\n", line.c_str());
    // While serving, lines wait for a quiet moment (Serve): a write each is
    // a system call each.
    if (!m_serving) std::fflush(m_out);
}

// Once a reason is set it stays, and the first one is the one told. The quit command sets
// m_stopped_by itself, which makes this return true without looking at the signal or the event.
bool Exchange::Stopping() {
    if (!m_stopped_by.empty()) return true;
    std::error_code ec;
    // A wait of 0 ms only polls, so the serving loop is not held up here.
    if (m_stop && m_stop->valid() && m_stop->Wait(-1, 0, ec) > 0)
        m_stopped_by = "a stop signal";
    else if (m_exit && m_exit->IsSet())
        m_stopped_by = "the exit event";
    return !m_stopped_by.empty();
}

// Sleeps up to ms but ends early on a stop signal. The exit event's descriptor is handed in to cut
// the wait short too. Its reason is not noted here: the next Stopping finds the event set.
void Exchange::Pause(int ms) {
    std::error_code ec;
    const int wake = m_exit ? m_exit->fd() : -1;
    if (m_stop && m_stop->valid() && m_stop->Wait(wake, ms, ec) > 0) m_stopped_by = "a stop signal";
}

bool Exchange::StartClock() {
    if (m_options.virtual_clock) {
        ZvTIME start = m_options.start;
        // Year 0 means no date was given, so today's local date is used, and a time of all zeros
        // then becomes noon. 09:30 without a date starts today at 09:30, while a full date at
        // 00:00:00 stays at midnight.
        if (start.year == 0) {
            const plat::LocalTime t = plat::NowLocal();
            if (start.hour == 0 && start.minute == 0 && start.second == 0) start.hour = 12;
            start.year = static_cast<uint16_t>(t.year);
            start.month = static_cast<uint8_t>(t.month);
            start.day = static_cast<uint8_t>(t.day);
        }
        m_clock = SimClock::Virtual(start, m_options.speed_milli);
    }
    // No journal path is no error. A journal that was asked for but cannot be opened ends the
    // start.
    if (m_options.journal.empty()) return true;
    std::string error;
    if (m_journal.Open(m_options.journal, &error)) return true;
    Say(error);
    return false;
}

// Builds a whole trading day: data and server, model, trading service, market. Callers that load
// again must first drop the old parts. The market is made but not warmed up or started, since its
// orders need the router's address, which is known only after the log-in.
bool Exchange::Load() {
    m_life_from_clock = m_options.life_num < 0;
    // A later load (the router's node name changed) takes a new number.
    const int64_t base = m_life_from_clock ? ClockLifeNumber() : m_options.life_num;
    // Each load takes a number above the last one, even when the clock stands still or the number
    // is fixed: a configured 5 gives 5, then 6, then 7. The sum is made in 64 bits so that it
    // cannot overflow before the next line wraps it to 1.
    const int64_t life = m_life == 0 ? base : std::max<int64_t>(base, int64_t{m_life} + 1);
    // Set before the data is read, so a load that fails uses up its number as well.
    m_life = life > INT32_MAX ? 1 : static_cast<int32_t>(life);
    zvexch::ReplServerOptions o;
    o.address.clear();  // known once the router has a node name
    o.token = "exchsim-" + std::to_string(m_life);
    o.ping_interval = m_options.ping_interval_ms;
    o.silent_limit = m_options.silent_limit_ms;
    o.max_protocol = m_options.max_protocol;
    // Channel ids of one start never meet those of another.
    o.first_channel = (static_cast<uint64_t>(m_life) << 20) + 1;
    std::string error;
    const TxClock now = m_clock.Now();
    ServeSettings serve;
    serve.data.compress = m_options.compress;
    serve.data.raw_copy = m_options.raw_copy;
    serve.data.nulls = m_options.nulls;
    serve.day = m_day;
    serve.empty_tables = m_options.empty_tables;
    // The trading day is the clock's date moved on by m_day, which NewDay raises without touching
    // the clock: 31 March with m_day 1 trades as 1 April.
    const Day today = AddDays({now.local.year, now.local.month, now.local.day}, m_day);
    if (!LoadExchangeData(m_options.data_dir, m_life, o, today, now.local, &m_data, &error,
                          {m_options.max_log_rows, m_options.max_tombstones}, serve)) {
        Say(error);
        return false;
    }
    // The aliases follow the same option and suffix as Services, so each snapshot name that gets
    // registered also leads to its stream.
    if (m_options.snapshot_servers)
        for (const std::string& s : m_data.streams) m_data.server->AddAlias(s + "_SNAP", s);
    // The sink belongs to the loaded data, so the observer is set anew with each load. It is in
    // place before the warm-up, whose rows therefore reach the journal too.
    if (m_journal.IsOpen())
        m_data.gen->Sink().SetObserver([this](const std::string& stream,
                                              const zvexch::ReplTable& table, char op, int64_t id,
                                              int64_t revision, const RowImage* row) {
            zvexch::ReplRow r;
            if (row != nullptr) r.image = row->Image();
            m_journal.Line(JournalLine(stream, table, op, id, revision, row ? &r : nullptr));
        });
    const std::string& client = m_options.client_login;
    // Checked only now because the list of clients comes with the loaded data.
    if (!client.empty() && !Reference(*m_data.server).IsClient(client)) {
        Say("--client-login: '" + client + "' is no client of the market");
        return false;
    }
    // From here each part is given the ones made before it: the model works on the server and
    // sink, the service on the model, the market on the model and generator.
    m_model = std::make_unique<ExchangeModel>(
        *m_data.server, m_data.gen->Sink(),
        ModelOptions{m_data.gen->Market().rf, client, m_options.update_url, m_options.user_code});
    m_service =
        std::make_unique<TradingService>(*m_model, [this](const std::string& line) { Say(line); });
    m_service->SetFloodLimit(m_options.flood);
    SimOptions sim;
    sim.seed = m_options.seed;
    sim.rate_milli = m_options.rate_milli;
    sim.otc_accept_delay_ms = m_options.otc_accept_delay_ms;
    sim.virtual_clock = m_options.virtual_clock;
    m_sim = std::make_unique<MarketSim>(*m_model, *m_data.gen, sim);
    return true;
}

// On false, code holds the program's exit code: 0 when asked to stop, 1 when the connection
// failed.
bool Exchange::Connect(int* code) {
    for (;;) {
        const ZvErrCode rc = m_link.Connect(m_options.connect, m_options.connect_timeout_ms);
        if (rc == 0) return true;
        // A router that answers and then closes the connection has another
        // program of that name.
        const bool taken = rc == zverr::LRPCQ_CLOSED || rc == zverr::MQ_SOCK_CLOSED;
        // Only in the time Follow allows: the router may still hold the name for the connection
        // just ended. Other errors, and a taken name outside that time, are final.
        if (taken && NowMs() < m_again_until) {
            Pause(kReconnectPauseMs);
            if (!Stopping()) continue;
            *code = 0;
            return false;
        }
        if (taken)
            Say("the router closed the connection (" + std::string(ZvErrGetDescrStr(rc)) +
                "): the program name '" + AppName() + "' is taken");
        else
            Say("cannot connect to the router (" + std::string(ZvErrGetDescrStr(rc)) + ")");
        *code = 1;
        return false;
    }
}

// Returns once the router is logged in and, for a life number from the clock, once the clock has
// passed that number. With life 100 it waits for second 101, so a program started afterwards takes
// a higher number. On false, code holds the exit code.
bool Exchange::WaitForRouter(int* code) {
    // Without a configured login the log-in counts as tried, and the loop just waits for someone
    // else to log the router in.
    bool told = false, login_tried = m_login.empty();
    for (;;) {
        const bool logged_in = m_link.LoggedIn();
        if (logged_in && (!m_life_from_clock || UnixSeconds() - kEpoch2020 > m_life)) return true;
        if (!logged_in && !told) {
            Say("waiting for the router's log-in (state " + Hex(m_link.Status()) + ")");
            told = true;
        }
        // Once per connection: the router with a name already answers
        // MQCRYPT:ALREADY_LOGED_IN, which is as good.
        if (!login_tried && m_link.Node().empty()) {
            login_tried = true;
            const ZvErrCode rc = m_link.LogIn(m_login.text);
            if (rc != 0 && rc != zverr::MQCRYPT_ALREADY_LOGED_IN)
                Say("the router refused the log-in " + zvlog::MaskLoginText(m_login.text) + " (" +
                    ZvErrGetDescrStr(rc) + ")");
            else if (rc == 0)
                Say("logged the router in as " + m_login.user);
        }
        CZvMsgPtr msg;
        // Paces the loop and shows whether the connection still lives. A message that arrives here
        // is dropped unread, as no service is registered yet.
        const ZvErrCode rc = ZvMQGetMsg(m_link.Handle(), msg.Put(), kMaxWaitMs);
        if (rc != 0 && rc != zverr::MQ_TIMEOUT) {
            if (NowMs() < m_again_until) {  // the old connection still held the name
                m_link.Disconnect();
                Pause(kReconnectPauseMs);
                if (!Connect(code)) return false;
                // The new connection may try the log-in again, if there is one.
                login_tried = m_login.empty();
                continue;
            }
            Say("the router closed the connection (" + std::string(ZvErrGetDescrStr(rc)) +
                "): the program name '" + AppName() + "' is taken");
            *code = 1;
            return false;
        }
        if (Stopping()) {
            Say("stopped by " + m_stopped_by);
            *code = 0;
            return false;
        }
    }
}

// The order matters: make sure the trading service is free, bring the market up to the present,
// and only then register, so that no request meets a market that is still being filled.
bool Exchange::Register() {
    const std::string address = m_link.Address();
    // Another exchange (under another program name) serving the trading
    // service: the registry would share its requests between the two.
    char found[1100] = {};
    uint64_t size = sizeof found;
    // A failed lookup, an empty answer or this exchange's own address all mean the name is free to
    // take.
    if (ZvMQServiceResolve(m_link.Handle(), kTradingService, found, &size, nullptr, 0) == 0 &&
        found[0] != '\0' && address != found) {
        Say(std::string("'") + kTradingService + "' is served by " + found + " already");
        return false;
    }
    // The day until now, its clients' orders entered by the router's login.
    std::string error;
    const TxClock now = m_clock.Now();
    if (!m_sim->WarmUp(now, LoginOf(address), &error)) {
        Say("warm-up: " + error);
        return false;
    }
    m_sim->Start(now);
    m_journal.Flush();
    const std::vector<std::string> services = Services();
    for (const std::string& name : services) {
        if (ZvErrCode rc = ZvMQServiceRegister(m_link.Handle(), name.c_str(), 0)) {
            Say("cannot register '" + name + "' (" + ZvErrGetDescrStr(rc) + ")");
            return false;
        }
    }
    m_data.server->SetAddress(address);
    // Serve compares the router's node name with this one to notice a change.
    m_node = m_link.Node();
    // The time for retrying ends here, so a later loss of the connection is not taken for a name
    // still held.
    m_again_until = 0;
    // The tables first: the serving line is the last of the start, for
    // those who wait for it.
    PrintTables(*m_data.server, m_data.streams, m_options.list, m_out);
    Say("serving " + address + ", " + std::to_string(services.size()) + " services, life number " +
        std::to_string(m_life));
    return true;
}

// Routes a message by its category, and one with another category is ignored. A missing Zv_SendId
// leaves send_id at 0, which the handlers see as false.
void Exchange::Dispatch(ZvMsg* msg) {
    const std::string category = zvexch::wire::Text(msg, "Zv_Category");
    uint64_t send_id = 0;
    ZvMsgCopyFieldUINT64(msg, "Zv_SendId", &send_id);
    const auto link = m_link.Client(zvexch::wire::Text(msg, "Zv_From"));
    if (category == "Zv_Replication_C2S")
        m_data.server->Take(msg, send_id != 0, link);
    else if (category == kTradingCategory)
        m_service->Take(msg, send_id != 0, *link, m_clock.Now());
    else if (category == kControlCategory)
        m_control.Take(msg, send_id != 0, *link, m_link.Node());
}

// Clients whose queue overflowed are cut off by the link, and the server must then forget their
// channels as well. A client without channels, such as one that only trades, gets the second kind
// of line.
void Exchange::FlushLinks() {
    std::vector<std::string> cut;
    m_link.Flush(&cut);
    for (const std::string& client : cut) {
        const std::vector<std::string> dropped = m_data.server->DropClient(client);
        for (const std::string& channel : dropped)
            Say("dropped the channel of " + channel + ": its messages outgrew their queue");
        if (dropped.empty())
            Say("dropped the messages to " + client + ": they outgrew their queue");
    }
}

void Exchange::FlushLines() {
    std::fflush(m_out);
    // The flag keeps a journal that fails at every flush from filling the output with the same
    // line.
    if (!m_journal.Flush() && !m_journal_told) {
        Say("the journal cannot be written");
        m_journal_told = true;
    }
}

// Each turn waits for one message or the next due work, handles it, lets the market run and sends
// what is queued. Returns 0 after a stop, 1 when the connection ended and kFollow when the node
// name changed.
int Exchange::Serve() {
    std::string error;
    m_serving = true;
    uint64_t flushed = plat::MonotonicNs();
    for (;;) {
        int64_t wait = kMaxWaitMs;
        // A paused market waits for nothing (what fell due waits for resume).
        const int64_t market = m_paused ? -1 : m_clock.RealWaitUntil(m_sim->NextDue());
        // A negative value means nothing is due, so it must not shorten the wait. With the market
        // due in 35 ms, no ping due and messages queued, the wait is the least of 200, 35 and 20,
        // so 20 ms.
        if (market >= 0) wait = std::min(wait, market);
        std::vector<std::string> silent;
        const int64_t ping = m_data.server->PingDue(&silent);
        if (ping >= 0) wait = std::min(wait, ping);
        for (const std::string& channel : silent)
            Say("dropped the channel of " + channel + ": not heard from for too long");
        if (m_link.QueuedMessages() > 0) wait = std::min(wait, kRetryMs);
        CZvMsgPtr msg;
        const ZvErrCode rc = ZvMQGetMsg(m_link.Handle(), msg.Put(),
                                        static_cast<uint32_t>(std::max<int64_t>(wait, 0)));
        if (rc != 0 && rc != zverr::MQ_TIMEOUT) {
            m_serving = false;
            Say("the connection to the router ended (" + std::string(ZvErrGetDescrStr(rc)) + ")");
            FlushLines();
            return 1;
        }
        if (msg) Dispatch(msg);
        // Runs while the market is paused too: a pause stops only the market's own steps. An error
        // in either is told and serving goes on.
        if (!m_model->Tick(m_clock.Now(), &error)) Say("withdrawal orders: " + error);
        // The limit on steps lets a market that is far behind catch up over several turns, with
        // messages answered in between.
        if (!m_paused && !m_sim->Run(m_clock.Now(), kStepsPerTurn, &error)) Say("market: " + error);
        if (m_link.QueuedMessages() > 0) FlushLinks();
        // What costs a system call waits for a quiet moment, or 50 ms.
        const uint64_t now_ns = plat::MonotonicNs();
        // A turn without a message always goes on below. Under steady traffic the rest of the
        // loop, with its checks for a stop and a new node name, is reached only once 50 ms have
        // passed since the last flush.
        if (msg && now_ns - flushed < kFlushNs) continue;
        flushed = now_ns;
        FlushLines();
        if (Stopping()) return Stop();
        if (m_link.Node() != m_node) {
            m_serving = false;
            return kFollow;
        }
        FlushLinks();  // also lets go of links nothing refers to any more
    }
}

// The closing messages must leave while the link still works, so closing, flushing and draining
// come before the services are unregistered. Clients cut off by this last flush are not reported.
int Exchange::Stop() {
    m_data.server->CloseAll(0);
    m_link.Flush(nullptr);
    m_link.Drain();
    for (const std::string& name : Services()) ZvMQServiceUnregister(m_link.Handle(), name.c_str());
    m_serving = false;
    Say("stopped by " + m_stopped_by);
    FlushLines();
    return 0;
}

// Starts over under the router's new node name. Run then waits for the log-in and registers again,
// as at the first start. On false, code holds the exit code.
bool Exchange::Follow(int* code) {
    const std::string node = m_link.Node();
    Say("the router's node name " +
        (node.empty() ? "'" + m_node + "' went"
                      : "changed from '" + m_node + "' to '" + node + "'") +
        ": the channels are forgotten, the day starts again");
    // The readers' addresses are gone: a CLOSE could not reach them.
    m_sim.reset();
    // Users go before what they use: market, service, model, then the data with the server.
    m_service.reset();
    m_model.reset();
    m_data = ExchangeData();
    m_link.Disconnect();
    m_node.clear();
    // For this long Connect and WaitForRouter put up with a router that still holds the program
    // name for the old connection.
    m_again_until = NowMs() + m_options.connect_timeout_ms;
    if (!Load()) {
        *code = 1;
        return false;
    }
    return Connect(code);
}

// Keeps pointers to both arguments, so they must outlive the run. Returns the program's exit code:
// 0 after a stop, 1 after a failure.
int Exchange::Run(plat::StopSignalFd& stop, const ExitEvent& exit_event) {
    m_stop = &stop;
    m_exit = &exit_event;
    if (!exit_event.Usable()) Say(exit_event.Note());
    std::string error;
    // An unreadable login file ends the run before anything is loaded. With no file named, m_login
    // stays as it is and the log-in is left to others.
    if (!m_options.router_login_file.empty() &&
        !ReadRouterLogin(m_options.router_login_file, &m_login, &error)) {
        Say(error);
        return 1;
    }
    // The clock comes first, since Load takes the trading day from it.
    if (!StartClock() || !Load()) return 1;
    int code = 0;
    if (!Connect(&code)) return code;
    for (;;) {
        if (!WaitForRouter(&code)) return code;
        if (!Register()) return 1;
        code = Serve();
        if (code != kFollow) return code;
        if (!Follow(&code)) return code;
    }
}

// Changes the day without leaving the router: connection, address and registered services stay,
// while the channels are closed and all the data is remade. True means the next day runs. The
// error text must be empty on entry, because the result is read from it.
bool Exchange::NewDay(std::string* error) {
    m_data.server->CloseAll(0);
    m_link.Flush(nullptr);
    m_link.Drain();
    FlushLines();
    const std::string address = m_link.Address();
    m_sim.reset();
    m_service.reset();
    m_model.reset();
    m_data = ExchangeData();
    ++m_day;
    if (!Load()) {
        // The files changed under the running exchange: the day it had.
        --m_day;
        if (!Load()) {
            m_stopped_by = "a day that cannot be made again";
            *error = "the day cannot be made again: the exchange stops";
            return false;
        }
        *error = "the next day cannot be made (see the exchange's lines)";
    }
    const TxClock now = m_clock.Now();
    std::string why;
    // A failed warm-up is only told here, whereas in Register it ends the start.
    if (!m_sim->WarmUp(now, LoginOf(address), &why)) Say("warm-up: " + why);
    m_sim->Start(now);
    // If the market is paused, the pause now counts from the start of the new one. Otherwise
    // resume would shift it by time that passed before it existed.
    m_paused_at = now.ms;
    m_data.server->SetAddress(address);
    m_journal.Flush();
    Say("a new trading day, life number " + std::to_string(m_life));
    return error->empty();
}

// One line on the exchange, then one line for each table of each stream.
std::string Exchange::StatusText() const {
    const TxClock now = m_clock.Now();
    char clock[32];
    std::snprintf(clock, sizeof clock, "%04u-%02u-%02uT%02u:%02u:%02u", now.local.year,
                  now.local.month, now.local.day, now.local.hour, now.local.minute,
                  now.local.second);
    std::string text = "ok life " + std::to_string(m_life) + " clock " + clock + " channels " +
                       std::to_string(m_data.server->OpenChannels()) + " paused " +
                       (m_paused ? "1" : "0") + " rate " + FormatScaled(m_sim->RateMilli(), 3) +
                       " bot-events " + std::to_string(m_sim->BotEvents());
    for (const std::string& name : m_data.streams) {
        // The names come from the loaded data itself, so the result is used without the null check
        // DumpText needs for a name from a command.
        const zvexch::ReplStream* stream = m_data.server->Stream(name);
        for (const auto& table : stream->Tables())
            text += "\n" + name + "." + table->Name() + " rows " +
                    std::to_string(table->LiveCount()) + " head " + std::to_string(table->Head());
    }
    return text;
}

// The lines are gathered first because the count goes in front of them. A filter of size zero
// shows as 0, a channel without one as a dash.
std::string Exchange::ChannelsText() const {
    std::string lines;
    size_t count = 0;
    for (const zvexch::ChannelView& c : m_data.server->Channels()) {
        if (c.closed) continue;
        ++count;
        lines += "\n" + c.stream + " " + c.client + " online " + (c.online ? "1" : "0") +
                 " filter " + (c.has_filter ? std::to_string(c.filter.size()) : "-");
    }
    return "ok " + std::to_string(count) + " channels" + lines;
}

std::string Exchange::DumpText(const std::string& name) const {
    const zvexch::ReplStream* stream = m_data.server->Stream(name);
    if (stream == nullptr) return "error: no stream '" + name + "'";
    std::string text = "ok";
    for (const auto& table : stream->Tables())
        for (const zvexch::ReplRow* row : table->From(0)) {
            text += "\n" + JournalLine(name, *table, 'r', row->id, row->revision, row);
            // Checked after each row, so the text passes the limit of 4194304 bytes by one line at
            // most. A dump that is too big is refused whole, not cut short.
            if (text.size() > kMaxDumpBytes)
                return "error: the dump passes " + std::to_string(kMaxDumpBytes) + " bytes";
        }
    return text;
}

// Carries out one control command and returns the reply, which begins with ok or error.
std::string Exchange::Obey(const ControlCommand& c) {
    using K = ControlCommand::Kind;
    const TxClock now = m_clock.Now();
    // The commands that need a known stream are checked once here, so their cases can use the name
    // as it is. Clearing deleted rows may also come without a stream, and then skips the check.
    const bool streamed = c.kind == K::kDump || c.kind == K::kClose || c.kind == K::kReconnect ||
                          c.kind == K::kGap || c.kind == K::kSilence ||
                          (c.kind == K::kClearDeleted && !c.stream.empty());
    if (streamed && m_data.server->Stream(c.stream) == nullptr)
        return "error: no stream '" + c.stream + "'";
    std::string error;
    switch (c.kind) {
        case K::kStatus:
            return StatusText();
        case K::kChannels:
            return ChannelsText();
        case K::kDump:
            return DumpText(c.stream);
        case K::kPause:
            // A second pause keeps the first moment, so that resume counts the whole time.
            if (!m_paused) m_paused_at = now.ms;
            m_paused = true;
            return "ok paused";
        case K::kResume:
            // Moves the market's due times by the length of the pause: paused at 1000 ms and
            // resumed at 4000 ms gives 3000. A clock that reads earlier than the pause gives 0,
            // never a shift backwards.
            if (m_paused) m_sim->Shift(std::max<int64_t>(now.ms - m_paused_at, 0));
            m_paused = false;
            return "ok resumed";
        case K::kStep:
            if (!m_sim->StepBots(now, c.number, &error)) return "error: " + error;
            return "ok " + std::to_string(c.number) + " events";
        case K::kRate:
            m_sim->SetRate(now, c.number);
            return "ok rate " + FormatScaled(c.number, 3);
        case K::kInject: {
            const TxRow* row = TxCatalogue::Find(std::string_view(c.tx));
            if (row == nullptr) return "error: no transaction '" + c.tx + "'";
            using F = TradingService::Fault;
            // Whatever is not one of the three kinds named here becomes kType.
            const F fault = c.inject == ControlCommand::Inject::kFlood         ? F::kFlood
                            : c.inject == ControlCommand::Inject::kSystemError ? F::kSystemError
                            : c.inject == ControlCommand::Inject::kDrop        ? F::kDrop
                                                                               : F::kType;
            m_service->Inject(row->type, fault, static_cast<uint32_t>(c.number));
            return "ok the next " + c.tx + " is broken";
        }
        case K::kClose: {
            // The redirect must be the stream's own snapshot name and also known to the server as
            // its alias. Without snapshot servers no alias exists, so a redirect is refused.
            if (!c.redirect.empty() && (c.redirect != c.stream + "_SNAP" ||
                                        !m_data.server->IsAliasOf(c.redirect, c.stream)))
                return "error: a redirect names only this exchange's " + c.stream + "_SNAP";
            zvexch::ServerSend close;
            close.type = 13;
            close.has_body = true;
            // The reason goes out as four bytes, lowest first: 258 becomes 2, 1, 0, 0.
            for (int i = 0; i < 4; ++i)
                close.body.push_back(static_cast<uint8_t>(c.reason >> (8 * i)));
            close.redirect = c.redirect;
            return "ok " + std::to_string(m_data.server->Send(close, c.stream)) + " channels";
        }
        case K::kReconnect: {
            zvexch::ServerSend reconnect;
            reconnect.type = 15;
            reconnect.has_body = true;
            reconnect.body.push_back(static_cast<uint8_t>(c.number));
            return "ok " + std::to_string(m_data.server->Send(reconnect, c.stream)) + " channels";
        }
        case K::kClearDeleted:
            return "ok " + std::to_string(m_data.server->ClearDeleted(c.stream)) + " sent";
        case K::kGap:
            return "ok " + std::to_string(m_data.server->Gap(c.stream)) + " channels";
        case K::kSilence:
            m_data.server->Silence(c.stream, c.number);
            return "ok silent for " + std::to_string(c.number) + " ms";
        // NewDay replaces the server, model, service and market while this command is still being
        // answered, so nothing obtained from them earlier may be used after it.
        case K::kNewDay:
            if (!NewDay(&error)) return "error: " + error;
            return "ok life " + std::to_string(m_life);
        case K::kQuit:
            // Only notes the reason. The reply is returned first, and Serve stops when it next
            // asks Stopping.
            m_stopped_by = "the quit command";
            return "ok quitting";
    }
    return "error: not understood";
}

}  // namespace exchsim
