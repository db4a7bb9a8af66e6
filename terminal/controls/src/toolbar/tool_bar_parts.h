// The toolbar's inner widget (its client area: background, gripper and
// buttons, and the mouse over them) and its proxy style (no frame, margins
// or spacing of Qt's own; the handle where the toolbar says). GUI thread
// only.
#pragma once

#include <QProxyStyle>
#include <QWidget>

namespace QorControls {

class CQorToolBar;

class ToolBarClient : public QWidget {
  public:
    explicit ToolBarClient(CQorToolBar* bar);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

  protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

  private:
    // From the inner widget's coordinates to the client area's.
    QPoint ToArea(QPoint at) const;

    CQorToolBar* m_bar;
};

class ToolBarStyle : public QProxyStyle {
  public:
    explicit ToolBarStyle(CQorToolBar* bar);
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override;
    QRect subElementRect(SubElement element, const QStyleOption* option,
                         const QWidget* widget) const override;

  private:
    CQorToolBar* m_bar;
};

}  // namespace QorControls
