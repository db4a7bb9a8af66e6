// The main frame's order commands: all the user's active orders deleted by
// the exchange in one request (all, buy or sell), the orders priced outside
// their instrument's limits deleted one by one, and the data refresh.
#include <QAction>
#include <QToolBar>
#include <cstdint>
#include <string>
#include <vector>

#include "base/protocol.h"
#include "base/res_string.h"
#include "base/trade/ui_post.h"
#include "controls/message_event.h"
#include "docking/dock_view.h"
#include "ext/errors.h"
#include "frame_commands.h"
#include "main_frame.h"

namespace {

// Prices within this much of a limit count as inside it.
constexpr double kLimitTolerance = 0.000001;

// Only the first four characters count: "AB01" and "AB01XYZ" are the same firm. Shorter codes are
// compared whole, so two empty codes match.
bool SameFirm(const std::string& a, const std::string& b) {
    return a.substr(0, 4) == b.substr(0, 4);
}

}  // namespace

// A transaction that failed: the time-out and the limit of operations in
// a box, anything else in the protocol only.
void ReportDelUserOrdersError(int code) {
    switch (code) {
        case 3:
            ProtocolMessageBox(1, LoadResString(6231).c_str(), MB_OK | MB_ICONEXCLAMATION);
            break;
        case 1:
            ProtocolMessageBox(1, LoadResString(6232).c_str(), MB_OK | MB_ICONEXCLAMATION);
            break;
        default:
            ProtocolMessageBox(LoadResString(6230));
            break;
    }
    ProtocolMessageBox("FutDelUserOrders exit with error");
}


// Asks the user, sends one request and reports the reply. A refusal returns before anything is
// sent.
void CMainFrame::DeleteUserOrders(int32_t direction) {
    const CTradeAppSettings& s = *m_settings;
    // Direction 1 asks question 1693 and 2 asks 1692; any other value, such as the 3 of the
    // delete-all command, asks 1694.
    const uint32_t question = direction == 1 ? 1693 : direction == 2 ? 1692 : 1694;
    // Unless the option is set, the second button, Cancel, is the default, so a stray Enter
    // deletes nothing.
    const uint32_t def = s.OptionConfirmYesCancel ? 0 : MB_DEFBUTTON2;
    if (ProtocolMessageBox(1, LoadResString(question).c_str(),
                           MB_OKCANCEL | MB_ICONQUESTION | def) != IDOK)
        return;

    const DelUserOrdersRequest request = UserOrdersRequest(direction, 0);
    DelUserOrdersReply reply;
    // Begun only after the question. Each path below ends it before it shows a box.
    BeginWaitCursor();
    try {
        reply = SendDelUserOrders(request);
        EndWaitCursor();
    } catch (const ext::ZvTransactionError& e) {
        EndWaitCursor();
        // For codes 1 and 3 this shows a box of its own, so the user sees the reason first and
        // then the general failure message.
        ReportDelUserOrdersError(e.code());
        ProtocolMessageBox(1, LoadResString(1698).c_str(), MB_OK | MB_ICONERROR);
        return;
    } catch (...) {
        EndWaitCursor();
        ProtocolMessageBox(1, LoadResString(1698).c_str(), MB_OK | MB_ICONERROR);
        return;
    }
    // The number deleted is shown in both cases, so a reply with an error code still tells how
    // many orders went.
    std::string text =
        LoadResStringWith(reply.code != 0 ? 1696 : 1697, std::to_string(reply.deleted));
    if (reply.code != 0 && !reply.text.empty()) text += "\n" + reply.text + "\n\n";
    ProtocolMessageBox(1, text.c_str(), MB_OK);
}

// Works in four steps: collect the ids, ask, delete one by one, report. Nothing is deleted while
// the list is being walked.
void CMainFrame::DeleteOrdersOutsideLimits() {
    const CTradeAppSettings& s = *m_settings;
    try {
        std::vector<int64_t> outside;
        const bool all_codes = s.OptionAllCode != 0;
        // Collected under the orders list's lock, deleted after it is let go.
        const bool listed =
            m_ctx.active_orders && m_ctx.active_orders([&](const FrameActiveOrder& order) {
                // Only orders of the user's firm count, and only those of the user's client code
                // unless OptionAllCode is set.
                if (!SameFirm(order.firm_code, m_ctx.firm_code)) return;
                if (!all_codes && order.client_code != m_ctx.client_code) return;
                FrameInstrumentLimits limits;
                // An order of an unknown instrument has no limits to be
                // outside of: it stays.
                if (!m_ctx.instrument_limits || !m_ctx.instrument_limits(order.isin_id, limits))
                    return;
                // The tolerance puts the limits themselves inside. With base 100, up 5 and down 3,
                // prices of 105 and 97 stay, while 105.01 and 96.99 are collected.
                if (limits.base + limits.up + kLimitTolerance > order.price &&
                    order.price > limits.base - limits.down - kLimitTolerance)
                    return;
                outside.push_back(order.order_id);
            });
        // Without the callback, or when it returns false, the command ends here with no message.
        if (!listed) return;
        // The orders found are named before any goes.
        if (!outside.empty()) {
            const uint32_t def = s.OptionConfirmYesCancel ? 0 : MB_DEFBUTTON2;
            const std::string question = LoadResStringWith(1695, std::to_string(outside.size()));
            if (ProtocolMessageBox(1, question.c_str(), MB_OKCANCEL | MB_ICONQUESTION | def) !=
                IDOK)
                return;
        }
        // When no order was found the question is skipped and the loop does nothing, so the user
        // gets message 1697 with 0.
        long deleted = 0, failed = 0;
        BeginWaitCursor();
        for (const int64_t id : outside) {
            bool ok = false;
            try {
                // A missing callback, a false result and an exception all count as a failure of
                // this one order, and the loop goes on with the next.
                ok = m_ctx.delete_order && m_ctx.delete_order(id);
            } catch (...) {
                ok = false;
            }
            ++(ok ? deleted : failed);
        }
        EndWaitCursor();
        // One failure is enough for the error text: of 5 orders with 1 failed, message 1696 is
        // shown with 4.
        const std::string text =
            LoadResStringWith(failed > 0 ? 1696 : 1697, std::to_string(deleted));
        ProtocolMessageBox(1, text.c_str(), MB_OK);
    } catch (...) {
        ProtocolMessageBox("CMainFrame::DeleteOrdersOutsideLimits(). CException");
    }
}

void CMainFrame::OnRefresh() {
    const uint32_t def = m_settings->OptionConfirmYesCancel ? 0 : MB_DEFBUTTON2;
    if (ProtocolMessageBox(1, LoadResString(1707).c_str(), MB_ICONQUESTION | MB_OKCANCEL | def) !=
        IDOK)
        return;
    // Ended after the catch, so an exception cannot leave the wait cursor on.
    BeginWaitCursor();
    try {
        if (m_ctx.reget_all_data) m_ctx.reget_all_data();
        if (m_ctx.refresh_firm_views) m_ctx.refresh_firm_views();
        if (g_pIndexVqnView) QorControls::SendMessage(g_pIndexVqnView, kWmRefreshView, 0, 0);
    } catch (...) {
        ProtocolMessageBox("CMainFrame::OnRefresh(). CException");
    }
    EndWaitCursor();
}

// The option is read before ToggleLastDeal, so the strip goes by the earlier value: if it was on
// the strip is hidden, if off it is shown.
void CMainFrame::OnLastDeal() {
    const bool was_on = m_settings->OptionLastDeal != 0;
    ToggleLastDeal();
    ShowLastDeal(!was_on);
}

// The strip taken out of the band and destroyed later: the band's action
// owns it.
static void DestroyStrip(QToolBar* band_bar, CLastDeal* strip) {
    strip->hide();
    if (QAction* band = strip->Band()) {
        if (band_bar) band_bar->removeAction(band);
        band->deleteLater();
    } else {
        strip->deleteLater();
    }
}

// Repeated calls are harmless: hiding without a strip and showing with one both do nothing.
void CMainFrame::ShowLastDeal(bool show) {
    try {
        if (!show) {
            if (CLastDeal* strip = m_last_deal.data()) {
                // Must come before DestroyStrip, which hides the strip: the rectangle of a hidden
                // strip is not taken.
                KeepLastDealRect();
                // Cleared at once because the deletion is deferred; otherwise a showing before it
                // would find the old strip and make no new one.
                m_last_deal.clear();
                DestroyStrip(m_top_bar, strip);
            }
            return;
        }
        if (m_last_deal) return;
        auto* strip = new CLastDeal(this, m_ctx.last_deal);
        m_last_deal = strip;
        if (!strip->Create()) {
            m_last_deal.clear();
            DestroyStrip(m_top_bar, strip);
        }
    } catch (...) {
        ProtocolMessageBox("CMainFrame::OnLastDeal(). CException");
    }
}

void CMainFrame::KeepLastDealRect() {
    if (!m_last_deal || !m_last_deal->isVisible()) return;
    // Its rectangle on the screen.
    const QRect r(m_last_deal->mapToGlobal(QPoint(0, 0)), m_last_deal->size());
    // Right and bottom are one past the last pixel, unlike QRect::right(): a strip at 342, 23 of
    // 298 x 56 gives 342, 23, 640, 79.
    m_last_deal_rect = {r.left(), r.top(), r.left() + r.width(), r.top() + r.height()};
    // Stays set after the strip is closed, so its last rectangle can still be saved.
    m_last_deal_rect_kept = true;
}

void CMainFrame::SaveLastDealPlacement() {
    KeepLastDealRect();
    if (m_last_deal_rect_kept) m_terminal_settings->WriteSizePosLastDeal(m_last_deal_rect.data());
}
