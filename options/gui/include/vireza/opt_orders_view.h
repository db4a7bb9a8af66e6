// COptOrdersView: the options terminal's own-orders pane, the futures pane
// (gui/own_orders_view.h) over the options document's own-orders store with
// the options numbers: list 386, sort combo 785, instrument combo 392,
// client combo 436, buttons 421 (change), 418 (delete) and 420 (add); eight
// columns of its own titles and tips, and a ninth with no text that is
// never shown; no colours for orders priced outside the limits. Deletions
// go through the context's delete hook (the options delete transaction in
// the application). GUI thread only.
#pragma once

#include <cstdint>

#include "base/column_layout.h"
#include "gui/own_orders_view.h"

class COptOrdersView final : public CFutOrdersView {
  public:
    static constexpr int IDC_LIST = 386, IDC_ISIN = 392, IDC_CLIENT = 436, IDC_EDIT = 421,
                         IDC_DELETE = 418, IDC_ADD = 420, IDC_SORT = 785;
    static constexpr int IDS_CAPTION = 2939;
    static constexpr uint32_t kTimerId = 0xABCD100A;
    // The hidden ninth column.
    static constexpr int kHiddenColumn = 8;

    explicit COptOrdersView(const COwnOrdersContext* context, QWidget* parent = nullptr);
    const char* ClassName() const override { return "COptOrdersView"; }
    static const char* GetViewKey() { return "OptOrdersViewKey"; }
    bool IsOrderOutOfBounds(int) const override { return false; }
    // The saved layout, with the ninth column hidden whatever it says.
    void SetColumns(const CColumnLayout& layout) override;

  protected:
    const ListColumnDef* Columns() const override;
    int CaptionId() const override { return IDS_CAPTION; }
    int ControlId(int id) const override;
};

// Registers "COptOrdersView" with the docking views' registry, made over
// `*context`, which must outlive every pane made; false when the name was
// registered already.
bool RegisterOptOrdersView(const COwnOrdersContext* context);
