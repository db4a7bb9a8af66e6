// CQorComboDropList: the drop list of a data-bound combo box. It shows the
// source's items in rows of the combo's font (white rows, the current one in
// the highlight colours while the combo has the focus), with a scroll bar
// when there are more items than visible rows, and a grey caret after the
// typed text. Keys reach it from the combo as message events: WM_KEYDOWN
// (wParam the virtual key, lParam the key data; key data 0, as the
// auto-scroll posts them, only moves the highlight), WM_CHAR (wParam the
// character) and WM_TIMER (wParam the timer id).
//
// In pop-up mode (the default) it is a frameless top-level Qt::ToolTip
// window, which no platform activates, so the combo keeps the focus; while
// shown it holds the mouse grab, so every click outside it closes it. It can
// be resized by its bottom-right or top-right corner and snaps back to whole
// rows on release. In child mode (set before the combo is first shown) it is
// a permanent child of the combo's parent with a two-pixel sunken frame.
// GUI thread only.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <string>

#include "controls/core/gdi_geometry.h"

class QScrollBar;

namespace QorControls {

class CQorComboBoxDataBind;

class CQorComboDropList : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kAutoScrollTimer = 12345;
    static constexpr int kTypingTimer = 12346;
    static constexpr int kTypingTimeoutMs = 4000;

    CQorComboDropList();
    ~CQorComboDropList() override;

    // Makes the window for `combo`: a pop-up owned by the combo, or in child
    // mode a child of the combo's parent (false when it has none). Measures
    // the row height: the line height of that parent's font, plus 1.
    virtual bool Create(CQorComboBoxDataBind* combo);
    bool IsCreated() const { return m_combo != nullptr; }

    // Places and shows the list under (or above) the combo with the combo's
    // selection as the current item, and takes the mouse grab. 0 before
    // Create.
    int ShowDropDown();
    // Releases the grab, forgets the current item and, in pop-up mode, hides
    // the list. 0 before Create.
    int HideDropDown();

    void SetVisibleRows(int rows) { m_visible_rows = rows > 0 ? rows : 1; }
    int VisibleRows() const { return m_visible_rows; }
    void SetFixedWidth(int width) { m_fixed_width = width > 0 ? width : 0; }
    int FixedWidth() const { return m_fixed_width; }
    void SetChildMode(bool on);
    bool ChildMode() const { return m_child_mode; }

    int RowHeight() const { return m_row_height; }
    int Border() const { return m_border; }
    int CurrentIndex() const { return m_current; }
    bool OpensDownward() const { return m_opens_downward; }
    bool IsResizing() const { return m_resize_grip >= 0; }
    const std::string& TypedText() const { return m_typed; }
    // 1 while the list holds the mouse grab, else 0.
    int CaptureCount() const { return m_grabbing ? 1 : 0; }
    bool IsTimerActive(int id) const;
    int TimerInterval(int id) const;
    // The first item shown and the client area (inside the frame).
    int FirstShownItem() const;
    QRect ClientRect() const;
    QScrollBar* ScrollBar() const { return m_scroll_bar; }

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

  private:
    int ItemCount() const;
    Rect ComboScreenRect() const;
    // The placement step: the least size, the rectangle, the scroll bar, the
    // current item in view.
    void Place(Rect r);
    void BringCurrentIntoView();
    void OnKeyDown(int vk, intptr_t key_data);
    void OnChar(char32_t character);
    void OnTimer(int id);
    void AutoScroll(QPoint client);
    void Resize(QPoint global);
    void FinishResize();
    bool OnScrollBar(QPoint pos) const;
    void ForwardToScrollBar(QMouseEvent* e);
    void ClearPoints();
    void ReleaseGrab();
    void PaintFrame(QPainter& p);

    QPointer<CQorComboBoxDataBind> m_combo;
    QScrollBar* m_scroll_bar = nullptr;
    int m_visible_rows = 20;
    int m_fixed_width = 0;
    int m_row_height = 0;
    int m_current = -1;
    bool m_child_mode = false;
    int m_border = 1;
    bool m_opens_downward = true;
    int m_resize_grip = -1;  // 1 bottom-right, 0 top-right, -1 not resizing
    bool m_grabbing = false;
    bool m_scroll_bar_pressed = false;
    std::optional<QPoint> m_down;       // client coordinates
    std::optional<QPoint> m_last_drag;  // client coordinates
    std::string m_typed;
    QTimer m_auto_scroll_timer;
    QTimer m_typing_timer;
};

}  // namespace QorControls
