/*
 * Draws the caption of a pane, with its text and its close and pin buttons, and supplies the
 * system colours and font used for it. SetRect places the text and buttons; Draw then gathers all
 * that the picture depends on into a key and repaints an off-screen pixmap only if the key has
 * changed. Otherwise the pixmap is just copied. The buttons draw themselves in colours chosen from
 * their pressed and hot marks.
 */
#include "docking/pane_caption.h"

#include <QPainter>
#include <algorithm>
#include <iterator>

#include "controls/core/messages.h"
#include "controls/core/sys_colors.h"
#include "controls/fonts.h"
#include "controls/gdi.h"
#include "controls/marlett.h"
#include "controls/sys_color.h"
#include "docking/core/pane_metrics.h"

namespace Docking {

namespace qc = QorControls;

// Nothing is kept between calls, so a change of the system colours shows at the next paint.
PaneLook CurrentPaneLook() {
    using qc::SysColor;
    PaneLook look;
    look.pane_face = SysColor(qc::COLOR_BTNFACE);
    look.hot = qc::QorBlendColor(SysColor(qc::COLOR_WINDOW), SysColor(qc::COLOR_HIGHLIGHT));
    look.hot_dark = qc::DarkenDockColor(look.hot);
    look.tab_text = SysColor(qc::COLOR_BTNTEXT);
    look.active_caption_text = SysColor(qc::COLOR_CAPTIONTEXT);
    look.inactive_caption_text = SysColor(qc::COLOR_BTNTEXT);
    look.shadow = SysColor(qc::COLOR_BTNSHADOW);
    look.active_caption = SysColor(qc::COLOR_ACTIVECAPTION);
    look.inactive_caption = SysColor(qc::COLOR_BTNFACE);
    look.selected_tab = qc::QorBlendColor(SysColor(qc::COLOR_BTNFACE), SysColor(qc::COLOR_WINDOW));
    look.font = qc::StockFont(qc::DEFAULT_GUI_FONT);
    return look;
}

// Straight segments become filled rectangles; only slanted ones go to Polyline. As the end of a
// straight segment is left out, a closed outline has to repeat its first point. Fewer than two
// points, or two equal ones, draw nothing.
void DrawPolyline(QPainter& p, std::span<const Point> points, COLORREF color) {
    for (size_t i = 1; i < points.size(); ++i) {
        const Point a = points[i - 1];
        const Point b = points[i];
        // Each segment from its start up to, not including, its end.
        if (a.y == b.y && a.x != b.x) {
            // Leftwards the range moves by one to keep the start and drop the end: from x = 9 to x
            // = 4 it fills 5 to 9.
            const int from = a.x < b.x ? a.x : b.x + 1;
            const int to = a.x < b.x ? b.x : a.x + 1;
            qc::FillSolidRect(p, {from, a.y, to, a.y + 1}, color);
        } else if (a.x == b.x && a.y != b.y) {
            const int from = a.y < b.y ? a.y : b.y + 1;
            const int to = a.y < b.y ? b.y : a.y + 1;
            qc::FillSolidRect(p, {a.x, from, a.x + 1, to}, color);
        } else if (!(a == b)) {
            const Point segment[] = {a, b};
            qc::Polyline(p, segment, color);
        }
    }
}

// The base draws only the fill and the frame and ignores the glyph colour; derived buttons call it
// first, since it covers the whole rectangle.
void CCaptionButton::Draw(QPainter& p, COLORREF fill, COLORREF, COLORREF frame, bool draw_frame) {
    qc::FillSolidRect(p, rect_, fill);
    if (draw_frame) {
        const Point outline[] = {{rect_.left, rect_.top},
                                 {rect_.right - 1, rect_.top},
                                 {rect_.right - 1, rect_.bottom - 1},
                                 {rect_.left, rect_.bottom - 1},
                                 {rect_.left, rect_.top}};
        DrawPolyline(p, outline, frame);
    }
}

void CCloseButton::Draw(QPainter& p, COLORREF fill, COLORREF glyph, COLORREF frame,
                        bool draw_frame) {
    CCaptionButton::Draw(p, fill, glyph, frame, draw_frame);
    const Rect& r = GetRect();
    const int points = CloseGlyphPoints(r.Height());
    // Points to pixels: 12 points at 96 pixels per inch give 12 * 96 / 72 = 16.
    const int pixels = qc::MulDiv(points, qc::LogPixelsY(), 72);
    // A button too low for a glyph shows its background only.
    if (pixels <= 0) return;
    // In the Marlett font the letter r is the cross of a close button.
    qc::DrawMarlettGlyph(p, 'r', {r.left + 1, r.top + 1, r.right, r.bottom}, pixels, glyph);
}

void CPinButton::Draw(QPainter& p, COLORREF fill, COLORREF glyph, COLORREF frame, bool draw_frame) {
    CCaptionButton::Draw(p, fill, glyph, frame, draw_frame);
    for (const std::vector<Point>& line : PinGlyphLines(GetRect(), pin_state_))
        qc::Polyline(p, line, glyph);
}

void CCaption::SetRect(const Rect& rect) {
    rect_ = rect;
    Layout();
}

// A hidden button keeps its former rectangle, as only visible ones are given a new one.
void CCaption::Layout() {
    const CaptionLayout l = LayoutCaption(rect_, close_.IsVisible(), pin_.IsVisible());
    if (close_.IsVisible()) close_.SetRect(l.close);
    if (pin_.IsVisible()) pin_.SetRect(l.pin);
    text_rect_ = l.text;
}

Size CCaption::GetButtonSize() const {
    return CaptionButtonSize(close_.IsVisible(), pin_.IsVisible());
}

// Decides whether the pixmap can be used again. Whatever Paint comes to depend on must be added
// here and in Draw, or an outdated picture stays on the screen. The two rows of eight button
// values are compared as one run of 16.
bool CCaption::Look::operator==(const Look& o) const {
    return text == o.text && font == o.font && size == o.size && dpr == o.dpr &&
           std::equal(std::begin(colours), std::end(colours), std::begin(o.colours)) &&
           draw_frame == o.draw_frame &&
           std::equal(&buttons[0][0], &buttons[0][0] + 16, &o.buttons[0][0]);
}

// Positions are relative to the caption, so moving it as a whole keeps the pixmap: a button at 180
// in a caption at 10 gives 170, and so does one at 200 in a caption at 30.
void CCaption::ButtonKey(const CCaptionButton& b, int pin_state, Point origin, int (&key)[8]) {
    const Rect& r = b.GetRect();
    key[0] = b.IsVisible();
    key[1] = b.IsPressed();
    key[2] = b.IsHot();
    key[3] = pin_state;
    key[4] = r.left - origin.x;
    key[5] = r.top - origin.y;
    key[6] = r.Width();
    key[7] = r.Height();
}

void CCaption::Draw(QPainter& p, const QString& text, const PaneLook& look, COLORREF background,
                    COLORREF text_colour, bool draw_frame) {
    // An empty caption would ask for a pixmap without pixels.
    if (rect_.Empty()) return;
    Look now;
    now.text = text;
    now.font = look.font;
    now.size = {rect_.Width(), rect_.Height()};
    now.dpr = p.device() ? p.device()->devicePixelRatioF() : 1;
    // COLOR_BTNSHADOW is listed besides look.shadow because Paint reads the frame colour from the
    // system itself.
    const COLORREF colours[7] = {background,
                                 text_colour,
                                 look.hot,
                                 look.hot_dark,
                                 look.tab_text,
                                 look.shadow,
                                 qc::SysColor(qc::COLOR_BTNSHADOW)};
    std::copy(std::begin(colours), std::end(colours), now.colours);
    now.draw_frame = draw_frame;
    const Point origin{rect_.left, rect_.top};
    ButtonKey(close_, 0, origin, now.buttons[0]);
    ButtonKey(pin_, pin_.GetPinState(), origin, now.buttons[1]);
    // In device pixels: 200 by 18 at a ratio of 1.5 gives 300 by 27.
    const QSize pixels = QSize(rect_.Width(), rect_.Height()) * now.dpr;
    if (!cache_valid_ || !(now == cached_)) {
        // The strip is drawn into the top left of the pixmap, which is kept
        // (and its paint engine with it) while the strip fits: one that
        // grows, or shrinks to less than half, takes a new one with room to
        // spare along it, as a resized pane's strip changes width at every
        // step.
        if (cache_.isNull() || cache_.devicePixelRatio() != now.dpr ||
            cache_.width() < pixels.width() || cache_.height() < pixels.height() ||
            pixels.width() < cache_.width() / 2) {
            constexpr int kStep = 64;
            // The width is rounded up to a multiple of 64: 200 gives 263 / 64 = 4 steps, or 256.
            // That pixmap then serves widths from 128 to 256.
            cache_ = QPixmap((pixels.width() + kStep - 1) / kStep * kStep, pixels.height());
            cache_.setDevicePixelRatio(now.dpr);
        }
        QPainter cp(&cache_);
        // Paint works in the pane's coordinates; the shift brings the caption's corner to the
        // pixmap's origin.
        cp.translate(-rect_.left, -rect_.top);
        Paint(cp, text, look, background, text_colour, draw_frame);
        cached_ = now;
        cache_valid_ = true;
    }
    // Copies only the part in use, as the pixmap may be wider than the caption.
    p.drawPixmap(QPoint(rect_.left, rect_.top), cache_, QRect(QPoint(0, 0), pixels));
}

// The background goes first because it covers the strip, and the buttons last so that they lie
// over the frame.
void CCaption::Paint(QPainter& p, const QString& text, const PaneLook& look, COLORREF background,
                     COLORREF text_colour, bool draw_frame) {
    qc::FillSolidRect(p, rect_, background);
    p.save();
    p.setFont(look.font);
    qc::DrawText(p, text, text_rect_, qc::DT_SINGLELINE | qc::DT_VCENTER | qc::DT_END_ELLIPSIS,
                 text_colour);
    p.restore();
    if (draw_frame) {
        const COLORREF shadow = qc::SysColor(qc::COLOR_BTNSHADOW);
        const Point outline[] = {{rect_.left, rect_.bottom - 1},
                                 {rect_.right - 1, rect_.bottom - 1},
                                 {rect_.right - 1, rect_.top},
                                 {rect_.left, rect_.top},
                                 {rect_.left, rect_.bottom - 1}};
        DrawPolyline(p, outline, shadow);
    }
    DrawButton(close_, p, look, background, text_colour);
    DrawButton(pin_, p, look, background, text_colour);
}

// Pressed wins over hot. The glyph changes colour along with the fill, and the frame is drawn only
// in these two states.
void CCaption::DrawButton(CCaptionButton& button, QPainter& p, const PaneLook& look,
                          COLORREF background, COLORREF text_colour) {
    if (!button.IsVisible()) return;
    const bool pressed = button.IsPressed();
    const bool hot = button.IsHot();
    const COLORREF fill = pressed ? look.hot_dark : hot ? look.hot : background;
    const COLORREF glyph = pressed || hot ? look.tab_text : text_colour;
    button.Draw(p, fill, glyph, look.shadow, pressed || hot);
}

}  // namespace Docking
