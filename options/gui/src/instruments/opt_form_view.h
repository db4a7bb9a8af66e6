// vireza::CMyFormView: the options terminal's instrument window, the futures
// terminal's instrument window (gui/my_form_view.h) built for one option.
// What differs is its form (OptFormForm: the ids of its children, keys and
// context menu, its string ids, its column titles with "Премия", the
// position grid's "Hold" and "Write") and these rules:
// - the option is a plain instrument: no multi-leg paths (modes 0 to 2);
// - the "USD" cells are the premium's money (PriceToMoney) divided by the
//   online US-dollar rate, 0 while the rate is 0;
// - the price-limit line holds "upper : lower" of the option's premium
//   limits while it is limited, and is shown only while it is limited and
//   its old_kotir is not negative; without a brokerage firm the strip takes
//   no room while the line is hidden;
// - the own cells count the firm's own orders at a line's premium;
// - an order with no own order at the line starts with the chosen client
//   code (empty for all own codes);
// - the order entry is the options order entry (vireza::CInputClaimDlg),
//   opened from the window as its quote window (IOptOrderParent).
// The window reads a context of its own (OptFormContext) with the options
// stores. GUI thread only.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "base/stores/opt_sess_contents_store.h"
#include "entry/opt_input_claim_dlg.h"
#include "gui/my_form_view.h"

class CZvOptSessContentsDataStream;

namespace vireza {

// The options window's form.
const CMyFormForm& OptFormForm();

// The string ids of the window's own texts.
inline constexpr uint32_t kOptDeleteQuestion = 65112, kOptDeletePrice = 65113,
                          kOptDeleteCode = 65114;
inline constexpr uint32_t kOptManyInput = 61050, kOptNoMarked = 61051, kOptNoOrders = 61053;

// What the options windows read besides the futures window's context.
struct OptFormSources {
    // The option of an id (null or its empty record: unknown).
    std::function<optstore::record_ref(int32_t isin_id)> option;
    // The online US-dollar rate (0: none).
    std::function<double()> usd_rate;
};

// The instrument record the window works on: the option as an instrument,
// with none of the futures instruments' multi-leg, spot or rate-quoted
// signs.
ext::ref_ptr<FutSessContentsRecord> OptionAsInstrument(const OptSessContentsRecord& option);

// The price-limit line of an option: "upper : lower" by GetOptPremiumLimit
// with the option's decimals while it is limited, else empty; shown while it
// is limited and old_kotir is not negative.
std::string OptPriceLimitText(const OptSessContentsRecord& option);
bool OptPriceLimitShown(const OptSessContentsRecord& option);

// The "USD" value of a premium: PriceToMoney divided by the rate; 0 while
// the rate is 0.
double OptPremiumUsd(const FutSessContentsRecord& instrument, double premium, double usd_rate);

class CMyFormView : public ::CMyFormView, public IOptOrderParent {
    Q_OBJECT

  public:
    // Made for `option` (its isin_id); `context` and `sources` must outlive
    // the window (null: the process-wide context, no sources).
    CMyFormView(optstore::record_ref option, const CMyFormContext* context,
                const OptFormSources* sources, QWidget* parent = nullptr);

    const char* ClassName() const override { return "CMyFormView"; }
    const optstore::record_ref& Option() const { return m_option; }

    // The order entry's deletion of the order being changed: asks with
    // `text`, the premium and the order's fields, then sends OptDelOrder.
    IOptOrderParent::Kind ParentKind() const override {
        return IOptOrderParent::Kind::quote_window;
    }
    bool DeleteOrderForChange(int64_t order_id, const std::string& text, bool confirm,
                              int32_t& quantity) override;
    void SelectBestQuote(int32_t side) override { ::CMyFormView::SelectBestQuote(false, side); }
    // Deletes one own order after the question; false when it is not among
    // the own orders or was not deleted.
    bool DeleteOwnOrder(int64_t order_id);

    std::string DefaultClientCode() const override;

  protected:
    std::string PriceLimitText() const override;
    bool PriceLimitShown() const override;
    double MoneyOfPrice(double price) const override;
    std::string OrderPriceText(int32_t isin_id, double price) const override;
    bool EntryOpen(int direction) const override;
    // "Своих", "Св.Куп", "Св.Прод": the number of the firm's own active
    // orders at the price (of the chosen client code), 0 without a firm.
    int64_t OwnAtPrice(double price) const override;

  private:
    optstore::record_ref m_option;
    const OptFormSources* m_sources;
};

// The context of the options windows over the running application: the
// futures window's context as the application set it (its settings, own
// orders of the options orders-log document, own codes, choices), with the
// options' instruments, OptDelOrder, the options order entry, the best
// premiums of the traded option contracts; made at the first call (for the
// program's one options store) and kept for the program's life.
const CMyFormContext* OptFormContext(CZvOptSessContentsDataStream* options);
const OptFormSources* OptFormSourcesOf(CZvOptSessContentsDataStream* options);

// The options order entry opened as the futures window opens its own:
// the pending order's values copied into the options order memory.
void OpenOptOrderEntry(int32_t direction, int32_t is_new, QWidget* opener, int64_t order_id);

// A window made for `option` under `key`, placed at the bottom left of the
// main frame's free area and shown there; null without a main frame.
QWidget* MakeOptFormWindow(const OptSessContentsRecord& option, const std::string& key,
                           CZvOptSessContentsDataStream* options);

}  // namespace vireza
