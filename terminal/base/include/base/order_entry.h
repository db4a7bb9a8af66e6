// What the order entry takes from the localized strings: the order type of
// the kind chosen in its order-kind box, and the reason shown when the
// exchange did not add an order.
#pragma once

#include <cstdint>
#include <string>

// The order type of an order-kind text, compared with the current module's
// strings: 1520 (quotation) 1, 1521 (counter) 2, 1550 (fill or kill) 3, and
// for multi-leg orders 1548 (repo deal) 1, 1549 (regular multi-leg) 2; any
// other text 1.
int32_t OrderTypeOfKind(const std::string& kind_text);

// The text ShowAddOrderError shows for a reply code: string 1960, then the
// code's string, or for a code without one string 2007 and the code in
// decimal. Empty for code 0.
std::string AddOrderErrorText(int32_t code);

// Shows why an order was not added, with an OK button, and writes it to the
// protocol (ProtocolMessageBox); code 0 shows and writes nothing.
void ShowAddOrderError(int32_t code);
