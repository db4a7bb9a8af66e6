// The options terminal's off-system dialogs: COptNoSystemOrder (template
// 248) over the off-system orders of the options orders-log document's
// own-orders store, and COptNoSystemDeal (template 247) over the options
// trade document's off-system deals. They are the futures terminal's
// dialogs with the options columns, the series of the options store, the
// price in the series' premium format and the order entry of the options
// terminal opened in firm mode. GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "offsystem/no_system_deal.h"
#include "offsystem/no_system_order.h"

class CZvOptSessContentsDataStream;

namespace vireza {

struct OptNoSystemContext {
    // The options store (null: no instrument texts).
    CZvOptSessContentsDataStream* options = nullptr;
    // The dollar rate (null: 0).
    std::function<double()> usd_rate;
    // Opens the order entry (null: the options CInputClaimDlg with the
    // opener as its parent, firm mode, no order); the order memory holds
    // the defaults already.
    std::function<void(int32_t side, int32_t is_new, QWidget* opener)> open_order_entry;
};
void SetOptNoSystemContext(const OptNoSystemContext& context);

// Registers the two dialogs as the main frame's off-system order and deal
// windows (in place of the futures ones).
void RegisterOptNoSystemDialogs();

// A futures off-system dialog showing the options series' name, premium
// and dollar value in place of the futures instrument's.
template <class Dialog>
class OptSeriesTexts : public Dialog {
  public:
    using Dialog::Dialog;

  protected:
    std::string InstrumentName(int32_t isin_id) const override;
    std::string PriceText(int32_t isin_id, double price) const override;
    std::string ValueText(int32_t isin_id, double price) const override;
};

// The futures dialogs with the options columns and the series' texts; the
// order dialog fills the options order memory for its order entry.
class COptNoSystemOrder final : public OptSeriesTexts<CNoSystemOrder> {
    Q_OBJECT

  public:
    static constexpr int kColumns = 10;
    explicit COptNoSystemOrder(QWidget* parent = nullptr);
    int ColumnCount() const override { return kColumns; }

  protected:
    const ListColumnDef* Columns() const override;
    uint32_t SortText(int choice) const override { return choice == 0 ? 62890 : 62891; }
    std::string InstrumentTitle(int32_t isin_id) const override;
    // The defaults of the selected order (or of a new one) go into the
    // options order memory, and the options order entry opens in firm
    // mode; another firm's order is refused for a change before any
    // default is set.
    void ClearOrderPreset() override;
    void PrefillNewOrder() override;
    bool PrefillFromOrder(const NegotiatedOrderValues& order, bool own, int mode) override;
    void ShowOrderEntry(int32_t direction, int mode, int32_t isin_id) override;
};

class COptNoSystemDeal final : public OptSeriesTexts<CNoSystemDeal> {
    Q_OBJECT

  public:
    static constexpr int kColumns = 13;
    explicit COptNoSystemDeal(QWidget* parent = nullptr);
    int ColumnCount() const override { return kColumns; }

  protected:
    const ListColumnDef* Columns() const override;
};

}  // namespace vireza
