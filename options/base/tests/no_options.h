// A look-up of the session contents that knows no option: the positions'
// order and filter fall back to what the rows hold.
#pragma once

#include <string>

#include "vireza/opt_trade_doc_positions.h"

class NoOptions : public IOptPositionLookup {
  public:
    option_info Option(int32_t) override { return {}; }
    std::string FuturesShortName(int32_t) override { return {}; }
    bool HasExpirationOrder(const std::string&, const std::string&, int32_t) override {
        return false;
    }
};
