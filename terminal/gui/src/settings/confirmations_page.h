// The options dialog's Confirmations page: whether the terminal asks
// before it adds, changes or deletes orders, adds best offers or zeros,
// and which answer its questions offer first. In the tree and applied only
// for a user with brokerage firms.
#pragma once

#include <array>

#include "options_page.h"

class CConfirmationsPage final : public COptionsPage {
  public:
    // Items 1 to 7: input sell, input buy, update, delete, add best offer,
    // add zero, "yes" first.
    static constexpr int kItems = 7;

    explicit CConfirmationsPage(const COptionsContext& context, QWidget* parent = nullptr);
    void LoadSettings() override;
    void Apply() override;
    void ExchangeValues(bool save) override;

  private:
    std::array<int32_t, kItems> m_values{0, 0, 0, 0, 1, 1, 0};
};
