// The options order entry's rules, without widgets: the premium limits of a
// series, the premium kept within them, the steps kept to the series'
// minimum step, the quantity's K and M suffixes, the checks before sending
// (CheckOptOrder), the order parameter block with its last-order copy, the
// sending with its reply handling (SendOptOrder) and the reply-code texts
// (ShowAddOrderError).
//
// The settings are the options terminal's own keys of the order entry
// (OptEntrySettings, defaults as the terminal starts with). The parameter
// block, the last-order block and the order memory are application-wide and
// touched only on the GUI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ext/records/opt_sess_contents_records.h"
#include "ext/ref_ptr.h"

class CZvOptSessContentsDataStream;

namespace vireza {

// The order entry's keys of the options terminal's settings.
struct OptEntrySettings {
    int32_t OptionConfirmInputBuyPut = 0;
    int32_t OptionConfirmInputBuyCall = 0;
    int32_t OptionConfirmInputSellPut = 0;
    int32_t OptionConfirmInputSellCall = 0;
    int32_t OptionConfirmUpdate = 1;
    int32_t OptionConfirmAddBestOffer = 1;
    int32_t OptionConfirmYesCancel = 0;
    int32_t OptionOpenOrderBook = 0;
    int32_t OptionAddBestOffer = 0;
    int32_t OptionAddZero = 0;
    int32_t OptionDefPushButtonEnter = 0;
    int32_t OptionCheckOrderLimits = 1;
    int32_t OptionSpaceBarSellBuy = 0;
    int32_t OptionUpDownTab = 0;
    int32_t OptionPageUpDownTab = 0;
    int32_t OptionNeedComment = 1;
    int32_t OptionNeedPriceUSD = 0;
    int32_t OptionFocusFirstField = 1;
    int32_t OptionPriceSelect = 0;
    int32_t OptionTabIsin = 0;
    int32_t OptionTabSellBuy = 1;
    int32_t OptionTabKodInv = 1;
    int32_t OptionTabPrice = 1;
    int32_t OptionTabAmount = 1;
    int32_t OptionTabComment = 0;
    int32_t OptionTabInputClaim = 1;
    int32_t OptionTabCancel = 0;
    int32_t OptionBeepAnyError = 1;
    int32_t OptionManyInput = 1;
};

// The keys of section "Vireza" in the text of the terminal's ini file; a
// missing key keeps its default.
OptEntrySettings ReadOptEntrySettings(std::string_view ini_text);

// The marker of "no premium set" in the order memory (compared bit for bit).
double NoPremium();
bool IsNoPremium(double premium);

// The values an opener hands to the order entry and the entry remembers.
struct OptOrderMemory {
    double premium = NoPremium();
    int32_t quantity = 0;
    int32_t side = 1;
    std::string client_code, firm_code, comment;
    std::string expiry;  // "YYYYMMDD" or empty
    int32_t order_type = 0;
    int32_t current_isin_id = 0;
    int32_t is_new = 1;
    std::string extra_text;
    int32_t open_buy = 0, open_sell = 0;
};
OptOrderMemory& OrderMemory();

// The upper (or lower) premium limit of a series.
double GetOptPremiumLimit(const OptSessContentsRecord& series, bool upper);
// The same for the series of `isin_id` in the store (its empty record when
// unknown); takes the store's lock.
double GetOptPremiumLimit(CZvOptSessContentsDataStream& store, int32_t isin_id, bool upper);
// The series of a code: the short codes first, then the full codes; the
// store's empty record (isin_id 0) when neither has it. Takes the lock.
ext::ref_ptr<OptSessContentsRecord> FindInstrumentByCode(CZvOptSessContentsDataStream& store,
                                                         const std::string& code);
// The upper premium bound of a series without exchange limits.
inline constexpr double kMaxUnlimitedPremium = 1e16 - 1;
// `premium` held within the series' limits when it is limited, else within
// one unit of its last decimal and kMaxUnlimitedPremium.
double ClampPremium(const OptSessContentsRecord& series, double premium);
// The premium as its field shows it: a whole number when roundto is 0 and it
// fits 32 bits, else with roundto decimals.
std::string PremiumFieldText(const OptSessContentsRecord& series, double premium);
// `value` rounded to a multiple of `min_step` (half up); min_step itself when
// that gives 0. A min_step of 0 leaves the value as it is.
double RoundToMinStep(double value, double min_step);
// The premium spin step and the quantity spin step stored in every series
// of the contract `code_vcb`, under the store's lock (a negative value leaves
// that step as it is).
void SetContractSteps(CZvOptSessContentsDataStream& store, const std::string& code_vcb,
                      double premium_step, int32_t quantity_step);

// A K/M suffix typed at `letter` (a byte index into the UTF-8 text): the
// letter removed and the number multiplied by 1000 (K, below 2147483) or
// 1000000 (M, below 2147); Latin and Cyrillic, either case. Returns false,
// leaving the text, when there is no suffix letter or the bound is reached.
bool ApplyQuantitySuffix(std::string& text, size_t& caret);

// The order's values as the window's fields hold them after they were read.
struct OptOrderValues {
    double premium = 0;
    int32_t quantity = 0;
    std::string client_code, firm_code, comment;
    int32_t side = 1;
    bool firm_mode = false;
};
// What the window offers the checks and the sending.
class IOptEntryWindow {
  public:
    // The protocol box (shown when `show`): the button pressed, IDOK when
    // not shown.
    virtual int Ask(const std::string& text, uint32_t type, bool show) = 0;
    // The premium written to its field (after a correction).
    virtual void SetPremiumField(double premium) = 0;
    // The focus to a control of the window (its template id).
    virtual void FocusControl(int id) = 0;

  protected:
    ~IOptEntryWindow() = default;
};

// The controls the checks send the focus to.
inline constexpr int kSeriesControl = 392, kPremiumControl = 437, kFirmControl = 454;

// Steps 5 to 11 of the checks, on values already read: 0 send, 1 stay, 2
// check again (the premium was corrected to the step). `short_names` picks
// the series' short code for the confirmation. The premium may be changed.
int CheckOptOrder(const OptSessContentsRecord& series, OptOrderValues& values,
                  const OptEntrySettings& settings, bool short_names, IOptEntryWindow& window);

// The order parameter block.
struct OptOrderParams {
    int32_t reply_code = -1;
    int32_t sess_id = 0;
    int32_t quantity = 0;
    int32_t side = 0;
    int32_t order_type = 0;
    int32_t reserved1 = 0;
    int32_t isin_id = 0;
    int32_t check_limits = 0;
    int32_t reserved2 = 0;
    int32_t no_client_limit = 0;
    std::string isin, client_code, firm_code, comment, premium, extra_text, expiry;
};
OptOrderParams& OrderParams();
// The last order sent in this run (its quantity 0 before any, and again
// after the user's properties were fetched).
OptOrderParams& LastOrder();
// The user's properties were read again: the last order is forgotten and
// the repeat command has nothing to repeat.
void ForgetLastOrder();

// Fills the block from the window, before each sending.
using OptFillParams = std::function<void(OptOrderParams&)>;
// Sends the block and answers the reply: code, order id, text. Throws
// ext::ZvTransactionError.
using OptAddOrderSender = std::function<void(const OptOrderParams&, int32_t& reply_code,
                                             int64_t& order_id, std::string& reply_text)>;
// The sending: 0 sent, 1 stay. The limit question repeats with the
// check-limits flag cleared; every message goes through window.Ask.
int SendOptOrder(const OptEntrySettings& settings, const OptFillParams& fill,
                 const OptAddOrderSender& send, IOptEntryWindow& window);

// The text of a reply code with the header; empty for 0.
std::string OptAddOrderErrorText(int32_t code);
// Shows it through the protocol box; nothing for 0.
void ShowAddOrderError(int32_t code);

}  // namespace vireza
