/*
 * Joins the tree model to a Qt scroll area: the model holds items, selection, layout and scroll
 * positions, and the control passes input to it and repaints when it reports a change. Layout is
 * lazy, as a resize only marks it stale and the next paint brings it up to date before drawing.
 * Scroll positions travel both ways, from the model through SyncBars and from the user through
 * scrollContentsBy, with m_syncing keeping the two from feeding each other.
 */
#include "controls/qor_tree_ctrl.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>

#include "controls/fonts.h"
#include "tree_paint.h"

namespace QorControls {

namespace {
bool IsArrow(int key) {
    return key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down;
}
}  // namespace

CQorTreeCtrl::CQorTreeCtrl(QWidget* parent) : QAbstractScrollArea(parent) {
    setFrameStyle(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    const QFont f = parent ? parent->font() : font();
    setFont(f);
    m_model.SetMetricsFromFont(LogFontFromFont(f).lfHeight, LogPixelsY());
    // Reads font() at each call, so the measured widths follow the control's current font.
    m_model.SetTextWidth([this](const std::string& text) {
        return QFontMetrics(font()).horizontalAdvance(QString::fromStdString(text));
    });
    m_model.SetCreated(true);
}

CQorTreeCtrl::~CQorTreeCtrl() = default;

CQorTreeItem* CQorTreeCtrl::InsertItem(const std::string& text, int64_t data,
                                       CQorTreeItem* parent) {
    return m_model.InsertItem(text, data, parent);
}

void CQorTreeCtrl::SetCheck(CQorTreeItem* item, bool state) {
    // The model is updated even while redraw is off; only the repaint is held back.
    if (m_model.SetCheck(item, state) && m_model.Redraw()) viewport()->update();
}

void CQorTreeCtrl::Expand(CQorTreeItem* item, bool state) {
    if (m_model.Expand(item, state)) viewport()->update();
}

void CQorTreeCtrl::SelectItem(CQorTreeItem* item) {
    // Taken before the call, because afterwards the model only knows the new selection.
    const CQorTreeItem* before = m_model.Selected();
    if (m_model.SelectItem(item)) {
        SyncBars();
        viewport()->update();
        return;
    }
    // Only the two items concerned are drawn again.
    for (const CQorTreeItem* it :
         std::initializer_list<const CQorTreeItem*>{before, m_model.Selected()})
        if (it)
            viewport()->update(
                QRect(it->drawn.left, it->drawn.top, it->drawn.Width(), it->drawn.Height()));
}

// While off, paintEvent draws nothing, so turning it on repaints the whole viewport.
void CQorTreeCtrl::SetRedraw(bool on) {
    m_model.SetRedraw(on);
    if (on) viewport()->update();
}

void CQorTreeCtrl::EnsureLayout() {
    if (!m_model.LayoutStale()) return;
    const int extent = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    m_model.Layout(viewport()->width(), viewport()->height(), extent, extent);
    SyncBars();
}

void CQorTreeCtrl::SyncBars() {
    // Setting a range or value can call scrollContentsBy at once. Without this flag, half-updated
    // bar values would go back into the model.
    m_syncing = true;
    const TreeScrollBar& v = m_model.VBar();
    const TreeScrollBar& h = m_model.HBar();
    verticalScrollBar()->setRange(0, v.max);
    verticalScrollBar()->setPageStep(std::max(1, v.page));
    verticalScrollBar()->setSingleStep(1);
    verticalScrollBar()->setValue(v.pos);
    horizontalScrollBar()->setRange(0, h.max);
    horizontalScrollBar()->setPageStep(std::max(1, h.page));
    horizontalScrollBar()->setSingleStep(1);
    horizontalScrollBar()->setValue(h.pos);
    // Showing or hiding a bar resizes the viewport, which lays out again.
    setVerticalScrollBarPolicy(v.shown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(h.shown ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m_syncing = false;
}

void CQorTreeCtrl::scrollContentsBy(int, int) {
    if (m_syncing) return;
    bool changed = m_model.ScrollV(TreeScroll::Thumb, verticalScrollBar()->value());
    // ScrollH stands before the || so that it runs even when the vertical position has already
    // changed.
    changed = m_model.ScrollH(TreeScroll::Thumb, horizontalScrollBar()->value()) || changed;
    if (changed) viewport()->update();
}

bool CQorTreeCtrl::event(QEvent* e) {
    // The arrow keys go to the tree before a dialog can use them.
    if (e->type() == QEvent::ShortcutOverride && IsArrow(static_cast<QKeyEvent*>(e)->key())) {
        // Accepting a ShortcutOverride makes Qt deliver the key as a normal key press, which then
        // reaches keyPressEvent.
        e->accept();
        return true;
    }
    return QAbstractScrollArea::event(e);
}

void CQorTreeCtrl::paintEvent(QPaintEvent*) {
    if (!m_model.Redraw()) return;
    // Must come before PaintTree, which takes its area and rows from the model as they stand.
    EnsureLayout();
    const QImage image = PaintTree(m_model, font(), true);
    QPainter p(viewport());
    p.drawImage(0, 0, image);
}

void CQorTreeCtrl::resizeEvent(QResizeEvent* e) {
    QAbstractScrollArea::resizeEvent(e);
    m_model.MarkLayoutStale();
    viewport()->update();
}

// Shared by single and double clicks. Buttons other than the left are ignored and so go on to the
// parent.
void CQorTreeCtrl::Click(QMouseEvent* e, bool dbl) {
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    const QPoint at = e->position().toPoint();
    OnItemClick(HitTest(at), at, dbl);
    e->accept();
}

void CQorTreeCtrl::mousePressEvent(QMouseEvent* e) {
    Click(e, false);
}

void CQorTreeCtrl::mouseDoubleClickEvent(QMouseEvent* e) {
    Click(e, true);
}

void CQorTreeCtrl::OnItemClick(CQorTreeItem* item, QPoint point, bool dbl) {
    // A click may scroll the tree. Comparing the top item before and after shows whether the bars
    // need setting.
    const CQorTreeItem* top = m_model.TopItem();
    if (m_model.OnItemClick(item, {point.x(), point.y()}, dbl) == CQorTreeModel::kNothing) return;
    if (m_model.TopItem() != top) SyncBars();
    viewport()->update();
}

void CQorTreeCtrl::keyPressEvent(QKeyEvent* e) {
    if (!IsArrow(e->key())) {
        e->ignore();  // Enter and Escape stay the dialog's
        return;
    }
    // Left and Right change nothing but are still accepted below, so they do not move the focus in
    // a dialog.
    if (e->key() == Qt::Key_Up || e->key() == Qt::Key_Down) {
        const CQorTreeItem* top = m_model.TopItem();
        if (m_model.Arrow(e->key() == Qt::Key_Down)) {
            if (m_model.TopItem() != top) SyncBars();
            viewport()->update();
        }
    }
    e->accept();
}

void CQorTreeCtrl::wheelEvent(QWheelEvent* e) {
    // A fine wheel or touchpad sends parts of a notch: they add up to rows.
    m_wheel += e->angleDelta().y();
    const int notches = m_wheel / 120;
    // The rest is kept for the next event: three steps of 50 add up to 150, which gives one notch
    // and leaves 30. Division truncates towards zero, so scrolling the other way works alike.
    m_wheel -= notches * 120;
    if (notches != 0 && m_model.Wheel(notches * 120)) {
        SyncBars();
        viewport()->update();
    }
    e->accept();
}

}  // namespace QorControls
