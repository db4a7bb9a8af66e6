/*
 * Shows a caption as a centred, underlined link and opens its address by mouse or keyboard.
 * Painting measures the caption and stores its rectangle, which the hover, press and focus code
 * then uses, so the hit area is that of the last paint. A move over the text turns the link hot,
 * and a polling timer turns it cold again. A click and the Enter keys both end in Open(), which
 * lets through only the addresses that IsOpenableAddress() accepts.
 */
#include "controls/qor_hyper_link.h"

#include <QDesktopServices>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>

#include "controls/core/color.h"
#include "controls/core/messages.h"
#include "controls/gdi.h"
#include "controls/screen.h"
#include "controls/sys_color.h"
#include "zvsys/log.h"

namespace QorControls {

namespace {

constexpr char kLogCategory[] = "qorcontrols";
constexpr qsizetype kLoggedAddressChars = 200;

// The address as it may stand in a log line: control characters shown as
// '?', at most 200 characters.
QByteArray ForLog(const QString& address) {
    // Cut first, so the loop below runs over at most 200 characters; an address of 201 is logged
    // as its first 200 and three dots.
    QString shown = address.left(kLoggedAddressChars);
    for (QChar& c : shown)
        if (c.category() == QChar::Other_Control) c = QLatin1Char('?');
    if (address.size() > kLoggedAddressChars) shown += QStringLiteral("...");
    return shown.toUtf8();
}

}  // namespace

// A web address needs a host. A mailto address has none and keeps its recipient in the path, so
// that is what must be filled: "mailto:" alone is refused. An empty address is not a valid QUrl
// and fails at the first test.
bool IsOpenableAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    if (!url.isValid()) return false;
    const QString scheme = url.scheme();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return !url.host().isEmpty();
    return scheme == QLatin1String("mailto") && !url.path().isEmpty();
}

CQorHyperLink::CQorHyperLink(QWidget* parent) : QAbstractButton(parent) {
    // Without tracking, moves arrive only while a button is held and the link would not turn hot
    // under a free pointer.
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    m_hover_timer.setInterval(kHoverTimerMs);
    connect(&m_hover_timer, &QTimer::timeout, this, &CQorHyperLink::OnHoverTimer);
}

CQorHyperLink::~CQorHyperLink() = default;

void CQorHyperLink::SetURL(const QString& url) {
    m_url = url;
    update();
}

void CQorHyperLink::SetCaption(const QString& caption) {
    m_caption = caption;
    updateGeometry();
    update();
}

// True means that the address passed the check and was handed to the desktop, not that a page or
// mail window appeared.
bool CQorHyperLink::Open() {
    if (!IsOpenableAddress(m_url)) {
        ZvLogWarningEx(kLogCategory,
                       "CQorHyperLink::Open(): \"%s\" is not opened: only http, https and mailto "
                       "addresses are",
                       ForLog(m_url).constData());
        return false;
    }
    QDesktopServices::openUrl(QUrl(m_url, QUrl::StrictMode));
    return true;
}

QSize CQorHyperLink::sizeHint() const {
    QFont underlined = font();
    underlined.setUnderline(true);
    const QFontMetrics fm(underlined);
    return QSize(fm.horizontalAdvance(m_caption) + 4, fm.height() + 4);
}

void CQorHyperLink::paintEvent(QPaintEvent*) {
    if (!m_font) {
        QFont underlined = font();
        underlined.setUnderline(true);
        m_font = underlined;
    }
    QPainter p(this);
    p.setFont(*m_font);
    const QFontMetrics fm(*m_font);
    const int width = fm.horizontalAdvance(m_caption);
    const int height = fm.height();
    // The text is centred: 80 pixels of text in a width of 200 run from 60 to 140. A caption wider
    // than the widget gets a negative left edge and is cut on both sides.
    const Rect c = FromQRect(rect());
    const int left = c.left + (c.Width() - width) / 2;
    const int top = c.top + (c.Height() - height) / 2;
    m_text_rect = {left, top, left + width, top + height};

    const COLORREF link = SysColor(COLOR_HIGHLIGHT);
    DrawText(p, m_caption, m_text_rect, DT_SINGLELINE | DT_VCENTER | DT_CENTER,
             m_hot ? HotLinkColor(link) : link);
    if (hasFocus()) {
        const Rect& t = m_text_rect;
        DrawFocusRect(p, {t.left - 1, t.top - 1, t.right + 2, t.bottom + 3});
    }
}

// Only turns the link hot. Going cold is left to OnHoverTimer(), because the pointer can leave the
// widget without another move event arriving here.
void CQorHyperLink::mouseMoveEvent(QMouseEvent* e) {
    const QPoint at = e->position().toPoint();
    if (!m_hot && m_text_rect.Contains({at.x(), at.y()})) {
        m_hot = true;
        m_hover_timer.start();
        setCursor(Qt::PointingHandCursor);
        update();
    }
    e->accept();
}

void CQorHyperLink::OnHoverTimer() {
    const QPoint at = mapFromGlobal(CursorPos());
    if (!m_text_rect.Contains({at.x(), at.y()})) {
        m_hot = false;
        m_hover_timer.stop();
        setCursor(Qt::ArrowCursor);
        update();
    }
}

// A press anywhere in the widget counts; the release decides by the text rectangle. The base class
// is not called, so the mouse does not set off QAbstractButton's own click.
void CQorHyperLink::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return e->ignore();
    // The press grabs the mouse until the release (Qt's implicit grab).
    m_pressed = true;
    e->accept();
}

void CQorHyperLink::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return e->ignore();
    e->accept();
    if (!m_pressed) return;
    m_pressed = false;
    const QPoint at = e->position().toPoint();
    if (m_text_rect.Contains({at.x(), at.y()})) Open();
}

void CQorHyperLink::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        Open();
        e->accept();
        return;
    }
    QAbstractButton::keyPressEvent(e);
}

void CQorHyperLink::focusInEvent(QFocusEvent* e) {
    QAbstractButton::focusInEvent(e);
    update();
}

void CQorHyperLink::focusOutEvent(QFocusEvent* e) {
    QAbstractButton::focusOutEvent(e);
    update();
}

}  // namespace QorControls
