// The Qt side of a hosting window: the widget whose children the windows of
// a tree's panes and sliders are (the frame's client area, a floating
// window's client area). GUI thread only.
#pragma once

#include <QWidget>

#include "docking/core/windows.h"

namespace Docking {

class IQtDockHost : public IDockHost {
  public:
    virtual QWidget* HostWidget() = 0;

  protected:
    ~IQtDockHost() = default;
};

// The widget of a host; null for null or a host without one.
QWidget* HostWidgetOf(IDockHost* host);

// A plain widget as hosting window.
class CDockHostWidget : public QWidget, public IQtDockHost {
  public:
    explicit CDockHostWidget(QWidget* parent = nullptr) : QWidget(parent) {}
    QWidget* HostWidget() override { return this; }
    Point ClientToScreen(Point p) const override;
};

}  // namespace Docking
