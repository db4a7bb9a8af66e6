// CQorTreeCtrl: the in-house owner-drawn tree (only the options terminal
// uses it): items with expand boxes, connecting lines and two-state check
// boxes whose clicks propagate through the tree (controls/core/tree_model.h
// holds the rules), scrolled by rows and pixels, with one selected item. It
// sends nothing to its parent: the owner keeps the items it inserted and
// reads their checks. Row height and indent come from the parent's font at
// construction. The arrow keys stay with the tree, never moving a dialog's
// focus. GUI thread only.
#pragma once

#include <QAbstractScrollArea>
#include <string>

#include "controls/core/control_type.h"
#include "controls/core/tree_model.h"

namespace QorControls {

class CQorTreeCtrl : public QAbstractScrollArea, public CQorControl {
    Q_OBJECT

  public:
    explicit CQorTreeCtrl(QWidget* parent = nullptr);
    ~CQorTreeCtrl() override;

    CQorTreeItem* InsertItem(const std::string& text, int64_t data, CQorTreeItem* parent);
    void SetCheck(CQorTreeItem* item, bool state);
    void Expand(CQorTreeItem* item, bool state);
    void SelectItem(CQorTreeItem* item);
    void SetRedraw(bool on);

    CQorTreeModel& Model() { return m_model; }
    // The item drawn at a viewport point by the latest paint.
    CQorTreeItem* HitTest(QPoint p) const { return m_model.HitTest({p.x(), p.y()}); }
    // Lays out now what is stale (a paint does it too).
    void EnsureLayout();

    // A click (double: dbl) at a viewport point on the item found there.
    virtual void OnItemClick(CQorTreeItem* item, QPoint point, bool dbl);

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;

  private:
    void Click(QMouseEvent* e, bool dbl);
    void SyncBars();

    CQorTreeModel m_model;
    bool m_syncing = false;
    int m_wheel = 0;  // the part of a notch not yet scrolled
};

}  // namespace QorControls
