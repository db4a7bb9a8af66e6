// The colour picker's pop-up: 40 named colour boxes eight to a row, an
// optional default entry above them and an optional "more colours" entry
// below, which opens the colour dialog. A Qt::Popup window: while open it
// has the keyboard and every mouse event. The entry under the pointer or
// moved to by the arrow keys is hot and tells the picker (2025); a press
// anywhere then a release inside ends with the hot entry's colour (2028),
// a release outside, Escape or the application going inactive cancels
// (2029, the initial colour). It deletes itself when it ends. GUI thread
// only.
#pragma once

#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "controls/core/color_picker.h"

namespace QorControls {

class CQorColorPopup : public QWidget {
  public:
    // Opens at the screen point `at` for `picker` (whose messages it gets),
    // showing `color` chosen; an empty caption leaves its entry out.
    CQorColorPopup(QPoint at, COLORREF color, QWidget* picker, const QString& default_caption,
                   const QString& more_caption);
    ~CQorColorPopup() override;

    COLORREF InitialColor() const { return initial_; }
    COLORREF ChosenColor() const { return chosen_color_; }
    int HotEntry() const { return hot_; }
    int ChosenEntry() const { return chosen_; }
    const ColorPopupLayout& Layout() const { return layout_; }
    bool ColorDialogOpen() const { return dialog_open_; }

    // Makes `entry` the hot one, redraws both and tells the picker.
    void ChangeSelection(int entry);
    // Ends with the hot entry (`choice`) or cancelled.
    void EndSelection(bool choice);

  protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void closeEvent(QCloseEvent* e) override;

  private:
    Rect EntryRect(int entry) const;
    void DrawEntry(QPainter& p, int entry) const;

    COLORREF initial_;
    COLORREF chosen_color_;
    int hot_ = kEntryNone;
    int chosen_ = kEntryNone;
    QString default_caption_;
    QString more_caption_;
    QFont font_;
    ColorPopupLayout layout_;
    QPointer<QWidget> picker_;
    bool pressed_ = false;
    bool dialog_open_ = false;
    bool ended_ = false;

    COLORREF clr_background_ = 0;
    COLORREF clr_frame_ = 0;
    COLORREF clr_hot_fill_ = 0;
    COLORREF clr_hot_text_ = 0;
    COLORREF clr_chosen_fill_ = 0;
    COLORREF clr_text_ = 0;
};

}  // namespace QorControls
