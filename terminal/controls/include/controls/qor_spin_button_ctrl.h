// CQorSpinButtonCtrl: the up-down control of the dialogs, drawn flat in every
// look. Its client is split into an upper and a lower half (the rightmost
// column left out when the width is even); a left press on a half steps the
// position up or down at once and then, while the button is held over that
// half, again after 300 ms and every 100 ms (QAbstractButton's auto-repeat
// delays). Before each step DeltaPos offers the position and the change to
// the owner, who may change the change or refuse the step; the position stays
// within the range, and PosChanged follows a step that moved it.
//
// As the Windows control: the range runs from lower to upper, the up half
// moving towards upper (so towards smaller numbers when upper is below
// lower); it is 100 to 0 until set. With a buddy widget the position is the
// number in the buddy's text, written back after each step; a text that is
// no number leaves the control's own position in force.
//
// The half under the cursor is hot (hover colours) until a 100 ms timer finds
// the cursor outside the control; a pressed half shows the pressed colours.
// GUI thread only.
#pragma once

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "controls/core/spin_look.h"

namespace QorControls {

// The step the control is about to make (UDN_DELTAPOS): a receiver may
// change delta or set refused. Connect directly.
struct SpinDelta {
    int pos = 0;
    int delta = 0;
    bool refused = false;
};

class CQorSpinButtonCtrl : public QWidget {
    Q_OBJECT

  public:
    static constexpr int kHoverTimerMs = 100;
    static constexpr int kAutoRepeatDelayMs = 300;
    static constexpr int kAutoRepeatIntervalMs = 100;

    explicit CQorSpinButtonCtrl(QWidget* parent = nullptr);
    ~CQorSpinButtonCtrl() override;

    void SetRange(int lower, int upper);
    int GetLower() const { return m_lower; }
    int GetUpper() const { return m_upper; }
    // Sets the position, kept within the range, and writes it to the buddy;
    // answers the position before.
    int SetPos(int pos);
    int GetPos() const;
    // Answers the buddy before; null for none.
    QWidget* SetBuddy(QWidget* buddy);
    QWidget* GetBuddy() const { return m_buddy; }

    bool IsHotUpper() const { return m_hot_upper; }
    bool IsHotLower() const { return m_hot_lower; }
    bool IsPressedUpper() const { return m_pressed_upper; }
    bool IsPressedLower() const { return m_pressed_lower; }
    // A half is held: its steps repeat.
    bool IsRepeating() const { return m_repeat_timer.isActive(); }

    QSize sizeHint() const override { return QSize(17, 22); }

  signals:
    void DeltaPos(QorControls::SpinDelta* delta);
    void PosChanged(int pos);

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;

    // The hover step: a cursor outside the control ends both hot halves.
    void OnHoverTimer();
    // The auto-repeat step of the held half.
    void OnRepeatTimer();

  private:
    // +1 for the upper half of the client, -1 for the lower, 0 outside.
    int HalfAt(QPoint at) const;
    void Step(int direction);
    void StopRepeat();
    void ComputeColors();

    int m_lower = 100;
    int m_upper = 0;
    int m_pos = 0;
    QPointer<QWidget> m_buddy;
    bool m_hot_upper = false;
    bool m_hot_lower = false;
    bool m_pressed_upper = false;
    bool m_pressed_lower = false;
    int m_repeat_direction = 0;
    QPoint m_mouse_at;
    bool m_colors_valid = false;
    SpinColors m_colors;
    QTimer m_hover_timer;
    QTimer m_repeat_timer;
};

}  // namespace QorControls
