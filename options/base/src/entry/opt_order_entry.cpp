/*
 * Checks an entered option order, puts the needed questions to the trader and sends it.
 * CheckOptOrder works on the entered values and may correct the premium in place; SendOptOrder has
 * a callback fill a shared block, sends it, and can repeat the sending without the limit check.
 * Both speak to the trader through IOptEntryWindow. OrderMemory, OrderParams and LastOrder each
 * hand out one block for the whole process with no lock around it, and SendOptOrder reads
 * OrderMemory, so that must be set beforehand.
 */
#include "vireza/opt_order_entry.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstdio>

#include "base/protocol.h"
#include "base/res_string.h"
#include "base/stores/opt_sess_contents_store.h"
#include "ext/errors.h"
#include "ext/scoped_lock.h"
#include "ext/session_ids.h"
#include "ini/ini_text.h"
#include "vireza/opt_entry_strings.h"

namespace vireza {

namespace {

// Slack for binary fractions, so that a premium lying on a step or limit is not pushed to the
// neighbouring one.
constexpr double kEps = 1e-6;
constexpr size_t kMaxPremiumText = 16;
// The exchange's codes of a premium beyond its limits.
constexpr int32_t kLimitsExceeded1 = 12, kLimitsExceeded2 = 32;

std::string Format(uint32_t id, const char* a, const char* b = "", const char* c = "",
                   const char* d = "") {
    const std::string pattern = LoadResString(id);
    std::string out;
    const char* args[] = {a, b, c, d};
    size_t next = 0;
    for (size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
            // Arguments go in by order and are not scanned again, so a percent sign inside a reply
            // stays plain text. A fifth placeholder would vanish.
            if (next < 4) out += args[next++];
            ++i;
        } else {
            out += pattern[i];
        }
    }
    return out;
}

// "%d" for a whole number that fits, else the series' price format.
std::string ProposalText(const OptSessContentsRecord& series, double value) {
    const double whole = std::floor(value + 0.5);
    if (std::fabs(value - whole) <= kEps && whole <= INT_MAX && whole >= INT_MIN)
        return std::to_string(static_cast<int64_t>(whole));
    return series.FormatPrice(value);
}

uint32_t QuestionType(const OptEntrySettings& settings, uint32_t buttons) {
    uint32_t def = MB_DEFBUTTON1;
    // With the setting at 0 the default moves to the last button, the third of Yes/No/Cancel or
    // the second of OK/Cancel, so a stray Enter cancels.
    if (settings.OptionConfirmYesCancel == 0)
        def = (buttons & MB_TYPEMASK) == MB_YESNOCANCEL ? MB_DEFBUTTON3 : MB_DEFBUTTON2;
    return buttons | MB_ICONQUESTION | def;
}

std::string Trimmed(const std::string& text, size_t max_chars) {
    // The cut, counted in bytes, comes before the trim, so leading spaces use up part of
    // max_chars.
    std::string t = text.substr(0, max_chars);
    const auto first = t.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return t.substr(first, t.find_last_not_of(' ') - first + 1);
}

}  // namespace

OptEntrySettings ReadOptEntrySettings(std::string_view ini_text) {
    const NS_ZvSysIni::IniText text = NS_ZvSysIni::IniText::Parse(ini_text);
    OptEntrySettings s;
    const auto read = [&text](const char* key, int32_t& value) {
        // A key that is not in the text leaves the member's default from OptEntrySettings in
        // place.
        if (const auto v = text.GetString("Vireza", key)) value = NS_ZvSysIni::ParseInt32(*v);
    };
// The member name is also the ini key, so renaming a member changes which key is read from the
// users' settings.
#define ZV_OPT_KEY(name) read(#name, s.name)
    ZV_OPT_KEY(OptionConfirmInputBuyPut);
    ZV_OPT_KEY(OptionConfirmInputBuyCall);
    ZV_OPT_KEY(OptionConfirmInputSellPut);
    ZV_OPT_KEY(OptionConfirmInputSellCall);
    ZV_OPT_KEY(OptionConfirmUpdate);
    ZV_OPT_KEY(OptionConfirmAddBestOffer);
    ZV_OPT_KEY(OptionConfirmYesCancel);
    ZV_OPT_KEY(OptionOpenOrderBook);
    ZV_OPT_KEY(OptionAddBestOffer);
    ZV_OPT_KEY(OptionAddZero);
    ZV_OPT_KEY(OptionDefPushButtonEnter);
    ZV_OPT_KEY(OptionCheckOrderLimits);
    ZV_OPT_KEY(OptionSpaceBarSellBuy);
    ZV_OPT_KEY(OptionUpDownTab);
    ZV_OPT_KEY(OptionPageUpDownTab);
    ZV_OPT_KEY(OptionNeedComment);
    ZV_OPT_KEY(OptionNeedPriceUSD);
    ZV_OPT_KEY(OptionFocusFirstField);
    ZV_OPT_KEY(OptionPriceSelect);
    ZV_OPT_KEY(OptionTabIsin);
    ZV_OPT_KEY(OptionTabSellBuy);
    ZV_OPT_KEY(OptionTabKodInv);
    ZV_OPT_KEY(OptionTabPrice);
    ZV_OPT_KEY(OptionTabAmount);
    ZV_OPT_KEY(OptionTabComment);
    ZV_OPT_KEY(OptionTabInputClaim);
    ZV_OPT_KEY(OptionTabCancel);
    ZV_OPT_KEY(OptionBeepAnyError);
    ZV_OPT_KEY(OptionManyInput);
#undef ZV_OPT_KEY
    return s;
}

double NoPremium() {
    return std::bit_cast<double>(uint64_t{0x800c396c98f8d898});
}

bool IsNoPremium(double premium) {
    // The bits are compared, not the values, so no other number passes as the marker. The constant
    // must stay the same as in NoPremium.
    return std::bit_cast<uint64_t>(premium) == uint64_t{0x800c396c98f8d898};
}

OptOrderMemory& OrderMemory() {
    static OptOrderMemory memory;
    return memory;
}

double GetOptPremiumLimit(const OptSessContentsRecord& s, bool upper) {
    // A negative old_kotir gives no base to count from, so the bounds are wide open and is_limited
    // is not looked at.
    if (s.old_kotir < 0) return upper ? 1e15 : -1.0;
    const double scale = std::pow(10.0, s.roundto);
    const double unit = 1.0 / scale;
    double base = upper ? 1e15 : -1e15;
    // Both limits are distances from old_kotir, which is added in the next step; limit_down is a
    // positive distance downwards.
    if (s.is_limited) base = upper ? s.limit_up : -s.limit_down;
    const double x = (base + s.old_kotir) / unit;
    // Each bound is rounded inwards to the series' decimals, so it never lies outside the true
    // limit by more than the slack. With roundto 2 and old_kotir 10, a limit_up of 2.505 gives
    // 12.50 and a limit_down of 3.004 gives 7.00.
    const double m = upper ? std::floor(x + kEps) : std::ceil(x - kEps);
    // A premium cannot go below zero: old_kotir 10 with limit_down 12 gives a lower limit of 0.
    const double y = std::max(0.0, m * unit);
    return std::ceil(scale * y - kEps) / scale;
}

optstore::record_ref FindInstrumentByCode(CZvOptSessContentsDataStream& store,
                                          const std::string& code) {
    {
        // The lock covers both lookups and the making of the returned reference; it is released
        // before the fallback to record 0.
        ext::scoped_lock lock(store.GetLock());
        const auto by_short = store.ShortCodeMap().find(code);
        if (by_short != store.ShortCodeMap().end()) return by_short->second;
        const auto by_code = store.CodeMap().find(code);
        if (by_code != store.CodeMap().end()) return by_code->second;
    }
    return store.GetRecord(0);
}

double GetOptPremiumLimit(CZvOptSessContentsDataStream& store, int32_t isin_id, bool upper) {
    const optstore::record_ref series = store.GetRecord(isin_id);
    return GetOptPremiumLimit(*series, upper);
}

double ClampPremium(const OptSessContentsRecord& s, double premium) {
    // Without limits the floor is one unit of the last decimal, so with roundto 2 a premium of 0
    // becomes 0.01.
    double low = std::pow(10.0, -s.roundto), high = kMaxUnlimitedPremium;
    if (s.is_limited) {
        low = GetOptPremiumLimit(s, false);
        high = GetOptPremiumLimit(s, true);
    }
    return std::min(std::max(premium, low), high);
}

std::string PremiumFieldText(const OptSessContentsRecord& s, double premium) {
    // The range test keeps the conversion to a whole number within int; larger premiums go through
    // the series format.
    if (s.roundto == 0 && premium <= INT_MAX && premium >= INT_MIN)
        return std::to_string(static_cast<int64_t>(std::floor(premium + 0.5)));
    return s.FormatPrice(premium);
}

double RoundToMinStep(double value, double min_step) {
    if (min_step <= 0) return value;
    // Rounds to the nearest step, halves upwards: with step 5, 7.5 gives 10 and 7.4 gives 5.
    const double g = std::floor((min_step * 0.5 + value) / min_step + kEps) * min_step;
    // A value under half a step would round to zero, so the smallest price offered is one step: 1
    // with step 5 gives 5.
    return g < kEps ? min_step : g;
}

void SetContractSteps(CZvOptSessContentsDataStream& store, const std::string& code_vcb,
                      double premium_step, int32_t quantity_step) {
    ext::scoped_lock lock(store.GetLock());
    for (const optstore::record_ref& r : store.Options()) {
        if (r->code_vcb != code_vcb) continue;
        // A negative argument means leave this default alone, so either step can be set without
        // the other; zero is stored.
        if (premium_step >= 0) r->defaultValue = premium_step;
        if (quantity_step >= 0) r->defaultCount = quantity_step;
    }
}

bool ApplyQuantitySuffix(std::string& text, size_t& caret) {
    // Latin K/k/M/m, Cyrillic К/к/М/м (two bytes each in UTF-8).
    struct Letter {
        const char* bytes;
        bool mega;
    };
    static const Letter kLetters[] = {{"K", false},        {"k", false},      {"\xD0\x9A", false},
                                      {"\xD0\xBA", false}, {"M", true},       {"m", true},
                                      {"\xD0\x9C", true},  {"\xD0\xBC", true}};
    for (size_t at = 0; at < text.size(); ++at) {
        for (const Letter& l : kLetters) {
            const std::string_view letter(l.bytes);
            if (text.compare(at, letter.size(), letter) != 0) continue;
            // The letter may stand anywhere. It is cut from a copy, so a refusal leaves both text
            // and caret untouched.
            std::string rest = text;
            rest.erase(at, letter.size());
            char* end = nullptr;
            const long long n = std::strtoll(rest.c_str(), &end, 10);
            // What remains must be a whole number to its end. "1kk" is refused, since the second
            // letter is left over.
            if (end == rest.c_str() || *end != '\0') return false;
            // The bounds keep the product from passing the int32 maximum: 2146 with M gives
            // 2146000000, and 2147482 with K gives 2147482000.
            if (l.mega ? n >= 2147 : n >= 2147483) return false;
            text = std::to_string(n * (l.mega ? 1000000LL : 1000LL));
            // The caret lands at the byte where the letter stood: "5k" becomes "5000" with the
            // caret after the 5.
            caret = at;
            return true;
        }
    }
    return false;
}

// Returns 0 when the order may go on, 1 when the trader stays in the window with the focus on the
// field concerned, and 2 when the proposed step price was accepted with Yes. The premium in v can
// be changed in each of these cases.
int CheckOptOrder(const OptSessContentsRecord& series, OptOrderValues& v,
                  const OptEntrySettings& settings, bool short_names, IOptEntryWindow& window) {
    const auto stay = [&](int control) {
        window.FocusControl(control);
        return 1;
    };
    // 5: the longest premium the field sends.
    if (series.FormatPrice(v.premium).size() > kMaxPremiumText) {
        window.Ask(LoadResString(kOptTooManyDigits), MB_OK, true);
        return stay(kPremiumControl);
    }
    // 6: zeros the trader left out.
    bool zeros_added = false;
    if (settings.OptionAddZero != 0) {
        const double lower = GetOptPremiumLimit(series, false);
        const double upper = GetOptPremiumLimit(series, true);
        // Multiplies by ten while the premium is below the lower limit and the next value still
        // fits under the upper one. With limits 120 and 900, 1.5 becomes 15 and then 150; with 300
        // and 400, 5 stops at 50. A series whose lower limit is 0 or less never enters the loop.
        while (v.premium > 0 && v.premium < lower && v.premium * 10 <= upper) {
            v.premium *= 10;
            zeros_added = true;
        }
        if (zeros_added) window.SetPremiumField(v.premium);
    }
    // 7: the series' minimum step.
    const double g = RoundToMinStep(v.premium, series.min_step);
    if (std::fabs(v.premium - g) > kEps) {
        const std::string proposal = ProposalText(series, g);
        const std::string text =
            Format(kOptStepViolated, ProposalText(series, v.premium).c_str(),
                   series.FormatPrice(series.min_step).c_str(), proposal.c_str(), proposal.c_str());
        const int answer = window.Ask(text, QuestionType(settings, MB_YESNOCANCEL), true);
        // Yes and No both take over the proposed price; No then keeps the trader at the premium
        // field, and Cancel leaves the entered value.
        if (answer == IDYES || answer == IDNO) {
            v.premium = g;
            window.SetPremiumField(g);
            if (answer == IDYES) return 2;
        }
        return stay(kPremiumControl);
    }
    // 8: an addressed order needs its firm.
    if (v.firm_mode && Trimmed(v.firm_code, 7).empty()) {
        window.Ask(LoadResString(kOptNeedFirm), MB_OK, true);
        return stay(kFirmControl);
    }
    // 9, 10: the confirmation.
    const bool put = series.put != 0;
    const std::string head =
        Format(kOptConfirm, (short_names ? series.short_isin : series.isin).c_str(),
               LoadResString(put ? kOptPutWord : kOptCallWord).c_str());
    char line[512];
    // The buffer bounds the question's tail: a long comment is cut in the shown text, while v
    // keeps it whole.
    std::snprintf(line, sizeof line, "    %ld     %s     %s     %s     %s     %s     %s",
                  static_cast<long>(v.quantity), v.client_code.c_str(),
                  LoadResString(v.side == 1 ? kOptBuyWord : kOptSellWord).c_str(),
                  v.firm_code.c_str(), v.comment.c_str(), "", "");
    const std::string text = head + series.FormatPrice(v.premium) + line;
    // Each pairing of side and option type has its own setting. Any side other than 1 is treated
    // as a sale.
    int32_t option = 0;
    if (v.side == 1)
        option = put ? settings.OptionConfirmInputBuyPut : settings.OptionConfirmInputBuyCall;
    else
        option = put ? settings.OptionConfirmInputSellPut : settings.OptionConfirmInputSellCall;
    const int answer =
        window.Ask(text, QuestionType(settings, MB_OKCANCEL), option != 0 || zeros_added);
    if (answer != IDOK) return stay(kPremiumControl);
    return 0;
}

OptOrderParams& OrderParams() {
    static OptOrderParams block;
    return block;
}

OptOrderParams& LastOrder() {
    static OptOrderParams block;
    return block;
}

void ForgetLastOrder() {
    LastOrder() = {};
}

int SendOptOrder(const OptEntrySettings& settings, const OptFillParams& fill,
                 const OptAddOrderSender& send, IOptEntryWindow& window) {
    OptOrderParams& block = OrderParams();
    // Set anew from the settings on each call, so a consent to skip the limits holds for one order
    // only.
    block.check_limits = settings.OptionCheckOrderLimits != 0 ? 1 : 0;
    for (;;) {
        // The value is saved around the callback, which may overwrite the whole block. Otherwise a
        // retry could lose the 0 set after the trader's consent.
        const int32_t check_limits = block.check_limits;
        fill(block);
        block.check_limits = check_limits;
        block.reply_code = -1;
        block.sess_id = g_nOptSessId.load();
        // The copy is taken before sending, so a failed order is remembered too, with reply_code
        // -1 if no reply came. The next two fields must follow the copy, which would overwrite
        // them.
        LastOrder() = block;
        LastOrder().isin_id = OrderMemory().current_isin_id;
        LastOrder().extra_text = OrderMemory().extra_text;
        // The sent block carries 0 and "0" in these fields; the real values live on in LastOrder.
        block.isin_id = 0;
        block.extra_text = "0";
        int32_t code = -1;
        int64_t order_id = 0;
        std::string reply;
        try {
            send(block, code, order_id, reply);
        } catch (const ext::ZvTransactionError& e) {
            // Transaction errors 3 and 1 have messages of their own, and the rest share the
            // general one. Other exception types pass on to the caller.
            const uint32_t id = e.code() == 3 ? 6231 : e.code() == 1 ? 6232 : kOptSystemError;
            window.Ask(LoadResString(id), MB_OK, true);
            return 1;
        }
        block.reply_code = code;
        LastOrder().reply_code = code;
        if (code == 0) return 0;
        if (code == kLimitsExceeded1 || code == kLimitsExceeded2) {
            const std::string text = (reply.empty() ? LoadResString(kOptLimitsExceeded) : reply) +
                                     LoadResString(kOptWithoutLimits);
            if (window.Ask(text, MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2, true) != IDOK)
                return 1;
            // The loop fills and sends the order again, now without the check. A further refusal
            // by the same codes would put the question again.
            block.check_limits = 0;
            continue;
        }
        // The reply's own text takes precedence; the table of reasons serves only when it is
        // empty.
        if (!reply.empty()) {
            window.Ask(Format(kOptNotAdded, reply.c_str()), MB_OK, true);
            return 1;
        }
        ShowAddOrderError(code);
        return 1;
    }
}

std::string OptAddOrderErrorText(int32_t code) {
    if (code == 0) return {};
    struct Reason {
        int32_t code;
        uint32_t string;
    };
    static constexpr Reason kReasons[] = {
        {1, 3204},  {2, 3205},  {3, 3206},  {4, 3207},   {5, 3208},   {6, 3209},  {7, 3210},
        {8, 3211},  {10, 3218}, {11, 3253}, {12, 3254},  {13, 3255},  {14, 3222}, {16, 3224},
        {17, 3225}, {18, 3226}, {19, 3227}, {20, 3228},  {21, 3229},  {22, 3230}, {23, 3231},
        {24, 3232}, {25, 3233}, {26, 3234}, {27, 3235},  {28, 3236},  {29, 3250}, {30, 3251},
        {31, 3239}, {35, 3241}, {40, 3252}, {680, 3245}, {681, 3246},
    };
    // The common opening comes first, then the reason. A code not in the table, such as 9, gets
    // the general text with its number at the end.
    std::string text = LoadResString(kOptReplyOffset + 3200);
    for (const Reason& r : kReasons)
        if (r.code == code) return text + LoadResString(kOptReplyOffset + r.string);
    return text + LoadResString(kOptReplyOffset + 3247) + std::to_string(code);
}

void ShowAddOrderError(int32_t code) {
    // Code 0 has an empty text, so leaving here avoids an empty message box.
    if (code == 0) return;
    ProtocolMessageBox(1, OptAddOrderErrorText(code).c_str(), MB_OK);
}

}  // namespace vireza
