/*
 * Opens the orders log, own orders and multi-leg orders panes in a docking frame and passes later
 * changes on to those that exist. A pane kind has one slot in m_views: the first open makes,
 * initialises and docks the view, a later one activates it. The slots are QPointers, so a
 * destroyed view reads as null and the next open makes a new one.
 */
#include "gui/orders_log_panes.h"

#include "base/orderslog/orders_log_doc.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"

Docking::CDockView* COrdersLogPanes::NewOrdersLogView(IOrdersPaneFrame& frame) {
    // Asked for on each call, also when the view already exists; the log view's destructor stops
    // the stream.
    if (m_document != nullptr) m_document->StartOrdersLogStream();
    return Open(frame, orders_log);
}

Docking::CDockView* COrdersLogPanes::NewOrdersView(IOrdersPaneFrame& frame) {
    return Open(frame, own_orders);
}

Docking::CDockView* COrdersLogPanes::NewMultilegOrdersView(IOrdersPaneFrame& frame) {
    return Open(frame, multileg_orders);
}

CFutOrdersLogView* COrdersLogPanes::OrdersLogView() const {
    return static_cast<CFutOrdersLogView*>(m_views[orders_log].data());
}

Docking::CDockView* COrdersLogPanes::Make(Pane pane, QWidget* parent) {
    if (pane == orders_log)
        return m_make_log_view ? m_make_log_view(m_document, m_options, parent)
                               : new CFutOrdersLogView(m_document, m_options, parent);
    if (m_classes[pane].class_name == nullptr) return nullptr;
    return Docking::CreateDockView(m_classes[pane].class_name, parent);
}

Docking::CDockView* COrdersLogPanes::Open(IOrdersPaneFrame& frame, Pane pane) {
    if (m_classes[pane].view_key == nullptr) return nullptr;
    const std::string key =
        CFutOrdersLogDoc::PaneKey(m_classes[pane].view_key, frame.CurrentDeskNumber());
    Docking::CDockView* view = m_views[pane];
    if (view != nullptr) {
        frame.ActivateView(key);
    } else {
        view = Make(pane, frame.Widget());
        // A class of a later part of the program, not registered yet.
        if (view == nullptr) return nullptr;
        m_views[pane] = view;
        view->setProperty("windowId", kWindowId);
        // Key and columns go in before the initial-update message, because the view builds its
        // list from the stored layout while it handles that message.
        if (auto* keyed = dynamic_cast<IOrdersDocPane*>(view)) {
            keyed->SetSettingsKey(key);
            if (m_document != nullptr)
                if (const CColumnLayout* layout = m_document->ViewColumns(key))
                    keyed->SetColumns(*layout);
        }
        QorControls::SendMessage(view, CFutOrdersLogView::kWmInitialUpdate, 0, 0);
        Docking::Rect rect{};
        view->GetInitialRect(rect);
        frame.DockView(key, view, view->GetCaption(), rect);
    }
    frame.SetPaneOnCurrentDesk(key);
    return view;
}

void COrdersLogPanes::ApplyPropertiesToViews() {
    for (const QPointer<Docking::CDockView>& view : m_views)
        if (view) view->ApplyProperties();
}

void COrdersLogPanes::SetViewsToolTips(bool on) {
    // The panes made later take it too.
    m_options.tool_tips = on;
    for (const QPointer<Docking::CDockView>& view : m_views) {
        if (!view) continue;
        // The log view keeps the flag and applies it again with its properties; for the other
        // panes the static header switch is enough.
        if (auto* log = dynamic_cast<CFutOrdersLogView*>(view.data()))
            log->SetToolTips(on);
        else
            QorControls::CListViewCtrl::EnableHeaderToolTips(on);
    }
}

void COrdersLogPanes::DetachViews() {
    // Detaching also stops the log's timer, so no later tick reads the document.
    if (CFutOrdersLogView* log = OrdersLogView()) log->DetachDocument();
}

void COrdersLogPanes::StoreViewsColumns() {
    for (const QPointer<Docking::CDockView>& view : m_views)
        if (view) view->StoreColumnWidths();
}
