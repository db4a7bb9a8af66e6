// The toolbar's colours, images and painting, and its floating frame.
#include <QEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOption>

#include "base/res_string.h"
#include "controls/core/messages.h"
#include "controls/core/sys_colors.h"
#include "controls/fonts.h"
#include "controls/gdi.h"
#include "controls/marlett.h"
#include "controls/qor_tool_bar.h"
#include "controls/screen.h"
#include "controls/sys_color.h"
#include "toolbar/tool_bar_parts.h"

namespace QorControls {

namespace {

// LoadImages turns each pixel that matches the strip's key exactly into a transparent one. A near
// match stays a visible colour.
constexpr COLORREF kHighColourKey = RGB(255, 0, 255);
constexpr COLORREF kNormalKey = RGB(192, 192, 192);
// The floating frame: two frames and a pixel of face around the bar, the
// caption above it.
constexpr int kFrameMargin = 3;

}  // namespace

// Painting reads m_colours directly, and LoadImages mixes its hover colour into the inactive
// images. After a colour change, run this first and LoadImages after it, or the inactive images
// keep the old tint.
void CQorToolBar::ComputeColours() {
    m_colours = ComputeToolBarColours(FlatExactly(), SysColor);
}

// Cuts the bitmap strip into one normal and one inactive image per button. Both lists are emptied
// first and grow in step, so an early return leaves both empty and an index valid in one is valid
// in the other.
void CQorToolBar::LoadImages() {
    m_normal.clear();
    m_inactive.clear();
    // The high colour strip needs more than 8 bits of depth and a non-zero bitmap id. The choice
    // also decides which key colour applies below.
    m_high_in_use = m_depth > 8 && m_buttons.HighColourBitmap() != 0;
    const uint32_t id = m_high_in_use ? m_buttons.HighColourBitmap() : m_buttons.NormalBitmap();
    const COLORREF key = m_high_in_use ? kHighColourKey : kNormalKey;
    const auto png = LoadResBitmap(id);
    QImage strip;
    if (png.empty() || !strip.loadFromData(png.data(), static_cast<int>(png.size()), "PNG"))
        return;  // no images: buttons draw without them
    // The loops below read each scan line as an array of QRgb, which holds only for a 32-bit
    // format.
    strip = strip.convertToFormat(QImage::Format_ARGB32);
    const Size size = m_buttons.ImageSize();
    // A zero width would also keep the loop below from ever advancing.
    if (size.cx <= 0 || size.cy <= 0) return;
    // Only whole images are cut. A strip 100 wide with images of 16 gives six, at x = 0 to 80, and
    // the last 4 columns are dropped.
    for (int x = 0; x + size.cx <= strip.width(); x += size.cx) {
        QImage normal = strip.copy(x, 0, size.cx, size.cy);
        // The copy shares its pixels with normal until the non-const scanLine() calls detach them,
        // so the two can then be written separately.
        QImage inactive = normal;
        for (int py = 0; py < normal.height(); ++py) {
            auto* line = reinterpret_cast<QRgb*>(normal.scanLine(py));
            auto* grey = reinterpret_cast<QRgb*>(inactive.scanLine(py));
            for (int px = 0; px < normal.width(); ++px) {
                const COLORREF c = RGB(qRed(line[px]), qGreen(line[px]), qBlue(line[px]));
                if (c == key || qAlpha(line[px]) == 0) {
                    line[px] = grey[px] = qRgba(0, 0, 0, 0);
                    continue;
                }
                const COLORREF g = InactivePixel(c, m_colours.hover);
                grey[px] = qRgb(GetRValue(g), GetGValue(g), GetBValue(g));
            }
        }
        m_normal.push_back(std::move(normal));
        m_inactive.push_back(std::move(inactive));
    }
}

// Draws in layers: fill, frame, then the images on top. LookOfToolButton makes the choices from
// the state, and this method only carries them out.
void CQorToolBar::DrawButton(QPainter& p, const ToolButton& b) {
    const bool flat = FlatExactly();
    const ToolButtonLook look = LookOfToolButton(flat, b.state);
    const Rect& r = b.rect;
    const COLORREF fill = look.fill == ToolButtonLook::kHoverFill     ? m_colours.hover
                          : look.fill == ToolButtonLook::kPressedFill ? m_colours.pressed
                                                                      : m_colours.background;
    // The fill must come first, because the transparent pixels of the images let it show through.
    FillSolidRect(p, r, fill);
    switch (look.frame) {
        case ToolButtonLook::kAccentFrame:
            FrameRect(p, r, m_colours.accent);
            break;
        case ToolButtonLook::kSunken:
        case ToolButtonLook::kRaised: {
            // The style's tool-button panel, raised when hot, sunken when
            // pressed.
            QStyleOptionToolButton opt;
            // initFrom() sets the rectangle and state of the whole inner widget, so both are
            // replaced afterwards with those of this one button.
            opt.initFrom(m_client);
            opt.rect = ToQRect(r);
            opt.state = QStyle::State_Enabled | QStyle::State_AutoRaise |
                        (look.frame == ToolButtonLook::kSunken
                             ? QStyle::State_Sunken | QStyle::State_On
                             : QStyle::State_Raised | QStyle::State_MouseOver);
            style()->drawPrimitive(QStyle::PE_PanelButtonTool, &opt, &p, m_client);
            break;
        }
        case ToolButtonLook::kNoFrame:
            break;
    }
    // A negative index becomes a huge unsigned value here, so the size checks below reject it
    // along with indexes past the end.
    const size_t image = static_cast<size_t>(b.image);
    const Size size = m_buttons.ImageSize();
    // Centres the image, rounding towards the top left: a button 23 wide at left 10 with a 16 wide
    // image gives x = 10 + 7 / 2 = 13.
    const int x = r.left + (r.Width() - size.cx) / 2;
    const int y = r.top + (r.Height() - size.cy) / 2;
    // A look may ask for both images. The inactive one then lies beneath the normal one, each
    // moved by its own offset.
    if (look.inactive_first && image < m_inactive.size())
        p.drawImage(x + look.inactive_offset.x, y + look.inactive_offset.y, m_inactive[image]);
    if (look.normal && image < m_normal.size())
        p.drawImage(x + look.normal_offset.x, y + look.normal_offset.y, m_normal[image]);
}

// The flag gives the direction of the bar, not of the line: a horizontal bar gets an upright line
// in the middle of the rectangle.
void CQorToolBar::DrawSeparator(QPainter& p, const Rect& r, bool horizontal) {
    if (FlatExactly()) {
        if (horizontal) {
            const int x = r.left + r.Width() / 2;
            LineTo(p, {x, r.top + 3}, {x, r.bottom - 3}, m_colours.line);
        } else {
            const int y = r.top + r.Height() / 2;
            LineTo(p, {r.left + 3, y}, {r.right - 3, y}, m_colours.line);
        }
        return;
    }
    QStyleOption opt;
    opt.initFrom(m_client);
    opt.rect = ToQRect(r);
    opt.state =
        QStyle::State_Enabled | (horizontal ? QStyle::State_Horizontal : QStyle::State_None);
    style()->drawPrimitive(QStyle::PE_IndicatorToolBarSeparator, &opt, &p, m_client);
}

// Clears the background first in both cases, since neither the style's handle nor the flat lines
// fill the whole rectangle.
void CQorToolBar::DrawGripper(QPainter& p, const Rect& r) {
    FillSolidRect(p, r, m_colours.background);
    if (!FlatExactly()) {
        QStyleOption opt;
        opt.initFrom(m_client);
        opt.rect = ToQRect(r);
        opt.state =
            QStyle::State_Enabled | (Horizontal() ? QStyle::State_Horizontal : QStyle::State_None);
        style()->drawPrimitive(QStyle::PE_IndicatorToolBarHandle, &opt, &p, m_client);
        return;
    }
    const int w = r.Width();
    const int h = r.Height();
    if (Horizontal()) {
        // The lines are half the gripper's width and centred: for w = 8 they run from left + 2 to
        // left + 6. With a height of 24, y goes from 6 to 16 in steps of 2, which makes six lines.
        const int x = r.left + (w - w / 2) / 2;
        for (int y = r.top + 6; y < r.bottom - 6; y += 2)
            LineTo(p, {x, y}, {x + w / 2, y}, m_colours.line);
    } else {
        const int y = r.top + (h - h / 2) / 2;
        for (int x = r.left + 6; x < r.right - 6; x += 2)
            LineTo(p, {x, y}, {x, y + h / 2}, m_colours.line);
    }
}

// The floating frame.

bool CQorToolBar::FloatingFrame() const {
    // True also guarantees that m_client is set, which CaptionRect relies on when it reads the
    // width.
    return m_client && isFloating() && FlatExactly();
}

QPoint CQorToolBar::ClientOrigin() const {
    if (!FloatingFrame()) return {};
    // The height above the bar is the margin, the menu font's height plus 4 for the caption, and 2
    // below it. A font 15 high gives the origin (3, 24). Without the frame the origin is (0, 0),
    // so callers can apply it unconditionally.
    return {kFrameMargin, kFrameMargin + QFontMetrics(MenuFont()).height() + 4 + 2};
}

QRect CQorToolBar::CaptionRect() const {
    if (!FloatingFrame()) return {};
    // The inner frame shrunk by 2, down to 2 above the client area.
    const int top = 1 + 2;
    const int bottom = ClientOrigin().y() - 2;
    // QRect takes its second corner as inclusive, hence the extra 1 taken off. With a font 15 high
    // the caption covers rows 3 to 21, which is 19 rows, or 15 + 4.
    return QRect(QPoint(3, top), QPoint(m_client->width() - 4, bottom - 1));
}

// Sits at the right end of the caption, one pixel wider than it is high. Without a caption the
// result is empty and contains no point, so hit tests fail without a check of their own.
QRect CQorToolBar::CloseButtonRect() const {
    const QRect caption = CaptionRect();
    if (caption.isEmpty()) return {};
    const Rect c = FromQRect(caption).Deflated(1);
    return ToQRect({c.right - c.Height() - 1, c.top, c.right, c.bottom});
}

void CQorToolBar::paintEvent(QPaintEvent*) {
    // The inner widget paints the whole bar.
}

// Works in the inner widget's own coordinates, so it must run before the painter is moved to the
// client origin.
void CQorToolBar::PaintFloatingFrame(QPainter& p) {
    const Rect window = FromQRect(m_client->rect());
    const COLORREF shadow = SysColor(COLOR_BTNSHADOW);
    FillSolidRect(p, window, SysColor(COLOR_BTNFACE));
    FrameRect(p, window, shadow);
    const Rect inner = window.Deflated(1);
    FrameRect(p, inner, shadow);
    // One more pixel inside each corner of the inner frame. The right and bottom edges are
    // exclusive, so the frame lies at - 1 and these pixels at - 2.
    const Point corners[] = {{inner.left + 1, inner.top + 1},
                             {inner.left + 1, inner.bottom - 2},
                             {inner.right - 2, inner.top + 1},
                             {inner.right - 2, inner.bottom - 2}};
    SetPixels(p, corners, shadow);
    const Rect caption = FromQRect(CaptionRect());
    FillSolidRect(p, caption, shadow);
    p.setFont(MenuFont());
    DrawText(p, windowTitle(), {caption.left + 2, caption.top, caption.right - 2, caption.bottom},
             DT_VCENTER | DT_SINGLELINE, SysColor(COLOR_CAPTIONTEXT));

    const Rect button = FromQRect(CloseButtonRect());
    COLORREF fill = shadow;
    COLORREF glyph = SysColor(COLOR_CAPTIONTEXT);
    bool framed = true;
    // Pressed wins over hot. It swaps the order of the two blended colours and keeps the caption's
    // text colour for the glyph.
    if (m_close_pressed) {
        fill = QorBlendColor(SysColor(COLOR_HIGHLIGHT), SysColor(COLOR_WINDOW));
    } else if (m_close_hot) {
        fill = QorBlendColor(SysColor(COLOR_WINDOW), SysColor(COLOR_HIGHLIGHT));
        glyph = SysColor(COLOR_BTNTEXT);
    } else {
        framed = false;
    }
    FillSolidRect(p, button, fill);
    if (framed) FrameRect(p, button, SysColor(COLOR_MENUHILIGHT));
    // For a button 17 high at 96 dpi: 17 / 2 * 10 = 80, the inner MulDiv rounds 106.7 to 107, and
    // the outer one gives 14 pixels.
    const int pixels =
        MulDiv(LogPixelsY(), MulDiv(button.Height() / 2 * 10, LogPixelsY(), 72), 720);
    DrawMarlettGlyph(p, 'r', {button.left, button.top, button.right + 1, button.bottom + 1}, pixels,
                     glyph);
}

// Returns true when the event is used up, in which case ToolBarClient::event passes it no further.
bool CQorToolBar::CloseEvent(QEvent* e) {
    switch (e->type()) {
        case QEvent::MouseMove:
        case QEvent::HoverMove: {
            const QPoint at = e->type() == QEvent::MouseMove
                                  ? static_cast<QMouseEvent*>(e)->position().toPoint()
                                  : static_cast<QHoverEvent*>(e)->position().toPoint();
            // Only entering is noticed here. Leaving is left to the timer, as the inner widget may
            // get no move event once the cursor is outside it.
            if (!m_close_hot && CloseButtonRect().contains(at)) {
                m_close_hot = true;
                m_client->update(CloseButtonRect());
                m_close_timer.start();
            }
            // While the button is held, moves are swallowed so that they neither reach the
            // toolbar's buttons nor start a drag.
            return m_close_pressed;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* me = static_cast<QMouseEvent*>(e);
            if (me->button() != Qt::LeftButton ||
                !CloseButtonRect().contains(me->position().toPoint()))
                return false;
            // Qt sends a double click in place of the second press, so both types take this path
            // and quick clicks each count.
            if (!m_close_pressed) {
                m_close_pressed = true;
                m_client->update(CloseButtonRect());
            }
            return true;
        }
        case QEvent::MouseButtonRelease: {
            if (!m_close_pressed) return false;
            // The cursor may have moved on since the event was sent, so either position over the
            // button counts. A release elsewhere cancels the close.
            const bool over =
                CloseButtonRect().contains(m_client->mapFromGlobal(CursorPos())) ||
                CloseButtonRect().contains(static_cast<QMouseEvent*>(e)->position().toPoint());
            m_close_pressed = false;
            m_client->update(CloseButtonRect());
            if (over) hide();
            return true;
        }
        default:
            return false;
    }
}

// Asks for the real cursor position and stops itself once the cursor has left. If the frame is
// gone the button's rectangle is empty, so the hot state ends then too.
void CQorToolBar::OnCloseTimer() {
    if (m_close_hot && !CloseButtonRect().contains(m_client->mapFromGlobal(CursorPos()))) {
        m_close_timer.stop();
        m_close_hot = false;
        m_client->update(CloseButtonRect());
    }
}

}  // namespace QorControls
