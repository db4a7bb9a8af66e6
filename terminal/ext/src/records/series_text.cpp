/*
 * Composes the name a series of options is shown under, counting the week of the year itself
 * instead of calling strftime, so the text does not depend on the locale.
 */
#include "records/series_text.h"

#include <cstdio>
#include <ctime>
#include <stdexcept>

namespace ext {

std::string SeriesDisplayText(const std::string& futCode, int64_t expiration, int32_t flag) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t value = static_cast<std::time_t>(expiration);
    std::tm parts{};
    if (localtime_r(&value, &parts) == nullptr || parts.tm_mon < 0 || parts.tm_mon > 11)
        throw std::invalid_argument("expiration out of range");
    // "%W": weeks begin on Monday; the days before the first Monday are
    // week 00.
    const int week = (parts.tm_yday + 7 - (parts.tm_wday + 6) % 7) / 7;
    // For Jun 21, 2013, a Friday, tm_yday is 171 and tm_wday 5: (171 + 7 - 4) / 7 is 24, and the
    // raise below makes it 25.
    char digits[2] = {static_cast<char>('0' + week / 10), static_cast<char>('0' + week % 10)};
    // One more, counted in place on the two digits.
    if (digits[1] != '9') {
        ++digits[1];
    } else {
        // The carry: week 09 becomes 10 and 19 becomes 20. Weeks end at 53, so the tens digit
        // cannot overflow.
        digits[1] = '0';
        ++digits[0];
    }
    const char* suffix = "th week)";
    // The teens keep "th", so 11, 12 and 13 are not given "st", "nd" and "rd", while 21 becomes
    // "21st".
    if (digits[0] != '1') {
        if (digits[1] == '1')
            suffix = "st week)";
        else if (digits[1] == '2')
            suffix = "nd week)";
        else if (digits[1] == '3')
            suffix = "rd week)";
    }
    char date[64];
    std::snprintf(date, sizeof date, "%s %02d, %d (%c%c", kMonths[parts.tm_mon], parts.tm_mday,
                  parts.tm_year + 1900, digits[0], digits[1]);
    std::string text = futCode;
    text.append(" - ").append(date).append(suffix).append(flag != 0 ? " M" : " P");
    return text;
}

}  // namespace ext
