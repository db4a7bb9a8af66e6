#include "app/exchange.h"

#include <algorithm>
#include <cstring>

#include "app/listing.h"
#include "plat/clock.h"
#include "server_wire.h"
#include "zvsys/connect_text.h"
#include "zvsys/log_mask.h"
#include "zvsys/msg.h"

namespace exchsim {

namespace {

constexpr int64_t kEpoch2020 = 1577836800;  // 2020-01-01 00:00:00 UTC
constexpr int64_t kMaxWaitMs = 200, kBeatMs = 1000, kRetryMs = 20, kReconnectPauseMs = 100;

int64_t NowMs() {
    return static_cast<int64_t>(plat::MonotonicNs() / 1000000);
}

int64_t UnixSeconds() {
    return plat::RealtimeNs() / 1000000000;
}

ZvTIME LocalNow() {
    const plat::LocalTime t = plat::NowLocal();
    return At({t.year, t.month, t.day}, t.hour, t.minute, std::min(t.second, 59), t.millisecond);
}

TxClock Now() {
    return {LocalNow(), NowMs()};
}

std::string Hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%X", v);
    return text;
}

}  // namespace

Exchange::Exchange(Options options, std::FILE* out) : m_options(std::move(options)), m_out(out) {}

int32_t Exchange::ClockLifeNumber() {
    return static_cast<int32_t>(std::clamp<int64_t>(UnixSeconds() - kEpoch2020, 1, INT32_MAX));
}

std::string Exchange::AppName() const {
    const std::string app = zvconn::GetConnectTextValue(m_options.connect, "APPNAME");
    return app.empty() ? "exchsim" : app;
}

void Exchange::Say(const std::string& line) {
    std::fprintf(m_out, "exchsim: %s\n", line.c_str());
    std::fflush(m_out);
}

bool Exchange::Stopping() {
    if (!m_stopped_by.empty()) return true;
    std::error_code ec;
    if (m_stop && m_stop->valid() && m_stop->Wait(-1, 0, ec) > 0)
        m_stopped_by = "a stop signal";
    else if (m_exit && m_exit->IsSet())
        m_stopped_by = "the exit event";
    return !m_stopped_by.empty();
}

void Exchange::Pause(int ms) {
    std::error_code ec;
    const int wake = m_exit ? m_exit->fd() : -1;
    if (m_stop && m_stop->valid() && m_stop->Wait(wake, ms, ec) > 0) m_stopped_by = "a stop signal";
}

bool Exchange::Load() {
    m_life_from_clock = m_options.life_num < 0;
    // A later load (the router's node name changed) takes a new number.
    const int64_t base = m_life_from_clock ? ClockLifeNumber() : m_options.life_num;
    const int64_t life = m_life == 0 ? base : std::max<int64_t>(base, int64_t{m_life} + 1);
    m_life = life > INT32_MAX ? 1 : static_cast<int32_t>(life);
    zvexch::ReplServerOptions o;
    o.address.clear();  // known once the router has a node name
    o.token = "exchsim-" + std::to_string(m_life);
    o.ping_interval = m_options.ping_interval_ms;
    // Channel ids of one start never meet those of another.
    o.first_channel = (static_cast<uint64_t>(m_life) << 20) + 1;
    std::string error;
    if (!LoadExchangeData(m_options.data_dir, m_life, o, Today(), LocalNow(), &m_data, &error)) {
        Say(error);
        return false;
    }
    const std::string& client = m_options.client_login;
    if (!client.empty() && !Reference(*m_data.server).IsClient(client)) {
        Say("--client-login: '" + client + "' is no client of the market");
        return false;
    }
    m_model = std::make_unique<ExchangeModel>(
        *m_data.server, m_data.gen->Sink(),
        ModelOptions{m_data.gen->Market().rf, client, m_options.update_url});
    m_service =
        std::make_unique<TradingService>(*m_model, [this](const std::string& line) { Say(line); });
    return true;
}

bool Exchange::Connect(int* code) {
    for (;;) {
        const ZvErrCode rc = m_link.Connect(m_options.connect, m_options.connect_timeout_ms);
        if (rc == 0) return true;
        // A router that answers and then closes the connection has another
        // program of that name.
        const bool taken = rc == zverr::LRPCQ_CLOSED || rc == zverr::MQ_SOCK_CLOSED;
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

bool Exchange::WaitForRouter(int* code) {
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
        const ZvErrCode rc = ZvMQGetMsg(m_link.Handle(), msg.Put(), kMaxWaitMs);
        if (rc != 0 && rc != zverr::MQ_TIMEOUT) {
            if (NowMs() < m_again_until) {  // the old connection still held the name
                m_link.Disconnect();
                Pause(kReconnectPauseMs);
                if (!Connect(code)) return false;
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

bool Exchange::Register() {
    const std::string address = m_link.Address();
    // Another exchange (under another program name) serving the trading
    // service: the registry would share its requests between the two.
    char found[1100] = {};
    uint64_t size = sizeof found;
    if (ZvMQServiceResolve(m_link.Handle(), kTradingService, found, &size, nullptr, 0) == 0 &&
        found[0] != '\0' && address != found) {
        Say(std::string("'") + kTradingService + "' is served by " + found + " already");
        return false;
    }
    std::vector<std::string> services = {kTradingService};
    services.insert(services.end(), m_data.streams.begin(), m_data.streams.end());
    for (const std::string& name : services) {
        if (ZvErrCode rc = ZvMQServiceRegister(m_link.Handle(), name.c_str(), 0)) {
            Say("cannot register '" + name + "' (" + ZvErrGetDescrStr(rc) + ")");
            return false;
        }
    }
    m_data.server->SetAddress(address);
    m_node = m_link.Node();
    m_again_until = 0;
    // The tables first: the serving line is the last of the start, for
    // those who wait for it.
    PrintTables(*m_data.server, m_data.streams, m_options.list, m_out);
    Say("serving " + address + ", " + std::to_string(services.size()) + " services, life number " +
        std::to_string(m_life));
    return true;
}

void Exchange::Dispatch(ZvMsg* msg) {
    const std::string category = zvexch::wire::Text(msg, "Zv_Category");
    uint64_t send_id = 0;
    ZvMsgCopyFieldUINT64(msg, "Zv_SendId", &send_id);
    const auto link = m_link.Client(zvexch::wire::Text(msg, "Zv_From"));
    if (category == "Zv_Replication_C2S")
        m_data.server->Take(msg, send_id != 0, link);
    else if (category == kTradingCategory)
        m_service->Take(msg, send_id != 0, *link, Now());
}

int Exchange::Serve() {
    int64_t next_beat = NowMs() + kBeatMs;
    std::string error;
    for (;;) {
        int64_t wait = std::min(kMaxWaitMs, next_beat - NowMs());
        const int64_t ping = m_data.server->PingDue();
        if (ping >= 0) wait = std::min(wait, ping);
        if (m_link.QueuedMessages() > 0) wait = std::min(wait, kRetryMs);
        CZvMsgPtr msg;
        const ZvErrCode rc = ZvMQGetMsg(m_link.Handle(), msg.Put(),
                                        static_cast<uint32_t>(std::max<int64_t>(wait, 0)));
        if (rc != 0 && rc != zverr::MQ_TIMEOUT) {
            Say("the connection to the router ended (" + std::string(ZvErrGetDescrStr(rc)) + ")");
            return 1;
        }
        if (msg) Dispatch(msg);
        if (!m_model->Tick(Now(), &error)) Say("withdrawal orders: " + error);
        if (Stopping()) return Stop();
        if (m_link.Node() != m_node) return kFollow;
        if (NowMs() >= next_beat) {
            if (!m_data.gen->Beat(LocalNow(), &error)) Say("heartbeat: " + error);
            next_beat = std::max(next_beat + kBeatMs, NowMs());
        }
        std::vector<std::string> cut;
        m_link.Flush(&cut);
        for (const std::string& client : cut) {
            m_data.server->DropClient(client);
            Say("dropped the channels of " + client + ": its messages outgrew their queue");
        }
    }
}

int Exchange::Stop() {
    m_data.server->CloseAll(0);
    m_link.Flush(nullptr);
    std::vector<std::string> services = {kTradingService};
    services.insert(services.end(), m_data.streams.begin(), m_data.streams.end());
    for (const std::string& name : services) ZvMQServiceUnregister(m_link.Handle(), name.c_str());
    Say("stopped by " + m_stopped_by);
    return 0;
}

bool Exchange::Follow(int* code) {
    const std::string node = m_link.Node();
    Say("the router's node name " +
        (node.empty() ? "'" + m_node + "' went"
                      : "changed from '" + m_node + "' to '" + node + "'") +
        ": the channels are forgotten, the day starts again");
    // The readers' addresses are gone: a CLOSE could not reach them.
    m_service.reset();
    m_model.reset();
    m_data = ExchangeData();
    m_link.Disconnect();
    m_node.clear();
    m_again_until = NowMs() + m_options.connect_timeout_ms;
    if (!Load()) {
        *code = 1;
        return false;
    }
    return Connect(code);
}

int Exchange::Run(plat::StopSignalFd& stop, const ExitEvent& exit_event) {
    m_stop = &stop;
    m_exit = &exit_event;
    if (!exit_event.Usable()) Say(exit_event.Note());
    std::string error;
    if (!m_options.router_login_file.empty() &&
        !ReadRouterLogin(m_options.router_login_file, &m_login, &error)) {
        Say(error);
        return 1;
    }
    if (!Load()) return 1;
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

}  // namespace exchsim
