/*
 * Refreshes the open windows through one set of hooks that the application installs. A step asks
 * its hook for a refresh function only when its turn comes and runs it if one is returned, so no
 * window is remembered here between runs. The dialogs get a posted message instead, which they
 * handle once control is back in the event loop.
 */
#include "firm_views.h"

#include <QCoreApplication>

#include "base/protocol.h"
#include "controls/message_event.h"

namespace {

FirmChangeViews& Installed() {
    static FirmChangeViews views;
    return views;
}

void Run(const FirmChangeViews::Hook& hook) {
    if (!hook) return;
    if (const FirmChangeViews::Refresh refresh = hook()) refresh();
}

void RunAll(const std::function<std::vector<FirmChangeViews::Refresh>()>& hook) {
    if (!hook) return;
    for (const FirmChangeViews::Refresh& refresh : hook())
        if (refresh) refresh();
}

}  // namespace

void RefreshViewsAfterFirmChange(const FirmChangeViews& views) {
    // One try block covers the whole run: an exception in one step also leaves out the steps after
    // it.
    try {
        Run(views.traded_contracts);
        Run(views.money);
        RunAll(views.order_stores);
        Run(views.repo_deals);
        Run(views.own_repo_deals);
        if (views.shown_dialogs)
            for (QObject* dialog : views.shown_dialogs())
                if (dialog)
                    QCoreApplication::postEvent(
                        dialog, new QorControls::CMessageEvent(kWmFirmRefresh, 0, 0));
        Run(views.positions);
        RunAll(views.instrument_windows);
        Run(views.trade_doc_positions);
        Run(views.deals);
        Run(views.own_deals);
        Run(views.last_deal);
    } catch (...) {
        ProtocolMessageBox("RefreshViewsAfterFirmChange(). Exception");
    }
}

void RefreshViewsAfterFirmChange() {
    // A copy: a step may set the hooks again.
    const FirmChangeViews views = Installed();
    RefreshViewsAfterFirmChange(views);
}

void SetFirmChangeViews(FirmChangeViews views) {
    Installed() = std::move(views);
}
