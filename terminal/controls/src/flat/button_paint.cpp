/*
 * Draws the three flat button shapes with the GDI-like helpers, using only the passed rectangle,
 * colours, state and text, so nothing is remembered between calls. Each painter first fills the
 * whole client area with the button face colour, then draws its shape, then its text. Check box
 * and radio button share their colour choice and text placement through two local helpers. Where
 * several state flags are set, the order of the tests decides: disabled first, then pressed while
 * hot, then focused or hot.
 */
#include "flat/button_paint.h"

#include <QPainter>

#include "controls/core/messages.h"
#include "controls/gdi.h"
#include "controls/sys_color.h"

namespace QorControls {

void PaintFlatPushButton(QPainter& p, const Rect& c, const FlatButtonColors& colors,
                         const FlatButtonState& s, const QString& text) {
    FillSolidRect(p, c, SysColor(COLOR_BTNFACE));
    COLORREF face = SysColor(COLOR_BTNFACE);
    COLORREF upper_left = colors.light_edge;
    COLORREF lower_right = colors.disabled;
    COLORREF text_color = colors.text;
    // Pressed counts only together with hot: while the mouse is held but has left the button, it
    // shows the focused look or the plain one instead of the pressed one.
    if (!s.enabled) {
        upper_left = lower_right = text_color = colors.disabled;
    } else if (s.pressed && s.hot) {
        face = colors.hot_face;
        upper_left = colors.frame;
        lower_right = colors.pressed_fill;
    } else if (s.focused || s.hot) {
        // Focus alone changes the edges but keeps the plain face; only the pointer changes the
        // face.
        if (s.hot) face = colors.hot_face;
        upper_left = colors.hover_fill;
        lower_right = colors.frame;
    }
    FillSolidRect(p, c.Deflated(1), face);
    // Right and bottom are exclusive, so an 80 by 24 button has its last column at x 79 and last
    // row at y 23. The lines start one pixel in, which leaves the top left pixel in the background
    // colour and makes the corner look rounded.
    LineTo(p, {c.left + 1, c.top}, {c.right - 1, c.top}, upper_left);
    LineTo(p, {c.left, c.top + 1}, {c.left, c.bottom - 1}, upper_left);
    LineTo(p, {c.right - 1, c.top + 1}, {c.right - 1, c.bottom - 1}, lower_right);
    LineTo(p, {c.left + 1, c.bottom - 1}, {c.right - 1, c.bottom - 1}, lower_right);
    DrawText(p, text, c.Deflated(1), DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS,
             text_color);
}

namespace {

struct BoxColors {
    COLORREF fill;
    COLORREF frame;
    COLORREF mark;
    COLORREF text;
};

// The box of a check box or radio button: the same choice for both.
BoxColors ChooseBoxColors(const FlatButtonColors& colors, const FlatButtonState& s) {
    BoxColors b{SysColor(COLOR_WINDOW), SysColor(COLOR_BTNSHADOW), SysColor(COLOR_BTNTEXT),
                colors.text};
    if (!s.enabled) {
        b.fill = SysColor(COLOR_BTNFACE);
        // The frame keeps its shadow colour when disabled; only fill, mark and text change.
        b.mark = b.text = colors.disabled;
    } else if (s.pressed && s.hot) {
        b.frame = SysColor(COLOR_MENUHILIGHT);
        b.fill = colors.pressed_fill;
    } else if (s.focused || s.hot) {
        b.frame = SysColor(COLOR_MENUHILIGHT);
        b.fill = colors.hover_fill;
    }
    return b;
}

void DrawBoxText(QPainter& p, const Rect& client, const QString& text, COLORREF color) {
    Rect r = client;
    r.left = client.left + kBoxTextLeft;
    DrawText(p, text, r, DT_VCENTER | DT_SINGLELINE, color);
}

}  // namespace

void PaintFlatCheckBox(QPainter& p, const Rect& c, const FlatButtonColors& colors,
                       const FlatButtonState& s, const QString& text) {
    FillSolidRect(p, c, SysColor(COLOR_BTNFACE));
    const Rect box = BoxRect(c);
    BoxColors b = ChooseBoxColors(colors, s);
    FillSolidRect(p, box, b.fill);
    FrameRect(p, box, b.frame);
    // This must come after ChooseBoxColors, which does not look at the check value: the third
    // state draws the same tick, but in the disabled colour.
    if (s.check == BST_INDETERMINATE) b.mark = colors.disabled;
    if (s.check == BST_CHECKED || s.check == BST_INDETERMINATE) {
        const Point origin{box.left, box.top};
        Polyline(p, kTickOuter, b.mark, origin);
        Polyline(p, kTickInner, b.mark, origin);
    }
    DrawBoxText(p, c, text, b.text);
}

void PaintFlatRadioButton(QPainter& p, const Rect& c, const FlatButtonColors& colors,
                          const FlatButtonState& s, const QString& text) {
    FillSolidRect(p, c, SysColor(COLOR_BTNFACE));
    const Rect box = BoxRect(c);
    const BoxColors b = ChooseBoxColors(colors, s);
    const Point origin{box.left, box.top};
    Ellipse(p, box, b.fill, b.fill);
    // The order matters: these pixels are put back to the background over the filled ellipse, and
    // the outline then goes on top of both.
    SetPixels(p, kRadioFacePixels, SysColor(COLOR_BTNFACE), origin);
    Polyline(p, kRadioOutline, b.frame, origin);
    // Only BST_CHECKED gets a dot; an indeterminate value looks like an empty radio button.
    if (s.check == BST_CHECKED) Ellipse(p, box.Deflated(kRadioDotInset), b.mark, b.mark);
    DrawBoxText(p, c, text, b.text);
}

}  // namespace QorControls
