// What the current report's tests share: a fixture of deals (own deals of
// the firm "FZ00", a deal of two other firms, a negotiated deal, a Cyrillic
// comment longer than a dBASE field, an 11-digit deal id) over a stand-in
// instrument look-up, with the clock's zone fixed to UTC, and the trade
// document's deal functions over such a list.
#pragma once

#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

#include "base/currentreport/report_files.h"
#include "base/currentreport/report_lists.h"
#include "ext/records/fut_sess_contents_record.h"
#include "zvsys/lock.h"

namespace reporttest {

// Supplies fixed deals, instruments and times from which the tests work out their expected texts.
// A formatting context turns an instrument id into a record through the look-up here, and a fake
// trade document serves the same deals by index, in either order and under several filters. The
// context refers to the look-up without owning it, so the look-up must live longer than each
// context made from it. An id that was never put in gives a blank record and not a null reference,
// so callers can read it without a check.
class Instruments {
  public:
    Instruments() {
        // The two instruments differ in how their prices print: `roundto` 2 gives 112345.00, while
        // the 0x4 bit in `signs` on the next one gives five decimals, 64.12345, although its
        // `roundto` is 0.
        Put(101, "RTS-12.26", "RIZ6", 0, 2);
        Put(102, "Si-12.26", "SiZ6", 0x4, 0);
    }
    void Put(int32_t id, const std::string& isin, const std::string& short_isin, int32_t signs,
             int32_t roundto) {
        auto r =
            ext::make_ref<FutSessContentsRecord>(static_cast<ext::IInstrumentLookup*>(nullptr));
        r->isin_id = id;
        r->isin = isin;
        r->short_isin = short_isin;
        r->signs = signs;
        r->roundto = roundto;
        // A second Put with the same id replaces the earlier record.
        m_records[id] = r;
    }
    currentreport::instrument_ref Get(int32_t id) const {
        const auto it = m_records.find(id);
        if (it != m_records.end()) return it->second;
        return ext::make_ref<FutSessContentsRecord>(static_cast<ext::IInstrumentLookup*>(nullptr));
    }

  private:
    std::map<int32_t, currentreport::instrument_ref> m_records;
};

inline void UseUtc() {
    // The 1 overwrites a zone that is already set, and tzset makes the C library take up the new
    // value. The change holds for the whole process and is not undone.
    setenv("TZ", "UTC", 1);
    tzset();
}

// 2026-12-16 10:11:12 UTC plus `seconds`.
inline int64_t Moment(int seconds = 0) {
    return 1797415872 + seconds;
}

// Both logins are the same for each deal, and fees, comments, kind and external ids are left for
// the caller to fill in.
inline currentreport::deal_ref Deal(int64_t id, int32_t isin, double price, int32_t amount,
                                    const std::string& seller_firm,
                                    const std::string& seller_client, const std::string& buyer_firm,
                                    const std::string& buyer_client) {
    auto d = ext::make_ref<DealRecord>();
    d->id_deal = id;
    d->isin_id = isin;
    d->price = price;
    d->amount = amount;
    d->seller_firm = seller_firm;
    d->seller_client = seller_client;
    d->buyer_firm = buyer_firm;
    d->buyer_client = buyer_client;
    d->seller_login = "trader1";
    d->buyer_login = "trader2";
    // Spreads the deals over time by the last three digits of the id: 1002 adds 2 seconds and
    // gives 10:11:14, while 12345678901 adds 901 and gives 10:26:13. The remainder always fits an
    // int, even when the id does not.
    d->moment = Moment(static_cast<int>(id % 1000));
    return d;
}

// The fixture's deals, in report order.
inline currentreport::deal_list FixtureDeals() {
    currentreport::deal_list deals;
    // The firm is on both sides, so both client codes and both comments may be shown.
    auto a = Deal(1001, 101, 112345, 3, "FZ00", "001", "FZ00", "002");
    a->seller_comment = "Комментарий продавца длинный";  // 28 letters
    a->buyer_comment = "ok";
    a->seller_fee = 1.5;
    a->buyer_fee = 0.25;
    a->seller_ext_id = 17;
    deals.push_back(a);
    auto b = Deal(1002, 102, 64.12345, 7, "FZ00", "ABC", "FZ99", "777");
    b->kind = "N";
    // Text on the other firm's side, present so that a test can prove it does not reach the
    // output.
    b->buyer_comment = "secret of FZ99";
    deals.push_back(b);
    // The client codes repeat those of the firm's own clients, so a filter that compared codes
    // without the firm would wrongly pick this deal.
    auto c = Deal(1003, 101, 112000, 1, "FZ11", "001", "FZ22", "002");  // other firms
    deals.push_back(c);
    auto d = Deal(12345678901, 101, 112010, 2, "FZ00", "003", "FZ00", "004");  // 11 digits
    deals.push_back(d);
    return deals;
}

// Formatting rules with easy numbers: the contract value is the price divided by 100 for any
// instrument, so 64.12345 shows as 0.641 at three digits. The firm code decides which side of a
// deal counts as own.
inline currentreport::DealTextContext Context(const Instruments& instruments) {
    currentreport::DealTextContext c;
    c.firm_code = "FZ00";
    c.profit_digits = 3;
    c.instrument = [&instruments](int32_t id) { return instruments.Get(id); };
    c.contract_value = [](const currentreport::instrument_ref&, double price) {
        return price / 100.0;
    };
    return c;
}

// The trade document's deal functions over one list: own deals are those
// with a client of FZ00 on a side; "N" deals are the negotiated ones.
class FakeDeals : public currentreport::IReportDeals {
  public:
    explicit FakeDeals(currentreport::deal_list deals) : m_deals(std::move(deals)) {}
    // One letter is added per fetch and none per count, so a test can see which of the four
    // functions a list chose. It grows until the test clears it.
    std::string calls;

    size_t GetDealsCount(bool with_non_system) override { return Pick(with_non_system).size(); }
    size_t GetDealsCountByCode(const std::string& code) override { return Own(code).size(); }
    currentreport::deal_ref GetDeal(int64_t i, bool all, bool up) override {
        calls += "D";
        return At(Pick(all), i, up);
    }
    currentreport::deal_ref GetDealByCode(int64_t i, const std::string& code, bool up) override {
        calls += "C";
        return At(Own(code), i, up);
    }
    currentreport::deal_ref GetSessionDeal(int64_t i, bool all, bool up) override {
        calls += "S";
        return At(Pick(all), i, up);
    }
    currentreport::deal_ref GetSessionDealByCode(int64_t i, const std::string& code,
                                                 bool up) override {
        calls += "s";
        return At(Own(code), i, up);
    }
    CZvLock& DealsLock() override { return m_lock; }

  private:
    // Keeps the order of the list and leaves out the "N" deals unless all are asked for.
    currentreport::deal_list Pick(bool all) const {
        currentreport::deal_list out;
        for (const auto& d : m_deals)
            if (all || d->kind != "N") out.push_back(d);
        return out;
    }
    // Firm and client are tested together on each side, so a matching code at a foreign firm does
    // not count. An empty code accepts any client of the firm. A deal with both sides own is added
    // once.
    currentreport::deal_list Own(const std::string& code) const {
        currentreport::deal_list out;
        for (const auto& d : m_deals) {
            const bool sell =
                d->seller_firm == "FZ00" && (code.empty() || d->seller_client == code);
            const bool buy = d->buyer_firm == "FZ00" && (code.empty() || d->buyer_client == code);
            if (sell || buy) out.push_back(d);
        }
        return out;
    }
    static currentreport::deal_ref At(const currentreport::deal_list& list, int64_t i, bool up) {
        // The range check has to come first: the subtraction below is unsigned and would wrap
        // round for an index past the end.
        if (i < 0 || static_cast<size_t>(i) >= list.size()) return {};
        // Counting down starts at the last element: with four deals, index 0 gives element 3.
        return list[up ? static_cast<size_t>(i) : list.size() - 1 - static_cast<size_t>(i)];
    }
    currentreport::deal_list m_deals;
    CZvLock m_lock;
};

inline std::tm ReportTime() {
    // Zeroes the fields that are not set below. The year counts from 1900 and the month from 0, so
    // 11 is December.
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 16;
    t.tm_hour = 14;
    t.tm_min = 5;
    t.tm_sec = 6;
    return t;
}

}  // namespace reporttest
