// CQorButton: the terminal's button, check box and radio button. It keeps
// its kind (push button 0, check boxes 2, 3, 5, 6, radio buttons 4, 9: the
// BS_ values) and its own check state (0, 1, 2). With a control type value
// other than 0 it draws itself flat (hover through a 100 ms timer, pressed
// while the left button is down on it, no click for a release outside or a
// double click; with the value 1 none from the space bar either), otherwise
// it is drawn by the style and behaves as the plain Windows button of its
// kind. It answers
// BM_GETCHECK, BM_SETCHECK, QBM_UNCHECK and QBM_GETKIND sent as message
// events. Checking an automatic radio button (9) unchecks the automatic
// radio buttons of its dialog group: the siblings from the last group start
// (SetDialogGroupStart) before the next. GUI thread only.
#pragma once

#include <QAbstractButton>
#include <QTimer>
#include <cstdint>

#include "controls/core/control_type.h"
#include "controls/core/flat_look.h"

namespace QorControls {

// WS_GROUP: the widget starts a dialog group (a property of the widget, so
// any sibling can carry it).
void SetDialogGroupStart(QWidget* widget, bool start);
bool IsDialogGroupStart(const QWidget* widget);

class CQorButton : public QAbstractButton, public CQorControl {
    Q_OBJECT

  public:
    static constexpr int kHoverTimerMs = 100;

    explicit CQorButton(QWidget* parent = nullptr);
    // A button of the kind (kinds other than 2-6 and 9 become push buttons).
    CQorButton(int kind, const QString& text, QWidget* parent = nullptr);
    ~CQorButton() override;

    // Made as a dialog makes it: the style's low four bits give the kind,
    // WS_GROUP, WS_DISABLED and WS_VISIBLE apply; in the flat look the
    // button takes the stock DEFAULT_GUI_FONT. Always succeeds.
    bool Create(const QString& text, uint32_t style, const QRect& rect, QWidget* parent, int id);

    int Kind() const { return m_kind; }
    int DlgCtrlId() const { return m_id; }
    int GetCheck() const { return m_check; }
    // BM_SETCHECK: a push button keeps 0; any state but 0 and 2 is 1.
    void SetCheck(int state);
    // WM_SETFONT, then a repaint when `redraw` is set.
    void SetFont(const QFont& font, bool redraw);

    bool IsHot() const { return m_hot; }
    bool IsPressed() const { return m_pressed; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void changeEvent(QEvent* e) override;
    // Called by a click before it is announced: the automatic kinds change
    // their state here.
    void nextCheckState() override;

    // The hover timer's step: a cursor outside the button ends the hot state.
    void OnHoverTimer();

  private:
    bool CursorInside() const;
    void AutoCheck(bool flat);
    void UncheckGroup();
    void ComputeColors();
    void PaintFlat();
    void PaintThroughStyle();
    bool IsCheckBox() const;
    bool IsRadio() const;

    int m_kind = 0;
    int m_check = 0;
    int m_id = 0;
    bool m_hot = false;
    bool m_pressed = false;
    bool m_colors_valid = false;
    FlatButtonColors m_colors;
    QTimer m_hover_timer;
};

}  // namespace QorControls
