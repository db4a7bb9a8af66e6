// The options terminal's section "Vireza": the same settings object as the
// futures terminal's, with its own table of keys (its defaults, the keys
// only it has, and without the futures terminal's repo, splitter and spot
// keys) and its per-underlying keys on the option records.
//
// The table holds the integer keys in the write order; a key's default and
// correction are applied when it is read. The texts are written after the
// integers, the per-underlying keys between the number formats and the
// keys only written here.
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include "base/protocol.h"
#include "base/settings_io.h"
#include "base/stores/opt_sess_contents_store.h"
#include "ext/row.h"
#include "ext/scoped_lock.h"
#include "section_rw.h"

using NS_ZvSysIni::IniText;
using namespace settings_rw;

namespace {

using Field = int32_t CTradeAppSettings::*;

// The neutral correction: rows without a rule of their own use it, so the reading loop can call
// fix without a null test.
int32_t Keep(int32_t v) {
    return v;
}
// 1 and 5 are the old spellings of 7 and 11; anything else is 7.
int32_t NoSystemDeals(int32_t v) {
    // The result is a fixed point of the rule: 5 becomes 11 and 11 stays 11, 1 becomes 7 and 7
    // stays 7, so a saved value reads back unchanged.
    return v == 5 || v == 11 ? 11 : 7;
}
int32_t DealCount(int32_t v) {
    // Zero and negative counts fall back to 100, and large ones are capped: -5 gives 100, 250000
    // gives 100000.
    return v <= 0 ? 100 : v > 100000 ? 100000 : v;
}
// Same limits as DealCount, except that a count of zero or less becomes 500.
int32_t OwnDealCount(int32_t v) {
    return v <= 0 ? 500 : v > 100000 ? 100000 : v;
}
int32_t PosSort(int32_t v) {
    // A value outside 0 to 2 is not clamped to the nearest end but replaced by 1, which is also
    // the table's default.
    return v >= 0 && v <= 2 ? v : 1;
}
// 3 groups the positions by expiration orders.
int32_t PosGroup(int32_t v) {
    // The fallback differs from the table's default: a missing key gives 1, while a stored value
    // outside the range, such as 7, gives 0.
    return v >= 0 && v <= 3 ? v : 0;
}
int32_t Digits(int32_t v) {
    // Clamps to 0 to 5, so the precision put into the number formats has one digit: -1 gives 0 and
    // 9 gives 5.
    return v < 0 ? 0 : v > 5 ? 5 : v;
}

// One row ties a key of the section to a settings member, its default and its correction.
// ReadOptionKeys goes through all rows and WriteOptionKeys through those marked as written, both
// in table order, so a plain new integer key needs only a new row.
struct OptionKey {
    const char* key;
    // A pointer to member, so the constant table is bound to no settings object; the loops apply
    // it to the one they work on.
    Field field;
    int32_t def;
    // Called on the value read, including the default when the key is missing, so a default must
    // itself pass the rule unchanged to take effect. It must not be null.
    int32_t (*fix)(int32_t);
    // False means that the key is honoured when present in the file but is not written by
    // WriteOptionKeys.
    bool written;
};

// The integer keys of the section in their order. Keys with a rule of their
// own (OptionControlType, DockingType, OptionEnableButton, OptionAllCode,
// ReAskPeriod) are read by ReadOptionKeys around the table.
constexpr OptionKey kOptionKeys[] = {
    // window and bars
    {"OptionViewCaption", &CTradeAppSettings::OptionViewCaption, 1, Keep, true},
    {"OptionToolBar", &CTradeAppSettings::OptionToolBar, 1, Keep, true},
    {"OptionStatusBar", &CTradeAppSettings::OptionStatusBar, 1, Keep, true},
    {"OptionScrollBar", &CTradeAppSettings::OptionScrollBar, 0, Keep, false},
    {"OptionLastDeal", &CTradeAppSettings::OptionLastDeal, 1, Keep, true},
    {"OptionMenuTime", &CTradeAppSettings::OptionMenuTime, 0, Keep, true},
    {"OptionMenuNameDiler", &CTradeAppSettings::OptionMenuNameDiler, 1, Keep, true},
    {"OptionFullIsin", &CTradeAppSettings::OptionFullIsin, 0, Keep, true},
    {"OptionSynchronizeDeal", &CTradeAppSettings::OptionSynchronizeDeal, 0, Keep, true},
    {"OptionNeedAlignColumns", &CTradeAppSettings::OptionNeedAlignColumns, 0, Keep, true},
    {"OptionMessageState", &CTradeAppSettings::OptionMessageState, 1, Keep, true},
    {"OptionOneIsinWindow", &CTradeAppSettings::OptionOneIsinWindow, 0, Keep, true},
    {"OptionRedrawWindow", &CTradeAppSettings::OptionRedrawWindow, 0, Keep, true},
    {"OptionReportTabControl", &CTradeAppSettings::OptionReportTabControl, 1, Keep, true},
    {"OptionMoneyCopeck", &CTradeAppSettings::OptionMoneyCopeck, 0, Keep, true},
    {"OptionControlType", &CTradeAppSettings::OptionControlTypeToWrite, 1, Keep, true},
    {"DockingType", &CTradeAppSettings::DockingType, 2, Keep, true},
    // deals and sounds
    {"OptionLimitDealCount", &CTradeAppSettings::OptionLimitDealCount, 0, Keep, true},
    {"OptionLimitOwnDealCount", &CTradeAppSettings::OptionLimitOwnDealCount, 0, Keep, true},
    {"OptionBeepNewDeal", &CTradeAppSettings::OptionBeepNewDeal, 0, Keep, true},
    {"OptionBeepAnyError", &CTradeAppSettings::OptionBeepAnyError, 1, Keep, true},
    {"LimitDealCount", &CTradeAppSettings::LimitDealCount, 100, DealCount, true},
    {"LimitOwnDealCount", &CTradeAppSettings::LimitOwnDealCount, 500, OwnDealCount, true},
    {"ShowNoSystemDeals", &CTradeAppSettings::ShowNoSystemDeals, 7, NoSystemDeals, true},
    {"ShowAllInstruments", &CTradeAppSettings::ShowAllInstruments, 0, Keep, true},
    // start, exit, update
    {"OptionWarningAutoCheckUpdate", &CTradeAppSettings::OptionWarningAutoCheckUpdate, 1, Keep,
     true},
    {"OptionWarningSetOperatorFlag", &CTradeAppSettings::OptionWarningSetOperatorFlag, 1, Keep,
     true},
    {"CheckUpdatesOnFtp", &CTradeAppSettings::CheckUpdatesOnFtp, 1, Keep, true},
    {"OptionSaveWindowsOnExit", &CTradeAppSettings::OptionSaveWindowsOnExit, 1, Keep, true},
    {"EnableWindowSession1", &CTradeAppSettings::EnableWindowSession1, 0, Keep, true},
    {"EnableWindowSession2", &CTradeAppSettings::EnableWindowSession2, 0, Keep, true},
    {"AutoRestart", &CTradeAppSettings::AutoRestart, 1, Keep, true},
    {"OptionAskDeleteOrders", &CTradeAppSettings::OptionAskDeleteOrders, 0, Keep, true},
    {"OptionQuitConfirmation", &CTradeAppSettings::OptionQuitConfirmation, 1, Keep, true},
    {"CloseMessageWindow", &CTradeAppSettings::CloseMessageWindow, 0, Keep, true},
    {"NeedOwnMessage", &CTradeAppSettings::NeedOwnMessage, 0, Keep, true},
    {"nMinuteWarnBeforeEnd", &CTradeAppSettings::nMinuteWarnBeforeEnd, 5, Keep, true},
    {"NoLauncher", &CTradeAppSettings::NoLauncher, 0, Keep, false},
    {"CheckFreeMoney", &CTradeAppSettings::CheckFreeMoney, 0, Keep, false},
    {"InstWndAutosizeTimeout", &CTradeAppSettings::InstWndAutosizeTimeout, 5000, Keep, false},
    {"OptionToolTip", &CTradeAppSettings::OptionToolTip, 1, Keep, true},
    // order entry
    {"OptionConfirmInputSellPut", &CTradeAppSettings::OptionConfirmInputSellPut, 0, Keep, true},
    {"OptionConfirmInputSellCall", &CTradeAppSettings::OptionConfirmInputSellCall, 0, Keep, true},
    {"OptionConfirmInputBuyPut", &CTradeAppSettings::OptionConfirmInputBuyPut, 0, Keep, true},
    {"OptionConfirmInputBuyCall", &CTradeAppSettings::OptionConfirmInputBuyCall, 0, Keep, true},
    {"OptionConfirmUpdate", &CTradeAppSettings::OptionConfirmUpdate, 1, Keep, true},
    {"OptionConfirmDelete", &CTradeAppSettings::OptionConfirmDelete, 1, Keep, true},
    {"OptionConfirmAddBestOffer", &CTradeAppSettings::OptionConfirmAddBestOffer, 1, Keep, true},
    {"OptionConfirmAddZero", &CTradeAppSettings::OptionConfirmAddZero, 1, Keep, true},
    {"OptionConfirmYesCancel", &CTradeAppSettings::OptionConfirmYesCancel, 0, Keep, true},
    {"OptionOpenOrderBook", &CTradeAppSettings::OptionOpenOrderBook, 0, Keep, true},
    {"OptionAddBestOffer", &CTradeAppSettings::OptionAddBestOffer, 0, Keep, true},
    {"OptionAddZero", &CTradeAppSettings::OptionAddZero, 0, Keep, true},
    {"OptionManyInput", &CTradeAppSettings::OptionManyInput, 1, Keep, true},
    {"OptionDefPushButtonEnter", &CTradeAppSettings::OptionDefPushBattonEnter, 0, Keep, true},
    {"OptionCheckOrderLimits", &CTradeAppSettings::OptionCheckOrderLimits, 1, Keep, true},
    {"OptionEnableRezerv", &CTradeAppSettings::OptionEnableRezerv, 1, Keep, true},
    {"OptionEnableButton", &CTradeAppSettings::OptionEnableButton, 1, Keep, true},
    {"OptionEnableClaim", &CTradeAppSettings::OptionEnableClaim, 1, Keep, true},
    {"OptionOrderBuyRight", &CTradeAppSettings::OptionOrderBuyRight, 1, Keep, true},
    {"OptionFocusClaim", &CTradeAppSettings::OptionFocusClaim, 0, Keep, true},
    {"OptionAllCode", &CTradeAppSettings::OptionAllCode, 0, Keep, true},
    {"OptionEnterUpdate", &CTradeAppSettings::OptionEnterUpdate, 0, Keep, true},
    {"OptionEnterContrOrder", &CTradeAppSettings::OptionEnterContrOrder, 1, Keep, true},
    {"OptionSpaceBarContrOrder", &CTradeAppSettings::OptionSpaceBarContrOrder, 0, Keep, true},
    {"OptionDoubleClickContrOrder", &CTradeAppSettings::OptionDoubleClickContrOrder, 0, Keep, true},
    {"OptionSpaceBarSellBuy", &CTradeAppSettings::OptionSpaceBarSellBuy, 0, Keep, true},
    {"OptionUpDownTab", &CTradeAppSettings::OptionUpDownTab, 0, Keep, true},
    {"OptionPageUpDownTab", &CTradeAppSettings::OptionPageUpDownTab, 0, Keep, true},
    {"OptionNeedComment", &CTradeAppSettings::OptionNeedComment, 1, Keep, true},
    {"OptionNeedPriceUSD", &CTradeAppSettings::OptionNeedPriceUSD, 0, Keep, true},
    {"OptionFocusFirstField", &CTradeAppSettings::OptionFocusFirstField, 1, Keep, true},
    {"OptionPriceSelect", &CTradeAppSettings::OptionPriceSelect, 0, Keep, true},
    {"OptionTabIsin", &CTradeAppSettings::OptionTabIsin, 0, Keep, true},
    {"OptionTabSellBuy", &CTradeAppSettings::OptionTabSellBuy, 1, Keep, true},
    {"OptionTabKodInv", &CTradeAppSettings::OptionTabKodInv, 1, Keep, true},
    {"OptionTabPrice", &CTradeAppSettings::OptionTabPrice, 1, Keep, true},
    {"OptionTabAmount", &CTradeAppSettings::OptionTabAmount, 1, Keep, true},
    {"OptionTabComment", &CTradeAppSettings::OptionTabComment, 0, Keep, true},
    {"OptionTabInputClaim", &CTradeAppSettings::OptionTabInputClaim, 1, Keep, true},
    {"OptionTabCancel", &CTradeAppSettings::OptionTabCancel, 0, Keep, true},
    {"OrdersWidth", &CTradeAppSettings::OrdersWidth, 350, Keep, true},
    {"OrdersHeight", &CTradeAppSettings::OrdersHeight, 250, Keep, true},
    {"LimitAnotherOrdersBuy", &CTradeAppSettings::LimitAnotherOrdersBuy, -100, Keep, true},
    {"LimitAnotherOrdersSell", &CTradeAppSettings::LimitAnotherOrdersSell, -100, Keep, true},
    // order books and positions
    {"OptionIsinPriceDesc", &CTradeAppSettings::OptionIsinPriceDesc, 0, Keep, true},
    {"OptionIsinOrderSellBuy", &CTradeAppSettings::OptionIsinOrderSellBuy, 1, Keep, true},
    {"OptionIsinLimitOrdersNumber", &CTradeAppSettings::isin_limit_orders_number, 50, Keep, true},
    {"OptionIsinUseAltView", &CTradeAppSettings::OptionIsinUseAltView, 0, Keep, true},
    {"OptionPosSort", &CTradeAppSettings::pos_sort, 1, PosSort, true},
    {"OptionPosGroup", &CTradeAppSettings::OptionPosGroup, 1, PosGroup, true},
    {"CapitalCodeSeparate", &CTradeAppSettings::CapitalCodeSeparate, 0, Keep, true},
    // number formats
    {"nProfitDigit", &CTradeAppSettings::nProfitDigit, 0, Digits, true},
    {"nVolatDigit", &CTradeAppSettings::nVolatDigit, 3, Digits, true},
};

std::string DigitsFormat(int32_t digits) {
    // Builds a printf format for a double: 3 gives "%.3f". The callers pass digits already clamped
    // by the table's correction.
    return "%." + std::to_string(digits) + "f";
}

}  // namespace

// Accepts a non-empty code made of ASCII letters, digits and underscores. Everything that could
// break an ini line, such as '=', a bracket, a blank or a line end, is refused, and so is a single
// byte of non-ASCII text. The explicit ranges keep the answer independent of the locale.
bool IsUnderlyingKeyCode(std::string_view code) {
    if (code.empty()) return false;
    for (const char c : code) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    return true;
}

void COptStoreUnderlyings::ForEachUnderlying(
    const std::function<void(const std::string&, const std::vector<OptSessContentsRecord*>&)>&
        visit) {
    // Without a store there are no underlyings to visit, and the callback is not called at all.
    if (m_options == nullptr) return;
    // The lock is held through the whole walk, callbacks included. The callback may therefore
    // change the records it is given, but should stay short and must not keep the pointers after
    // it returns.
    ext::scoped_lock lock(m_options->GetLock());
    // The options are grouped by code in one pass, so each underlying needs a single lookup
    // instead of a scan over all options. The groups hold borrowed pointers; the store keeps
    // ownership.
    std::map<std::string, std::vector<OptSessContentsRecord*>> by_code;
    for (const auto& option : m_options->Options())
        by_code[option->code_vcb].push_back(option.get());
    // The callback takes a reference, so an underlying without options needs a real empty vector
    // to refer to.
    static const std::vector<OptSessContentsRecord*> kNone;
    // The contracts drive the walk: an underlying without options is still visited, with an empty
    // list, while options whose code matches no contract are not visited.
    for (const auto& underlying : m_options->Contracts()) {
        const std::string code = ext::ReadField(underlying->data(), optstore::t::opt_vcb::code_vcb);
        const auto found = by_code.find(code);
        visit(code, found != by_code.end() ? found->second : kNone);
    }
}

bool CTerminalSettings::IsOptions() const {
    return m_s.terminal == ext::terminal_kind::options;
}

void CTerminalSettings::ReadOptionKeys(const IniText& text) {
    // The order of the steps below matters. The table fills the members first, then the special
    // rules correct some of them using the firm count and login, and the formats are built from
    // the digits read. The colour callback runs last, when the other settings are in place.
    const SectionReader r(text, m_section);
    CTradeAppSettings& s = m_s;
    // The correction runs on whatever was read: LimitDealCount=-5 passes through DealCount and is
    // stored as 100, and a missing key passes its default of 100 through the same function.
    for (const OptionKey& k : kOptionKeys) s.*k.field = k.fix(r.Int(k.key, k.def));
    // The table reads this key into the member that is written back; the copy puts it into force.
    // A later change to OptionControlType alone is not saved, because WriteOptionKeys takes the
    // other member.
    s.OptionControlType = s.OptionControlTypeToWrite;
    // The member takes the docking type that the frame returns, not the raw key. Without a frame,
    // AcceptedDockingType decides instead.
    s.DockingType = m_frame != nullptr ? m_frame->SetFrameDockingType(s.DockingType, false)
                                       : AcceptedDockingType(s.DockingType, 2);
    // Overrides whatever the table has just read for this key; its row is also marked as not
    // written.
    s.OptionScrollBar = 0;
    // Without a brokerage firm there is nothing the button could offer.
    if (s.firm_count == 0) s.OptionEnableButton = 0;
    // A client of one firm sees the orders of all its codes.
    if (s.client_login && s.firm_count == 1) s.OptionAllCode = 1;
    // The refresh period only grows: its magnitude when above the period
    // in force.
    const int64_t re_ask = std::llabs(int64_t{r.Int("ReAskPeriod", int32_t(s.re_ask_period))});
    // With 30 in force, a key of 60 or -60 raises the period to 60, while a key of 10 leaves it at
    // 30.
    if (re_ask > int64_t{s.re_ask_period}) s.re_ask_period = uint32_t(re_ask);

    // Fills the option records and not the settings object, so it depends on the store being
    // loaded with the options before this call.
    ReadUnderlyingKeys(text);

    // Both formats come from digits that the table loop has already read and clamped. A later
    // change of the digits needs the formats rebuilt, since they are not derived on use.
    s.profit_format = DigitsFormat(s.nProfitDigit);
    s.volat_format = DigitsFormat(s.nVolatDigit);
    // The cut comes before the trim, so blanks left at the end by the cut are removed as well.
    s.LastDealCodeVcb = TrimTrailingBlanks(CutChars(r.Text("LastDealCodeVcb", "Все"), 25));
    s.DealIsinString = r.Text("DealIsinString", s.own_deal_isin_default);
    s.OwnDealIsinString = r.Text("OwnDealIsinString", s.own_deal_isin_default);
    s.PathToSoundNewDeal = r.Text("PathToSoundNewDeal", "");
    s.PathToSoundNewMessage = r.Text("PathToSoundNewMessage", "");
    s.PathToKeyHelpOcx = r.Text("PathToKeyHelpOcx", "");
    // A non-empty path ends with a slash from here on: "/opt/help" becomes "/opt/help/". The empty
    // path is left alone, as a slash would turn it into the root directory.
    if (!s.PathToKeyHelpOcx.empty() && s.PathToKeyHelpOcx.back() != '/') s.PathToKeyHelpOcx += '/';

    if (read_color_table) read_color_table();
}

void CTerminalSettings::ReadUnderlyingKeys(const IniText& text) {
    // The per-underlying values are stored on option records, so without a store there is nowhere
    // to put them.
    if (m_options == nullptr) return;
    const SectionReader r(text, m_section);
    m_options->ForEachUnderlying(
        [&](const std::string& code, const std::vector<OptSessContentsRecord*>& options) {
            // The code is part of the key: for "ABC" the keys are DIPriceRuble_ABC and
            // DINumberCB_ABC. WriteUnderlyingKeys must spell them the same way.
            const std::string suffix = "_" + code;
            // The price is fetched as text because it can have decimals, while the count goes
            // through Int. Missing keys give 10 for both.
            const double price = LeadingDouble(r.Text("DIPriceRuble" + suffix, "10"));
            const int32_t number = r.Int("DINumberCB" + suffix, 10);
            // Every option of the underlying gets the same pair, which is what lets the writer
            // save a single record's values for the whole group.
            for (OptSessContentsRecord* option : options) {
                option->defaultValue = price;
                option->defaultCount = number;
            }
        });
}

// Writes the settings as they stand, including values that reading forced: OptionEnableButton set
// to 0 for lack of a firm goes out as 0. ReAskPeriod is not among the keys written here.
void CTerminalSettings::WriteOptionKeys(IniText& text) {
    SectionWriter w(text, m_section);
    const CTradeAppSettings& s = m_s;
    for (const OptionKey& k : kOptionKeys)
        if (k.written) w.Int(k.key, s.*k.field);
    // The place of this call sets where the per-underlying keys are written: after the table's
    // integers and before the remaining ones.
    WriteUnderlyingKeys(text);
    w.Int("DealsQuickAutoSize", s.DealsQuickAutoSize);
    w.Int("AutoEnter", s.AutoEnter);
    w.Int("OptionInterfaceLanguage", s.OptionInterfaceLanguage);
    // The flag is stored as exactly 1 or 0, like the other switches.
    w.Int("OptionQuickStart", s.quick_start ? 1 : 0);
    w.Text("LastDealCodeVcb", s.LastDealCodeVcb);
    w.Text("DealIsinString", s.DealIsinString);
    w.Text("OwnDealIsinString", s.OwnDealIsinString);
    w.Text("PathToSoundNewDeal", s.PathToSoundNewDeal);
    w.Text("PathToSoundNewMessage", s.PathToSoundNewMessage);
    w.Text("PathToKeyHelpOcx", s.PathToKeyHelpOcx);
}

void CTerminalSettings::WriteUnderlyingKeys(IniText& text) {
    if (m_options == nullptr) return;
    SectionWriter w(text, m_section);
    m_options->ForEachUnderlying(
        [&](const std::string& code, const std::vector<OptSessContentsRecord*>& options) {
            // The values to save live on the options, so an underlying without any has nothing to
            // write; the back() call below also needs a non-empty list.
            if (options.empty()) return;
            // The code comes from the exchange: a key is made only of a
            // code that cannot change the line it is written into.
            if (!IsUnderlyingKeyCode(code)) {
                // The message shows a copy in which control characters are replaced, so a line end
                // in the code cannot split the message: "A", line feed, "B" is shown as "A?B". The
                // skipped code does not stop the walk; the next underlyings are still written.
                std::string shown = code;
                for (char& c : shown)
                    if (static_cast<unsigned char>(c) < 0x20) c = '?';
                ProtocolMessageBox("CMainFrame::WriteToIniFile(). The underlying code \"" + shown +
                                   "\" makes no key: skipped");
                return;
            }
            // Every option of the asset carries the same two values; each is
            // written with its own price's decimals, the last one's stays.
            const OptSessContentsRecord& option = *options.back();
            // The record's rounding is held to 0 to 15 decimals before it is used as a precision:
            // with 2, a price of 10 is written as "10.00", and with -1 as "10".
            const int decimals = option.roundto < 0 ? 0 : option.roundto > 15 ? 15 : option.roundto;
            // Large enough for any finite double: up to 309 digits before the point, the point, 15
            // decimals, a sign and the terminator come to 327 characters.
            char value[400];
            std::snprintf(value, sizeof value, "%.*f", decimals, option.defaultValue);
            w.Text("DIPriceRuble_" + code, value);
            w.Int("DINumberCB_" + code, option.defaultCount);
        });
}
