// The formatting and value functions every window of the terminal shares, so
// that one number looks the same everywhere: digit groups, money texts,
// trimmed decimals, the printf formats of an instrument's prices, the value
// of the "USD" column, the 30/360 day count, the list views' accelerated
// scroll codes and the exchange's clock offset.
//
// Threads: the GUI thread, except UpdateServerTimeOffset (the server-time
// listener's message thread). The look-up variants fetch a counted reference
// through the instrument source (which takes the store's lock only for the
// fetch) and compute after, with no lock held.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <stdexcept>
#include <string>

#include "ext/records/fut_sess_contents_record.h"
#include "ext/ref_ptr.h"

// HRESULT-like codes the date checks fail with.
inline constexpr int32_t kE_FAIL = static_cast<int32_t>(0x80004005);
inline constexpr int32_t kE_INVALIDARG = static_cast<int32_t>(0x80070057);

// What a rate instrument's value throws when a date fails its checks
// (kE_FAIL) or cannot be made a time (kE_INVALIDARG); the calling window
// decides what to do with it.
class CZvComError : public std::runtime_error {
  public:
    explicit CZvComError(int32_t code);
    int32_t Error() const noexcept { return m_code; }

  private:
    int32_t m_code;
};

using InstrumentRef = ext::ref_ptr<FutSessContentsRecord>;

// Where the look-up variants find instruments: the instruments-of-session
// store (by id, then by code). Each answers the store's empty record for an
// instrument it does not know. Set by the application before the windows
// run; unset, the look-ups answer an empty pointer and the variants the
// results of an empty record.
struct InstrumentSource {
    std::function<InstrumentRef(int32_t isin_id)> by_id;
    std::function<InstrumentRef(const std::string& code)> by_code;
};
void SetInstrumentSource(InstrumentSource source);

// The current futures session's begin date (year, month, day): the
// application sets it when the session is chosen.
void SetCurrentSessionDate(int year, int month, int day);

// --- texts --------------------------------------------------------------

// Rewrites `text` with its integer part (everything before the first '.',
// a sign included) in groups of three separated by one blank.
void DivideOnTriads(std::string& text);
// Removes every blank (0x20).
void RemoveSpaces(std::string& text);
// Reads `text` as strtod does in the C locale (the longest leading number,
// 0 when none), writes it with two decimals (keep non-zero) or none (cut,
// not rounded) and divides its digits into triads, the sign kept in front.
std::string& FormatMoneyText(std::string& text, int keep);
// "%f", then the trailing '0's, then the trailing '.'s removed.
std::string& FormatDoubleTrimmed(std::string& out, double x);
// "%.<decimals>f" (decimals kept to 0..15) with a point whatever the locale.
std::string FormatFixed(double x, int decimals);
// The local date of a time as "%d/%m/%y"; empty when it has none.
std::string FormatShortDate(int64_t t);
// The session instrument's last trading day (d_pg) as FormatShortDate has
// it; a date before 1970 is kept as 0 and shows the first day of 1970 (or
// the last of 1969, by zone).
std::string FormatRecordDate160(const FutSessContentsRecord& instrument);

// --- price formats -------------------------------------------------------

// "%.<roundto>f".
std::string& MakePriceFormat(const InstrumentRef& instrument, std::string& out);
std::string& MakePriceFormatById(int32_t isin_id, std::string& out);
std::string& MakePriceFormatByCode(const std::string& code, std::string& out);
// The decimals of the instrument (of its isin_id_rd instrument with bit
// 0x100 of signs); "%.5f" when allowFive and bit 0x4 of its own signs.
std::string& MakeOrderPriceFormat(const InstrumentRef& instrument, std::string& out,
                                  bool allowFive);
std::string& MakeOrderPriceFormatById(int32_t isin_id, std::string& out, bool allowFive);

// --- values --------------------------------------------------------------

// The value of the "USD" column: a base bond's value, the discounted value
// of a rate in percent per year, or the money value in dollars. Throws
// CZvComError for a rate instrument whose dates fail their checks.
double CalcContractValue(const InstrumentRef& instrument, double price);
double CalcContractValueById(int32_t isin_id, double price);
bool IsBaseBondContract(int32_t isin_id);
bool GetBaseBondValue(int32_t isin_id, double price, double& value);
// Midnight (daylight saving forced off) of the current session's date.
// Throws CZvComError.
void GetCurrentSessionDate(int64_t& out);
// Days between two times on a 30/360 basis, European or US rules.
int32_t Days360(int64_t start, int64_t end, bool european);

// --- the rest -----------------------------------------------------------

// The scroll code the list views hand to the default handling: a line
// becomes a page, a page the top or bottom.
int AccelerateScrollCode(int code);
// Sets g_nServerTimeOffset from the exchange's time: local time of day minus
// the server's, brought into (-43200, 43200] seconds. `now` is the local
// clock (0: the current time).
void UpdateServerTimeOffset(int64_t server_time, int64_t now = 0);
