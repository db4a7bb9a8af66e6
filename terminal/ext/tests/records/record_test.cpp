// The stream records and their converters, from rows the record library
// makes: every member of a record at its field, dates before and from 1970,
// the market makers' rule, dates out of range refused, decimals that do
// not convert, the split of VM client codes, price texts, the expiration
// days of a repo, the owners' look-ups, the series texts and their week
// suffixes, the trend flags over a sequence of rows, and the orderings.
// Local time is Moscow's throughout.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <ctime>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "ext/records.h"
#include "ext/schemes.h"
#include "plat/text.h"
#include "testing/row_maker.h"
#include "zvsys/bcd.h"

namespace {

namespace schemes = ext::schemes;
using exttest::RowMaker;
using Instrument = schemes::fut_sess_contents::fut_sess_contents;
using Option = schemes::opt_sess_contents::opt_sess_contents;
using Common = schemes::fut_common::common;
using OptCommon = schemes::opt_common::common;

constexpr ZvTIME At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                    int ms = 0) {
    return ZvTIME{static_cast<uint16_t>(year),
                  static_cast<uint8_t>(month),
                  static_cast<uint8_t>(day),
                  static_cast<uint8_t>(hour),
                  static_cast<uint8_t>(minute),
                  static_cast<uint8_t>(second),
                  0,
                  static_cast<uint16_t>(ms)};
}

// Values python3's time.mktime gives for Moscow.
constexpr int64_t kJun21_2013_1845 = 1371825900;
constexpr int64_t kJan1_1970 = -10800;
constexpr int64_t kJan1_2000_1000 = 946710000;
constexpr int64_t kJan1_2000_1845 = 946741500;
constexpr int64_t kMar3_2013_1200 = 1362297600;

class RecordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        m_tz = tz != nullptr ? tz : "";
        m_had_tz = tz != nullptr;
        ext::SetTimeZone("Europe/Moscow");
    }
    void TearDown() override { ext::SetTimeZone(m_had_tz ? m_tz.c_str() : nullptr); }

  private:
    std::string m_tz;
    bool m_had_tz = false;
};

ZvErrCode BuildOptCommon(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return CreateOptCommonScheme(nullptr, scheme);
}

// Instruments by id, for the records' look-ups.
class Instruments : public ext::IInstrumentLookup {
  public:
    Instruments() : m_empty(new FutSessContentsRecord(this)) {}
    ext::ref_ptr<FutSessContentsRecord> GetInstrument(int32_t isin_id) override {
        ++calls;
        const auto it = m_by_id.find(isin_id);
        return it != m_by_id.end() ? it->second : m_empty;
    }
    void Add(int32_t isin_id, int64_t d_exp) {
        ext::ref_ptr<FutSessContentsRecord> r(new FutSessContentsRecord(this));
        r->isin_id = isin_id;
        r->d_exp = d_exp;
        m_by_id[isin_id] = r;
    }
    int calls = 0;

  private:
    ext::ref_ptr<FutSessContentsRecord> m_empty;
    std::map<int32_t, ext::ref_ptr<FutSessContentsRecord>> m_by_id;
};

TEST_F(RecordTest, AnInstrumentRowConvertsFieldByField) {
    RowMaker<Instrument> row(CreateFutSessContentsScheme);
    row.Repl(11, 12, 0)
        .Set(Instrument::sess_id, 5)
        .Set(Instrument::isin_id, 7)
        .Set(Instrument::isin_id_rd, 8)
        .Set(Instrument::isin_id_rb, 9)
        .Set(Instrument::short_isin, "RIM3")
        .Set(Instrument::isin, "RTS-6.13")
        .Set(Instrument::name, plat::Utf8ToCp1251("Фьючерс на индекс"))  // as the exchange sends it
        .Set(Instrument::code_vcb, "RTS")
        .Set(Instrument::is_limited, -1)
        .Set(Instrument::limit_up, 150123.5)
        .Set(Instrument::old_kotir, 149000.25)
        .Set(Instrument::sell_deposit, 10500.75)
        .Set(Instrument::roundto, 2)
        .Set(Instrument::coeff, 1.234567)
        .Set(Instrument::percent_rate, -3.5)
        .Set(Instrument::signs, 0x80001004u)
        .Set(Instrument::ticker, 44)
        .Set(Instrument::sort_order, -3)
        .Set(Instrument::d_pg, At(1969, 12, 31, 23, 59, 59))
        .Set(Instrument::d_exp, At(2013, 6, 21, 18, 45, 0, 999))
        .Set(Instrument::d_start, At(1970, 1, 1))
        .Set(Instrument::exch_pay, 0.00001);
    Instruments owner;
    const FutSessContentsRecord r(row.data(), &owner);
    EXPECT_EQ(r.replID, 11);
    EXPECT_EQ(r.replRev, 12);
    EXPECT_EQ(r.replAct, 0);
    EXPECT_EQ(r.sess_id, 5);
    EXPECT_EQ(r.isin_id, 7);
    EXPECT_EQ(r.isin_id_rd, 8);
    EXPECT_EQ(r.isin_id_rb, 9);
    EXPECT_EQ(r.short_isin, "RIM3");
    EXPECT_EQ(r.isin, "RTS-6.13");
    EXPECT_EQ(r.name, "Фьючерс на индекс");
    EXPECT_EQ(r.code_vcb, "RTS");
    EXPECT_EQ(r.is_limited, -1);
    EXPECT_DOUBLE_EQ(r.limit_up, 150123.5);
    EXPECT_DOUBLE_EQ(r.old_kotir, 149000.25);
    EXPECT_DOUBLE_EQ(r.sell_deposit, 10500.75);
    EXPECT_EQ(r.buy_deposit, 0.0);
    EXPECT_EQ(r.roundto, 2);
    EXPECT_DOUBLE_EQ(r.coeff, 1.234567);
    EXPECT_DOUBLE_EQ(r.percent_rate, -3.5);
    EXPECT_EQ(r.signs, 0x80001004u);
    EXPECT_EQ(r.ticker, 44);
    EXPECT_EQ(r.sort_order, -3);
    EXPECT_EQ(r.d_pg, 0);                  // before 1970
    EXPECT_EQ(r.d_exp, kJun21_2013_1845);  // milliseconds dropped
    EXPECT_EQ(r.d_start, kJan1_1970);
    EXPECT_DOUBLE_EQ(r.exch_pay, 0.00001);
    EXPECT_EQ(r.defaultValue, 10.0);
    EXPECT_EQ(r.defaultCount, 10);
    EXPECT_EQ(r.owner, &owner);

    const FutSessContentsRecord empty(&owner);
    EXPECT_EQ(empty.isin_id, 0);
    EXPECT_TRUE(empty.short_isin.empty());
    EXPECT_EQ(empty.d_exp, 0);
    EXPECT_EQ(empty.defaultValue, 10.0);
    EXPECT_EQ(empty.defaultCount, 10);
    EXPECT_EQ(empty.owner, &owner);
}

// A record read again (an update in place) holds the new row's texts,
// whether the row repeats them, changes them, or sends a name of Cyrillic
// letters whose bytes are the same as before.
TEST_F(RecordTest, AnInstrumentReadAgainHoldsTheNewRowsTexts) {
    RowMaker<Instrument> row(CreateFutSessContentsScheme);
    const auto row_of = [&row](const std::string& short_isin, const std::string& name) {
        row.Repl(11, 12, 0)
            .Set(Instrument::isin_id, 7)
            .Set(Instrument::short_isin, short_isin)
            .Set(Instrument::isin, "RTS-6.13")
            .Set(Instrument::name, name)
            .Set(Instrument::code_vcb, "RTS");
        return row.data();
    };
    const std::string cyrillic = plat::Utf8ToCp1251("Фьючерс");
    FutSessContentsRecord r(row_of("RIM3", cyrillic), nullptr);
    const struct {
        std::string short_isin, name, want_name;
    } updates[] = {
        {"RIM3", cyrillic, "Фьючерс"},   // the same bytes, not ASCII
        {"RIM3", "Futures", "Futures"},  // a new name
        {"RIM3", "Futures", "Futures"},  // the same ASCII texts
        {"RIU3", "Futures", "Futures"},  // a new code
        {"RIU3", cyrillic, "Фьючерс"},   // back to Cyrillic
        {"", "", ""},                    // emptied
        // Then the bytes of the name's UTF-8 as the record holds it, which
        // as CP1251 are two other letters.
        {"RIU3", plat::Utf8ToCp1251("Ф"), "Ф"},
        {"RIU3", "Ф", "Р¤"},
    };
    for (const auto& u : updates) {
        r.Read(row_of(u.short_isin, u.name));
        EXPECT_EQ(r.short_isin, u.short_isin);
        EXPECT_EQ(r.name, u.want_name) << u.short_isin;
        EXPECT_EQ(r.isin, "RTS-6.13");
        EXPECT_EQ(r.code_vcb, "RTS");
    }
}

TEST_F(RecordTest, DatesFrom1970OutOfRangeAreRefused) {
    const struct {
        ZvTIME date;
        bool refused;
    } cases[] = {
        {At(2013, 0, 10), true},
        {At(2013, 13, 10), true},
        {At(2013, 5, 0), true},
        {At(2013, 5, 32), true},
        {At(2013, 5, 10, 24), true},
        {At(2013, 5, 10, 23, 60), true},
        {At(2013, 5, 10, 23, 59, 60), true},
        {At(1969, 13, 40, 99), false},  // before 1970: 0
        {At(2013, 12, 31, 23, 59, 59, 999), false},
    };
    for (const auto& c : cases) {
        RowMaker<Instrument> row(CreateFutSessContentsScheme);
        row.Set(Instrument::d_exp, c.date);
        SCOPED_TRACE(std::to_string(c.date.year) + "-" + std::to_string(c.date.month) + "-" +
                     std::to_string(c.date.day) + " " + std::to_string(c.date.hour));
        if (c.refused)
            EXPECT_THROW(FutSessContentsRecord(row.data(), nullptr), std::invalid_argument);
        else
            EXPECT_NO_THROW(FutSessContentsRecord(row.data(), nullptr));
    }
    // A day past the month's end runs on as mktime runs it.
    EXPECT_EQ(ext::TimeValueOf(At(2013, 2, 31, 12)), kMar3_2013_1200);
}

// Market makers' periods: a date before 1970 stands for its time of day on
// 2000-01-01, each field on its own year; the parts are still checked.
TEST_F(RecordTest, MarketMakerPeriodsBefore1970FallOnNewYear2000) {
    RowMaker<schemes::mm::fut_MM_info> fut(CreateMMScheme);
    fut.Repl(1, 2)
        .Set(schemes::mm::fut_MM_info::isin_id, 7)
        .Set(schemes::mm::fut_MM_info::spread, 0.5)
        .Set(schemes::mm::fut_MM_info::amount_sign, 1)
        .Set(schemes::mm::fut_MM_info::period_start, At(1899, 12, 30, 10, 0, 0))
        .Set(schemes::mm::fut_MM_info::period_end, At(2013, 6, 21, 18, 45, 0))
        .Set(schemes::mm::fut_MM_info::client_code, "FZ00")
        .Set(schemes::mm::fut_MM_info::agmt_id, 77);
    const FutMMInfoRecord f(fut.data());
    EXPECT_EQ(f.period_start, kJan1_2000_1000);
    EXPECT_EQ(f.period_end, kJun21_2013_1845);
    EXPECT_EQ(f.isin_id, 7);
    EXPECT_DOUBLE_EQ(f.spread, 0.5);
    EXPECT_EQ(f.amount_sign, 1);
    EXPECT_EQ(f.client_code, "FZ00");
    EXPECT_EQ(f.agmt_id, 77);

    RowMaker<schemes::mm::opt_MM_info> opt(CreateMMScheme);
    opt.Set(schemes::mm::opt_MM_info::period_start, At(1899, 12, 30, 10, 0, 0))
        .Set(schemes::mm::opt_MM_info::period_end, At(1899, 12, 30, 18, 45, 0))
        .Set(schemes::mm::opt_MM_info::cstrike_offset, 2.5)
        .Set(schemes::mm::opt_MM_info::active_sign, 1);
    const OptMMInfoRecord o(opt.data());
    EXPECT_EQ(o.period_start, kJan1_2000_1000);
    EXPECT_EQ(o.period_end, kJan1_2000_1845);
    EXPECT_DOUBLE_EQ(o.cstrike_offset, 2.5);
    EXPECT_EQ(o.active_sign, 1);
    EXPECT_EQ(ext::MarketMakerTimeValueOf(ZvTIME{}), ext::TimeValueOf(At(2000, 1, 1)));

    opt.Set(schemes::mm::opt_MM_info::period_end, At(1899, 12, 30, 24, 0, 0));
    EXPECT_THROW(OptMMInfoRecord(opt.data()), std::invalid_argument);
}

// A decimal whose bytes the library cannot convert leaves 0.0; so does a
// null one.
TEST_F(RecordTest, ADecimalThatDoesNotConvertIsZero) {
    RowMaker<Common> row(CreateFutCommonScheme);
    row.Set(Common::best_buy, 101.5).Set(Common::best_sell, 102.5);
    ext::row_buffer<Common> bytes = row.Row();
    bytes.bytes[Common::best_buy.offset] = 0xFF;  // not a type word
    bytes.bytes[Common::best_buy.offset + 1] = 0xFF;
    ASSERT_EQ(ZvRecordSetFieldNull(row.Record(), "price"), 0u);
    const CommonRecord r(bytes.data(), nullptr);
    EXPECT_EQ(r.best_buy, 0.0);
    EXPECT_DOUBLE_EQ(r.best_sell, 102.5);
    EXPECT_EQ(CommonRecord(row.data(), nullptr).price, 0.0);
}

// The type word decides how many bytes the library reads: never past the
// field, whose missing bytes count as zero.
TEST_F(RecordTest, ADecimalIsReadWithinItsField) {
    const ext::decimal_field field{"d", 0, 16, 5};  // nine data bytes
    struct Case {
        int precision, scale;
        double want;
    } cases[] = {
        {16, 5, 1e-6},  // its own type: the last byte holds the sixth decimal
        {2, 0, 0.0},    // one data byte, the first, which is 0
        {18, 0, 1.0},   // nine data bytes, the last the units
        {62, 0, 1e44},  // 31 data bytes: 22 past the field, as zeros
    };
    for (const Case& c : cases) {
        // The field ends the allocation: a read past it is out of bounds.
        std::vector<unsigned char> bytes(field.size());
        bytes[0] = static_cast<unsigned char>(c.scale);
        bytes[1] = static_cast<unsigned char>(c.precision);
        bytes.back() = 1;
        EXPECT_DOUBLE_EQ(ext::ReadField(bytes.data(), field), c.want) << c.precision;
    }
}

// A decimal field reads to the very bits the library's conversion gives,
// whatever the bytes: both signs and zeros, every scale and width the rows
// use and those they do not, all digits set, the values about 2^53 where
// the library leaves exact integer steps, bytes that are no digits, NaNs
// and type words the library refuses.
TEST(DecimalField, ReadsAsTheLibraryConverts) {
    const ext::decimal_field narrow{"d", 0, 18, 1};  // room for ten data bytes
    const ext::decimal_field wide{"d", 0, 63, 0};    // room for thirty-two (fees are 14)
    const ext::decimal_field* in = &narrow;
    const auto check = [&](int precision, int scale, std::vector<unsigned char> digits) {
        const ext::decimal_field& field = *in;
        std::vector<unsigned char> bytes(field.size());
        bytes[0] = static_cast<unsigned char>(scale);
        bytes[1] = static_cast<unsigned char>(precision);
        std::copy_n(digits.begin(), std::min(digits.size(), bytes.size() - 2), bytes.begin() + 2);
        double want = 0.0;
        (void)ZvBCDII2DoubleTL(&want, bytes.data() + 2, bytes[0] | (bytes[1] << 8));
        const double got = ext::ReadField(bytes.data(), field);
        EXPECT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(want))
            << "d" << precision << "." << scale << " " << ::testing::PrintToString(digits)
            << " got " << got << " want " << want;
    };
    // The base-100 bytes of `value`, `count` of them, the first with `sign`.
    const auto digits_of = [](uint64_t value, int count, bool sign = false) {
        std::vector<unsigned char> d(static_cast<size_t>(count));
        for (int i = count - 1; i >= 0; --i, value /= 100) d[i] = value % 100;
        if (sign) d[0] |= 0x80;
        return d;
    };
    constexpr uint64_t k53 = uint64_t{1} << 53;
    struct Case {
        int precision, scale;
        std::vector<unsigned char> digits;
    };
    const Case cases[] = {
        {16, 5, digits_of(12345678901ull, 9)},        // a price of the rows
        {16, 5, digits_of(12345678901ull, 9, true)},  // negative
        {16, 5, digits_of(0, 9)},                     // zero
        {16, 5, digits_of(0, 9, true)},               // zero with the sign bit: +0.0
        {16, 2, digits_of(150000, 8)},                // even precision and scale
        {9, 6, digits_of(1500001, 5)},                // five bytes
        {6, 2, digits_of(1250, 3, true)},             // three bytes
        {1, 0, {7}},                                  // one byte
        {2, 0, {0x80 | 99}},                          // one byte, the sign
        {4, 3, digits_of(1234, 3)},                   // odd scale, even precision
        {2, 5, digits_of(42, 4)},                     // scale above precision
        {18, 0, digits_of(999999999999999999ull, 9)},        // every digit 9
        {18, 18, digits_of(999999999999999999ull, 9, true)},  // ... as a fraction
        {17, 21, digits_of(999999999999999999ull, 9)},        // the largest scale inline
        {16, 22, digits_of(123456789, 9)},                    // beyond it
        {16, 5, digits_of(k53, 9)},                           // 2^53, exact
        {16, 5, digits_of(k53 + 1, 9)},                       // above: rounded steps
        {16, 4, digits_of(k53 + 1, 8)},                       // eight bytes above 2^53
        {16, 4, digits_of(9999999999999999ull, 8, true)},
        {16, 5, digits_of(90071992547409 * 100 + 99, 9)},  // integer through byte 8
        {16, 5, {98, 99, 99, 99, 99, 99, 99, 255, 255}},   // bytes that are no digits
        {16, 5, {0x80 | 99, 255, 255, 255, 255, 255, 255, 255, 255}},
        {16, 5, {100, 0, 0, 0, 0, 0, 0, 0, 1}},   // NaN first byte: left 0.0
        {16, 5, {0xFF, 1, 2, 3, 4, 5, 6, 7, 8}},  // ... with the sign bit
        {16, -2, digits_of(123, 9)},              // negative scales
        {3, -62, digits_of(5, 2)},
        {19, 3, digits_of(1234567, 10)},  // ten bytes
        {0, 0, {}},                       // no precision: refused
        {64, 0, digits_of(1, 10)},        // too wide: refused
        {16, 63, digits_of(1, 9)},        // scale out of range: refused
    };
    for (const Case& c : cases) check(c.precision, c.scale, c.digits);

    // Random bytes of every width the inline path takes and just beyond:
    // mostly digits, now and then a byte that is none.
    std::mt19937 random(78);
    for (int precision = 1; precision <= 19; ++precision)
        for (int scale = -3; scale <= 23; ++scale)
            for (int n = 0; n < 60; ++n) {
                std::vector<unsigned char> digits(10);
                for (unsigned char& b : digits)
                    b = static_cast<unsigned char>(random() % 16 == 0 ? random() % 256
                                                                      : random() % 100);
                if (random() % 4 == 0) digits[0] |= 0x80;
                check(precision, scale, digits);
            }

    // The wide ones, in line as well: past 2^53 in an integer, then in
    // doubles; the fee's width with small and large values; zeros.
    in = &wide;
    for (const Case& c : cases) check(c.precision, c.scale, c.digits);
    check(26, 2, digits_of(12345, 14));
    check(26, 2, digits_of(12345, 14, true));
    check(26, 2, digits_of(0, 14, true));
    check(26, 2, digits_of(k53 + 1, 14));
    check(63, 21, std::vector<unsigned char>(32, 99));
    for (int precision = 18; precision <= 64; ++precision)
        for (int scale = -1; scale <= 22; ++scale)
            for (int n = 0; n < 20; ++n) {
                std::vector<unsigned char> digits(32);
                for (unsigned char& b : digits)
                    b = static_cast<unsigned char>(random() % 16 == 0 ? random() % 256
                                                                      : random() % 100);
                if (random() % 4 == 0) digits[0] |= 0x80;
                check(precision, scale, digits);
            }
}

TEST_F(RecordTest, VmClientCodesSplitAfterTheFirmsFourCharacters) {
    const struct {
        const char* code;
        const char* firm;
        const char* client;
    } cases[] = {
        {"FZ00123", "FZ00", "123"}, {"FZ", "FZ", ""}, {"FZ00", "FZ00", ""},
        {"FZ001", "FZ00", "1"},     {"", "", ""},
        // CP1251 in the row, one byte a letter: cut after four letters, read as UTF-8.
        {"\xD4\xC7\xCE\xCE\xC0\xC1", "ФЗОО", "АБ"},
    };
    for (const auto& c : cases) {
        RowMaker<schemes::vm::opt_vm> row(CreateVMScheme);
        row.Repl(3, 4)
            .Set(schemes::vm::opt_vm::isin_id, 9)
            .Set(schemes::vm::opt_vm::sess_id, 2)
            .Set(schemes::vm::opt_vm::client_code, c.code)
            .Set(schemes::vm::opt_vm::vm, -12.5)
            .Set(schemes::vm::opt_vm::vm_real, 7.25);
        const VmRecord r(row.data());
        EXPECT_EQ(r.firmCode, c.firm) << c.code;
        EXPECT_EQ(r.clientCode, c.client) << c.code;
        EXPECT_EQ(r.isin_id, 9);
        EXPECT_EQ(r.sess_id, 2);
        EXPECT_DOUBLE_EQ(r.vm, -12.5);
        EXPECT_DOUBLE_EQ(r.vm_real, 7.25);
    }
}

TEST_F(RecordTest, LimitsRulesAndPricesConvert) {
    RowMaker<schemes::info::client_params> client(CreateInfoScheme);
    client.Repl(1, 2)
        .Set(schemes::info::client_params::client_code, "FZ00001")
        .Set(schemes::info::client_params::code_vcb, "RTS")
        .Set(schemes::info::client_params::coeff_go, 1.5)
        .Set(schemes::info::client_params::limit_spot_sell, -1)
        .Set(schemes::info::client_params::used_limit_spot_sell, 3);
    const ClientParamsRecord c(client.data());
    EXPECT_EQ(c.client_code, "FZ00001");
    EXPECT_EQ(c.code_vcb, "RTS");
    EXPECT_DOUBLE_EQ(c.coeff_go, 1.5);
    EXPECT_EQ(c.limit_spot_sell, -1);
    EXPECT_EQ(c.used_limit_spot_sell, 3);

    RowMaker<schemes::info::broker_params> broker(CreateInfoScheme);
    broker.Set(schemes::info::broker_params::broker_code, "FZ00")
        .Set(schemes::info::broker_params::limit_spot_sell, 100);
    const BrokerParamsRecord b(broker.data());
    EXPECT_EQ(b.broker_code, "FZ00");
    EXPECT_EQ(b.limit_spot_sell, 100);
    EXPECT_TRUE(BrokerParamsRecord().broker_code.empty());

    using Rule = schemes::opt_sess_contents::opt_exprule;
    RowMaker<Rule> rule(CreateOptSessContentsScheme);
    rule.Repl(5, 6)
        .Set(Rule::broker_code, "FZ0")
        .Set(Rule::code_vcb, "RTS")
        .Set(Rule::fut_isin_id, 44)
        .Set(Rule::X_type, 2)
        .Set(Rule::X, 0.75)
        .Set(Rule::is_deny_out_money, 1)
        .Set(Rule::exp_price, 150000.0)
        .Set(Rule::pr_active, 1);
    const OptExpRuleRecord r(rule.data());
    EXPECT_EQ(r.code_vcb, "RTS");
    EXPECT_DOUBLE_EQ(r.X, 0.75);
    EXPECT_EQ(r.X_type, 2);
    EXPECT_EQ(r.is_deny_out_money, 1);
    EXPECT_EQ(r.pr_active, 1);
    const OptExpPriceRecord p(rule.data());
    EXPECT_EQ(p.replID, 5);
    EXPECT_EQ(p.fut_isin_id, 44);
    EXPECT_DOUBLE_EQ(p.exp_price, 150000.0);

    RowMaker<schemes::mm::cs_mm_rule> cs(CreateMMScheme);
    cs.Set(schemes::mm::cs_mm_rule::sess_id, 3)
        .Set(schemes::mm::cs_mm_rule::client_code, "FZ00")
        .Set(schemes::mm::cs_mm_rule::isin_id, 8);
    const CsMMRuleRecord m(cs.data());
    EXPECT_EQ(m.sess_id, 3);
    EXPECT_EQ(m.client_code, "FZ00");
    EXPECT_EQ(m.isin_id, 8);
}

TEST_F(RecordTest, PricesPrintWithTheInstrumentsDecimals) {
    const struct {
        int32_t roundto;
        uint32_t signs;
        double price;
        const char* plain;       // FormatPrice(price, false)
        const char* five_asked;  // FormatPrice(price, true)
        const char* a;           // FormatPriceA
        const char* b;           // FormatPriceB
    } cases[] = {
        {0, 0, 150123.5, "150124", "150124", "150123.50000", "150124"},
        {2, 0, 1.005, "1.00", "1.00", "1.00500", "1.00"},
        {2, 0x4, 1.23456, "1.23", "1.23456", "1.23456", "1.23"},
        {0, 0x4, 7.0, "7", "7.00000", "7.00000", "7"},
        {3, 0x1000, 2.5, "2.500", "2.500", "2.500", "2.50000"},
        {-1, 0, 2.5, "2", "2", "2.50000", "2"},
    };
    for (const auto& c : cases) {
        FutSessContentsRecord r(nullptr);
        r.roundto = c.roundto;
        r.signs = c.signs;
        SCOPED_TRACE(std::to_string(c.roundto) + " " + std::to_string(c.signs));
        EXPECT_EQ(r.FormatPrice(c.price, false), c.plain);
        EXPECT_EQ(r.FormatPrice(c.price, true), c.five_asked);
        EXPECT_EQ(r.FormatPriceA(c.price), c.a);
        EXPECT_EQ(r.FormatPriceB(c.price), c.b);
    }
    OptSessContentsRecord option(nullptr);
    option.roundto = 0;
    EXPECT_EQ(option.FormatPrice(99.9), "100");
    option.roundto = 5;
    EXPECT_EQ(option.FormatPrice(99.9), "99.90000");
}

// The exchange's decimals are kept to what the settings allow (0..15) as
// the row is read, so no price text asks printf for millions of digits.
TEST_F(RecordTest, DecimalsFromTheExchangeAreKeptWithinFifteen) {
    for (const int32_t sent : {-5, 0, 15, 16, 100000000, 2147483647}) {
        SCOPED_TRACE(sent);
        const int32_t kept = sent < 0 ? 0 : std::min(sent, 15);
        RowMaker<Instrument> instrument(CreateFutSessContentsScheme);
        instrument.Repl(1, 2).Set(Instrument::roundto, sent);
        const FutSessContentsRecord futures(instrument.data(), nullptr);
        EXPECT_EQ(futures.roundto, kept);
        EXPECT_EQ(futures.FormatPrice(1.5, false).size(), kept == 0 ? 1u : 2u + kept);

        RowMaker<Option> option(CreateOptSessContentsScheme);
        option.Repl(1, 2).Set(Option::roundto, sent);
        const OptSessContentsRecord opt(option.data(), nullptr);
        EXPECT_EQ(opt.roundto, kept);
        EXPECT_EQ(OptSeriesRecord(1, 2, 0, "RI", "RTS", sent, 0).roundto, kept);

        // A record filled by hand prints no more either.
        FutSessContentsRecord loose(nullptr);
        loose.roundto = sent;
        EXPECT_EQ(loose.FormatPrice(1.5, false), futures.FormatPrice(1.5, false));
    }
}

TEST_F(RecordTest, RepoExpirationDaysRoundToTheNearestDay) {
    constexpr int64_t kDay = 86400, kHour = 3600;
    const struct {
        int64_t apart;  // the rb leg's expiration after the rd leg's
        int64_t days;
    } cases[] = {
        {10 * kDay + 11 * kHour, 10},
        {10 * kDay + 13 * kHour, 11},
        {10 * kDay + 12 * kHour, 11},
        {10 * kDay + 12 * kHour - 1, 10},
        {0, 0},
        {-(10 * kDay + 13 * kHour), -10},
    };
    for (const auto& c : cases) {
        Instruments owner;
        owner.Add(1, 1'000'000'000);
        owner.Add(2, 1'000'000'000 + c.apart);
        FutSessContentsRecord repo(&owner);
        repo.isin_id_rd = 1;
        repo.isin_id_rb = 2;
        EXPECT_EQ(repo.GetRbRdExpirationDays(), c.days) << c.apart;
    }
    // An unknown leg counts with d_exp 0.
    Instruments owner;
    owner.Add(2, 30 * kDay);
    FutSessContentsRecord repo(&owner);
    repo.isin_id_rd = 99;
    repo.isin_id_rb = 2;
    EXPECT_EQ(repo.GetRbRdExpirationDays(), 30);
    repo.ticker = 2;
    EXPECT_EQ(repo.GetTickerInstrument()->d_exp, 30 * kDay);
    EXPECT_EQ(repo.GetInstrumentRd()->isin_id, 0);  // the owner's empty record
    EXPECT_EQ(repo.GetInstrumentRb()->isin_id, 2);
    EXPECT_EQ(FutSessContentsRecord(nullptr).GetRbRdExpirationDays(), 0);
    EXPECT_FALSE(FutSessContentsRecord(nullptr).GetInstrumentRd());
}

TEST_F(RecordTest, AnOptionAsksItsOwnerForTheStrikeOfItsSeries) {
    struct Strikes : ext::ISeriesStrikeLookup {
        double FindSeriesStrike(int32_t fut_isin_id, int64_t expiration, int8_t kind) override {
            asked = std::to_string(fut_isin_id) + " " + std::to_string(expiration) + " " +
                    std::to_string(kind);
            return 95.0;
        }
        std::string asked;
    } strikes;
    RowMaker<Option> row(CreateOptSessContentsScheme);
    row.Repl(1, 2)
        .Set(Option::isin_id, 501)
        .Set(Option::isin, "RTS-6.13M210613CA150000")
        .Set(Option::short_isin, "RI150000BF3")
        .Set(Option::fut_isin_id, 44)
        .Set(Option::europe, 1)
        .Set(Option::put, 0)
        .Set(Option::strike, 150000)
        .Set(Option::signs, 2)
        .Set(Option::bgo_buy, 1234.56)
        .Set(Option::d_exec_end, At(2013, 6, 21, 18, 45))
        .Set(Option::exch_pay, 2.5);
    const OptSessContentsRecord r(row.data(), &strikes);
    EXPECT_EQ(r.isin, "RTS-6.13M210613CA150000");
    EXPECT_EQ(r.short_isin, "RI150000BF3");
    EXPECT_EQ(r.fut_isin_id, 44);
    EXPECT_DOUBLE_EQ(r.strike, 150000.0);
    EXPECT_DOUBLE_EQ(r.bgo_buy, 1234.56);
    EXPECT_DOUBLE_EQ(r.exch_pay, 2.5);
    EXPECT_EQ(r.d_exec_end, kJun21_2013_1845);
    EXPECT_EQ(r.seriesNumber, 0);
    EXPECT_TRUE(r.seriesText.empty());
    EXPECT_EQ(r.GetSeriesStrike(), 95.0);
    EXPECT_EQ(strikes.asked, "44 " + std::to_string(kJun21_2013_1845) + " 1");
    EXPECT_EQ(OptSessContentsRecord(nullptr).GetSeriesStrike(), 0.0);
    EXPECT_EQ(OptSessContentsRecord(nullptr).defaultCount, 10);
}

// Week numbers as "%W" counts them (from 00), one more in the text, with
// their English suffixes.
TEST_F(RecordTest, SeriesTextsRaiseTheWeekAndNameItsSuffix) {
    const struct {
        ZvTIME expiration;
        int32_t flag;
        const char* text;
    } cases[] = {
        {At(2013, 6, 21, 18, 45), 1, "ABC - Jun 21, 2013 (25th week) M"},
        {At(2013, 1, 1), 0, "ABC - Jan 01, 2013 (01st week) P"},
        {At(2013, 1, 7), 0, "ABC - Jan 07, 2013 (02nd week) P"},
        {At(2013, 3, 10), 0, "ABC - Mar 10, 2013 (10th week) P"},
        {At(2013, 3, 11), 0, "ABC - Mar 11, 2013 (11th week) P"},
        {At(2013, 3, 18), 0, "ABC - Mar 18, 2013 (12th week) P"},
        {At(2013, 3, 25), 0, "ABC - Mar 25, 2013 (13th week) P"},
        {At(2012, 5, 22), 2, "ABC - May 22, 2012 (22nd week) M"},
        {At(2012, 12, 29), 0, "ABC - Dec 29, 2012 (53rd week) P"},
        {At(2012, 12, 31), 0, "ABC - Dec 31, 2012 (54th week) P"},
    };
    for (const auto& c : cases) {
        const OptSeriesRecord s(3, 44, ext::TimeValueOf(c.expiration), "ABC", "RTS", 2, c.flag);
        EXPECT_EQ(s.displayText, c.text);
        EXPECT_EQ(s.number, 3);
        EXPECT_EQ(s.futCode, "ABC");
        EXPECT_EQ(s.code_vcb, "RTS");
        EXPECT_EQ(s.flag, c.flag);
    }
    EXPECT_TRUE(OptSeriesRecord().displayText.empty());
}

// A sequence of rows of one instrument, each replacing the one before.
TEST_F(RecordTest, TrendFlagsFollowTheBestPricesAndTheTrend) {
    using ext::kBestBuyFell;
    using ext::kBestBuyRose;
    using ext::kBestSellFell;
    using ext::kBestSellRose;
    using ext::kTrendDown;
    using ext::kTrendFlat;
    using ext::kTrendUp;
    const struct {
        double best_buy, best_sell, trend;
        int seconds;  // mod_time
        uint32_t flags;
    } steps[] = {
        {100, 110, 0, 0, 0},  // the first record replaces none
        {101, 110, 5, 1, kBestBuyRose | kTrendUp},
        {101, 109, -5, 5, kBestBuyRose | kBestSellFell | kTrendDown},
        {101, 109, 0, 15, kBestBuyRose | kBestSellFell | kTrendFlat},  // 10 s later: kept
        {101, 109, 0, 26, kTrendFlat},                                 // 11 s later: cleared
        {99, 112, 1, 27, kBestBuyFell | kBestSellRose | kTrendUp},
        {99, 111, 0, 44, kBestSellFell | kTrendFlat},  // buy quiet for 17 s
        {100, 111, 0, 45, kBestBuyRose | kBestSellFell | kTrendFlat},
    };
    ext::ref_ptr<CommonRecord> older;
    ext::ref_ptr<OptCommonRecord> opt_older;
    for (size_t i = 0; i < std::size(steps); ++i) {
        const auto& s = steps[i];
        RowMaker<Common> row(CreateFutCommonScheme);
        row.Repl(1, static_cast<int64_t>(i))
            .Set(Common::best_buy, s.best_buy)
            .Set(Common::best_sell, s.best_sell)
            .Set(Common::trend, s.trend)
            .Set(Common::mod_time, At(2013, 6, 21, 10, 0, s.seconds));
        ext::ref_ptr<CommonRecord> r(new CommonRecord(row.data(), nullptr));
        if (older) r->SetTrendFlags(*older);
        EXPECT_EQ(r->trendFlags, s.flags) << "step " << i;
        older = r;

        RowMaker<OptCommon> opt_row(BuildOptCommon);
        opt_row.Repl(1, static_cast<int64_t>(i))
            .Set(OptCommon::best_buy, s.best_buy)
            .Set(OptCommon::best_sell, s.best_sell)
            .Set(OptCommon::trend, s.trend)
            .Set(OptCommon::isin_is_spec, 1)
            .Set(OptCommon::mod_time, At(2013, 6, 21, 10, 0, s.seconds));
        ext::ref_ptr<OptCommonRecord> o(new OptCommonRecord(opt_row.data(), nullptr));
        if (opt_older) o->SetTrendFlags(*opt_older);
        EXPECT_EQ(o->trendFlags, s.flags) << "options step " << i;
        EXPECT_EQ(o->isin_is_spec, 1);
        opt_older = o;
    }
}

TEST_F(RecordTest, OrderingsCompareCodesAsBytes) {
    using Diler = schemes::fut_info::diler;
    auto diler = [](const char* code) {
        RowMaker<Diler> row(CreateFutInfoScheme);
        row.Set(Diler::client_code, code);
        return ext::ref_ptr<ext::row_buffer<Diler>>(new ext::row_buffer<Diler>(row.Row()));
    };
    std::vector<ext::ref_ptr<ext::row_buffer<Diler>>> rows = {diler("\xD4\xC7" "01"), diler("FZ01"),
                                                              diler("FZ0"), diler("FZ02")};
    std::sort(rows.begin(), rows.end(), ext::LessByCode{});
    std::vector<std::string> codes;
    for (const auto& r : rows) codes.push_back(ReadField(r->data(), Diler::client_code));
    EXPECT_EQ(codes, (std::vector<std::string>{"FZ0", "FZ01", "FZ02", "ФЗ01"}));

    using Session = schemes::fut_info::session;
    auto session = [](int32_t id) {
        RowMaker<Session> row(CreateFutInfoScheme);
        row.Set(Session::sess_id, id);
        return ext::ref_ptr<ext::row_buffer<Session>>(new ext::row_buffer<Session>(row.Row()));
    };
    EXPECT_TRUE(ext::LessByFirstKey{}(session(-5), session(3)));
    EXPECT_FALSE(ext::LessByFirstKey{}(session(3), session(3)));

    const ext::ref_ptr<OptSeriesRecord> a(new OptSeriesRecord(1, 1, 200, "A", "RTS", 0, 0));
    const ext::ref_ptr<OptSeriesRecord> b(new OptSeriesRecord(2, 1, 100, "A", "Si", 0, 0));
    const ext::ref_ptr<OptSeriesRecord> c(new OptSeriesRecord(3, 1, 100, "A", "RTS", 0, 0));
    std::vector<ext::ref_ptr<OptSeriesRecord>> series = {a, b, c};
    std::stable_sort(series.begin(), series.end(), ext::OptSeriesLess{});
    EXPECT_EQ(series[0]->number, 3);
    EXPECT_EQ(series[1]->number, 1);
    EXPECT_EQ(series[2]->number, 2);

    std::vector<double> prices = {3.5, -1, 2};
    std::sort(prices.begin(), prices.end(), ext::PriceLess{});
    EXPECT_EQ(prices, (std::vector<double>{-1, 2, 3.5}));
    std::sort(prices.begin(), prices.end(), ext::PriceGreater{});
    EXPECT_EQ(prices, (std::vector<double>{3.5, 2, -1}));
}

}  // namespace
