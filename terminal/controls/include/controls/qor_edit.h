// CQorEdit: the terminal's edit. With the control type value exactly 1 it
// has no style frame: a margin around its text area, from the window's
// height and one line of its font, holds a one-pixel frame (the focus
// colour while it has the focus) and the window colour, or the face colour
// when read-only or disabled. Otherwise it is the plain line edit.
// CQorEditNumeric: an edit that takes only numbers (IsNumericEditText): a
// change to any other text is undone at once, the caret or selection put
// back one character to the left, with a beep. GUI thread only.
#pragma once

#include <QLineEdit>

#include "controls/core/color.h"

namespace QorControls {

class CQorEdit : public QLineEdit {
    Q_OBJECT

  public:
    explicit CQorEdit(QWidget* parent = nullptr);

    int Margin() const { return m_margin; }
    bool IsFocused() const { return m_focused; }

    // The size the plain edit would ask for: the margin follows the height,
    // so it must not feed back into it.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;

  private:
    void UpdateLook();
    void ComputeColors();

    bool m_focused = false;
    int m_margin = 0;
    COLORREF m_focus_frame = 0;
    COLORREF m_normal_frame = 0;
};

class CQorEditNumeric : public CQorEdit {
    Q_OBJECT

  public:
    explicit CQorEditNumeric(QWidget* parent = nullptr);

    const QString& LastAccepted() const { return m_last_accepted; }

  private:
    void OnUpdate();

    QString m_last_accepted;
};

}  // namespace QorControls
