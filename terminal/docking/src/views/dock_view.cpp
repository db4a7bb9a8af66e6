/*
 * Gives dock views their shared behaviour: activation, creation by registered name, the frame area
 * open to them and the grid settings of list views. An application-wide filter turns a mouse press
 * into OnActivateView, which reaches ActivateView and moves the focus. The menu commands change a
 * list's grid style first and then write it to the property set filed under the view's
 * ClassName().
 */
#include "docking/dock_view.h"

#include <QApplication>
#include <QFontMetrics>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QWindow>
#include <map>

#include "base/column_layout.h"
#include "base/workplace_records.h"
#include "controls/fonts.h"
#include "controls/list_view_ctrl.h"
#include "controls/message_event.h"

namespace Docking {

namespace qc = QorControls;

// --- CDockView ----------------------------------------------------------------

CDockView::CDockView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
}

CDockView::~CDockView() = default;

void CDockView::OnActivateView(bool activate, CDockView* activated, CDockView* deactivated) {
    ViewActivationGuard guard;
    ActivateView(activate, activated, deactivated);
}

// Takes the focus only when this view is the one activated and the focus is outside it, so a child
// control that already has the focus keeps it.
void CDockView::ActivateView(bool activate, CDockView* activated, CDockView*) {
    if (!activate || activated != this) return;
    QWidget* focus = QApplication::focusWidget();
    if (focus == this || isAncestorOf(focus)) return;
    setFocus(Qt::OtherFocusReason);
}

// The text goes to both the Qt title, which GetWindowText reads back, and the base class; setting
// just one would let them differ.
void CDockView::SetCaption(const std::string& text) {
    setWindowTitle(QString::fromStdString(text));
    CDockChildWndBase::SetCaption(text);
}

std::string CDockView::GetWindowText() const {
    return windowTitle().toStdString();
}

void CDockView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    OnDraw(p);
}

// --- Registry -----------------------------------------------------------------

namespace {

// Built on first use, so registrations made during static initialisation work in whatever order
// the source files are initialised.
std::map<std::string, DockViewFactory>& Registry() {
    static std::map<std::string, DockViewFactory> registry;
    return registry;
}

// Walks from a pressed widget up to the view holding it. The press is
// taken where the window receives it, before the application moves the
// focus to the widget pressed.
class ViewActivationFilter : public QObject {
  public:
    using QObject::QObject;

  protected:
    // An application filter sees the same press for the native window and again for the widget;
    // the window-type test handles it once. The result is false on each path, so the press still
    // reaches its target.
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() != QEvent::MouseButtonPress || !watched->isWindowType()) return false;
        auto* window = static_cast<QWindow*>(watched);
        QWidget* top = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->windowHandle() == window) top = w;
        if (!top) return false;
        const QPoint at = static_cast<QMouseEvent*>(e)->position().toPoint();
        QWidget* pressed = top->childAt(at);
        // The innermost view ends the walk: a press on an edit inside a view goes edit, then view,
        // and views further out are not activated. A press on bare window area starts at the
        // top-level widget itself.
        for (QWidget* w = pressed ? pressed : top; w; w = w->parentWidget()) {
            auto* view = dynamic_cast<CDockView*>(w);
            if (!view) {
                if (w->isWindow()) break;
                continue;
            }
            ViewActivationGuard guard;
            QWidget* focus = QApplication::focusWidget();
            // A view without a parent is not activated here, nor is one that already holds the
            // focus.
            if (view->parentWidget() && focus != view && !view->isAncestorOf(focus))
                view->OnActivateView(true, view, view);
            break;
        }
        return false;
    }
};

}  // namespace

// Refuses an empty name or an empty factory. For a name already taken, emplace keeps the first
// factory and the result is false.
bool RegisterDockViewClass(const std::string& name, DockViewFactory factory) {
    if (name.empty() || !factory) return false;
    return Registry().emplace(name, std::move(factory)).second;
}

CDockView* CreateDockView(const std::string& name, QWidget* parent) {
    const auto it = Registry().find(name);
    return it == Registry().end() ? nullptr : it->second(parent);
}

QRect FrameWorkingArea(const QMainWindow* frame, WorkingArea from, bool on_screen) {
    if (frame != nullptr) {
        QRect area;
        if (from == WorkingArea::FreeClient) {
            // Starts as zeros, so if the message leaves it unfilled the area is empty and the
            // whole frame is used. The right and bottom edges are exclusive: 10 to 210 is 200
            // wide.
            WinRect r{};
            qc::SendMessage(const_cast<QMainWindow*>(frame), kFrameFreeAreaMessage, 0,
                            reinterpret_cast<intptr_t>(&r));
            area = QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
            if (area.isEmpty()) area = frame->rect();
        } else {
            const QWidget* central = frame->centralWidget();
            area = central ? QRect(central->mapTo(frame, QPoint(0, 0)), central->size())
                           : frame->rect();
        }
        // Up to here the area is in frame coordinates; only its corner moves, the size stays.
        if (on_screen) area.moveTopLeft(frame->mapToGlobal(area.topLeft()));
        return area;
    }
    // Without a frame, both from and on_screen are ignored.
    if (const QScreen* screen = QApplication::primaryScreen()) return screen->availableGeometry();
    return QRect();
}

void InstallViewActivation(QApplication* app) {
    // The application owns the filter, and the QPointer turns null when it is destroyed, so a
    // later application object gets a filter of its own while repeated calls for a living one do
    // nothing.
    static QPointer<ViewActivationFilter> installed;
    if (!app || installed) return;
    installed = new ViewActivationFilter(app);
    app->installEventFilter(installed);
}

// --- CMenuDockView --------------------------------------------------------------

CMenuDockView::CMenuDockView(QWidget* parent) : CDockView(parent) {}

// When no stored set is found, properties_ keeps its present values and the font is built from
// those. The row height follows from that font: a height of 16 and a leading of 3 give 19.
void CMenuDockView::ApplyProperties() {
    if (qc::CQorPropertiesContainerBase* container = qc::PropertiesContainer())
        if (const qc::CQorProperties* set = container->Lookup(ClassName()))
            properties_.CopyFrom(*set);
    font_ = qc::FontFromLogFont(properties_.font);
    has_font_ = true;
    const QFontMetrics metrics(font_);
    row_height_ = metrics.height() + metrics.leading();
}

// An existing set is edited in place, leaving its other fields alone; otherwise SaveGridStyle adds
// one. The result is null when there is no container, though the list has changed by then. With
// stripes false, a stored drawNonClient is left as it was.
qc::CQorProperties* CMenuDockView::StoreGridStyle(qc::CListViewCtrl& list, int style,
                                                  bool stripes) {
    list.SetGridStyle(style);
    qc::CQorPropertiesContainerBase* container = qc::PropertiesContainer();
    if (qc::CQorProperties* set = container ? container->Lookup(ClassName()) : nullptr) {
        set->gridStyle = style;
        if (stripes) set->drawNonClient = list.GetExtendGrid() ? 1 : 0;
        return set;
    }
    return SaveGridStyle(list, style);
}

qc::CQorProperties* CMenuDockView::OnHorizontalGrid(qc::CListViewCtrl& list) {
    // XOR flips the one bit and leaves the other grid and stripe bits as they are.
    return StoreGridStyle(list, list.GetGridStyle() ^ qc::PROP_GRID_HORZ, false);
}

qc::CQorProperties* CMenuDockView::OnVerticalGrid(qc::CListViewCtrl& list) {
    return StoreGridStyle(list, list.GetGridStyle() ^ qc::PROP_GRID_VERT, false);
}

// Row and column stripes exclude each other, so turning rows on clears columns and the extended
// grid. This must come before StoreGridStyle, which reads the extended grid back from the list.
qc::CQorProperties* CMenuDockView::OnHorizontalHighlight(qc::CListViewCtrl& list) {
    int style = list.GetGridStyle();
    if (style & qc::PROP_ZEBRA_ROWS) {
        style &= ~qc::PROP_ZEBRA_ROWS;
    } else {
        style = (style & ~qc::PROP_ZEBRA_COLUMNS) | qc::PROP_ZEBRA_ROWS;
        if (list.GetExtendGrid()) list.SetExtendGrid(false);
    }
    return StoreGridStyle(list, style, true);
}

qc::CQorProperties* CMenuDockView::OnVerticalHighlight(qc::CListViewCtrl& list) {
    int style = list.GetGridStyle();
    const bool columns = (style & qc::PROP_ZEBRA_COLUMNS) != 0;
    // The extended grid goes on and off together with the column stripes.
    list.SetExtendGrid(!columns);
    if (columns)
        style &= ~qc::PROP_ZEBRA_COLUMNS;
    else
        style = (style & ~qc::PROP_ZEBRA_ROWS) | qc::PROP_ZEBRA_COLUMNS;
    return StoreGridStyle(list, style, true);
}

// The four commands have consecutive ids: with first_id 100, id 102 toggles the row stripes. Any
// id outside the range returns false and changes nothing.
bool CMenuDockView::OnGridCommand(int id, int first_id, qc::CListViewCtrl& list) {
    switch (id - first_id) {
        case 0:
            OnHorizontalGrid(list);
            return true;
        case 1:
            OnVerticalGrid(list);
            return true;
        case 2:
            OnHorizontalHighlight(list);
            return true;
        case 3:
            OnVerticalHighlight(list);
            return true;
        default:
            return false;
    }
}

// The caller's flag flips even when there is no container to store it in. A missing set is added
// first, and the flag is written through the pointer Add returns, not to the local copy.
void CMenuDockView::ToggleTriads(bool& triads) {
    qc::CQorPropertiesContainerBase* container = qc::PropertiesContainer();
    qc::CQorProperties* set = container ? container->Lookup(ClassName()) : nullptr;
    if (set == nullptr && container != nullptr) {
        qc::CQorProperties fresh;
        fresh.windowName = ClassName();
        set = container->Add(&fresh);
    }
    triads = !triads;
    if (set) set->divideOnTriads = triads ? 1 : 0;
}

// Adds the view's whole properties_, so the new set also carries the font and other values held
// there, not just the grid style.
qc::CQorProperties* CMenuDockView::SaveGridStyle(qc::CListViewCtrl& list, int style) {
    properties_.windowName = ClassName();
    properties_.gridStyle = style;
    properties_.drawNonClient = list.GetExtendGrid() ? 1 : 0;
    qc::CQorPropertiesContainerBase* container = qc::PropertiesContainer();
    return container ? container->Add(&properties_) : nullptr;
}

// The layout is not touched unless the dialog returns true.
bool CMenuDockView::ChooseColumns(qc::CListViewCtrl& list, CColumnLayout& layout) {
    if (!list.ShowColumnsDialog()) return false;
    return list.GetColumnState(layout, layout.count);
}

}  // namespace Docking
