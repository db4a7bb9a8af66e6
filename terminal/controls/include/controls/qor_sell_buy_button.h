// CQorSellBuyButton: the large coloured buy or sell button of the order
// entry. It draws itself in every look: the face colour, a one-pixel frame
// in its colour when active is 1, and its caption in its colour, bold, half
// the button's height high (the menu font's face, antialiased, made at the
// first painting), over a black shadow one pixel down and right while it is
// active and has the focus. Setters repaint only when the value changes (the
// caption compared exactly). Clicks are the button's own. GUI thread only.
#pragma once

#include <QAbstractButton>
#include <QFont>
#include <optional>

#include "controls/core/color.h"
#include "controls/core/control_type.h"

namespace QorControls {

class CQorSellBuyButton : public QAbstractButton, public CQorControl {
    Q_OBJECT

  public:
    static constexpr COLORREF kDefaultColor = RGB(8, 164, 0);

    explicit CQorSellBuyButton(QWidget* parent = nullptr);
    ~CQorSellBuyButton() override;

    void SetActive(int active);
    void SetColor(COLORREF color);
    void SetCaption(const QString& caption);
    int GetActive() const { return m_active; }
    COLORREF GetColor() const { return m_color; }
    const QString& GetCaption() const { return m_caption; }

    QSize sizeHint() const override { return QSize(120, 40); }

  protected:
    void paintEvent(QPaintEvent* e) override;

  private:
    QString m_caption;
    COLORREF m_color = kDefaultColor;
    int m_active = 1;
    std::optional<QFont> m_font;
};

}  // namespace QorControls
