/*
 * Lays out a tree on the left, a splitter the user can drag, and one page at a time on the right.
 * The caller adds pages before Create, which the polish event runs if nobody has called it yet; it
 * hangs a tree item for each page under one root. Selecting such an item shows its page and hides
 * the one before. Layout derives the rectangles from tree_width_, and painting and mouse handling
 * use them.
 */
#include "controls/qor_property_wnd.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTreeWidget>
#include <cmath>

#include "base/res_string.h"
#include "controls/core/property_item.h"
#include "controls/core/sys_colors.h"
#include "controls/gdi.h"
#include "controls/message_event.h"
#include "controls/qor_property_list_container.h"
#include "controls/sys_color.h"

namespace QorControls {

namespace {

// Logical pixels per inch of the screen's width (LOGPIXELSX).
int LogPixelsX() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? static_cast<int>(std::lround(screen->logicalDotsPerInchX())) : 96;
}

// The provisional place of the tree and of pages made its children.
const QRect kProvisional(10, 10, 340, 140);

}  // namespace

// The first tree width is 124 points: at 96 dpi, 96 * 124 / 72 gives 165 pixels.
CQorPropertyWnd::CQorPropertyWnd(QWidget* parent, uint32_t root_string)
    : QWidget(parent),
      tree_(new QTreeWidget(this)),
      root_string_(root_string),
      tree_width_(LogPixelsX() * 124 / 72) {
    tree_->setProperty("controlId", kTreeId);
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setDragEnabled(false);
    tree_->setFocusPolicy(Qt::StrongFocus);
    tree_->setGeometry(kProvisional);
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnSelChanged(current); });
    setFocusPolicy(Qt::TabFocus);
    setMouseTracking(true);
}

CQorPropertyWnd::~CQorPropertyWnd() {
    // The pages are the caller's: they leave with their windows hidden.
    for (Page& page : pages_) {
        // A page still parented here would be deleted by the QWidget destructor, so it is detached
        // first; one that has another parent by now is left alone.
        if (page.window && page.window->parentWidget() == this) {
            page.window->hide();
            page.window->setParent(nullptr);
        }
    }
    pages_.clear();
}

// Refuses a null page, an id already in use and any page after Create, so pages_ does not grow
// once the tree items exist.
bool CQorPropertyWnd::AddPage(int32_t id, CQorPropertyListContainer* page,
                              const std::string& caption) {
    if (created_ || !page || FindPage(id)) return false;
    pages_.push_back({id, page, caption, nullptr});
    return true;
}

void CQorPropertyWnd::Create() {
    if (created_) return;
    created_ = true;
    root_ = new QTreeWidgetItem(tree_, {QString::fromStdString(LoadResString(root_string_))});
    for (Page& page : pages_) {
        if (!page.window) continue;
        if (page.window->parentWidget() != this) {
            page.window->setParent(this);
            page.window->setGeometry(kProvisional);
        }
        page.window->hide();
        page.window->setProperty("controlId", kPageId);
        page.item = new QTreeWidgetItem(root_, {QString::fromStdString(page.caption)});
    }
    Layout();
    root_->setExpanded(true);
    // The first item with a page, down the first children from the root.
    QTreeWidgetItem* item = root_;
    // The root has no page, so the walk goes on to its first child; selecting that shows its page
    // through OnSelChanged. Without pages item ends as null and nothing is selected.
    while (item && !PageOf(item)) {
        item->setExpanded(true);
        item = item->childCount() > 0 ? item->child(0) : nullptr;
    }
    if (item) tree_->setCurrentItem(item);
}

const CQorPropertyWnd::Page* CQorPropertyWnd::FindPage(int32_t id) const {
    for (const Page& page : pages_)
        if (page.id == id) return &page;
    return nullptr;
}

CQorPropertyListContainer* CQorPropertyWnd::PageOf(const QTreeWidgetItem* item) const {
    if (!item) return nullptr;
    for (const Page& page : pages_)
        if (page.item == item) return page.window;
    return nullptr;
}

QTreeWidgetItem* CQorPropertyWnd::PageItem(int32_t id) const {
    const Page* page = FindPage(id);
    return page ? page->item : nullptr;
}

// An item without a page, such as the root, leaves the current page showing. Otherwise the old
// page is hidden first, so that two are not shown together.
void CQorPropertyWnd::OnSelChanged(QTreeWidgetItem* item) {
    CQorPropertyListContainer* page = PageOf(item);
    if (!page) return;
    if (shown_ && shown_ != page) shown_->hide();
    page->show();
    shown_ = page;
    shown_item_ = item;
}

// The page is brought up before the property is selected on it. Before Create it has no tree item,
// so only the page's own selection is tried.
bool CQorPropertyWnd::SelectItem(int32_t page_id, int32_t item_id) {
    const Page* page = FindPage(page_id);
    if (!page || !page->window) return false;
    if (page->item) tree_->setCurrentItem(page->item);
    return page->window->SelectItem(item_id);
}

bool CQorPropertyWnd::ExpandTablesCategory(int32_t category_id) {
    const Page* page = FindPage(kTablesPage);
    return page && page->window && page->window->ExpandCategory(category_id);
}

bool CQorPropertyWnd::CollapseTablesPage() {
    const Page* page = FindPage(kTablesPage);
    if (!page || !page->window) return false;
    page->window->CollapseAll();
    return true;
}

bool CQorPropertyWnd::CollapseCategory(int32_t page_id, int32_t category_id) {
    const Page* page = FindPage(page_id);
    return page && page->window && page->window->CollapseCategory(category_id);
}

bool CQorPropertyWnd::ExpandAllOnPage(int32_t page_id) {
    const Page* page = FindPage(page_id);
    if (!page || !page->window) return false;
    page->window->ExpandAll();
    return true;
}

// With a tree_width_ of 165 the tree takes x 0 to 165, the splitter starts at 165 and the pages
// get the rest. The tree is drawn in by one pixel for the frame that paintEvent draws. Hidden
// pages are placed too, so showing one later needs no layout.
void CQorPropertyWnd::Layout() {
    const int w = width(), h = height();
    tree_rect_ = {0, 0, tree_width_, h};
    splitter_rect_ = {tree_rect_.right, 0, tree_rect_.right + kSplitterWidth, h};
    tree_->setGeometry(ToQRect(tree_rect_.Deflated(1)));
    const Rect pages{splitter_rect_.right, 0, w, h};
    for (const Page& page : pages_)
        if (page.window && page.window->parentWidget() == this)
            page.window->setGeometry(ToQRect(pages));
}

bool CQorPropertyWnd::event(QEvent* e) {
    if (CMessageEvent* m = CMessageEvent::From(e)) {
        if (m->Message() == PLM_FOCUS_GOT) {
            // Only a page of this window becomes the focus child.
            const auto* sender = reinterpret_cast<const QObject*>(m->wParam);
            for (const Page& page : pages_)
                if (page.window && page.window == sender) focus_child_ = page.window;
            return true;
        }
    }
    // Qt sends Polish before a widget is first shown, so pages can be added until then.
    if (e->type() == QEvent::Polish) Create();
    return QWidget::event(e);
}

void CQorPropertyWnd::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    Layout();
    repaint();
}

// With pages only the splitter is filled, as they cover the area to its right; with none that area
// is filled and framed here.
void CQorPropertyWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const COLORREF face = SysColor(COLOR_BTNFACE);
    const COLORREF gray = SysColor(COLOR_GRAYTEXT);
    if (!pages_.empty()) {
        FillSolidRect(p, splitter_rect_, face);
    } else {
        FillSolidRect(p, {splitter_rect_.left, 0, width(), height()}, face);
        FrameRect(p, {splitter_rect_.right, 0, width(), height()}, gray);
    }
    FrameRect(p, tree_rect_, gray);
}

void CQorPropertyWnd::mousePressEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    if (e->button() != Qt::LeftButton || !splitter_rect_.Contains({at.x(), at.y()})) return;
    setCursor(Qt::SizeHorCursor);
    dragging_ = true;
    // The grab keeps moves coming here while the pointer is over the tree or a page;
    // mouseReleaseEvent gives it back.
    grabMouse();
}

void CQorPropertyWnd::mouseMoveEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    if (!dragging_) {
        setCursor(splitter_rect_.Contains({at.x(), at.y()}) ? Qt::SizeHorCursor : Qt::ArrowCursor);
        return;
    }
    // rest is what stays for the splitter and page: a window 600 wide with 200 proposed leaves
    // 400. A proposal at or under kLeastWidth becomes that width; a rest below it makes the tree
    // width() - kLeastWidth.
    const int proposed = at.x() - kSplitterWidth;
    const int rest = width() - proposed;
    int next = tree_width_;
    if (proposed > kLeastWidth) {
        if (rest > kLeastWidth)
            next = proposed;
        else if (rest < kLeastWidth)
            next = width() - kLeastWidth;
    } else {
        next = kLeastWidth;
    }
    if (next == tree_width_) return;
    tree_width_ = next;
    Layout();
    repaint();
}

void CQorPropertyWnd::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton || !dragging_) return;
    setCursor(Qt::SizeHorCursor);
    dragging_ = false;
    releaseMouse();
}

// Focus given to the window itself goes on to the page that last reported PLM_FOCUS_GOT, or to the
// tree if there is none, with the reason kept.
void CQorPropertyWnd::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    QWidget* target = focus_child_ ? static_cast<QWidget*>(focus_child_.data()) : tree_;
    target->setFocus(e->reason());
}

}  // namespace QorControls
