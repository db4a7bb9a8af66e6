// The windows the trade document's refresh posts to, without a window
// library: the document names a target and a message, and the desktop
// program's adapter finds the window on the GUI thread and delivers the
// message there (as the event numbered QEvent::User plus the message
// number, so the numbers below stay the windows' own).
#pragma once

#include <cstddef>
#include <cstdint>

enum class ui_target : uint8_t {
    main_frame,
    deals_view,
    own_deals_view,
    repo_deals_view,
    own_repo_deals_view,
    positions_view,
    no_system_deal_dialog,       // the main frame's off-system deal dialog
    no_system_repo_deal_dialog,  // the main frame's off-system repo deal dialog
    session_dialog,              // the trading-day dialog while it is open
    kwant_dialog,                // the trading-periods dialog while it is open
    limit_client_vcb_dialog,     // the main frame's client spot-limits dialog
    limit_firm_vcb_dialog,       // the main frame's brokerage-firm spot-limits dialog
    gui_thread,                  // a thread message to the GUI thread
    money_view,                  // the money view while it exists
    index_view,                  // the index view while it exists
    limit_client_dialog,         // the main frame's client limits dialog
    limit_firm_dialog,           // the main frame's brokerage-firm limits dialog
};
// The number of targets (the last one's place plus one).
inline constexpr size_t kUiTargetCount = static_cast<size_t>(ui_target::limit_firm_dialog) + 1;

// The refresh message of a view or dialog, and the main frame's last-deal
// message.
inline constexpr uint32_t kWmRefreshView = 0x0A01;
inline constexpr uint32_t kWmLastDealChanged = 0x404;

class IUiPoster {
  public:
    // Whether the target's window exists now (a dialog: whether the main
    // frame has created it). Any thread.
    virtual bool Exists(ui_target target) = 0;
    // Queues the message for the target and returns at once; never touches
    // a window and never waits for the GUI thread. A target without a
    // window drops it. Any thread.
    virtual void Post(ui_target target, uint32_t message, uintptr_t wparam, intptr_t lparam) = 0;

  protected:
    ~IUiPoster() = default;
};
