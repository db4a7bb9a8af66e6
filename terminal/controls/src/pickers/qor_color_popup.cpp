/*
 * Shows a pop-up of colour boxes with optional default and more entries, and reports to its picker
 * by message. The constructor measures the captions, fixes the layout and shows the window. Mouse
 * moves and arrow keys go through ChangeSelection, which sends CPM_SELCHANGE; a release, a key or
 * a loss of activation goes through EndSelection, which sends CPM_SELENDOK or CPM_SELENDCANCEL and
 * schedules the deletion. The more entry opens a QColorDialog first, and the pop-up can be
 * destroyed while that runs.
 */
#include "controls/qor_color_popup.h"

#include <QApplication>
#include <QColorDialog>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QToolTip>

#include "controls/core/log_font.h"
#include "controls/core/messages.h"
#include "controls/core/sys_colors.h"
#include "controls/fonts.h"
#include "controls/gdi.h"
#include "controls/message_event.h"
#include "controls/screen.h"
#include "controls/sys_color.h"

namespace QorControls {

namespace {

// The edge metric (SM_CXEDGE) the pop-up's margin takes.
constexpr int kEdge = 2;

// The message font at 8 points of the screen's resolution.
QFont PopupFont() {
    LogFont lf = LogFontFromFont(QApplication::font());
    // 8 points at 96 dpi are 8 * 96 / 72 = 10.67, rounded to 11 pixels; the minus sign marks a
    // character height.
    lf.lfHeight = -MulDiv(8, LogPixelsY(), 72);
    return FontFromLogFont(lf);
}

// The work area of the screen nearest to a point.
Rect WorkAreaAt(QPoint at, const QWidget* picker) {
    // screenAt finds nothing for a point in a gap between screens; the picker's own screen then
    // stands in.
    if (const QScreen* screen = QGuiApplication::screenAt(at))
        return FromQRect(screen->availableGeometry());
    return FromQRect(WorkArea(picker));
}

}  // namespace

CQorColorPopup::CQorColorPopup(QPoint at, COLORREF color, QWidget* picker,
                               const QString& default_caption, const QString& more_caption)
    : QWidget(picker, Qt::Popup | Qt::FramelessWindowHint),
      initial_(color),
      chosen_color_(color),
      default_caption_(default_caption),
      more_caption_(more_caption),
      font_(PopupFont()),
      picker_(picker) {
    // Read once here, so an open pop-up keeps these colours if the palette changes.
    clr_background_ = SysColor(COLOR_WINDOW);
    clr_frame_ = SysColor(COLOR_HIGHLIGHT);
    clr_hot_fill_ = SysColor(COLOR_MENUHILIGHT);
    clr_hot_text_ = SysColor(COLOR_HIGHLIGHTTEXT);
    clr_chosen_fill_ = ChosenEntryFill(clr_background_, SysColor(COLOR_HIGHLIGHT));
    clr_text_ = SysColor(COLOR_MENUTEXT);

    ColorPopupMetrics metrics;
    metrics.margin = kEdge;
    metrics.has_default = !default_caption_.isEmpty();
    metrics.has_more = !more_caption_.isEmpty();
    if (metrics.has_default || metrics.has_more) {
        const QFontMetrics fm(font_);
        for (const QString& caption : {default_caption_, more_caption_}) {
            if (caption.isEmpty()) continue;
            metrics.text_width = std::max(metrics.text_width, fm.horizontalAdvance(caption));
            metrics.text_height = std::max(metrics.text_height, fm.height());
        }
    }
    const int picker_top = picker ? picker->mapToGlobal(QPoint(0, 0)).y() : at.y();
    layout_ = LayoutColorPopup({at.x(), at.y()}, metrics, WorkAreaAt(at, picker), picker_top);
    chosen_ = ChosenColorEntry(initial_, metrics.has_default, metrics.has_more);

    setFont(font_);
    // Without tracking, moves with no button held wouldn't arrive and the hot entry couldn't
    // follow the mouse.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background first, so paintEvent must cover the whole window.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(ToQRect(layout_.window));
    // The application going inactive cancels.
    qApp->installEventFilter(this);
    show();
    setFocus(Qt::PopupFocusReason);
}

CQorColorPopup::~CQorColorPopup() = default;

Rect CQorColorPopup::EntryRect(int entry) const {
    if (entry == kEntryDefault) return layout_.default_entry;
    if (entry == kEntryMore) return layout_.more_entry;
    if (entry >= 0 && entry < kColorCount) return layout_.boxes[entry];
    return {};
}

// Moves the highlight and reports the colour at once. Off the entries, or on the more entry,
// chosen_color_ keeps its last value; the more entry reports the initial colour instead, as its
// colour isn't known before the dialog.
void CQorColorPopup::ChangeSelection(int entry) {
    const int previous = hot_;
    hot_ = entry;
    for (int e : {previous, entry}) {
        const Rect r = EntryRect(e);
        // The separators lie one pixel outside the caption entries.
        if (!r.Empty()) update(ToQRect(r.Deflated(-1)));
    }
    if (entry >= 0 && entry < kColorCount)
        chosen_color_ = TableColor(entry);
    else if (entry == kEntryDefault)
        chosen_color_ = kDefaultColor;
    SendMessage(picker_, CPM_SELCHANGE, entry == kEntryMore ? initial_ : chosen_color_);
}

void CQorColorPopup::EndSelection(bool choice) {
    // Both the dialog's event loop and the picker's handling of the message may delete the pop-up;
    // self turns null if so and must be tested before a member is touched.
    QPointer<CQorColorPopup> self(this);
    // Hidden, the pop-up holds the mouse and keyboard no longer.
    if (isVisible()) hide();
    if (!choice) {
        chosen_color_ = initial_;
    } else if (hot_ == kEntryMore && !dialog_open_) {
        dialog_open_ = true;
        // On the heap: the window it belongs to may go while it is open.
        QPointer<QColorDialog> dialog =
            new QColorDialog(ToQColor(initial_), picker_ ? picker_->window() : nullptr);
        dialog->setOptions(QColorDialog::DontUseNativeDialog);
        // The custom colours belong to QColorDialog as a whole, so this resets them for dialogs
        // opened later too.
        for (int i = 0; i < QColorDialog::customCount(); ++i)
            QColorDialog::setCustomColor(i, QColor(Qt::white));
        // exec can return after the dialog went with its parent window, so a null pointer counts
        // as a cancel.
        const bool ok = dialog->exec() == QDialog::Accepted && dialog;
        const QColor color = dialog ? dialog->selectedColor() : QColor();
        delete dialog.data();
        if (!self) return;
        dialog_open_ = false;
        if (ok) {
            chosen_color_ = FromQColor(color);
        } else {
            choice = false;
            chosen_color_ = initial_;
        }
    }
    // An end while the dialog is open only tells the picker; the end that
    // opened the dialog closes the pop-up.
    const bool close = !dialog_open_;
    // Set before the message goes out, so a close or deactivation that it causes doesn't send a
    // second end.
    if (close) ended_ = true;
    SendMessage(picker_, choice ? CPM_SELENDOK : CPM_SELENDCANCEL, chosen_color_);
    // Deletion waits for the event loop, because the callers are event handlers of this very
    // object and are still running.
    if (self && close) deleteLater();
}

bool CQorColorPopup::event(QEvent* e) {
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        const int entry = ColorEntryAt(layout_, {help->pos().x(), help->pos().y()});
        if (entry >= 0) {
            QToolTip::showText(help->globalPos(), QString::fromStdString(ColorName(entry)), this,
                               ToQRect(layout_.boxes[entry]));
        } else {
            QToolTip::hideText();
            e->ignore();
        }
        return true;
    }
    return QWidget::event(e);
}

bool CQorColorPopup::eventFilter(QObject* watched, QEvent* e) {
    if (watched == qApp && e->type() == QEvent::ApplicationStateChange && !ended_) {
        const auto* change = static_cast<QApplicationStateChangeEvent*>(e);
        if (change->applicationState() != Qt::ApplicationActive) EndSelection(false);
    }
    return false;
}

void CQorColorPopup::DrawEntry(QPainter& p, int entry) const {
    Rect r = EntryRect(entry);
    if (r.Empty()) return;
    const bool caption = entry < 0;
    const int outer = caption ? 2 : 0;
    const int inner = caption ? 3 : 2;
    const bool hot = entry == hot_;
    // Hot and chosen entries share the frame, but hot wins the fill if an entry is both.
    if (hot || entry == chosen_) {
        if (outer > 0) {
            FillSolidRect(p, r, clr_background_);
            r = r.Deflated(outer);
        }
        FillSolidRect(p, r, hot ? clr_hot_fill_ : clr_chosen_fill_);
        FrameRect(p, r, clr_frame_);
        // A highlighted box is inset 1 here and 1 more below, against 2 and 1 for a plain one, so
        // its colour field grows by a pixel on each side. A highlighted caption is inset 2 + 2 =
        // 4, a plain one 2 + 3 = 5.
        r = r.Deflated(inner - 1);
    } else {
        FillSolidRect(p, r, clr_background_);
        r = r.Deflated(outer + inner);
    }
    if (caption) {
        p.setFont(font_);
        DrawText(p, entry == kEntryDefault ? default_caption_ : more_caption_, r,
                 DT_CENTER | DT_VCENTER | DT_SINGLELINE, hot ? clr_hot_text_ : clr_text_);
        // The separator towards the colour boxes.
        const Rect e = EntryRect(entry);
        // bottom is exclusive: for an entry with rows 0 to 19 it is 20, the row just below.
        const int y = entry == kEntryDefault ? e.bottom : e.top - 1;
        FillSolidRect(p, {e.left + 2, y, e.right - 2, y + 1}, SysColor(COLOR_GRAYTEXT));
    } else {
        r = r.Deflated(1);
        FillSolidRect(p, r, TableColor(entry));
        FrameRect(p, r, SysColor(COLOR_BTNSHADOW));
    }
}

void CQorColorPopup::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const Rect client{0, 0, width(), height()};
    FillSolidRect(p, client, clr_background_);
    DrawEntry(p, kEntryDefault);
    for (int i = 0; i < kColorCount; ++i) DrawEntry(p, i);
    DrawEntry(p, kEntryMore);
    // Last, so no entry paints over the border.
    FrameRect(p, client, SysColor(COLOR_GRAYTEXT));
}

void CQorColorPopup::keyPressEvent(QKeyEvent* e) {
    // An empty rectangle means the entry isn't there, and NextColorEntry is told so that the keys
    // can pass it by.
    const bool has_default = !layout_.default_entry.Empty();
    const bool has_more = !layout_.more_entry.Empty();
    const auto move = [&](ColorKey key) {
        ChangeSelection(NextColorEntry(hot_, key, has_default, has_more));
    };
    switch (e->key()) {
        case Qt::Key_Down:
            move(ColorKey::Down);
            return;
        case Qt::Key_Up:
            move(ColorKey::Up);
            return;
        case Qt::Key_Right:
            move(ColorKey::Right);
            return;
        case Qt::Key_Left:
            move(ColorKey::Left);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
        case Qt::Key_Space:
            EndSelection(true);
            return;
        case Qt::Key_Escape:
            EndSelection(false);
            return;
        default:
            QWidget::keyPressEvent(e);
    }
}

void CQorColorPopup::mousePressEvent(QMouseEvent* e) {
    // Not the pop-up's default close on a press outside: the release decides.
    e->accept();
    if (e->button() == Qt::LeftButton) pressed_ = true;
}

void CQorColorPopup::mouseMoveEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    const int entry = ColorEntryAt(layout_, {at.x(), at.y()});
    // Skips moves within one entry, which would repaint and send CPM_SELCHANGE for nothing.
    if (entry != hot_) ChangeSelection(entry);
}

void CQorColorPopup::mouseReleaseEvent(QMouseEvent* e) {
    e->accept();
    // A release counts only after a press this window received, so letting go of the click that
    // opened the pop-up doesn't end it.
    if (e->button() != Qt::LeftButton || !pressed_) return;
    pressed_ = false;
    // A release inside the window is a choice even between the entries, where chosen_color_ still
    // has its last value; outside is a cancel.
    EndSelection(geometry().contains(e->globalPosition().toPoint()));
}

void CQorColorPopup::closeEvent(QCloseEvent* e) {
    // Closed by the window system (another window activated): a cancel.
    if (!ended_ && !dialog_open_) EndSelection(false);
    QWidget::closeEvent(e);
}

}  // namespace QorControls
