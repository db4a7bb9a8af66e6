// CQorStatic: a static text drawn transparently in its own text colour
// (BTNTEXT until set). CDialogDivider: the two-pixel divider line of the
// dialogs (shadow over highlight on the face colour). Both looks alike.
// GUI thread only.
#pragma once

#include <QLabel>
#include <QWidget>

#include "controls/core/color.h"

namespace QorControls {

class CQorStatic : public QLabel {
    Q_OBJECT

  public:
    explicit CQorStatic(QWidget* parent = nullptr);
    explicit CQorStatic(const QString& text, QWidget* parent = nullptr);

    COLORREF TextColor() const { return m_text_color; }
    // A new colour is kept and shown at once (a label not yet shown shows it
    // when it is); the same colour changes nothing.
    void SetTextColor(COLORREF color);

  private:
    void ApplyTextColor();

    COLORREF m_text_color = 0;
};

class CDialogDivider : public QWidget {
    Q_OBJECT

  public:
    explicit CDialogDivider(QWidget* parent = nullptr);

    QSize sizeHint() const override { return QSize(100, 2); }

  protected:
    void paintEvent(QPaintEvent* e) override;
};

}  // namespace QorControls
