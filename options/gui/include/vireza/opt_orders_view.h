// COptOrdersView: the options terminal's own-orders pane, the futures pane
// (gui/own_orders_view.h) over the options document's own-orders store with
// the options numbers: list 386, sort combo 785, instrument combo 392,
// client combo 436, buttons 421 (change), 418 (delete) and 420 (add); eight
// columns of its own titles and tips, and a ninth with no text that is
// never shown; no colours for orders priced outside the limits. Its code,
// premium and dollar columns read the options contracts store given (none:
// those cells are empty), as the options orders log does, and its
// instrument filter lists that store's options. Deletions go through the
// context's delete hook (the options delete transaction in the
// application). GUI thread only.
#pragma once

#include <cstdint>

#include "base/column_layout.h"
#include "entry/opt_input_claim_dlg.h"
#include "gui/own_orders_view.h"

class CZvOptSessContentsDataStream;

class COptOrdersView final : public CFutOrdersView, public vireza::IOptOrderParent {
  public:
    static constexpr int IDC_LIST = 386, IDC_ISIN = 392, IDC_CLIENT = 436, IDC_EDIT = 421,
                         IDC_DELETE = 418, IDC_ADD = 420, IDC_SORT = 785;
    static constexpr int IDS_CAPTION = 2939;
    static constexpr uint32_t kTimerId = 0xABCD100A;
    // The hidden ninth column.
    static constexpr int kHiddenColumn = 8;

    explicit COptOrdersView(const COwnOrdersContext* context, QWidget* parent = nullptr,
                            CZvOptSessContentsDataStream* options = nullptr);
    const char* ClassName() const override { return "COptOrdersView"; }
    static const char* GetViewKey() { return "OptOrdersViewKey"; }
    bool IsOrderOutOfBounds(int) const override { return false; }
    // The saved layout, with the ninth column hidden whatever it says.
    void SetColumns(const CColumnLayout& layout) override;

    // The options order entry's change of one of these orders: the order is
    // deleted first (after `text` when `confirm`), its deleted amount into
    // `quantity`.
    IOptOrderParent::Kind ParentKind() const override { return IOptOrderParent::Kind::own_orders; }
    bool DeleteOrderForChange(int64_t order_id, const std::string& text, bool confirm,
                              int32_t& quantity) override;
    void SelectBestQuote(int32_t) override {}

  protected:
    const ListColumnDef* Columns() const override;
    std::string OrderText(const OwnOrderValues& order, int column) const override;
    int CaptionId() const override { return IDS_CAPTION; }
    int ControlId(int id) const override;
    // " All contracts", then the options in the order of their shown code.
    void FillIsinItems(QComboBox* combo, int32_t selected) const override;

  private:
    CZvOptSessContentsDataStream* m_options;
};

// Registers "COptOrdersView" with the docking views' registry, made over
// `*context` and `options`, which must outlive every pane made; false when
// the name was registered already.
bool RegisterOptOrdersView(const COwnOrdersContext* context,
                           CZvOptSessContentsDataStream* options = nullptr);

class CTradeTransactions;
class CComboSelections;
struct CTradeAppSettings;
namespace QorControls {
class CComboDataSource;
}

// What the options own-orders panes of the application read: the
// orders-log document (its stores and layouts), the options contracts, the
// settings, the transactions an order's deletion is sent on (OptDelOrder,
// waiting through the GUI's pump; null: nothing is sent), the remembered
// combo choices (kept under the panes' own keys) and the firm's client
// codes with " All own codes" (null: none remembered, no codes listed).
struct OptOrdersViewsSources {
    CFutOrdersLogDoc* document = nullptr;
    CZvOptSessContentsDataStream* options = nullptr;
    const CTradeAppSettings* settings = nullptr;
    std::function<CTradeTransactions*()> transactions;
    CComboSelections* selections = nullptr;
    QorControls::CComboDataSource* own_codes = nullptr;
};
// Registers "COptOrdersView" (once) over a context made from `sources`;
// a later call replaces what the panes read. Enter and Space open the
// options order entry with the order's values; with OptionManyInput off
// they are refused while an order entry of that side is open (the options
// order entry's own count, as the buy and sell commands read it).
void ConnectOptOrdersViews(const OptOrdersViewsSources& sources);
