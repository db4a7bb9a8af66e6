// The panes of the orders-log document: the orders log (CFutOrdersLogView),
// the own orders ("CFutOrdersView") and the own multi-leg orders
// ("CMultilegOrdersView"), at most one of each class at a time. The orders
// log is made here over the document; the other two are made by class name
// through the docking views' registry (Docking::RegisterDockViewClass), so a
// class not registered opens nothing.
//
// Opening a pane: its key is "<class key>#<current desk number>"; an
// existing pane of the class is only activated (under that key); a new one
// gets the key, window id 59649, the document's saved layout of the key
// (when there is one), its initial update (message 0x364) and is docked at
// its initial rectangle under its caption. Either way the key goes on the
// current desk. The first orders-log pane starts the orders-log stream, a
// later one restarts it. GUI thread only.
#pragma once

#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "docking/core/geometry.h"
#include "docking/dock_view.h"
#include "gui/orders_log_view.h"

class CFutOrdersLogDoc;
class QWidget;

// The frame the panes dock in (the main frame; tests give their own).
class IOrdersPaneFrame {
  public:
    virtual QWidget* Widget() = 0;
    virtual int32_t CurrentDeskNumber() = 0;
    virtual void ActivateView(const std::string& key) = 0;
    virtual void DockView(const std::string& key, Docking::CDockView* view,
                          const std::string& caption, const Docking::Rect& rect) = 0;
    virtual void SetPaneOnCurrentDesk(const std::string& key) = 0;

  protected:
    ~IOrdersPaneFrame() = default;
};

class COrdersLogPanes {
  public:
    enum Pane { orders_log, own_orders, multileg_orders, kPanes };
    struct PaneClass {
        const char* class_name;
        const char* view_key;
    };
    static constexpr PaneClass kClasses[kPanes] = {
        {"CFutOrdersLogView", "FutOrdersLogViewKey"},
        {"CFutOrdersView", "FutOrdersViewKey"},
        {"CMultilegOrdersView", "MultilegOrdersViewKey"}};
    static constexpr int kWindowId = 59649;

    COrdersLogPanes(CFutOrdersLogDoc* document, CFutOrdersLogView::Options options)
        : m_document(document), m_options(std::move(options)) {}

    // A terminal's own panes: its classes and keys (a null class opens
    // nothing) and how its orders-log pane is made. Before the first pane.
    using MakeLogView = std::function<CFutOrdersLogView*(
        CFutOrdersLogDoc*, const CFutOrdersLogView::Options&, QWidget*)>;
    void SetForm(const std::array<PaneClass, kPanes>& classes, MakeLogView make_log_view) {
        m_classes = classes;
        m_make_log_view = std::move(make_log_view);
    }

    // Commands 346, 339 and 378. They answer the pane (null when its class
    // is not registered).
    Docking::CDockView* NewOrdersLogView(IOrdersPaneFrame& frame);
    Docking::CDockView* NewOrdersView(IOrdersPaneFrame& frame);
    Docking::CDockView* NewMultilegOrdersView(IOrdersPaneFrame& frame);

    // What the next orders-log pane is made with.
    CFutOrdersLogView::Options& Options() { return m_options; }
    // The living pane of a class, or null.
    Docking::CDockView* View(Pane pane) const { return m_views[pane]; }
    CFutOrdersLogView* OrdersLogView() const;

    // Every pane takes its class's display properties again (after the
    // options changed its colours or fonts).
    void ApplyPropertiesToViews();
    // The list's header tips on or off, when the document has a pane.
    void SetViewsToolTips(bool on);
    // Every pane hands its columns' widths to the document.
    void StoreViewsColumns();
    // The orders-log pane lets go of the document before it goes.
    void DetachViews();

  private:
    Docking::CDockView* Open(IOrdersPaneFrame& frame, Pane pane);
    Docking::CDockView* Make(Pane pane, QWidget* parent);

    CFutOrdersLogDoc* m_document;
    CFutOrdersLogView::Options m_options;
    std::array<PaneClass, kPanes> m_classes{kClasses[0], kClasses[1], kClasses[2]};
    MakeLogView m_make_log_view;
    std::array<QPointer<Docking::CDockView>, kPanes> m_views;
};
