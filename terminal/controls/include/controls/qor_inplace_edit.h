// The in-place editors of the property list, placed by the list over the
// selected row's value cell; their parent is the list's viewport and they
// talk to the list (`list`) with the property-list messages
// (controls/core/property_item.h). None checks a value: the list asks its
// container before it commits. Enter, Escape and Tab get no handling of
// their own. GUI thread only.
//
// CQorInplaceEdit: the text and number editor. With the focus it grabs the
// mouse, so a click anywhere reaches it: a press outside releases the grab
// and sends 1125; when the list refuses (answer 1) the edit keeps the focus
// with all its text selected, else the press is delivered to the widget
// under the cursor, so the click the user made still lands there.
// CQorInplaceBase: what the editors with a button at their right end share:
// the text and button rectangles, their colours, their font and the drop
// button's triangle. CQorInplaceEditButton: a read-only text with a "..."
// button that sends 1137 then 1132 when released on it.
#pragma once

#include <QFont>
#include <QLineEdit>
#include <QPointer>
#include <QWidget>

#include "controls/core/color.h"
#include "controls/core/gdi_geometry.h"

class QPainter;

namespace QorControls {

class CQorInplaceEdit : public QLineEdit {
  public:
    CQorInplaceEdit(QWidget* parent, QObject* list);

  protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    QObject* list_;
    int anchor_ = 0;
    QPointer<QWidget> redirect_;  // the widget a press outside went to
};

// The read-only edit part of the combo and of the button editor: tells its
// parent of focus changes (1126 lost, 1127 got); window-coloured even when
// read-only.
class CQorIComboEdit : public QLineEdit {
  public:
    explicit CQorIComboEdit(QWidget* parent);

  protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
};

class CQorInplaceBase : public QWidget {
  public:
    CQorInplaceBase(QWidget* parent, QObject* list);
    ~CQorInplaceBase() override;

    // The font of the window; its own font becomes a copy of it.
    virtual void SetFont(const QFont& font, bool redraw = true);
    virtual void InitColors();

    const Rect& TextRect() const { return text_rect_; }
    const Rect& ButtonRect() const { return button_rect_; }
    bool IsPressed() const { return pressed_; }

    COLORREF clr_window = 0;
    COLORREF clr_disabled_arrow = 0;
    COLORREF clr_frame = 0;
    COLORREF clr_disabled_button = 0;
    COLORREF clr_button = 0;
    COLORREF clr_pressed_button = 0;
    COLORREF clr_arrow = 0;
    COLORREF clr_pressed_arrow = 0;

  protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;
    // The drop button: its background, the triangle and the frame.
    void DrawDropButton(QPainter& p, bool pressed) const;

    QObject* list_;
    Rect text_rect_;
    Rect button_rect_;
    bool pressed_ = false;
    QFont own_font_;
};

class CQorInplaceEditButton : public CQorInplaceBase {
  public:
    CQorInplaceEditButton(QWidget* parent, QObject* list);

    void SetFont(const QFont& font, bool redraw = true) override;
    virtual void SetEditText(const QString& text);
    virtual QString GetEditText() const;
    virtual void SetEditSel(int start, int end, bool no_scroll = false);
    // Sends 1137 then 1132 to the list.
    virtual void OnButtonClick();

    QLineEdit* Edit() const { return edit_; }

  protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    CQorIComboEdit* edit_;
};

}  // namespace QorControls
