/*
 * Paints a flat button whose caption, and frame when active is 1, take one settable colour. The
 * setters repaint only on a real change, and clicks and keys are left to QAbstractButton.
 */
#include "controls/qor_sell_buy_button.h"

#include <QPainter>

#include "controls/core/log_font.h"
#include "controls/core/messages.h"
#include "controls/fonts.h"
#include "controls/gdi.h"
#include "controls/sys_color.h"

namespace QorControls {

CQorSellBuyButton::CQorSellBuyButton(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent);  // the painting covers every pixel
}

CQorSellBuyButton::~CQorSellBuyButton() = default;

void CQorSellBuyButton::SetActive(int active) {
    if (active == m_active) return;
    m_active = active;
    update();
}

void CQorSellBuyButton::SetColor(COLORREF color) {
    if (color == m_color) return;
    m_color = color;
    update();
}

void CQorSellBuyButton::SetCaption(const QString& caption) {
    if (caption == m_caption) return;
    m_caption = caption;
    update();
}

void CQorSellBuyButton::paintEvent(QPaintEvent*) {
    const Rect r = FromQRect(rect());
    if (!m_font) {
        LogFont lf = LogFontFromFont(MenuFont());
        // Half the button's height is taken as a point size: a height of 24 gives 12 points, at 96
        // dpi -16, where the minus sign asks for character height. The font is kept after the
        // first paint.
        lf.lfHeight = -MulDiv(r.Height() / 2, LogPixelsY(), 72);
        lf.lfWeight = FW_BOLD;
        lf.lfQuality = ANTIALIASED_QUALITY;
        m_font = FontFromLogFont(lf);
    }
    QPainter p(this);
    FillSolidRect(p, r, SysColor(COLOR_BTNFACE));
    if (m_active == 1) FrameRect(p, r, m_color);
    p.setFont(*m_font);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    constexpr uint32_t kFlags = DT_CENTER | DT_VCENTER | DT_SINGLELINE;
    // The black copy, one pixel right and down, must be drawn first so that the coloured caption
    // lies over it as over a shadow.
    if (m_active != 0 && hasFocus()) DrawText(p, m_caption, r.Offset(1, 1), kFlags, RGB(0, 0, 0));
    DrawText(p, m_caption, r, kFlags, m_color);
}

}  // namespace QorControls
