/*
 * Formats numbers, prices and dates and computes contract values and day counts. Number text is
 * produced under the C locale, so a decimal point is written whatever the user's locale is.
 * Instruments are found through callbacks set with SetInstrumentSource, and the session date comes
 * from SetCurrentSessionDate; each is guarded by its own mutex and copied out before use. Both
 * setters have to run before the functions that depend on them: a missing source acts like an
 * unknown instrument, but a missing session date throws.
 */
#include "base/format_helpers.h"

#include <locale.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/app_globals.h"
#include "base/base_bond_table.h"

namespace {

// The C locale, whatever the program's locale is (Qt sets the user's):
// numbers are read and written with a point.
locale_t CLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return c;
}

// Switches the locale of the calling thread alone and restores it on leaving the scope, even by an
// exception. Other threads keep theirs.
class CNumericScope {
  public:
    CNumericScope() : m_old(uselocale(CLocale())) {}
    ~CNumericScope() { uselocale(m_old); }

  private:
    locale_t m_old;
};

// The size is that of the first buffer, with its closing zero. For 1e40, "%.2f" needs 44
// characters, so a buffer of 32 leads to a second pass with 45 bytes. A formatting error gives an
// empty text.
std::string Printf(const char* format, double x, size_t size) {
    CNumericScope scope;
    std::string out(size, '\0');
    int n = std::snprintf(out.data(), out.size(), format, x);
    if (n < 0) return {};
    // Larger amounts than the usual buffer holds are written whole rather
    // than cut into a different number.
    if (static_cast<size_t>(n) >= out.size()) {
        out.assign(static_cast<size_t>(n) + 1, '\0');
        n = std::snprintf(out.data(), out.size(), format, x);
    }
    out.resize(static_cast<size_t>(n));
    return out;
}

std::mutex g_sourceMutex;
InstrumentSource g_source;

struct SessionDate {
    int year = 0, month = 0, day = 0;
};
std::mutex g_sessionMutex;
SessionDate g_sessionDate;

InstrumentRef ById(int32_t isin_id) {
    // The callback is copied under the lock and called after it is released, so it may itself take
    // locks or replace the source without a deadlock.
    std::function<InstrumentRef(int32_t)> f;
    {
        std::lock_guard lock(g_sourceMutex);
        f = g_source.by_id;
    }
    return f ? f(isin_id) : InstrumentRef();
}

InstrumentRef ByCode(const std::string& code) {
    std::function<InstrumentRef(const std::string&)> f;
    {
        std::lock_guard lock(g_sourceMutex);
        f = g_source.by_code;
    }
    return f ? f(code) : InstrumentRef();
}

// Midnight of a calendar date with daylight saving forced off.
int64_t MidnightOf(int year, int month, int day) {
    // Also rejects the 0, 0, 0 of a session date that was never set. A day such as 31 February
    // passes, and mktime moves it into March.
    if (year < 1900 || month < 1 || month > 12 || day < 1 || day > 31) throw CZvComError(kE_FAIL);
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    // With daylight saving forced off, a clock change between two dates does not shift their
    // difference by an hour.
    tm.tm_isdst = 0;
    const time_t t = std::mktime(&tm);
    if (t == static_cast<time_t>(-1)) throw CZvComError(kE_INVALIDARG);
    return static_cast<int64_t>(t);
}

bool LocalTm(int64_t t, std::tm& out) {
    const time_t tt = static_cast<time_t>(t);
    return localtime_r(&tt, &out) != nullptr;
}

}  // namespace

// Any code other than kE_FAIL gets the E_INVALIDARG text.
CZvComError::CZvComError(int32_t code)
    : std::runtime_error(code == kE_FAIL ? "E_FAIL" : "E_INVALIDARG"), m_code(code) {}

void SetInstrumentSource(InstrumentSource source) {
    std::lock_guard lock(g_sourceMutex);
    g_source = std::move(source);
}

void SetCurrentSessionDate(int year, int month, int day) {
    std::lock_guard lock(g_sessionMutex);
    g_sessionDate = {year, month, day};
}

void RemoveSpaces(std::string& text) {
    std::erase(text, ' ');
}

// Groups the digits before the point from the right: "1234567.891" has 7 of them, so 7 % 3 = 1
// goes first, giving "1 234 567.891". Old blanks are removed first, so repeated calls change
// nothing more.
void DivideOnTriads(std::string& text) {
    std::string copy = text;
    RemoveSpaces(copy);
    const size_t point = copy.find('.');
    const size_t length = point == std::string::npos ? copy.size() : point;
    std::string result = copy.substr(0, length % 3);
    for (size_t i = length % 3; i < length; i += 3) {
        if (!result.empty()) result += ' ';
        result.append(copy, i, 3);
    }
    result.append(copy, length, std::string::npos);
    text = std::move(result);
}

// The input must not be grouped yet, because parsing stops at the first blank: "1 234" would read
// as 1. Text that is no number gives 0.
std::string& FormatMoneyText(std::string& text, int keep) {
    const double x = strtod_l(text.c_str(), nullptr, CLocale());
    text = Printf("%.2f", x, 32);
    // The fraction is cut after rounding to two decimals: 1234.99 gives "1 234", but 999.999 first
    // becomes "1000.00" and gives "1 000".
    if (keep == 0 && !text.empty()) {
        const size_t point = text.find('.');
        if (point != std::string::npos) text.resize(point);
    }
    // The sign stays out of the triads: -300 reads "-300.00", not "- 300.00".
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) text.erase(0, 1);
    DivideOnTriads(text);
    if (negative) text.insert(0, 1, '-');
    return text;
}

// "%f" writes six decimals, and the zeros are cut before the point, so whole zeros survive:
// "100.000000" becomes "100." and then "100".
std::string& FormatDoubleTrimmed(std::string& out, double x) {
    out = Printf("%f", x, 64);
    while (!out.empty() && out.back() == '0') out.pop_back();
    while (!out.empty() && out.back() == '.') out.pop_back();
    return out;
}

std::string FormatFixed(double x, int decimals) {
    const std::string format = "%." + std::to_string(std::clamp(decimals, 0, 15)) + "f";
    return Printf(format.c_str(), x, 64);
}

std::string FormatShortDate(int64_t t) {
    const time_t tt = static_cast<time_t>(t);
    std::tm tm{};
    if (localtime_r(&tt, &tm) == nullptr) return {};
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, "%d/%m/%y", &tm));
}

std::string FormatRecordDate160(const FutSessContentsRecord& instrument) {
    return FormatShortDate(instrument.d_pg);
}

// Yields a printf format and not a price: a roundto of 2 gives "%.2f", and a missing instrument
// "%.0f".
std::string& MakePriceFormat(const InstrumentRef& instrument, std::string& out) {
    const int32_t decimals = instrument ? instrument->roundto : 0;
    out = "%." + std::to_string(decimals) + "f";
    return out;
}

std::string& MakePriceFormatById(int32_t isin_id, std::string& out) {
    return MakePriceFormat(ById(isin_id), out);
}

std::string& MakePriceFormatByCode(const std::string& code, std::string& out) {
    return MakePriceFormat(ByCode(code), out);
}

std::string& MakeOrderPriceFormat(const InstrumentRef& instrument, std::string& out,
                                  bool allowFive) {
    if (!instrument) return out = "%.0f";
    int32_t decimals = instrument->roundto;
    // For a two-part instrument the decimals of its rd part replace its own, or 0 if that part is
    // not found.
    if ((instrument->signs & 0x100) != 0) {
        const InstrumentRef rd = instrument->GetInstrumentRd();
        decimals = rd ? rd->roundto : 0;
    }
    // Checked last, so five decimals override either source of the count.
    if (allowFive && (instrument->signs & 0x4) != 0) return out = "%.5f";
    out = "%." + std::to_string(decimals) + "f";
    return out;
}

std::string& MakeOrderPriceFormatById(int32_t isin_id, std::string& out, bool allowFive) {
    return MakeOrderPriceFormat(ById(isin_id), out, allowFive);
}

bool IsBaseBondContract(int32_t isin_id) {
    return GetBaseBondTable().IsBondContract(isin_id);
}

bool GetBaseBondValue(int32_t isin_id, double price, double& value) {
    return GetBaseBondTable().CalcValue(isin_id, price, value);
}

void GetCurrentSessionDate(int64_t& out) {
    SessionDate date;
    {
        std::lock_guard lock(g_sessionMutex);
        date = g_sessionDate;
    }
    out = MidnightOf(date.year, date.month, date.day);
}

// Tries three ways in turn: the bond table, discounting for is_percent 1, and money divided by the
// dollar rate. A result of 0 can also mean no instrument, no bond value, a past expiry or no rate.
// The discounting branch may throw CZvComError.
double CalcContractValue(const InstrumentRef& instrument, double price) {
    if (!instrument) return 0;
    if (IsBaseBondContract(instrument->isin_id)) {
        double value = 0;
        return GetBaseBondValue(instrument->isin_id, price, value) ? value : 0;
    }
    if (instrument->is_percent == 1) {
        std::tm exp{};
        if (!LocalTm(instrument->d_exp, exp)) throw CZvComError(kE_INVALIDARG);
        // Drops the time of day from the expiry, so that two midnights are compared and the
        // division gives whole days.
        const int64_t expiry = MidnightOf(exp.tm_year + 1900, exp.tm_mon + 1, exp.tm_mday);
        int64_t session = 0;
        GetCurrentSessionDate(session);
        int64_t days = (expiry - session) / 86400;
        if (days < 0) return 0;
        double d = 1, factor = 1 + price / 36500;
        // Raises the daily factor to the power of days by squaring. For 5 days, binary 101, d
        // takes factor and then factor^4. A price of 7.3 makes factor 1.0002 and the value about
        // 999000.6.
        for (; days != 0; days >>= 1) {
            if ((days & 1) != 0) d *= factor;
            factor *= factor;
        }
        const double value = 1000000 / d;
        // A divisor close to zero would give a meaningless huge value or infinity, so 0 is
        // returned instead.
        return value > 1e20 ? 0 : value;
    }
    // Loaded once, so the value tested for zero is the same one used as the divisor.
    const double usd = g_dUsdRate.load();
    if (usd == 0) return 0;
    return instrument->PriceToMoney(price) / usd;
}

double CalcContractValueById(int32_t isin_id, double price) {
    return CalcContractValue(ById(isin_id), price);
}

// Counts days as if each month had 30. From 15 January to 31 March the European way moves the end
// to the 30th and gives 75; the other moves it to 1 April and gives 76.
int32_t Days360(int64_t start, int64_t end, bool european) {
    std::tm a{}, b{};
    int d1 = 0, m1 = 0, y1 = 0, d2 = 0, m2 = 0, y2 = 0;
    if (LocalTm(start, a)) d1 = a.tm_mday, m1 = a.tm_mon + 1, y1 = a.tm_year + 1900;
    if (LocalTm(end, b)) d2 = b.tm_mday, m2 = b.tm_mon + 1, y2 = b.tm_year + 1900;
    if (european) {
        if (d1 == 31) d1 = 30;
        if (d2 == 31) d2 = 30;
    } else {
        std::tm next{};
        // tm_mon counts from 0, so 2 is March: a start whose next day is 1 March is the last of
        // February, in leap years too, and counts as the 30th.
        if (LocalTm(start + 86400, next) && next.tm_mday == 1 && next.tm_mon == 2)
            d1 = 30;
        else if (d1 == 31)
            d1 = 30;
        if (d2 == 31) {
            if (d1 >= 30) {
                d2 = 30;
            } else {
                d2 = 1;
                if (++m2 > 12) m2 = 1, ++y2;
            }
        }
    }
    return ((y2 - y1) * 12 - m1 + m2) * 30 - d1 + d2;
}

// Moves a code one step further: 0 goes to 2 and 2 to 6, 1 goes to 3 and 3 to 7. Other codes,
// including 6 and 7, stay as they are.
int AccelerateScrollCode(int code) {
    switch (code) {
        case 0:
            return 2;
        case 1:
            return 3;
        case 2:
            return 6;
        case 3:
            return 7;
        default:
            return code;
    }
}

void UpdateServerTimeOffset(int64_t server_time, int64_t now) {
    if (now == 0) now = static_cast<int64_t>(std::time(nullptr));
    std::tm local{}, server{};
    LocalTm(now, local);
    if (!LocalTm(server_time, server)) server.tm_hour = server.tm_min = server.tm_sec = -1;
    // Compares times of day and ignores the dates. Local 00:00:10 against server 23:59:50 gives
    // -86380, which the correction below turns into 20: the local clock is 20 seconds ahead.
    int32_t offset = ((local.tm_hour - server.tm_hour) * 60 + local.tm_min - server.tm_min) * 60 +
                     local.tm_sec - server.tm_sec;
    // The two clocks lie less than half a day apart: a difference across
    // midnight is a day off.
    if (offset > 43200) offset -= 86400;
    if (offset <= -43200) offset += 86400;
    g_nServerTimeOffset.store(offset);
}
