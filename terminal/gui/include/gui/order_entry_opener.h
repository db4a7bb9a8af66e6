// What the order entry dialog asks of the window that opened it.
#pragma once

#include <cstdint>
#include <string>

// What the dialog asks of the window that opened it (an instrument window,
// an own orders view or a negotiated order dialog): the opener derives from
// it beside QWidget.
class IOrderEntryOpener {
  public:
    enum class Kind { kInstrumentWindow, kOrdersView, kNegotiatedDialog };
    virtual Kind OpenerKind() const = 0;
    // Deletes the order the dialog replaces (the negotiated dialog its
    // selected order, ignoring id and question), asking `question` first
    // when `confirm`; false when it failed or was refused. `deleted_amount`
    // gets the quantity the cancellation reported: the opener may be gone
    // once the call returns, so the dialog reads nothing of it afterwards.
    virtual bool DeleteOrderForReplacement(int64_t order_id, bool confirm,
                                           const std::string& question,
                                           int32_t& deleted_amount) = 0;
    // An instrument window selects its best quote line of the side (1 buy,
    // 2 sell).
    virtual void SelectBestQuote(int32_t /*side*/) {}

  protected:
    ~IOrderEntryOpener() = default;
};
