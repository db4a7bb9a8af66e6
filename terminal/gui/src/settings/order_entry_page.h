// The options dialog's Orders page: how the order-entry dialog behaves
// (best offers, zeros, several orders, the default button, the keys that
// move between its fields) and its font, kept in the window property set
// "CInputClaimDialog". The page edits a whole copy of that set and stores
// it back only when it differs (adding it when there is none), so the next
// order-entry dialog takes the new face and size. In the tree and applied
// only for a user with brokerage firms.
//
// The options form adds item 23, the check of the order limits
// (OptionCheckOrderLimits), after item 13; its font is item 24.
#pragma once

#include <array>

#include "controls/core/qor_properties.h"
#include "options_page.h"

class COptionsOrderEntryPage final : public COptionsPage {
  public:
    static constexpr int32_t kFontItem = 23;
    static constexpr int32_t kCheckOrderLimits = 23, kOptionsFontItem = 24;
    static constexpr char kSetName[] = "CInputClaimDialog";

    explicit COptionsOrderEntryPage(const COptionsContext& context, QWidget* parent = nullptr);
    void LoadSettings() override;
    void Apply() override;
    void ExchangeValues(bool save) override;

    const QorControls::CQorProperties& PropertySet() const { return m_set; }
    // The font's item in this page's form.
    int32_t FontItem() const { return OptionsTerminal() ? kOptionsFontItem : kFontItem; }

  private:
    // Items 1 to 10 (yes/no), then the block of ten: items 12 and 13
    // (lists), 14 to 21 (yes/no).
    std::array<int32_t, 10> m_flags{0, 0, 0, 1, 0, 0, 0, 0, 1, 1};
    std::array<int32_t, 10> m_block{1, 0, 0, 1, 1, 1, 1, 0, 1, 0};
    int32_t m_check_order_limits = 1;
    QorControls::CQorProperties m_set;
};
