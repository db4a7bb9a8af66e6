// The options dialog's Confirmations page: whether the terminal asks
// before it adds, changes or deletes orders, adds best offers or zeros,
// and which answer its questions offer first. In the tree and applied only
// for a user with brokerage firms.
//
// The futures form has seven items: input sell, input buy, update, delete,
// add best offer, add zero, "yes" first. The options form has nine: input
// sell PUT, sell CALL, buy PUT, buy CALL, then the same five.
#pragma once

#include <array>

#include "options_page.h"

class CConfirmationsPage final : public COptionsPage {
  public:
    static constexpr int kMaxItems = 9;

    explicit CConfirmationsPage(const COptionsContext& context, QWidget* parent = nullptr);
    void LoadSettings() override;
    void Apply() override;
    void ExchangeValues(bool save) override;

    // Items 1 to ItemCount().
    int ItemCount() const { return m_count; }

  private:
    int m_count;
    std::array<int32_t, kMaxItems> m_values{};
};
