// RefreshViewsAfterFirmChange: every open window shows the current firm's
// data again, after a change of firm, the frame's data refresh and the
// options applied. The steps run in a fixed order:
//   1 the traded-contracts document's views
//   2 the money window
//   3 the orders-log document's stores (order store ApplyFilter and
//     RebuildFirmOrders, then the multi-leg store's), each under its lock
//   4 the repo deals view, then the own repo deals view
//   5 message 0x0A01 posted to the shown dialogs (off-system repo deals,
//     client limits, firm limits, off-system deals)
//   6 the positions view
//   7 every open instruments window
//   8 the trade document's position list of the firm
//   9 the all-deals view, then the own deals view
//  10 the last-deal strip's contract combo refilled and its choice applied
// Each hook answers what to run while its window (document) exists and an
// empty function otherwise: a window that is not open is skipped. The
// application sets the hooks once its windows can exist. GUI thread only.
#pragma once

#include <QObject>
#include <cstdint>
#include <functional>
#include <vector>

struct FirmChangeViews {
    using Refresh = std::function<void()>;
    using Hook = std::function<Refresh()>;

    Hook traded_contracts;                                     // 1
    Hook money;                                                // 2
    std::function<std::vector<Refresh>()> order_stores;        // 3, in order
    Hook repo_deals, own_repo_deals;                           // 4
    std::function<std::vector<QObject*>()> shown_dialogs;      // 5, shown ones only
    Hook positions;                                            // 6
    std::function<std::vector<Refresh>()> instrument_windows;  // 7
    Hook trade_doc_positions;                                  // 8
    Hook deals, own_deals;                                     // 9
    Hook last_deal;                                            // 10
};

inline constexpr uint32_t kWmFirmRefresh = 0x0A01;

// The steps over `views`.
void RefreshViewsAfterFirmChange(const FirmChangeViews& views);
// The steps over the application's hooks (none set: nothing happens).
void RefreshViewsAfterFirmChange();
void SetFirmChangeViews(FirmChangeViews views);
