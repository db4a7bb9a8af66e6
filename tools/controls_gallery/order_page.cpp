// The order entry's controls: buy and sell buttons (one inactive) and a spin
// button stepping the number of its buddy edit.
#include "controls/qor_edit.h"
#include "controls/qor_sell_buy_button.h"
#include "controls/qor_spin_button_ctrl.h"
#include "gallery.h"

namespace gallery {

using namespace QorControls;

void AddOrderControls(Panel& panel) {
    panel.NextColumn();
    const QSize button(95, 40);
    panel.Add("buy", new CQorSellBuyButton, button)->SetCaption(QStringLiteral("Buy"));
    auto* sell = panel.Add("sell", new CQorSellBuyButton, button);
    sell->SetCaption(QStringLiteral("Sell"));
    sell->SetColor(RGB(220, 0, 0));
    auto* inactive = panel.Add("sell_inactive", new CQorSellBuyButton, button);
    inactive->SetCaption(QStringLiteral("Sell"));
    inactive->SetColor(RGB(220, 0, 0));
    inactive->SetActive(0);
    auto* buddy = panel.Add("spin_buddy", new CQorEdit, QSize(60, 21));
    auto* spin = panel.Add("spin", new CQorSpinButtonCtrl, QSize(16, 34));
    spin->SetBuddy(buddy);
    spin->SetRange(0, 100);
    spin->SetPos(5);
}

}  // namespace gallery
