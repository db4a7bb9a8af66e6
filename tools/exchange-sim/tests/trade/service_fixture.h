// The trading service in one process over the exchange's real tables: the
// streams and starting day of data/, the model and the service, requests
// made as a terminal makes them and their replies read back, and the rows
// of every table before and after, to see exactly what a request changed.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/exchange_data.h"
#include "app/listing.h"
#include "client_messages.h"
#include "model/exchange_model.h"
#include "row_lines.h"
#include "trade/trading_service.h"
#include "tx_cases.h"

namespace exchsimtest {

struct TxReply {
    uint32_t type = 0;  // 0: no reply
    exchsim::TxFields fields;
    bool read = false;

    int64_t Code() const { return fields.Int(1); }
    const std::string& Text() const { return fields.Text(2); }
};

// stream.table -> id -> (revision, deleted)
using TableRows = std::map<std::string, std::map<int64_t, std::pair<int64_t, bool>>>;

class ServiceTest : public ::testing::Test {
  protected:
    void Start(const std::string& client_login = "", const std::string& user_code = "") {
        zvexch::ReplServerOptions o;
        o.address = "N1.exchsim";
        std::string error;
        ZvTimeGetCurrent(&m_clock.local);
        const exchsim::Day today{m_clock.local.year, m_clock.local.month, m_clock.local.day};
        ASSERT_TRUE(
            exchsim::LoadExchangeData(EXCHSIM_DATA, 77, o, today, m_clock.local, &m_data, &error))
            << error;
        m_model = std::make_unique<exchsim::ExchangeModel>(
            *m_data.server, m_data.gen->Sink(),
            exchsim::ModelOptions{"FZ", client_login, "ftp://updates.example/zv", user_code});
        m_service = std::make_unique<exchsim::TradingService>(
            *m_model, [this](const std::string& line) { m_lines.push_back(line); });
        m_codes = ReadDayCodes(Listing());
    }

    std::map<std::string, std::vector<RowLine>> Listing() const {
        char* text = nullptr;
        size_t size = 0;
        std::FILE* out = open_memstream(&text, &size);
        exchsim::PrintTables(*m_data.server, m_data.streams, true, out);
        std::fclose(out);
        const std::string listing(text, size);
        std::free(text);
        return ParseListing(listing);
    }

    // A sent request of `type` with the body; its reply read by the
    // catalogue's reply format (or the system error's).
    TxReply SendBody(uint32_t type, const void* body, uint64_t size,
                     const std::string& from = "N1.term", bool send = true) {
        CZvMsgPtr m;
        ZvMsgCreateMessage(m.Put());
        ZvMsgSetCategory(m, exchsim::kTradingCategory);
        ZvMsgSetType(m, type);
        ZvMsgSetAddrTo(m, "N1.exchsim");
        ZvMsgSetAddrFrom(m, from.c_str());
        ZvMsgSetBody(m, body, size);
        const size_t before = m_link.sent.size();
        m_service->Take(m, send, m_link, m_clock);
        TxReply r;
        if (m_link.sent.size() == before) return r;
        ZvMsg* reply = m_link.sent.back().msg;
        r.type = TypeOf(reply);
        const exchsim::TxRow* row = exchsim::TxCatalogue::Find(type);
        const char* format = r.type == exchsim::kSystemErrorReply || !row
                                 ? exchsim::kSystemErrorFormat
                                 : row->reply_format;
        const void* data = nullptr;
        uint64_t length = 0;
        ZvMsgGetBody(reply, &data, &length);
        std::string why;
        r.read = exchsim::ParseBody(format, data, length, &r.fields, &why);
        return r;
    }
    TxReply Send(const std::string& name, const std::vector<std::string>& fields,
                 const std::string& from = "N1.term") {
        const exchsim::TxRow* row = exchsim::TxCatalogue::Find(name);
        EXPECT_NE(row, nullptr) << name;
        if (row == nullptr) return {};
        CZvComposeBuffer body;
        std::string why;
        EXPECT_TRUE(exchsim::ComposeBody(row->format, fields, &body, &why)) << name << ": " << why;
        return SendBody(row->type, body.data, body.length, from);
    }
    // The valid case of `name` with some fields (numbered from 1) replaced.
    TxCase Case(const std::string& name, const std::map<size_t, std::string>& changes = {}) const {
        TxCase c = ValidTransaction(m_codes, name, changes);
        EXPECT_EQ(c.name, name) << "no such case";
        return c;
    }
    TxReply Send(const TxCase& c, const std::string& from = "N1.term") {
        return Send(c.name, c.fields, from);
    }

    TableRows Rows() const {
        TableRows out;
        for (const std::string& s : m_data.streams)
            for (const auto& t : m_data.server->Stream(s)->Tables()) {
                auto& rows = out[s + "." + t->Name()];
                for (const zvexch::ReplRow* r : t->From(1)) rows[r->id] = {r->revision, r->deleted};
            }
        return out;
    }
    // What changed between two snapshots: "stream.table +n ~n -n" per
    // table that changed (new rows, new versions, deletions).
    static std::vector<std::string> Changes(const TableRows& before, const TableRows& after) {
        std::vector<std::string> out;
        for (const auto& [table, rows] : after) {
            int added = 0, changed = 0, removed = 0;
            const auto& old = before.at(table);
            for (const auto& [id, state] : rows) {
                const auto it = old.find(id);
                if (it == old.end() || it->second.second) {
                    added += !state.second;
                } else if (state != it->second) {
                    (state.second ? removed : changed) += 1;
                }
            }
            if (added + changed + removed == 0) continue;
            std::string line = table;
            if (added) line += " +" + std::to_string(added);
            if (changed) line += " ~" + std::to_string(changed);
            if (removed) line += " -" + std::to_string(removed);
            out.push_back(line);
        }
        return out;
    }
    // The live rows of a table whose fields show the texts given.
    std::vector<std::map<std::string, std::string>> Find(
        const std::string& table, const std::map<std::string, std::string>& match) const {
        std::vector<std::map<std::string, std::string>> out;
        const auto listing = Listing();
        for (const RowLine& r : listing.at(table)) {
            bool ok = true;
            for (const auto& [k, v] : match) ok = ok && r.fields.at(k) == v;
            if (ok) out.push_back(r.fields);
        }
        return out;
    }

    exchsim::ExchangeData m_data;
    std::unique_ptr<exchsim::ExchangeModel> m_model;
    std::unique_ptr<exchsim::TradingService> m_service;
    RecordingLink m_link;
    exchsim::TxClock m_clock;
    std::vector<std::string> m_lines;
    DayCodes m_codes;
};

}  // namespace exchsimtest
