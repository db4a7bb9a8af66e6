// COptOrdersLogDoc: the options terminal's orders-log document, the futures
// document (base/orderslog/orders_log_doc.h) on the options terminal's
// streams and day. Its own-orders store reads VALMO_OPTORDERBOOK_REPL and
// then VALMO_OPTTRADE_REPL's orders log; its from-start stream reads
// VALMO_OPTTRADE_REPL; its cache files are "opt_<node>_<day>_2_(<rev>).dat"
// with the options day; its layouts go under "OptOrdersLogColumns"; a cache
// write failure shows 8071, an export failure 8072. It has no multi-leg
// store and no multi-leg pane.
//
// Threads and locks as the futures document's.
#pragma once

#include <cstdint>
#include <functional>

#include "base/orderslog/orders_log_doc.h"

class COptOrdersLogDoc : public CFutOrdersLogDoc {
  public:
    static constexpr PaneClass kOptPaneClasses[] = {{"OptOrdersLogViewKey", 15},
                                                    {"OptOrdersViewKey", 9}};
    static constexpr char kOptColumnsElement[] = "OptOrdersLogColumns";
    static const Variant kOptVariant;

    // `opt_sess_id`: the options day (the session's opt_sess_id).
    COptOrdersLogDoc(Settings settings, int32_t opt_sess_id);
    // Runs the hook given (the own-orders panes, which may outlive the
    // document, let go of it), then closes as the futures document does.
    ~COptOrdersLogDoc() override;

    // What the destructor runs first (empty: nothing).
    void SetOnDestroy(std::function<void()> on_destroy) { m_on_destroy = std::move(on_destroy); }

    // The orders-log pane's progress figure (0..100).
    int GetProgress() { return GetLoadProgress(); }

  private:
    std::function<void()> m_on_destroy;
};

// The options terminal's own-orders store over the options contracts.
std::unique_ptr<IOwnOrdersStores> MakeOptOwnOrderStores(
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> contracts);
