#include "app/exchange.h"

#include <algorithm>
#include <cstring>

#include "app/listing.h"
#include "plat/clock.h"
#include "server_wire.h"
#include "zvsys/connect_text.h"
#include "zvsys/msg.h"

namespace exchsim {

namespace {

constexpr int64_t kEpoch2020 = 1577836800;  // 2020-01-01 00:00:00 UTC
constexpr uint32_t kPingInterval = 10000;
constexpr int64_t kMaxWaitMs = 200, kBeatMs = 1000, kRetryMs = 20;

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

bool Exchange::Stopped(plat::StopSignalFd& stop) {
    std::error_code ec;
    return stop.valid() && stop.Wait(-1, 0, ec) > 0;
}

bool Exchange::Load() {
    m_life_from_clock = m_options.life_num < 0;
    m_life = m_life_from_clock ? ClockLifeNumber() : m_options.life_num;
    zvexch::ReplServerOptions o;
    o.address.clear();  // known once the router has a node name
    o.token = "exchsim-" + std::to_string(m_life);
    o.ping_interval = kPingInterval;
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

bool Exchange::WaitForRouter(plat::StopSignalFd& stop, int* code) {
    bool told = false;
    for (;;) {
        const bool logged_in = m_link.LoggedIn();
        if (logged_in && (!m_life_from_clock || UnixSeconds() - kEpoch2020 > m_life)) return true;
        if (!logged_in && !told) {
            Say("waiting for the router's log-in (state " + Hex(m_link.Status()) + ")");
            told = true;
        }
        CZvMsgPtr msg;
        const ZvErrCode rc = ZvMQGetMsg(m_link.Handle(), msg.Put(), kMaxWaitMs);
        if (rc != 0 && rc != zverr::MQ_TIMEOUT) {
            Say("the router closed the connection (" + std::string(ZvErrGetDescrStr(rc)) +
                "): the program name '" + AppName() + "' is taken");
            *code = 1;
            return false;
        }
        if (Stopped(stop)) {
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

int Exchange::Serve(plat::StopSignalFd& stop) {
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
        if (Stopped(stop)) {
            m_data.server->CloseAll(0);
            m_link.Flush(nullptr);
            Say("stopped");
            return 0;
        }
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

int Exchange::Run(plat::StopSignalFd& stop) {
    if (!Load()) return 1;
    if (const ZvErrCode rc = m_link.Connect(m_options.connect, m_options.connect_timeout_ms)) {
        // A router that answers and then closes the connection has another
        // program of that name.
        if (rc == zverr::LRPCQ_CLOSED || rc == zverr::MQ_SOCK_CLOSED)
            Say("the router closed the connection (" + std::string(ZvErrGetDescrStr(rc)) +
                "): the program name '" + AppName() + "' is taken");
        else
            Say("cannot connect to the router (" + std::string(ZvErrGetDescrStr(rc)) + ")");
        return 1;
    }
    int code = 0;
    if (!WaitForRouter(stop, &code)) return code;
    if (!Register()) return 1;
    return Serve(stop);
}

}  // namespace exchsim
