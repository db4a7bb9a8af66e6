// The main frame's views and windows: the eight single views by their
// keys, the numbered panes the documents make, the first start's set, the
// closing of a tab, the modeless trading windows and the modal dialogs of
// the main menu, and the menu bar built from the command table.
#include <QAction>
#include <QDialog>
#include <QMenuBar>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "controls/message_event.h"
#include "docking/dock_view.h"
#include "frame_commands.h"
#include "gui/update_view.h"
#include "main_frame.h"

namespace {

// Sent to a new view once it is attached to its document and before its rectangle and caption are
// read, so the view can fill itself from the document first.
constexpr uint32_t kWmInitialUpdate = 0x0364;
// Every view OpenSingleView creates gets this same number as its "windowId", so the number does
// not tell views apart; their keys do.
constexpr int kViewWindowId = 59649;

// The trading windows' created marks: the off-system ones (order, deal,
// multi-leg order, multi-leg deal) and the limit ones (firm, client, client
// spot, firm spot).
constexpr int kNoSystemCommands[] = {frame_cmd::kNoSystemOrders, frame_cmd::kNoSystemDeals,
                                     frame_cmd::kNoSystemMultilegOrders,
                                     frame_cmd::kNoSystemRepoDeals};
// A command's position here is its index in m_limit_created, as the position above is in
// m_no_system_created. Reordering either list moves the marks to other windows.
constexpr int kLimitCommands[] = {frame_cmd::kLimitFirm, frame_cmd::kLimitClient,
                                  frame_cmd::kLimitClientSpot, frame_cmd::kLimitFirmSpot};

// The array's length is deduced from the argument. Callers must test for -1 before they cast the
// result to size_t for indexing.
template <size_t N>
int IndexOf(const int (&ids)[N], int id) {
    for (size_t i = 0; i < N; ++i)
        if (ids[i] == id) return static_cast<int>(i);
    return -1;
}

// Matches the part anywhere in the key, so a key that carries more text around its base part, such
// as a number, is still recognised.
bool Contains(const std::string& key, const char* part) {
    return key.find(part) != std::string::npos;
}

}  // namespace

// One row ties a view's key to its class, its document, what must exist before it opens, the
// global that holds it and the method that opens it. OpenSingleView, OpenView and OnCloseView all
// work from these rows.
struct CMainFrame::SingleView {
    // Firms means that m_ctx.firm_count is above zero; document means that the row's own document
    // exists. OpenSingleView tests them and quietly does nothing when one is not met.
    enum Need { no_need, need_firms, need_document, need_both };
    const char* key;
    const char* class_name;
    FrameDocument document;
    Need need;
    QPointer<Docking::CDockView>* pointer;  // null: the update view's own
    // OpenView calls this. The method finds its row again by key, so it must look up the same key
    // as the row it stands in.
    void (CMainFrame::*open)();
};

// In the order OpenView and OnCloseView test the keys.
static const std::vector<CMainFrame::SingleView>& SingleViewTable() {
    using V = CMainFrame::SingleView;
    // Built on the first call and kept. The rows hold the addresses of the global view pointers,
    // not their values, so the table sees views come and go without being rebuilt.
    static const std::vector<V> table = {
        {view_keys::kOwnDeals, "COwnDealFormView", FrameDocument::deal, V::need_both,
         &g_pOwnDealFormView, &CMainFrame::OpenOwnDealsView},
        {view_keys::kOwnRepoDeals, "COwnRepoDealsView", FrameDocument::deal, V::need_firms,
         &g_pOwnRepoDealsView, &CMainFrame::OpenOwnRepoDealsView},
        {view_keys::kDeals, "CDealFormView", FrameDocument::deal, V::need_document,
         &g_pDealFormView, &CMainFrame::OpenDealsView},
        {view_keys::kRepoDeals, "CRepoDealsView", FrameDocument::deal, V::no_need,
         &g_pRepoDealsView, &CMainFrame::OpenRepoDealsView},
        {view_keys::kMoney, "CMoney", FrameDocument::money, V::need_both, &g_pMoneyView,
         &CMainFrame::OpenMoneyView},
        {view_keys::kPositions, "CPosView", FrameDocument::trade, V::need_firms, &g_pPosView,
         &CMainFrame::OpenPosView},
        {view_keys::kIndices, "CIndexVqnView", FrameDocument::indices, V::need_document,
         &g_pIndexVqnView, &CMainFrame::OpenIndicesView},
        {view_keys::kUpdate, "CUpdateView", FrameDocument::update, V::need_document, nullptr,
         &CMainFrame::OpenUpdateView},
    };
    return table;
}

// Both sides of the comparison are const char*, so it compares addresses, not text: pass the
// view_keys constants themselves. Any other pointer falls through to the first row, own deals.
static const CMainFrame::SingleView& SingleViewOf(const char* key) {
    for (const auto& view : SingleViewTable())
        if (view.key == key) return view;
    return SingleViewTable().front();
}

// Activates the view when its global pointer is set, otherwise creates it, attaches it to its
// document, initialises it and adds it to the frame. An exception goes to the protocol and does
// not reach the caller.
void CMainFrame::OpenSingleView(const SingleView& single) {
    try {
        IFrameDocuments* docs = m_ctx.documents;
        // No documents object counts as no document. The same flag guards AddView below, so docs
        // is not dereferenced when null.
        const bool has_doc = docs && docs->HasDocument(single.document);
        const bool firms = m_ctx.firm_count > 0;
        switch (single.need) {
            case SingleView::need_firms:
                if (!firms) return;
                break;
            case SingleView::need_document:
                if (!has_doc) return;
                break;
            case SingleView::need_both:
                if (!firms || !has_doc) return;
                break;
            case SingleView::no_need:
                break;
        }
        // The row must have a pointer. The update view's row has none, so it is opened by
        // OpenUpdateView and must not be passed here. Being a reference, the assignment below sets
        // the global itself.
        QPointer<Docking::CDockView>& pointer = *single.pointer;
        // A QPointer turns null when its widget is destroyed, so a view deleted elsewhere is
        // created anew here instead of activated.
        if (pointer) {
            CMDIDockFrame::ActivateView(single.key);
        } else {
            Docking::CDockView* view = Docking::CreateDockView(single.class_name, this);
            // A window of a later part of the program not made yet.
            if (!view) return;
            // Set before the document and the initial update are involved, so code they run
            // already finds the view through its global.
            pointer = view;
            view->setProperty("windowId", kViewWindowId);
            // The need only decides whether the view may open. A view with no_need, such as the
            // repo deals, is still attached when its document exists.
            if (has_doc) docs->AddView(single.document, view);
            QorControls::SendMessage(view, kWmInitialUpdate, 0, 0);
            Docking::Rect rect{};
            view->GetInitialRect(rect);
            CMDIDockFrame::AddView(single.key, view, view->GetCaption(), rect);
        }
        // Reached for a new view and for an activated one, so a view already open is marked on the
        // current desk as well.
        SetPaneOnCurrentDesk(single.key, true);
    } catch (...) {
        ProtocolMessageBox(std::string("CMainFrame::Open") + single.class_name + "(). CException");
    }
}

// Asked runs before the needs are checked, so it is called even when nothing opens. The other
// opening methods below keep the same order.
void CMainFrame::OpenOwnDealsView() {
    Asked("OpenOwnDealsView");
    OpenSingleView(SingleViewOf(view_keys::kOwnDeals));
}

void CMainFrame::OpenDealsView() {
    Asked("OpenDealsView");
    OpenSingleView(SingleViewOf(view_keys::kDeals));
}

void CMainFrame::OpenOwnRepoDealsView() {
    Asked("OpenOwnRepoDealsView");
    OpenSingleView(SingleViewOf(view_keys::kOwnRepoDeals));
}

void CMainFrame::OpenRepoDealsView() {
    Asked("OpenRepoDealsView");
    OpenSingleView(SingleViewOf(view_keys::kRepoDeals));
}

void CMainFrame::OpenMoneyView() {
    Asked("OpenMoneyView");
    OpenSingleView(SingleViewOf(view_keys::kMoney));
}

void CMainFrame::OpenPosView() {
    Asked("OpenPosView");
    OpenSingleView(SingleViewOf(view_keys::kPositions));
}

void CMainFrame::OpenIndicesView() {
    Asked("OpenIndicesView");
    OpenSingleView(SingleViewOf(view_keys::kIndices));
}

// Unlike the single views, each call asks the documents for a new pane; one already open is not
// looked for or activated.
void CMainFrame::OpenFutCommonView() {
    Asked("OpenFutCommonView");
    if (m_ctx.documents && m_ctx.documents->HasDocument(FrameDocument::fut_common))
        m_ctx.documents->NewPane(FramePane::fut_common);
}

// Needs the lowest bit of user_rights besides the document: rights of 5 (binary 101) pass, rights
// of 4 (binary 100) do not.
void CMainFrame::OpenMarketMakerView() {
    Asked("OpenMarketMakerView");
    if ((m_ctx.user_rights & 1u) && m_ctx.documents &&
        m_ctx.documents->HasDocument(FrameDocument::market_maker))
        m_ctx.documents->NewPane(FramePane::market_maker);
}

// The orders log, own orders and own multi-leg orders are three kinds of pane over the same
// orders_log document, so all three methods test for that one.
void CMainFrame::OnOrdersLog() {
    Asked("OnOrdersLog");
    if (m_ctx.firm_count > 0 && m_ctx.documents &&
        m_ctx.documents->HasDocument(FrameDocument::orders_log))
        m_ctx.documents->NewPane(FramePane::orders_log);
}

void CMainFrame::OnOwnOrders() {
    Asked("OnOwnOrders");
    if (m_ctx.firm_count > 0 && m_ctx.documents &&
        m_ctx.documents->HasDocument(FrameDocument::orders_log))
        m_ctx.documents->NewPane(FramePane::own_orders);
}

void CMainFrame::OnOwnMultilegOrders() {
    Asked("OnOwnMultilegOrders");
    if (m_ctx.firm_count > 0 && m_ctx.documents &&
        m_ctx.documents->HasDocument(FrameDocument::orders_log))
        m_ctx.documents->NewPane(FramePane::multileg_orders);
}

// The variant is asked first, and true from it ends the search. Then come the single views by
// exact key, then the numbered panes by a part of the key. A key that matches nothing is ignored.
void CMainFrame::OpenView(const std::string& key) {
    if (m_ctx.variant && m_ctx.variant->OpenView(*this, key)) return;
    for (const SingleView& single : SingleViewTable())
        if (key == single.key) {
            (this->*single.open)();
            return;
        }
    // The tests run in this order and the first part found wins, so a new key part must not
    // contain one that is tested earlier.
    if (Contains(key, view_keys::kFutCommon)) {
        OpenFutCommonView();
    } else if (Contains(key, view_keys::kMarketMaker)) {
        OpenMarketMakerView();
    } else if (Contains(key, view_keys::kOrdersLog)) {
        OnOrdersLog();
    } else if (Contains(key, view_keys::kOwnOrders)) {
        OnOwnOrders();
    } else if (Contains(key, view_keys::kMultilegOrders)) {
        OnOwnMultilegOrders();
    } else if (Contains(key, view_keys::kInstrument)) {
        // The desk number at the key's end is the current desk's anyway.
        if (m_ctx.open_instrument_window) m_ctx.open_instrument_window(InstrumentCodeOfKey(key));
    }
}

// Returns true on every path, also after an exception or when there was nothing to close. A single
// view is found through its global by key; the view argument is used only for the other panes.
bool CMainFrame::OnCloseView(const std::string& key, Docking::IPaneView* view) {
    try {
        for (const SingleView& single : SingleViewTable()) {
            if (key != single.key) continue;
            // The update view lives in a window of its own, which goes with it.
            QWidget* window = single.pointer   ? static_cast<QWidget*>(single.pointer->data())
                              : !g_pUpdateView ? nullptr
                              : g_pUpdateWnd   ? static_cast<QWidget*>(g_pUpdateWnd)
                                               : static_cast<QWidget*>(g_pUpdateView);
            // The view is already gone, so there is nothing to hide, and the desk's mark for the
            // pane is left as it is.
            if (!window) return true;
            window->hide();
            // Destroyed from the event loop and not at once, because the close may come from one
            // of the window's own events. Hiding it first keeps it from staying on the screen
            // until then.
            window->deleteLater();
            // The global must be emptied now: the object lives on until the event loop deletes it,
            // and an opening in between would activate the dying view instead of making a new one.
            if (single.pointer)
                single.pointer->clear();
            else
                g_pUpdateView = nullptr;
            SetPaneOnCurrentDesk(key, false);
            return true;
        }
        // An instruments window is closed by its owner through the callback, by instrument code.
        // Any other pane is destroyed here, provided its view is also a widget.
        if (Contains(key, view_keys::kInstrument)) {
            if (m_ctx.close_instrument_window)
                m_ctx.close_instrument_window(InstrumentCodeOfKey(key));
        } else if (auto* window = dynamic_cast<QWidget*>(view)) {
            window->hide();
            window->deleteLater();
        }
        SetPaneOnCurrentDesk(key, false);
    } catch (...) {
        ProtocolMessageBox("CMainFrame::OnCloseView(). CException");
    }
    return true;
}

// A variant that returns true replaces the whole default set. Each opening checks its own needs,
// so with no firms the own deals, the money view and the own orders are left out without a
// message.
void CMainFrame::OnFirstStart() {
    if (!m_ctx.variant || !m_ctx.variant->OnFirstStart(*this)) {
        OpenDealsView();
        OpenIndicesView();
        OpenOwnDealsView();
        OpenMoneyView();
        OnOwnOrders();
        OpenMarketMakerView();
        OpenFutCommonView();
        OpenUpdateView();
    }
    // The panes docked at the sides show their captions and contents.
    FitDockedPanes();
}

// --- Trading windows and dialogs --------------------------------------------

QDialog* CMainFrame::TradingWindow(int command) const {
    // Uses find and not operator[], so asking for a window that was never opened adds no entry.
    // The result is also null when the dialog has been destroyed since.
    const auto it = m_trading_windows.find(command);
    return it == m_trading_windows.end() ? nullptr : it->second.data();
}

// Creates the command's window on first use and shows the same one again later, because the Hide
// methods below only hide it.
void CMainFrame::OnTradingWindow(int command) {
    try {
        // operator[] adds an empty entry for a new command, which is erased again if no window can
        // be made. The reference must not be used after that erase.
        QPointer<QDialog>& window = m_trading_windows[command];
        if (!window) {
            window = CreateFrameWindow(command, this);
            if (!window) {
                m_trading_windows.erase(command);
                return;
            }
            // The index found selects the mark: kNoSystemMultilegOrders is at position 2 and sets
            // m_no_system_created[2]. A limit command gives -1 here and is matched by the next
            // test.
            if (const int i = IndexOf(kNoSystemCommands, command); i >= 0)
                m_no_system_created[static_cast<size_t>(i)] = true;
            if (const int i = IndexOf(kLimitCommands, command); i >= 0)
                m_limit_created[static_cast<size_t>(i)] = true;
        }
        // A window already on the screen only gets the focus; the rights are not asked again and
        // its properties are not reloaded.
        if (window->isVisible()) {
            window->activateWindow();
            window->setFocus(Qt::OtherFocusReason);
            return;
        }
        // Asked at each showing and not at creation, so a refused window already exists, hidden,
        // with its created mark set. The two deals windows and the limit windows are not subject
        // to this test.
        if (command == frame_cmd::kNoSystemOrders ||
            command == frame_cmd::kNoSystemMultilegOrders) {
            const bool multileg = command == frame_cmd::kNoSystemMultilegOrders;
            // A missing callback counts as having no rights.
            if (!m_ctx.firm_has_off_system_rights || !m_ctx.firm_has_off_system_rights(multileg)) {
                ProtocolMessageBox(1, LoadResString(6234).c_str(), MB_OK | MB_ICONEXCLAMATION);
                return;
            }
        }
        // Comes before show, so the window appears with its properties loaded. It runs each time a
        // hidden window is shown, not only the first.
        if (auto* properties = dynamic_cast<IAdditionalProperties*>(window.data()))
            properties->GetAdditionalProperties();
        window->show();
    } catch (...) {
        ProtocolMessageBox("CMainFrame::OnTradingWindow(). CException");
    }
}

// The dialog stays in m_trading_windows, so the next OnTradingWindow shows the same object.
void CMainFrame::HideTradingWindow(int command) {
    if (QDialog* window = TradingWindow(command); window && window->isVisible()) window->hide();
}

void CMainFrame::HideNoSystemOrders() {
    HideTradingWindow(frame_cmd::kNoSystemOrders);
}

void CMainFrame::HideNoSystemDeals() {
    HideTradingWindow(frame_cmd::kNoSystemDeals);
}

void CMainFrame::HideNoSystemMultilegOrders() {
    HideTradingWindow(frame_cmd::kNoSystemMultilegOrders);
}

void CMainFrame::HideNoSystemRepoDeals() {
    HideTradingWindow(frame_cmd::kNoSystemRepoDeals);
}

// The dialog is made anew for each run and deleted afterwards, so it keeps nothing in itself
// between runs.
void CMainFrame::RunModalDialog(int command) {
    QPointer<QDialog> dialog = CreateFrameWindow(command, this);
    if (!dialog) return;
    if (command == frame_cmd::kKwant) g_pKwantDlg = dialog;
    // Runs an event loop of its own, during which the dialog may be destroyed along with its
    // parent. The QPointer is then null, and deleting null does nothing.
    dialog->exec();
    if (command == frame_cmd::kKwant) g_pKwantDlg = nullptr;
    delete dialog.data();
}

// --- Commands ------------------------------------------------------------------

bool CMainFrame::OnFrameCommand(int id) {
    using namespace frame_cmd;
    // The variant comes first and can take over any command, including the ones handled below.
    if (m_ctx.variant && m_ctx.variant->OnCommand(*this, id)) return true;
    switch (id) {
        case kDelAll:
            // The argument is the direction: 1 for buy orders, 2 for sell orders, 3 for both.
            DeleteUserOrders(3);
            return true;
        case kDelBuy:
            DeleteUserOrders(1);
            return true;
        case kDelSell:
            DeleteUserOrders(2);
            return true;
        case kDelOutsideLimits:
            DeleteOrdersOutsideLimits();
            return true;
        case kExit:
            // Queued, so the frame closes only after this command has returned to the event loop,
            // not in the middle of the menu action.
            QMetaObject::invokeMethod(this, "close", Qt::QueuedConnection);
            return true;
        case kPositions:
            OpenPosView();
            return true;
        case kOrdersLog:
            OnOrdersLog();
            return true;
        case kOwnOrders:
            OnOwnOrders();
            return true;
        case kOwnMultilegOrders:
            OnOwnMultilegOrders();
            return true;
        case kNoSystemDeals:
        case kNoSystemRepoDeals:
        case kNoSystemOrders:
        case kNoSystemMultilegOrders:
        case kLimitFirm:
        case kLimitClient:
        case kLimitFirmSpot:
        case kLimitClientSpot:
            OnTradingWindow(id);
            return true;
        case kContract:
        case kKwant:
        case kFirmRights:
        case kFirmChoice:
        case kInvestorChange:
        case kInvestorFilter:
        case kInvestorDefaults:
        case kReturnMoney:
        case kProhibitions:
        case kOptions:
            RunModalDialog(id);
            return true;
        case kRefresh:
            OnRefresh();
            return true;
        case kSaveConfig:
            OnSaveConfig();
            return true;
        case kHelpIndex:
        case kContextHelp:
        case kDefaultHelp:
            OnHelpIndex();
            return true;
        case kPrepareProtocol:
            OnPrepareProtocol();
            return true;
        case kMailToSupport:
            OnMailToSupport();
            return true;
        case kDiagnosticUtility:
            OnDiagnosticUtility();
            return true;
        case kLastDeal:
            OnLastDeal();
            return true;
        default:
            // Tells the caller that neither the variant nor the frame handles this id.
            return false;
    }
}

// The lookup must be stored before BuildMenu, which passes it on to fill the menu; ResetMenu then
// works on the finished bar.
void CMainFrame::SetCommandActions(std::function<QAction*(int id)> lookup) {
    m_command_actions = std::move(lookup);
    BuildMenu();
    ResetMenu();
}

void CMainFrame::BuildMenu() {
    // menuWidget does not create a bar the way menuBar would, so a null here means that there is
    // none yet or that another kind of widget is in its place.
    auto* bar = qobject_cast<QMenuBar*>(menuWidget());
    if (!bar) {
        bar = new QMenuBar(this);
        bar->setObjectName(QStringLiteral("menu_%1").arg(IDR_MAINFRAME));
        setMenuBar(bar);
    }
    // A variant supplies the menu's structure; without one the default structure is built. An
    // existing bar is reused in both cases.
    if (m_ctx.variant)
        BuildMainMenu(bar, m_ctx.variant->MenuStructure(), m_command_actions);
    else
        BuildMainMenu(bar, m_command_actions);
}
