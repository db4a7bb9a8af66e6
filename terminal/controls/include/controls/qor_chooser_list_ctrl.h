// CQorChooserListCtrl: a check list with move-up and move-down buttons on its
// right, as the column chooser and other dialogs use it. Each row has a
// record (kind, id, parent, text, value: the check state); a press in a
// row's check column flips its value. A press or double click on an enabled
// button moves every selected row one step (no repeat while it is held);
// the buttons are enabled by where the selection lies. The control sends
// its parent WM_USER (a message event) and emits checkToggled when a check
// is flipped; the focus it gets goes on to the list.
//
// The list, CQorChooserList, draws its rows itself: a check box of 12 x 12
// pixels in the first item-height pixels (item height at least 12), the
// text beside it, the selection in the caption colours while the list has
// the focus. The status-bar font unless one is set. GUI thread only.
#pragma once

#include <QListWidget>
#include <QString>
#include <QWidget>

#include "controls/core/chooser_geometry.h"

namespace QorControls {

constexpr uint32_t WM_USER = 0x0400;

class CQorChooserList : public QListWidget {
    Q_OBJECT

  public:
    explicit CQorChooserList(QWidget* parent = nullptr);

    // The item height: the font's line height, at least 12.
    int ItemHeight() const { return m_item_height; }
    // A record's value flipped by the check column at `pos` (viewport
    // coordinates); false when `pos` is in no row's check column.
    bool ToggleAt(const QPoint& pos);

  signals:
    void checkToggled();

  protected:
    void mousePressEvent(QMouseEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void changeEvent(QEvent* e) override;

  private:
    void UpdateItemHeight();

    int m_item_height = 12;
};

class CQorChooserListCtrl : public QWidget {
    Q_OBJECT

  public:
    explicit CQorChooserListCtrl(QWidget* parent = nullptr);

    // Row records: role data of the list's items.
    enum Role { KindRole = Qt::UserRole + 1, IdRole, ParentRole, ValueRole };

    // A row appended (kind 0, parent -1).
    void AddItem(int id, const QString& text, int value);
    int GetCount() const;
    // False for a row without a record.
    bool GetItem(int row, int* kind, int* id, int* value) const;
    // The check state, without repainting; false for a row without a record.
    bool SetItemValue(int row, int value);
    // The list's font and the control's (null: the control's stays).
    void SetFont(const QFont* font);

    CQorChooserList* List() const { return m_list; }
    const ChooserLayout& Layout() const { return m_layout; }
    bool IsUpEnabled() const { return m_up.enabled; }
    bool IsDownEnabled() const { return m_down.enabled; }
    // Each button's state recomputed from the selection; a button is
    // repainted only when its state changed.
    void UpdateButtons();

  signals:
    void checkToggled();

  protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;

  private:
    struct Button {
        bool enabled = false;
        bool pressed = false;
        int step = 0;
    };

    void Press(const QPoint& pos);
    void MoveSelection(int step);
    void PaintButton(QPainter& p, const Button& b, const Rect& r,
                     const std::array<Point, 3>& triangle);
    void ComputeShades();

    CQorChooserList* m_list = nullptr;
    Button m_up{false, false, -1};
    Button m_down{false, false, +1};
    ChooserLayout m_layout;
    ChooserShades m_shades{};
    QFont m_own_font;
};

}  // namespace QorControls
