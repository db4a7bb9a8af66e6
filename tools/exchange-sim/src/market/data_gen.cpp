/*
 * Lists the day's instruments, gathers all their rows in one sink and hands them to the server
 * with a single Apply. Beat reuses that sink and changes the heartbeat row made by Seed, so Seed
 * has to succeed first.
 */
#include "market/data_gen.h"

#include "market/rows.h"

namespace exchsim {

DataGen::DataGen(MarketConfig market, zvexch::ReplServer& server)
    : m_market(std::move(market)), m_sink(server) {}

bool DataGen::Seed(const Day& today, const ZvTIME& now, std::string* error,
                   const std::vector<std::string>& empty) {
    m_listed = BuildInstruments(m_market, today);
    // The context takes in the instruments just listed, so BuildInstruments must run before it.
    const DayContext day{m_market, m_listed, today, now};
    AddReferenceRows(m_sink, day);
    AddContentsRows(m_sink, day);
    AddAccountRows(m_sink, day);
    for (const std::string& name : empty) {
        // The name is split at its first dot, the stream before it and the table after.
        const size_t dot = name.find('.');
        if (dot == std::string::npos || !m_sink.Drop(name.substr(0, dot), name.substr(dot + 1))) {
            // Rows gathered so far are thrown away, so that a later Apply on the same sink, such
            // as Beat's, doesn't send half a day.
            m_sink.Discard();
            *error = "no table " + name;
            return false;
        }
    }
    return m_sink.Apply(error);
}

bool DataGen::Beat(const ZvTIME& now, std::string* error) {
    m_sink.Update("VALMO_DEALS_REPL", "heartbeat", 1).SetTime("server_time", now);
    return m_sink.Apply(error);
}

}  // namespace exchsim
