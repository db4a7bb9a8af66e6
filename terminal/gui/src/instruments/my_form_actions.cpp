// The instruments window's order actions (a line becomes the pending order
// and the order entry dialog opens; own orders at a line's price are
// cancelled) and its strip (combo 500's filter, grids 470 and 482, label
// 495). The stores' readers are held only while orders are copied or
// collected and are left before any transaction is sent.
#include <QApplication>
#include <QPointer>
#include <climits>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "base/app_globals.h"
#include "base/format_helpers.h"
#include "base/instrument_codes.h"
#include "base/language_modules.h"
#include "base/ownorders/fut_order_book_store.h"
#include "base/ownorders/multileg_orders_store.h"
#include "base/pending_order.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/stores/fut_sess_contents_store.h"
#include "controls/mfv_grid.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_combo_drop_list.h"
#include "controls/qor_static.h"
#include "entry/input_claim_dlg.h"
#include "gui/my_form_view.h"
#include "gui/own_orders_view.h"
#include "gui/protocol_box.h"
#include "gui/trade_app.h"
#include "instruments/inst_rows.h"
#include "instruments/my_form_internal.h"
#include "tradeapp/app_commands.h"
#include "tradeapp/investor_dlg.h"

namespace qc = QorControls;
using namespace instwnd;

// Direction codes are 1 for buy and 2 for sell, as DeleteOrderForReplacement's choice of words
// shows. StartPending sets it, a loaded own order or a read line may replace it, and
// OpenOrderEntry writes back the direction it settles on.
int32_t g_nOrderDir = 2;
// Zero means that no own order was found at the line. OpenOrderEntry hands that fact to
// ResolveDirection, so an id left over from an earlier action would pass for a match; StartPending
// therefore clears it first.
int64_t g_nOrderId = 0;

namespace {

// Bits tested in the instrument's signs: kSpot picks the default client code, kOrderBook must be
// set for the entry dialog to open, kMultileg picks the store and columns, and kRateQuoted picks
// the rate over the swap price for matching.
constexpr uint32_t kSpot = 0x4, kOrderBook = 0x10, kMultileg = 0x100, kRateQuoted = 0x1000;

// The focused line of a list (-1: none).
int FocusedRow(qc::CListViewCtrl* list) {
    // A current index at or past the item count is treated as no line, so callers can use any
    // result from 0 up as a row of the list.
    if (!list) return -1;
    const QModelIndex current = list->currentIndex();
    return current.isValid() && current.row() < list->GetItemCount() ? current.row() : -1;
}

// "%.4d%.2d%.2d" of an order's expiry date, empty up to 1970.
std::string ExpiryOf(const OwnOrderValues& order) {
    // An order of 5 March 2024 gives "20240305". A year of 1970 or less stands for no expiry date,
    // and the pending order then gets an empty text.
    if (order.year <= 1970) return {};
    char text[32];
    std::snprintf(text, sizeof text, "%.4d%.2d%.2d", order.year, order.month, order.day);
    return text;
}

// What picks an own order at a line: the side, one value and, if given, one client code. The firm
// and the instrument are passed beside it because they come from the window, not the line.
struct Match {
    int direction = 0;
    bool by_rate = false;  // multi-leg: the rate, else the swap price
    double value = 0;
    std::string code;  // empty: any
};

// The firm's own orders of the instrument matching the direction, value
// and code, in the store's order (the reader held by the caller).
template <class Reader, class F>
void ForMatching(const Reader& reader, const std::string& firm, int32_t isin_id, const Match& m,
                 F f) {
    // The firm is compared as a prefix: firm "AB" takes an order whose firm code is "AB01", while
    // an order code shorter than the firm never matches. The callback runs with the store still
    // held, so it should only copy or collect.
    for (const auto& order : reader->GetAllOrders()) {
        if (order->firm_code().substr(0, firm.size()) != firm || order->isin_id() != isin_id ||
            order->dir() != m.direction)
            continue;
        double value = order->price;
        // The member test is made at compile time, so one template serves both stores: records
        // with a swap price are matched by rate or swap price, the others by their plain price.
        if constexpr (requires { order->swap_price; })
            value = m.by_rate ? order->rate_price : order->swap_price;
        // The comparison is exact, with no tolerance, so a price parsed from a cell has to give
        // the very same double as the stored order.
        if (value != m.value) continue;
        if (!m.code.empty() && order->client_key() != m.code) continue;
        // A false answer from the callback ends the walk: FirstMatching stops at its first hit
        // that way, and the cancellations return true to see every match.
        if (!f(*order)) return;
    }
}

}  // namespace

// --- what the actions share -----------------------------------------------

bool CMyFormView::IsAllOwnCodes() const {
    // A window without the combo, an empty selection and the text of string 1432 all count as no
    // restriction to one client code.
    const std::string text = m_codes ? m_codes->GetSelectedText() : std::string();
    return text.empty() || text == LoadResString(1432);
}

// A code chosen in the combo wins. Only without one does the instrument matter, since spot
// instruments have a default investor code of their own.
std::string CMyFormView::DefaultClientCode() const {
    if (!IsAllOwnCodes()) return OwnCodeFilter();
    if (m_instrument && (m_instrument->signs & kSpot))
        return CInvestorDlg::GetDefaultVqnStandardInvestorCode();
    return CInvestorDlg::GetDefaultInvestorCode();
}

// The beep depends on the setting, but the text is put on the status line in either case.
void CMyFormView::StatusError(uint32_t id) const {
    if (Setting(&CTradeAppSettings::OptionBeepAnyError, 1)) QApplication::beep();
    ShowStatus(LoadResString(id));
}

// The call is made even when show is 0, and the cancelling callers go on only after IDOK, so a
// replacement box must also answer IDOK for a question it doesn't show.
int CMyFormView::AskBox(int show, const std::string& text, uint32_t type) const {
    const CMyFormContext& c = Ctx();
    return c.message_box ? c.message_box(show, text, type)
                         : ProtocolMessageBox(show, text.c_str(), type);
}

// Without a delete_order hook this reports failure. The deleted amount is written only on success,
// so on failure the caller's variable keeps its value.
bool CMyFormView::CancelOrder(int64_t id_ord, int32_t* deleted) const {
    const CMyFormContext& c = Ctx();
    int32_t amount = 0;
    const bool ok = c.delete_order && c.delete_order(id_ord, amount);
    if (ok && deleted) *deleted = amount;
    return ok;
}

// A hook in the context takes over the whole action, deletions included; OrderAction runs only
// when there is none.
void CMyFormView::Action(CMyFormContext::Action action, int list) {
    const CMyFormContext& c = Ctx();
    if (c.order_action)
        c.order_action(*this, action, list);
    else
        OrderAction(action, list);
}

// Turns an action into a gesture number and then into the four insert flags. The two deletions
// return early because they need no gesture, and only the double click checks for a firm here; the
// methods called below check again.
void CMyFormView::OrderAction(CMyFormContext::Action action, int list) {
    using A = CMyFormContext::Action;
    int kind = 0;
    switch (action) {
        case A::enter:
            kind = 0;
            break;
        case A::space:
            kind = 1;
            break;
        case A::double_click:
            if (!HasFirm()) return;
            kind = 2;
            break;
        case A::add:
            kind = 3;
            break;
        case A::edit:
            kind = 4;
            break;
        case A::delete_own:
            DeleteFromMyClaim();
            return;
        case A::delete_quote:
            DeleteFromSupply();
            return;
    }
    // The kind runs from 0 for Enter to 4 for edit and must keep step with GestureOf. The
    // double-click setting goes along because the flags can depend on it.
    const Gesture g =
        GestureOf(kind, Setting(&CTradeAppSettings::OptionDoubleClickContrOrder, 0) != 0);
    // Any list id other than IDC_CLAIM is taken as the quote list.
    if (list == IDC_CLAIM)
        InsertUpdateFromMyClaim(g.add, g.counter, g.edit_on_enter, g.source);
    else
        InsertUpdateFromSupply(g.add, g.counter, g.edit_on_enter, g.source);
}

// --- inserts and updates --------------------------------------------------

namespace {

// Step 1 of both inserts.
void StartPending(int direction, const std::string& client) {
    // Runs before any line is read, so what the line or a matching own order supplies lands on a
    // clean id, client code and expiry. Amount and prices aren't touched here: with no focused
    // line they keep their former values.
    g_nOrderId = 0;
    g_strOrderClientCode = client;
    g_strOrderExpiry.clear();
    g_nOrderDir = direction;
    g_nOrderTypePreset = 0;
}

}  // namespace

// Fills the pending order in layers: first the defaults, then the focused line's figures, then a
// matching own order over both, and last OpenOrderEntry. In two-sided modes the list's cells are
// read as sell quotes; in the others the row is looked up again in the order indexes.
void CMyFormView::InsertUpdateFromMyClaim(int add, int counter, int edit_on_enter, int source) {
    if (!HasFirm() || !m_instrument) return;
    try {
        StartPending(2, DefaultClientCode());
        const bool multileg = (m_instrument->signs & kMultileg) != 0;
        const bool by_rate = (m_instrument->signs & kRateQuoted) != 0;
        const int row = FocusedRow(m_claim);
        // An add may go on without a line and opens the entry on the defaults with direction 2.
        if (row < 0) {
            // A change needs the order of a line.
            if (!add) {
                StatusError(m_form.no_marked);
                return;
            }
        } else if (IsTwoSided(m_mode)) {
            g_nOrderDir = 2;
            int64_t amount = 0;
            if (!multileg) {
                double price = 0;
                if (!ReadLineInteger(ClaimText(row, 2), amount) ||
                    !ReadLineNumber(ClaimText(row, 3), price))
                    return;
                // Checked before the narrowing cast below, as a 64-bit amount such as 3000000000
                // doesn't fit the 32-bit global.
                if (amount < 0 || amount > INT32_MAX) return;  // not a quantity
                // The line's figures are stored before the lookup: an own order at this price then
                // overwrites them, and without one they stay while the id remains 0.
                g_nOrderAmount = static_cast<int32_t>(amount);
                g_dOrderPrice = price;
                LoadOwnOrderAtPrice(2, price, OwnCodeFilter());
            } else {
                // Multi-leg lines carry two prices, which moves the amount to column 3, with the
                // rate in column 4 and the swap price in column 5.
                double rate = 0, swap = 0;
                if (!ReadLineInteger(ClaimText(row, 3), amount) ||
                    !ReadLineNumber(ClaimText(row, 4), rate) ||
                    !ReadLineNumber(ClaimText(row, 5), swap))
                    return;
                if (amount < 0 || amount > INT32_MAX) return;  // not a quantity
                g_nOrderAmount = static_cast<int32_t>(amount);
                g_dOrderRate = rate;
                g_dOrderSwapPrice = swap;
                // Both prices were stored, but only one identifies the order: the rate for a
                // rate-quoted instrument, otherwise the swap price.
                LoadOwnMultilegOrderAtPrice(2, by_rate, by_rate ? rate : swap, OwnCodeFilter());
            }
        } else {
            const std::string firm = Firm(), code = OwnCodeFilter();
            // The list may be drawn in the opposite order to the index. With five lines, row 0 on
            // a reversed list is index 5 - 1 - 0 = 4.
            const bool reversed = ClaimListReversed(multileg, m_instrument->price_dir, PriceDesc());
            bool beyond = false;
            const ClaimRow line =
                WithIndexes(Ctx(), multileg, [&](const ownorders::order_indexes& idx) {
                    const int64_t n = GetClaimCount(idx, firm, m_isin_id, code);
                    // Orders can leave the store after the list was drawn, so the row is checked
                    // against the present count. The flag tells this case, which ends the action,
                    // from a line without amount, which still opens the entry on the defaults.
                    if (row >= n) {
                        beyond = true;
                        return ClaimRow{};
                    }
                    return GetClaimRow(idx, firm, m_isin_id, code, reversed ? n - 1 - row : row);
                });
            if (beyond) return;
            if (line.amount != 0) {
                // The sign of the net amount gives the side: -3 is a sell, direction 2, and 3 is a
                // buy, direction 1.
                const int direction = line.amount < 0 ? 2 : 1;
                if (multileg)
                    LoadOwnMultilegOrderAtPrice(direction, by_rate, line.price, line.code);
                else
                    LoadOwnOrderAtPrice(direction, line.price, line.code);
            }
        }
        OpenOrderEntry(Gesture{add, counter, edit_on_enter, source}, row >= 0);
    } catch (...) {
        // An exception at any step ends the insert here; whatever was already written to the
        // pending order stays until the next StartPending.
        LogException("CMyFormView::InsertUpdateFromMyClaim(). Exception");
    }
}

// The quote list's counterpart of InsertUpdateFromMyClaim. It starts from direction 1, finds its
// cells by column kind because the layout changes with the mode, and ends in the same
// OpenOrderEntry.
void CMyFormView::InsertUpdateFromSupply(int add, int counter, int edit_on_enter, int source) {
    if (!HasFirm() || !m_instrument || !m_quotes) return;
    try {
        StartPending(1, DefaultClientCode());
        const bool multileg = (m_instrument->signs & kMultileg) != 0;
        const bool by_rate = (m_instrument->signs & kRateQuoted) != 0;
        const int row = FocusedRow(m_quotes);
        if (row < 0) {
            // A change needs the order of a line.
            if (!add) {
                StatusError(m_form.no_marked);
                return;
            }
        } else {
            int direction = 1;
            // A two-sided quote list keeps direction 1, as the sell side is in the other list.
            // Elsewhere a filled cell in the column of kind 3 marks a sell line, and a missing
            // column or empty cell leaves it a buy.
            if (!IsTwoSided(m_mode)) {
                const int type = FindSupplyColumn(m_mode, 3);
                direction = type >= 0 && !QuoteText(row, type).empty() ? 2 : 1;
            }
            g_nOrderDir = direction;
            int quantity = FindSupplyColumn(m_mode, 1);
            // A ladder line has an amount column for each side, so the lookup by kind isn't
            // enough: sell and buy amounts are in columns 6 and 3 for multi-leg instruments and 4
            // and 1 for the others.
            if (IsLadder(m_mode))
                quantity = multileg ? (direction == 2 ? 6 : 3) : (direction == 2 ? 4 : 1);
            int64_t amount = 0;
            // An amount that can't be read ends the action without a message and before the
            // dialog, though the direction has already been stored.
            if (!ReadLineInteger(QuoteText(row, quantity), amount)) return;
            if (amount < 0 || amount > INT32_MAX) return;  // not a quantity
            g_nOrderAmount = static_cast<int32_t>(amount);
            if (multileg) {
                double rate = 0, swap = 0;
                if (!ReadLineNumber(QuoteText(row, FindSupplyColumn(m_mode, 22)), rate) ||
                    !ReadLineNumber(QuoteText(row, FindSupplyColumn(m_mode, 23)), swap))
                    return;
                g_dOrderRate = rate;
                g_dOrderSwapPrice = swap;
                // A match replaces the quoted amount with the own order's and sets its id, so the
                // dialog can open on that order instead of a new one.
                LoadOwnMultilegOrderAtPrice(direction, by_rate, by_rate ? rate : swap,
                                            OwnCodeFilter());
            } else {
                double price = 0;
                if (!ReadLineNumber(QuoteText(row, FindSupplyColumn(m_mode, 0)), price)) return;
                g_dOrderPrice = price;
                LoadOwnOrderAtPrice(direction, price, OwnCodeFilter());
            }
        }
        OpenOrderEntry(Gesture{add, counter, edit_on_enter, source}, row >= 0);
    } catch (...) {
        LogException("CMyFormView::InsertUpdateFromSupply(). Exception");
    }
}

// Relies on the counts of open dialogs kept for each direction. A direction other than 1 or 2
// gives false, which is why OpenOrderEntry tests for that separately.
bool CMyFormView::EntryOpen(int direction) const {
    return (direction == 1 && g_nBuyOrderDialogs > 0) ||
           (direction == 2 && g_nSellOrderDialogs > 0);
}

// Steps 5 to 7 of both inserts: the direction and mode, one dialog per
// direction, the dialog (`has_line`: a line was read).
void CMyFormView::OpenOrderEntry(const Gesture& g, bool has_line) {
    // These are starting values: ResolveDirection takes both by reference and may turn the side or
    // switch between new and change, depending on the gesture, the settings and whether an own
    // order was found.
    int direction = g_nOrderDir, is_new = g.add;
    ResolveDirection(g, g_nOrderId != 0, Setting(&CTradeAppSettings::OptionEnterUpdate, 0) != 0,
                     Setting(&CTradeAppSettings::OptionEnterContrOrder, 1) != 0, direction, is_new);
    // Stored back so that the global and the direction passed to the dialog agree.
    g_nOrderDir = direction;
    // With the many-input setting off, one dialog may be open for each side, so a buy and a sell
    // entry can still stand together.
    if (!Setting(&CTradeAppSettings::OptionManyInput, 1) &&
        (EntryOpen(direction) || (direction != 1 && direction != 2))) {
        StatusError(m_form.many_input);
        return;
    }
    // The pending order is already filled at this point; without an order book only the dialog and
    // the change of the current instrument are skipped.
    if (!(m_instrument->signs & kOrderBook)) return;
    g_nCurrentIsinId = m_isin_id;
    const bool multileg = (m_instrument->signs & kMultileg) != 0;
    // This comes after the own order was loaded, so the base price and the leg dates of the
    // window's instrument replace those the order brought. Without a GetInstrumentRd instrument
    // the earlier price stays.
    if (multileg) {
        if (const auto near = m_instrument->GetInstrumentRd())
            g_dOrderPrice = GetBasePrice(*m_instrument, *near);
        g_strOrderRdLegExpiry = FormatDealIsinDate(*m_instrument);
        g_strOrderRbLegExpiry = FormatOrderIsinDate(*m_instrument);
    }
    // Only an add without a line opens without this window as its opener. The test uses the
    // gesture's own flag, not the resolved one, so a change that became a new order still has an
    // opener.
    QWidget* opener = has_line || g.add == 0 ? this : nullptr;
    // -1 stands for no existing order, the same value DeleteOrderForReplacement refuses.
    const int64_t id = is_new ? -1 : g_nOrderId;
    const CMyFormContext& c = Ctx();
    // The hook replaces the dialog completely and gets the same resolved values.
    if (c.open_order_entry) {
        c.open_order_entry(direction, is_new, opener, multileg, id);
        return;
    }
    auto* dialog = new CInputClaimDlg(direction, is_new, opener, 0, multileg, id);
    dialog->show();
}

// --- own orders at a price ------------------------------------------------

namespace {

// The first matching own order under its store's reader (left at once).
template <class Reader>
std::optional<OwnOrderValues> FirstMatching(const Reader& reader, const std::string& firm,
                                            int32_t isin_id, const Match& m) {
    // The values are copied out of the record, so the result stays valid once the reader has gone.
    // A null reader gives the same empty result as no match.
    std::optional<OwnOrderValues> found;
    if (reader)
        ForMatching(reader, firm, isin_id, m, [&](const auto& order) {
            found = OwnOrderValuesOf(order);
            return false;
        });
    return found;
}

// The order into the pending order.
void LoadPending(const OwnOrderValues& order) {
    // The order's own side, code, comment and expiry replace the line's values and the defaults.
    // Rate and swap price aren't set here; the multi-leg loader adds them.
    g_nOrderId = order.id_ord;
    g_nOrderDir = order.dir;
    g_nOrderAmount = order.amount;
    g_dOrderPrice = order.price;
    g_strOrderClientCode = order.client;
    g_strOrderComment = order.comment;
    g_strOrderExpiry = ExpiryOf(order);
}

}  // namespace

bool CMyFormView::LoadOwnOrderAtPrice(int direction, double price, const std::string& code) {
    const CMyFormContext& c = Ctx();
    if (!c.order_book) return false;
    // The reader is a temporary of this statement, so the store is left before the pending order
    // is written.
    const auto found =
        FirstMatching(c.order_book(), Firm(), m_isin_id, Match{direction, false, price, code});
    // Returns with the pending order untouched, which leaves the line's figures in force.
    if (!found) return false;
    LoadPending(*found);
    return true;
}

// Matches on one of the two prices but loads both from the order found, then takes the leg dates
// from the instrument store under a reader of its own.
bool CMyFormView::LoadOwnMultilegOrderAtPrice(int direction, bool by_rate, double value,
                                              const std::string& code) {
    const CMyFormContext& c = Ctx();
    if (!c.multileg_orders) return false;
    const auto found = FirstMatching(c.multileg_orders(), Firm(), m_isin_id,
                                     Match{direction, by_rate, value, code});
    if (!found) return false;
    LoadPending(*found);
    g_dOrderRate = found->rate_price;
    g_dOrderSwapPrice = found->swap_price;
    // The legs' dates of the order's instrument.
    if (c.instruments) {
        // The order store's reader is already gone here, so the two stores aren't held together by
        // this method. The lock lasts to the end of this block.
        ext::CZvDSLockReader<ext::CZvFutSessContentsDataStream> reader(c.instruments);
        // If the store doesn't know the instrument, the date texts keep their previous contents.
        if (const auto instrument = reader->GetInstrument(found->isin_id)) {
            g_strOrderRdLegExpiry = FormatDealIsinDate(*instrument);
            g_strOrderRbLegExpiry = FormatOrderIsinDate(*instrument);
        }
    }
    return true;
}

// --- cancellations --------------------------------------------------------

namespace {

// Cancel is the default button unless the setting says otherwise; with no settings object it is
// Cancel too.
uint32_t QuestionType(const CTradeAppSettings* s) {
    const bool ok_default = s && s->OptionConfirmYesCancel != 0;
    return MB_ICONQUESTION | MB_OKCANCEL | (ok_default ? 0 : MB_DEFBUTTON2);
}

}  // namespace

// The question (shown by OptionConfirmDelete), the orders collected under
// their store's reader, then cancelled one by one with the reader left;
// box 1053 when there is none. The cancellations sent.
int CMyFormView::ConfirmAndCancel(const std::string& text,
                                  const std::function<std::vector<int64_t>()>& collect) {
    // An answer other than IDOK ends this before the store is read, and the caller sees 0
    // cancellations.
    if (AskBox(Setting(&CTradeAppSettings::OptionConfirmDelete, 0) ? 1 : 0, text,
               QuestionType(Settings())) != IDOK)
        return 0;
    // Collected after the answer, not before the question, so orders that came or went while the
    // box was open are taken as they are now.
    const std::vector<int64_t> ids = collect();
    if (ids.empty()) {
        AskBox(1, LoadResString(m_form.no_orders), MB_OK);
        return 0;
    }
    // Becomes null when the window is destroyed. CancelOrder is a member call, so the loop must
    // not start another one after that.
    QPointer<CMyFormView> self(this);
    int sent = 0;
    for (const int64_t id : ids) {
        // The result isn't looked at: a refused cancellation doesn't stop the rest, and the count
        // returned is of requests made, not of orders removed.
        CancelOrder(id, nullptr);
        ++sent;
        if (!self) break;  // the window went while a reply was awaited
    }
    return sent;
}

// Builds the question first and leaves the search to the callback, which ConfirmAndCancel runs
// after the answer. All matches are collected, unlike LoadOwnOrderAtPrice, which takes the first.
int CMyFormView::DeleteOwnOrdersAtPrice(int direction, double price, const std::string& code) {
    if (!m_instrument) return 0;
    std::string display;
    GetIsinForDisplay(*m_instrument, display);
    const std::string text = DeleteAtPriceText(
        display, code, LoadResString(m_form.delete_price) + m_instrument->FormatPrice(price, false),
        m_form.delete_question, m_form.delete_code);
    return ConfirmAndCancel(text, [&] {
        std::vector<int64_t> ids;
        const CMyFormContext& c = Ctx();
        // Without a store hook the reader is a null one of the same type, the list stays empty and
        // the user gets the no-orders box.
        if (auto reader = c.order_book ? c.order_book() : decltype(c.order_book())({}))
            ForMatching(reader, Firm(), m_isin_id, Match{direction, false, price, code},
                        [&](const ownorders::OwnOrderRecord& order) {
                            ids.push_back(order.id_ord());
                            return true;
                        });
        return ids;
    });
}

// Works as DeleteOwnOrdersAtPrice does on the multi-leg store; by_rate has to be the same for the
// question's text and for the match, or the box would name another price than the one used.
int CMyFormView::DeleteOwnMultilegOrdersAtPrice(int direction, bool by_rate, double value,
                                                const std::string& code) {
    if (!m_instrument) return 0;
    std::string display;
    GetIsinForDisplay(*m_instrument, display);
    // The rate and the swap price have different labels and formats, so the formatter is chosen
    // together with its string.
    const std::string price_part = by_rate
                                       ? LoadResString(1103) + m_instrument->FormatPriceA(value)
                                       : LoadResString(1104) + m_instrument->FormatPriceB(value);
    const std::string text =
        std::string(11, ' ') + display + LoadResString(1101) + "    " + price_part;
    return ConfirmAndCancel(text, [&] {
        std::vector<int64_t> ids;
        const CMyFormContext& c = Ctx();
        if (auto reader =
                c.multileg_orders ? c.multileg_orders() : decltype(c.multileg_orders())({}))
            ForMatching(reader, Firm(), m_isin_id, Match{direction, by_rate, value, code},
                        [&](const ownorders::MultilegOrderRecord& order) {
                            ids.push_back(order.id_ord());
                            return true;
                        });
        return ids;
    });
}

// Finds side, price and code of the focused line in the same way as InsertUpdateFromMyClaim, but
// leaves the pending order alone: a cancellation has no use for it.
void CMyFormView::DeleteFromMyClaim() {
    if (!HasFirm() || !m_instrument) return;
    try {
        const int row = FocusedRow(m_claim);
        if (row < 0) {
            StatusError(m_form.no_marked);
            return;
        }
        const bool multileg = (m_instrument->signs & kMultileg) != 0;
        const bool by_rate = (m_instrument->signs & kRateQuoted) != 0;
        // The cells of a two-sided list are enough to name the price. The column numbers must
        // follow those used by the insert.
        if (IsTwoSided(m_mode)) {
            if (!multileg) {
                double price = 0;
                if (!ReadLineNumber(ClaimText(row, 3), price)) return;
                DeleteOwnOrdersAtPrice(2, price, OwnCodeFilter());
            } else {
                double rate = 0, swap = 0;
                if (!ReadLineNumber(ClaimText(row, 4), rate) ||
                    !ReadLineNumber(ClaimText(row, 5), swap))
                    return;
                DeleteOwnMultilegOrdersAtPrice(2, by_rate, by_rate ? rate : swap, OwnCodeFilter());
            }
            return;
        }
        const std::string firm = Firm(), code = OwnCodeFilter();
        const bool reversed = ClaimListReversed(multileg, m_instrument->price_dir, PriceDesc());
        const ClaimRow line =
            WithIndexes(Ctx(), multileg, [&](const ownorders::order_indexes& idx) {
                const int64_t n = GetClaimCount(idx, firm, m_isin_id, code);
                // A row that has left the index yields an empty line, which the amount check below
                // turns into no action.
                if (row >= n) return ClaimRow{};
                return GetClaimRow(idx, firm, m_isin_id, code, reversed ? n - 1 - row : row);
            });
        // Without an amount there is no sign to take a side from, so nothing is asked or
        // cancelled.
        if (line.amount == 0) return;
        const int direction = line.amount < 0 ? 2 : 1;
        if (multileg)
            DeleteOwnMultilegOrdersAtPrice(direction, by_rate, line.price, line.code);
        else
            DeleteOwnOrdersAtPrice(direction, line.price, line.code);
    } catch (...) {
        LogException("CMyFormView::DeleteFromMyClaim(). Exception");
    }
}

// Needs only the side and price of the focused quote. The amount isn't read because every own
// order at that price is cancelled, whatever the quoted quantity.
void CMyFormView::DeleteFromSupply() {
    if (!HasFirm() || !m_instrument || !m_quotes) return;
    try {
        const int row = FocusedRow(m_quotes);
        if (row < 0) {
            StatusError(m_form.no_marked);
            return;
        }
        int direction = 1;
        // The same side rule as in InsertUpdateFromSupply; the two must stay alike, or a line
        // would be entered on one side and cancelled on the other.
        if (!IsTwoSided(m_mode)) {
            const int type = FindSupplyColumn(m_mode, 3);
            direction = type >= 0 && !QuoteText(row, type).empty() ? 2 : 1;
        }
        if (m_instrument->signs & kMultileg) {
            const bool by_rate = (m_instrument->signs & kRateQuoted) != 0;
            double rate = 0, swap = 0;
            if (!ReadLineNumber(QuoteText(row, FindSupplyColumn(m_mode, 22)), rate) ||
                !ReadLineNumber(QuoteText(row, FindSupplyColumn(m_mode, 23)), swap))
                return;
            DeleteOwnMultilegOrdersAtPrice(direction, by_rate, by_rate ? rate : swap,
                                           OwnCodeFilter());
        } else {
            double price = 0;
            if (!ReadLineNumber(QuoteText(row, FindSupplyColumn(m_mode, 0)), price)) return;
            DeleteOwnOrdersAtPrice(direction, price, OwnCodeFilter());
        }
    } catch (...) {
        LogException("CMyFormView::DeleteFromSupply(). Exception");
    }
}

// The printf format is made for the instrument at run time, so it must hold exactly one conversion
// for a double. Longer results are cut to 63 characters.
std::string CMyFormView::OrderPriceText(int32_t isin_id, double price) const {
    std::string format;
    MakeOrderPriceFormatById(isin_id, format, false);
    char text[64];
    std::snprintf(text, sizeof text, format.c_str(), price);
    return text;
}

// Cancels the one order a changed entry is to replace and gives back the amount removed. It
// returns false, with deleted_amount untouched, when there is no such order, the user declines or
// the cancellation fails.
bool CMyFormView::DeleteOrderForReplacement(int64_t order_id, bool confirm,
                                            const std::string& question, int32_t& deleted_amount) {
    DropQueuedKeys();
    if (order_id == -1) {
        StatusError(m_form.no_marked);
        return false;
    }
    std::optional<OwnOrderValues> order;
    const bool multileg = m_instrument && (m_instrument->signs & kMultileg);
    const CMyFormContext& c = Ctx();
    // Copies the order's values while the reader is held; the box and the transaction below then
    // work on the copy with the store left.
    const auto find = [&](const auto& reader) {
        if (!reader) return;
        for (const auto& o : reader->GetAllOrders())
            if (o->id_ord() == order_id) {
                order = OwnOrderValuesOf(*o);
                return;
            }
    };
    if (multileg && c.multileg_orders)
        find(c.multileg_orders());
    else if (!multileg && c.order_book)
        find(c.order_book());
    // The order may have been filled or cancelled since its dialog was opened, so a missing id is
    // an ordinary case and is reported in a box.
    if (!order) {
        AskBox(1, LoadResString(m_form.no_orders), MB_OK);
        return false;
    }
    const std::string price = OrderPriceText(order->isin_id, order->price);
    const std::string word = LoadResString(order->dir == 1 ? m_form.buy_word : m_form.sell_word);
    std::string text = question + "    " + price;
    if (multileg && m_instrument) {
        text += "    " + FormatDealIsinDate(*m_instrument) + "\t" +
                FormatOrderIsinDate(*m_instrument) + "\t" + std::to_string(order->amount) + "    " +
                order->client + "    " + word + "    " + order->comment + "        ";
    } else {
        text += "    " + std::to_string(order->amount) + "    " + order->client + "    " + word +
                "    " + order->comment + "        ";
    }
    // With confirm false the question still goes through AskBox, only with show 0, and IDOK is
    // needed all the same.
    if (AskBox(confirm ? 1 : 0, text, QuestionType(Settings())) != IDOK) return false;
    // The reply is awaited with the events pumped: the window may be gone
    // when it comes, so the amount is written only into a window that
    // still exists, and the caller takes it from the call.
    QPointer<CMyFormView> self(this);
    int32_t amount = 0;
    const bool ok = CancelOrder(order->id_ord, &amount);
    if (ok) {
        // Written even if the window has gone, so the caller's variable has to outlive the call.
        deleted_amount = amount;
        if (self) m_deleted_amount = amount;
    }
    return ok;
}

// --- the strip ------------------------------------------------------------

qc::CMFVGrid* CMyFormView::Grid470() const {
    return m_grid1;
}
qc::CMFVGrid* CMyFormView::Grid482() const {
    return m_grid2;
}
qc::CQorComboBoxDataBind* CMyFormView::CodesCombo() const {
    return m_codes;
}
qc::CQorStatic* CMyFormView::LimitsLabel() const {
    return m_limits;
}

namespace {

// The grids' title tables of both settings, registered once with the
// language module (their titles follow the interface language).
struct StripTables {
    std::vector<ListColumnDef> tables[4];  // 470 right, 470 left, 482 right, 482 left
    StripTables(std::span<const uint32_t> (*grid470)(bool),
                std::span<const uint32_t> (*grid482)(bool)) {
        // This order is fixed by SetStripTitles, which uses indexes 0 and 1 for grid 470 and 2 and
        // 3 for grid 482, the right-hand variant first.
        const std::span<const uint32_t> ids[4] = {grid470(true), grid470(false), grid482(true),
                                                  grid482(false)};
        for (int i = 0; i < 4; ++i) {
            for (uint32_t id : ids[i])
                tables[i].push_back({nullptr, kCenter, static_cast<int32_t>(id), 1, nullptr, 0});
            // An all-zero entry ends each table, since the module and the grids are given a bare
            // pointer to it. It has to be added before registration: a later push_back could move
            // the data.
            tables[i].push_back({nullptr, 0, 0, 0, nullptr, 0});
            CLanguageModules::Instance().RegisterColumnTable(tables[i].data());
        }
    }
    // The body runs before the vectors are destroyed, so the module drops its pointers while they
    // still point to live tables.
    ~StripTables() {
        for (auto& table : tables) CLanguageModules::Instance().UnregisterColumnTable(table.data());
    }
    // The registered pointers are those of this object's vectors. A copy would have buffers that
    // were never registered and yet unregister them at its end.
    StripTables(const StripTables&) = delete;
    StripTables& operator=(const StripTables&) = delete;
};

// One set per form's titles for the program's life.
StripTables& StripTitles(const CMyFormForm& form) {
    // Keyed by the pair of title functions, so forms with the same functions share one set. The
    // heap object keeps its address, which the returned references depend on.
    static std::map<std::pair<const void*, const void*>, std::unique_ptr<StripTables>> tables;
    const auto grid470 = form.grid470_titles ? form.grid470_titles : &Grid470Titles;
    const auto grid482 = form.grid482_titles ? form.grid482_titles : &Grid482Titles;
    auto& made =
        tables[{reinterpret_cast<const void*>(grid470), reinterpret_cast<const void*>(grid482)}];
    // The lookup above leaves a null pointer for a new key, so the tables are built and registered
    // on first use only.
    if (!made) made = std::make_unique<StripTables>(grid470, grid482);
    return *made;
}

}  // namespace

void CMyFormView::SetStripTitles() {
    const bool right = Setting(&CTradeAppSettings::OptionOrderBuyRight, 1) != 0;
    // The side last applied is remembered, so a refresh sets the headers again only after the
    // buy-right setting has changed.
    if (m_titles_right == (right ? 1 : 0)) return;
    m_titles_right = right ? 1 : 0;
    StripTables& t = StripTitles(m_form);
    if (m_grid1) m_grid1->SetHeaders(t.tables[right ? 0 : 1].data(), 3);
    if (m_grid2) m_grid2->SetHeaders(t.tables[right ? 2 : 3].data(), 5);
}

// Refreshes both grids from the window's current firm, instrument and code. The titles are set
// first, so that headers and values follow the same side setting.
void CMyFormView::UpdateReserveLine() {
    if (!Setting(&CTradeAppSettings::OptionEnableRezerv, 1) || !HasFirm() || !m_instrument) return;
    SetStripTitles();
    const bool right = Setting(&CTradeAppSettings::OptionOrderBuyRight, 1) != 0;
    const std::string firm = Firm(), code = IsAllOwnCodes() ? std::string() : OwnCodeFilter();
    // Copied under the trade document's lock, which GetDealTotals takes and
    // leaves.
    const CTradeDoc::DealTotals totals =
        m_trade_doc ? m_trade_doc->GetDealTotals(firm, m_isin_id, code) : CTradeDoc::DealTotals{};
    // Holds its own reference, and the formatter captures it by value, so the instrument stays
    // alive for the formatter even if the window switches to another one.
    const ext::ref_ptr<FutSessContentsRecord> instrument = m_instrument;
    const PriceText price = [instrument](double p) { return instrument->FormatPrice(p, false); };
    try {
        // Each grid has its own try block, so a failure in the deals doesn't keep the orders grid
        // from being filled.
        if (m_grid1) m_grid1->SetValues(DealTotalsValues(totals, g_bQuickStart, right, price), 3);
    } catch (...) {
        LogException("CMyFormView::RowFilterRezerv(). Exception");
    }
    try {
        const CMyFormContext& c = Ctx();
        // Without the hook both best prices are 0. The order counts below likewise keep their
        // initial values when there is no store.
        const auto best = c.best_prices ? c.best_prices(m_isin_id) : std::pair<double, double>{};
        ownorders::order_counts orders;
        if (c.order_book)
            if (auto reader = c.order_book())
                orders = GetOrderTotals(reader->GetIndexes(), firm, m_isin_id, code);
        // The store's reader ended with the if statement above, so the grid is filled without
        // holding the orders.
        if (m_grid2)
            m_grid2->SetValues(
                OrderTotalsValues(totals, orders, best.first, best.second, right, price), 5);
    } catch (...) {
        LogException("CMyFormView::RowFilterRezerv2(). Exception");
    }
}

std::string CMyFormView::PriceLimitText() const {
    return m_instrument ? PriceLimitsText(*m_instrument) : std::string();
}

// Sets the text even while the label is hidden, so it is up to date when it appears.
void CMyFormView::ShowPriceLimits() {
    if (!m_instrument || !m_limits) return;
    m_limits->setText(QString::fromStdString(PriceLimitText()));
    const bool shown = PriceLimitShown();
    // Equality means a change is due: a label that should be shown and is hidden, or the reverse.
    // isHidden gives the label's own state even while the window around it isn't visible. The
    // children are placed again only on such a change.
    if (shown == m_limits->isHidden()) {
        m_limits->setVisible(shown);
        PlaceChildren();
    }
}
