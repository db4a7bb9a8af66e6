// The instruments window's commands: the keys of its accelerator table,
// the buttons and the context menu, the jump between own orders, the
// activation and the status-bar hints of the lists.
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <string>
#include <vector>

#include "base/instrument_codes.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "contractspec/contract_dlg.h"
#include "controls/mfv_grid.h"
#include "controls/qor_combo_box_data_bind.h"
#include "gui/my_form_view.h"
#include "gui/protocol_box.h"
#include "gui/trade_app.h"
#include "instruments/inst_rows.h"
#include "instruments/my_form_internal.h"
#include "mainframe/main_frame.h"
#include "tradeapp/app_commands.h"

namespace qc = QorControls;
using namespace instwnd;

// Scans from the focused row in one direction without wrapping and selects the first hit; with
// none the selection stays. What counts as a hit depends on the list: a change of price among
// own-order rows, a filled own amount among quotes.
void CMyFormView::JumpToNextOwnOrder(bool down) {
    try {
        qc::CListViewCtrl* list = FocusedList();
        if (!list || list->GetItemCount() == 0) return;
        const int count = list->GetItemCount();
        // With no current row the walk starts at -1: down begins at row 0, while up begins at -2
        // and ends at once.
        const int current = list->currentIndex().isValid() ? list->currentIndex().row() : -1;
        // The left list holds own orders only outside the two-sided modes; within them it shows
        // quotes and is searched by own amount.
        const bool own_lines = list == m_claim && !IsTwoSided(m_mode);
        const int price_col = own_lines ? 0 : FindSupplyColumn(m_mode, 0);
        const auto price_text = [&](int row) {
            if (own_lines) return ClaimText(row, 0);
            if (list == m_claim)
                return ClaimText(row, static_cast<int>(ClaimColumns(m_mode).size()) - 1);
            return QuoteText(row, std::max(price_col, 0));
        };
        // Own-order rows: the next row of another price; quote lines: the
        // next line with an own amount.
        const std::string from = current >= 0 ? price_text(current) : std::string();
        // Column kinds 27 to 29 are taken as the own amounts, and the first in the layout wins. A
        // layout with none gives -1, and the loop then finds nothing.
        const int own_col = [&] {
            const auto cols = list == m_claim ? ClaimColumns(m_mode) : QuoteColumns(m_mode);
            for (size_t i = 0; i < cols.size(); ++i)
                if (cols[i].kind >= 27 && cols[i].kind <= 29) return static_cast<int>(i);
            return -1;
        }();
        for (int row = current + (down ? 1 : -1); row >= 0 && row < count; row += down ? 1 : -1) {
            bool hit = false;
            if (own_lines) {
                // Rows of the same price are passed over as one group: with prices 100, 100, 101
                // and the focus on the first, the jump down lands on the third.
                hit = price_text(row) != from;
            } else if (own_col >= 0) {
                const std::string own =
                    list == m_claim ? ClaimText(row, own_col) : QuoteText(row, own_col);
                hit = !own.empty();
                // A ladder has a second own-amount column five places to the right, so one in
                // column 2 is paired with column 7 and either side makes a hit.
                if (!hit && IsLadder(m_mode)) hit = !QuoteText(row, own_col + 5).empty();
            }
            if (hit) {
                Select(list, row);
                return;
            }
        }
    } catch (...) {
        LogException("CMyFormView::JumpToNextOwnOrder(). Exception");
    }
}

// The base class sees every activation change; the rest is done only when the window is being
// activated and its controls exist.
void CMyFormView::ActivateView(bool activate, Docking::CDockView* activated,
                               Docking::CDockView* deactivated) {
    CMenuDockView::ActivateView(activate, activated, deactivated);
    if (!activate || !m_created) return;
    // Makes this the program's current instrument, the same global that OpenOrderEntry sets before
    // its dialog.
    g_nCurrentIsinId = m_isin_id;
    if (m_instrument) {
        std::string code;
        GetIsinForDisplay(*m_instrument, code);
        SetCaption(code + "  " + m_instrument->name);
    }
    // Rows are selected before a list gets the focus, so keys pressed right after the switch have
    // a line to act on. The focus change then updates the mark and the hint in eventFilter.
    SelectFirstClaimRow(false);
    SelectBestQuote(false, 0);
    if (qc::CListViewCtrl* list = FocusedList()) list->setFocus();
}

// --- hints ----------------------------------------------------------------

std::string CMyFormView::FocusHint(int list) const {
    // The hint is made of two strings, one for Enter and one for the double click, chosen by the
    // same settings that steer the actions. Without a firm a single string stands for the whole.
    const bool firm = HasFirm();
    const bool enter_update = Setting(&CTradeAppSettings::OptionEnterUpdate, 0) != 0;
    const bool counter = Setting(&CTradeAppSettings::OptionEnterContrOrder, 1) != 0;
    const bool dbl = Setting(&CTradeAppSettings::OptionDoubleClickContrOrder, 0) != 0;
    const bool two = IsTwoSided(m_mode);
    // The ids used below are those of the futures form, starting at 2103, and are shifted for
    // other forms: 2110 becomes first_hint + 7. A form must therefore supply its strings without
    // gaps and in the same order.
    uint32_t base = 0, tail = 0;
    // The form's hints stand in the futures hints' order.
    const auto hint = [this](uint32_t id) { return LoadResString(id - 2103 + m_form.first_hint); };
    if (list == IDC_CLAIM && two) {
        if (!firm) return hint(2103);
        // The order of the four variants isn't the same for both lists: here the second id is for
        // the counter setting alone, while in the quote list's group it is for the update setting
        // alone.
        base = enter_update ? (counter ? 2104 : 2106) : (counter ? 2105 : 2107);
        tail = dbl ? 2108 : 2109;
    } else if (list == IDC_CLAIM) {
        if (!firm) return hint(2110);
        // The own-order list has no variants for the counter setting, so only the update setting
        // matters here.
        base = enter_update ? 2111 : 2112;
        tail = dbl ? 2113 : 2114;
    } else if (two) {
        if (!firm) return hint(2115);
        base = enter_update ? (counter ? 2116 : 2117) : (counter ? 2118 : 2119);
        tail = dbl ? 2120 : 2121;
    } else {
        if (!firm) return hint(2122);
        // Here it is the other way round: a one-list quote view depends on the counter setting and
        // not on the update setting.
        base = counter ? 2123 : 2124;
        tail = dbl ? 2125 : 2126;
    }
    return hint(base) + hint(tail);
}

// The text is dropped when there is neither a hook nor a main frame, so it can be called before
// the frame exists.
void CMyFormView::ShowStatus(const std::string& text) const {
    const CMyFormContext& c = Ctx();
    if (c.show_status)
        c.show_status(text);
    else if (g_pMainFrame)
        g_pMainFrame->SetStatusText(text);
}

void CMyFormView::ShowContract() {
    const CMyFormContext& c = Ctx();
    if (c.show_contract)
        c.show_contract(m_isin_id);
    else
        ShowContractSpecification(m_isin_id, this);
}

// --- commands -------------------------------------------------------------

int CMyFormView::LogicalCommand(int id) const {
    // Maps a form's own ids to the common ones that OnCommand switches on. The form's twelve key
    // commands must be consecutive and in the order of the common ids: first + 3 becomes
    // ID_CTRL_LEFT + 3.
    const int first = m_form.first_key_command;
    if (id >= first && id < first + 12) return id - first + ID_CTRL_LEFT;
    if (id == m_form.edit) return IDC_EDIT;
    if (id == m_form.remove) return IDC_DELETE;
    if (id == m_form.add) return IDC_ADD;
    // Ids outside the form's own set pass through unchanged, so common ids can be given as well.
    return id;
}

// Keys from eventFilter and choices from the context menu both end here. Firm checks are made for
// add, edit and delete; Enter and Space leave them to the action's own methods.
void CMyFormView::OnCommand(int id) {
    using A = CMyFormContext::Action;
    // The form's frame keys are tried before the window's commands and go to the hook or the main
    // frame. A zero entry is an empty slot and must not match.
    for (const int frame_key : m_form.frame_keys)
        if (frame_key != 0 && id == frame_key) {
            if (Ctx().frame_command)
                Ctx().frame_command(id);
            else if (g_pMainFrame)
                g_pMainFrame->OnFrameCommand(id);
            return;
        }
    const bool firm = HasFirm();
    qc::CListViewCtrl* focused = FocusedList();
    // The second test matters when the window has no own list: a null focused list would then
    // equal the null m_claim and be taken for it.
    const int focused_id = focused == m_claim && m_claim ? IDC_CLAIM : IDC_SUPPLY;
    const auto focus = [](QWidget* w) {
        if (w) w->setFocus();
    };
    switch (id) {
        case ID_ENTER:
            try {
                DropQueuedKeys();
                // While the codes combo has the focus, Enter opens or closes its list, so choosing
                // a code can't start an order.
                if (m_codes && m_codes->hasFocus()) {
                    if (m_codes->IsDroppedDown())
                        m_codes->hidePopup();
                    else
                        m_codes->showPopup();
                } else {
                    Action(A::enter, focused_id);
                }
            } catch (...) {
                LogException("CMyFormView::OnKeyReturn(). Exception");
            }
            break;
        case ID_SPACE:
            // Queued keys are dropped even when the setting turns the space bar off.
            DropQueuedKeys();
            if (Setting(&CTradeAppSettings::OptionSpaceBarContrOrder, 0))
                Action(A::space, focused_id);
            break;
        case IDC_ADD:
        case ID_MENU_ADD:
            if (firm) Action(A::add, focused_id);
            break;
        case IDC_EDIT:
        case ID_MENU_EDIT:
            // Uses the list last marked by focus or by the context menu, not the focused one,
            // because a button or menu may hold the focus at this moment. Delete does the same,
            // and there the mark also picks which deletion runs.
            if (firm) Action(A::edit, m_focus_mark == IDC_CLAIM ? IDC_CLAIM : IDC_SUPPLY);
            break;
        case IDC_DELETE:
        case ID_MENU_DELETE:
            if (firm)
                Action(m_focus_mark == IDC_CLAIM ? A::delete_own : A::delete_quote,
                       m_focus_mark == IDC_CLAIM ? IDC_CLAIM : IDC_SUPPLY);
            break;
        case ID_TAB:
            // Both lists get a selection first, so the one that receives the focus has a current
            // line. The mark tells which list is being left; without an own list the focus goes to
            // the quotes.
            SelectFirstClaimRow(false);
            SelectBestQuote(false, 0);
            if (m_claim && m_focus_mark == IDC_SUPPLY)
                focus(m_claim);
            else
                focus(m_quotes);
            break;
        case ID_CTRL_LEFT:
            // A window without the own list treats this key like its right-hand partner.
            if (m_claim) {
                SelectFirstClaimRow(false);
                focus(m_claim);
            } else {
                SelectBestQuote(false, 0);
                focus(m_quotes);
            }
            break;
        case ID_CTRL_RIGHT:
            SelectBestQuote(false, 0);
            focus(m_quotes);
            break;
        case ID_HOME:
            if (focused == m_claim)
                SelectFirstClaimRow(true);
            else
                SelectBestQuote(true, 0);
            break;
        case ID_CTRL_HOME:
            SelectFirstClaimRow(true);
            SelectBestQuote(true, 0);
            break;
        case ID_END:
            try {
                if (focused) Select(focused, focused->GetItemCount() - 1);
            } catch (...) {
                LogException("CMyFormView::OnKeyEnd(). Exception");
            }
            break;
        case ID_CTRL_END:
            try {
                if (m_claim) Select(m_claim, m_claim->GetItemCount() - 1);
                if (m_quotes) Select(m_quotes, m_quotes->GetItemCount() - 1);
            } catch (...) {
                LogException("CMyFormView::OnKeyControlEnd(). Exception");
            }
            break;
        case ID_CTRL_UP:
        case ID_CTRL_DOWN:
            JumpToNextOwnOrder(id == ID_CTRL_DOWN);
            break;
        // Works as a toggle: from the combo back to the list, from elsewhere to the combo.
        case ID_CTRL_K:
            if (m_codes && m_codes->hasFocus())
                focus(focused);
            else
                focus(m_codes);
            break;
        case ID_CONTRACT:
            ShowContract();
            break;
        case ID_HORZ_GRID:
        case ID_HORZ_GRID + 1:
        case ID_HORZ_GRID + 2:
        case ID_HORZ_GRID + 3:
            if (m_quotes) OnGridCommand(id, ID_HORZ_GRID, *m_quotes);
            // With a trade document all its form views are refreshed, not only this one; a window
            // without a document applies the change to itself.
            if (m_trade_doc)
                m_trade_doc->UpdateAllFormViews();
            else
                ApplyProperties();
            break;
        case ID_COLUMNS:
            if (focused) {
                ChooseColumns(*focused, focused == m_claim ? m_claim_layout : m_quote_layout);
                AutoSize(focused);
                // Both layouts are stored together under the window's key, though only one was
                // edited. Without a document or a key the choice stays in this window.
                if (m_trade_doc && !m_key.empty())
                    m_trade_doc->SetViewColumns(m_key, m_claim_layout, m_quote_layout);
            }
            break;
        case ID_TRIADS:
            OnDivideOnTriads();
            break;
        case ID_OPTIONS:
            if (Ctx().show_options) Ctx().show_options(200);
            break;
        default:
            break;
    }
}

// Builds the menu anew each time from the firm, the focused row and the present grid style, so no
// check marks have to be kept up to date in between.
void CMyFormView::ShowContextMenu(qc::CListViewCtrl* list, const QPoint& global) {
    QMenu menu(this);
    menu.setObjectName(QString::number(m_form.menu));
    const bool firm = HasFirm();
    const bool focused_row = list && list->currentIndex().isValid();
    const int style = m_quotes ? m_quotes->GetGridStyle() : 0;
    // 0: a separator.
    std::vector<int> items;
    // Without a firm the order commands are left out altogether; with one, edit and delete are
    // still disabled when no line is focused.
    if (firm) items = {ID_MENU_ADD, ID_MENU_EDIT, ID_MENU_DELETE, 0};
    for (int id : {ID_CONTRACT, 0, ID_HORZ_GRID, ID_HORZ_GRID + 1, ID_HORZ_GRID + 2,
                   ID_HORZ_GRID + 3, ID_COLUMNS, ID_TRIADS, 0, ID_OPTIONS})
        items.push_back(id);
    for (const int id : items) {
        if (id == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromStdString(
            LoadResMenuText(static_cast<uint32_t>(m_form.menu), static_cast<uint32_t>(id))));
        action->setData(id);
        if (id == ID_MENU_EDIT || id == ID_MENU_DELETE) action->setEnabled(focused_row);
        if (id >= ID_HORZ_GRID && id <= ID_HORZ_GRID + 3) {
            action->setCheckable(true);
            // The four grid ids are consecutive and each stands for one style bit: ID_HORZ_GRID +
            // 2 tests 1 << 2, which is 4. The style is the quote list's even if the menu was
            // opened on the other list.
            action->setChecked((style & (1 << (id - ID_HORZ_GRID))) != 0);
        }
        if (id == ID_TRIADS) {
            action->setCheckable(true);
            action->setChecked(m_triads);
        }
    }
    // The mark must be set before the command runs, since edit and delete in OnCommand take their
    // list from it.
    if (list == m_claim) m_focus_mark = IDC_CLAIM;
    if (list == m_quotes) m_focus_mark = IDC_SUPPLY;
    // exec waits for the choice and returns null when the menu is dismissed, in which case nothing
    // is done.
    if (QAction* chosen = menu.exec(global)) OnCommand(chosen->data().toInt());
}

namespace {

// The accelerator table's command of a key, or 0.
int AcceleratorOf(const QKeyEvent& key, const CMyFormForm& form) {
    // The keypad flag is masked off here, so Enter on the keypad counts as unmodified.
    // Combinations such as Ctrl+Shift match neither test below and give 0.
    const Qt::KeyboardModifiers mods =
        key.modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    const bool ctrl = mods == Qt::ControlModifier;
    const bool none = mods == Qt::NoModifier || mods == Qt::KeypadModifier;
    switch (key.key()) {
        case Qt::Key_1:
        case Qt::Key_2:
        case Qt::Key_3:
        case Qt::Key_4:
            // Ctrl+1 to Ctrl+4 take entries 0 to 3 of the form's frame keys. An empty entry gives
            // 0, and the key then goes on to the control.
            return ctrl ? form.frame_keys[key.key() - Qt::Key_1] : 0;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return none ? CMyFormView::ID_ENTER : 0;
        case Qt::Key_Tab:
            return none ? CMyFormView::ID_TAB : 0;
        case Qt::Key_Delete:
            return none ? CMyFormView::IDC_DELETE : 0;
        case Qt::Key_Up:
            return ctrl ? CMyFormView::ID_CTRL_UP : 0;
        case Qt::Key_Down:
            return ctrl ? CMyFormView::ID_CTRL_DOWN : 0;
        case Qt::Key_Home:
            return ctrl ? CMyFormView::ID_CTRL_HOME : none ? CMyFormView::ID_HOME : 0;
        case Qt::Key_End:
            return ctrl ? CMyFormView::ID_CTRL_END : none ? CMyFormView::ID_END : 0;
        case Qt::Key_Left:
            return ctrl ? CMyFormView::ID_CTRL_LEFT : 0;
        case Qt::Key_Right:
            return ctrl ? CMyFormView::ID_CTRL_RIGHT : 0;
        case Qt::Key_Space:
            return none ? CMyFormView::ID_SPACE : 0;
        case Qt::Key_K:
            return ctrl ? CMyFormView::ID_CTRL_K : 0;
        default:
            return 0;
    }
}

}  // namespace

// Gives the window's keys priority over the lists and grids, keeps the focus mark and hint
// current, and opens the contract window. Exceptions are stopped here, as Qt doesn't support
// throwing out of event handlers; the event then goes on to the base class.
bool CMyFormView::eventFilter(QObject* watched, QEvent* e) {
    try {
        const QEvent::Type type = e->type();
        if (type == QEvent::KeyPress || type == QEvent::ShortcutOverride) {
            // The window's keys come before the control's own.
            const int command = AcceleratorOf(*static_cast<QKeyEvent*>(e), m_form);
            if (command != 0) {
                // An accepted ShortcutOverride makes Qt deliver the key as a normal press instead
                // of triggering a shortcut. The command runs only on that press, otherwise one
                // keystroke would act twice.
                e->accept();
                if (type == QEvent::KeyPress) OnCommand(command);
                return true;
            }
        }
        // The mark outlives the focus, which lets edit and delete find their list later. The event
        // isn't consumed, so the control still handles its own focus change.
        if (type == QEvent::FocusIn) {
            if (watched == m_claim || watched == m_quotes) {
                m_focus_mark = watched == m_claim ? IDC_CLAIM : IDC_SUPPLY;
                ShowStatus(FocusHint(m_focus_mark));
            } else if (watched == m_grid1 || watched == m_grid2) {
                ShowStatus(LoadResString(203));
            }
        }
        if (type == QEvent::MouseButtonDblClick &&
            static_cast<QMouseEvent*>(e)->button() == Qt::RightButton) {
            // A list's mouse events arrive at its viewport and not at the list itself, while the
            // grids are watched directly. The null checks come first because either list may be
            // absent.
            const bool ours = watched == m_grid1 || watched == m_grid2 ||
                              (m_claim && watched == m_claim->viewport()) ||
                              (m_quotes && watched == m_quotes->viewport());
            if (ours) {
                ShowContract();
                return true;
            }
        }
    } catch (...) {
    }
    return CMenuDockView::eventFilter(watched, e);
}
