// CQorHyperLink: an underlined caption that opens an address. The caption is
// centred in the control in the highlight colour (lighter while the cursor
// is over it) with an underlined copy of the control's font, made at the
// first painting; only the caption's rectangle reacts: the hand cursor and
// the hot look over it (ended by a 100 ms timer once the cursor has left),
// and a left press and release both on it open the address, as Enter does.
// It draws itself in every look. Only http, https and mailto addresses are
// opened (QDesktopServices); any other is logged and left alone, so that a
// file or program name is never run. GUI thread only.
#pragma once

#include <QAbstractButton>
#include <QFont>
#include <QTimer>
#include <optional>

#include "controls/core/gdi_geometry.h"

namespace QorControls {

class CQorHyperLink : public QAbstractButton {
    Q_OBJECT

  public:
    static constexpr int kHoverTimerMs = 100;

    explicit CQorHyperLink(QWidget* parent = nullptr);
    ~CQorHyperLink() override;

    void SetURL(const QString& url);
    void SetCaption(const QString& caption);
    const QString& GetURL() const { return m_url; }
    const QString& GetCaption() const { return m_caption; }

    // Hands the address to the desktop; false (and one log line) for an
    // address that is not an http, https or mailto address.
    virtual bool Open();

    bool IsHot() const { return m_hot; }
    bool IsPressed() const { return m_pressed; }
    // The caption's rectangle of the last painting (client coordinates).
    const Rect& TextRect() const { return m_text_rect; }

    QSize sizeHint() const override;

  protected:
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;

    // The hover step: a cursor outside the caption ends the hot state.
    void OnHoverTimer();

  private:
    QString m_url;
    QString m_caption;
    bool m_hot = false;
    bool m_pressed = false;
    Rect m_text_rect;
    std::optional<QFont> m_font;
    QTimer m_hover_timer;
};

// Whether Open hands an address on: a valid http or https address with a
// host, or a mailto address.
bool IsOpenableAddress(const QString& address);

}  // namespace QorControls
