// CQorComboBox: the terminal's combo box. With the control type value 1 it
// paints a flat frame, drop button and arrow over the style's combo: state 1
// normal, 2 hot or focused, 3 dropped down, and a disabled look. Hover is
// followed by a 10 ms timer that runs while the cursor is over the combo or
// the combo has the focus. In both looks its drop list is kept inside the
// work area of its screen. With direct keys on, every key press and release
// goes to the combo itself (Tab and Enter included), never to the dialog's
// navigation, shortcuts or default button; the deleting-key flag tells the
// owner whether Delete or Backspace is down. GUI thread only.
#pragma once

#include <QComboBox>
#include <QTimer>

#include "controls/core/color.h"
#include "controls/core/control_type.h"

namespace QorControls {

class CQorComboBox : public QComboBox, public CQorControl {
    Q_OBJECT

  public:
    static constexpr int kHoverTimerMs = 10;
    enum FrameState { kNormal = 1, kHot = 2, kDropped = 3 };

    explicit CQorComboBox(QWidget* parent = nullptr);
    ~CQorComboBox() override;

    virtual void SetDirectKeys(bool on);
    // The cursor lies in the combo's window rectangle.
    virtual bool IsMouseOver() const;
    // The flat frame, drop button and arrow in `state` (1, 2 or 3).
    virtual void DrawFrame(QPainter& p, int state);

    bool DirectKeys() const { return m_direct_keys; }
    bool DeletingKeyDown() const { return m_deleting_key_down; }
    bool IsFocused() const { return m_focused; }
    bool IsHotDrawn() const { return m_hot_drawn; }
    bool IsDroppedDown() const { return m_dropped; }
    // The width of the style's drop button.
    int ThumbWidth() const;

    void showPopup() override;

  protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;

    // The hover step (every 10 ms while the timer runs).
    void OnHoverTimer();

  private:
    struct Colors {
        COLORREF window = 0;
        COLORREF shadow = 0;
        COLORREF accent = 0;
        COLORREF text = 0;
        COLORREF face = 0;
        COLORREF hover_fill = 0;
        COLORREF pressed_fill = 0;
        COLORREF highlight_text = 0;
    };

    void ComputeColors();
    void StartHover();
    bool HandleDirectKey(QEvent* e);

    Colors m_colors;
    mutable int m_thumb_width = 0;  // 0: not measured since the style changed
    bool m_hot_drawn = false;
    bool m_focused = false;
    bool m_direct_keys = false;
    bool m_deleting_key_down = false;
    bool m_dropped = false;
    QTimer m_hover_timer;
};

}  // namespace QorControls
