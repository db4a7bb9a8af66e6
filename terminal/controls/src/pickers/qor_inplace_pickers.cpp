/*
 * Two in-place editors for a property list: one shows a colour swatch and opens a popup of
 * colours, the other shows a font as text and opens Qt's font dialog. The popup answers later
 * through messages handled in event(), while the dialog runs modally inside the button click. In
 * both, a confirmed choice is stored first and then announced to list_ with PLM_EDITOR_VALUE, so
 * the editor already holds the new value when the message arrives. Setting a value from code sends
 * nothing.
 */
#include "controls/qor_inplace_pickers.h"

#include <QApplication>
#include <QFontDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "controls/core/property_item.h"
#include "controls/core/sys_colors.h"
#include "controls/fonts.h"
#include "controls/gdi.h"
#include "controls/message_event.h"
#include "controls/qor_color_popup.h"
#include "controls/sys_color.h"

namespace QorControls {

// ---- CQorInplaceColorPicker ------------------------------------------------

CQorInplaceColorPicker::CQorInplaceColorPicker(QWidget* parent, QObject* list)
    : CQorInplaceBase(parent, list), color_(SysColor(COLOR_WINDOW)) {}

CQorInplaceColorPicker::~CQorInplaceColorPicker() {
    // With no popup open the pointer is null and the delete does nothing.
    delete popup_.data();
}

void CQorInplaceColorPicker::LoadStrings(uint32_t first_name_id, uint32_t caption_id) {
    LoadColorPickerStrings(first_name_id, caption_id);
}

void CQorInplaceColorPicker::SetColor(COLORREF color) {
    if (color == color_) return;
    color_ = color;
    repaint();
}

// A call while the popup exists does nothing. The popup opens at the editor's lower edge, one
// pixel to the left, and pressed_ stays set until it answers with CPM_SELENDOK or
// CPM_SELENDCANCEL.
void CQorInplaceColorPicker::DropDown() {
    if (popup_) return;
    pressed_ = true;
    repaint();
    popup_ = new CQorColorPopup(mapToGlobal(QPoint(-1, height())), color_, this,
                                QString::fromStdString(DefaultColorCaption()),
                                QString::fromStdString(MoreColorsCaption()));
}

bool CQorInplaceColorPicker::event(QEvent* e) {
    if (CMessageEvent* m = CMessageEvent::From(e)) {
        switch (m->Message()) {
            // Moving through the popup's colours leaves color_ as it was; only CPM_SELENDOK takes
            // a colour over.
            case CPM_SELCHANGE:
                m->result = 1;
                return true;
            case CPM_SELENDOK: {
                pressed_ = false;
                color_ = static_cast<COLORREF>(m->wParam);
                setFocus(Qt::OtherFocusReason);
                repaint();
                SendMessage(list_, PLM_EDITOR_VALUE);
                return true;
            }
            case CPM_SELENDCANCEL:
                pressed_ = false;
                setFocus(Qt::OtherFocusReason);
                repaint();
                return true;
            default:
                break;
        }
    }
    return CQorInplaceBase::event(e);
}

void CQorInplaceColorPicker::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setFont(own_font_);
    FillSolidRect(p, text_rect_, clr_window);
    const Rect swatch = text_rect_.Deflated(1);
    // The mask keeps the three colour bytes and drops the top byte of the COLORREF.
    FillSolidRect(p, swatch, color_ & 0x00FFFFFF);
    FrameRect(p, swatch, clr_frame);
    DrawDropButton(p, pressed_);
}

void CQorInplaceColorPicker::mousePressEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    if (e->button() == Qt::LeftButton && button_rect_.Contains({at.x(), at.y()})) DropDown();
}

// ---- CQorInplaceFontPicker -------------------------------------------------

CQorInplaceFontPicker::CQorInplaceFontPicker(QWidget* parent, QObject* list)
    : CQorInplaceEditButton(parent, list), font_(LogFontFromFont(QApplication::font())) {
    SetEditText(FontText(font_));
}

QString CQorInplaceFontPicker::FontText(const LogFont& font) {
    // A negative lfHeight is a character height, so the minus makes the points positive: at 96
    // pixels per inch, -16 gives 12.
    const int points = -MulDiv(font.lfHeight, 72, LogPixelsY());
    return QStringLiteral("%1, %2")
        .arg(QString::fromUtf8(font.FaceName().data(), static_cast<qsizetype>(font.FaceName().size())))
        .arg(points);
}

void CQorInplaceFontPicker::SetLogFont(const LogFont& font) {
    font_ = font;
    SetEditText(FontText(font_));
}

void CQorInplaceFontPicker::OnButtonClick() {
    // exec() runs its own event loop, in which this picker or the dialog's parent window can be
    // destroyed. Both guarded pointers turn null then, so they are tested after it returns and
    // before anything else is touched.
    QPointer<CQorInplaceFontPicker> self(this);
    // On the heap: the window it belongs to may go while it is open.
    QPointer<QFontDialog> dialog = new QFontDialog(FontFromLogFont(font_), window());
    dialog->setOptions(QFontDialog::DontUseNativeDialog);
    const bool ok = dialog->exec() == QDialog::Accepted && dialog;
    const QFont chosen = dialog ? dialog->selectedFont() : QFont();
    delete dialog.data();
    if (!ok || !self) return;
    font_ = LogFontFromFont(chosen);
    SetEditText(FontText(font_));
    SendMessage(list_, PLM_EDITOR_VALUE);
}

}  // namespace QorControls
