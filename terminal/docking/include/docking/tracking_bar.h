// The sliders' drag feedback. The bar was drawn XOR on the screen; X11 and
// Wayland have no such drawing, so it is a window of its own: frameless,
// Qt::ToolTip (never activated), transparent for input (clicks go through),
// shaped to the checkered pixels of the 4-pixel bar (a mask, under X11) and
// painted in the inverse of the face colour, as the XOR gave on a slider.
// It is moved with the pointer and taken down to erase it. GUI thread only.
#pragma once

#include <QRect>
#include <QWidget>

namespace Docking {

class CTrackingBar : public QWidget {
  public:
    CTrackingBar();
    // Shows the bar over `screen_rect` (4 pixels across the drag axis);
    // `horizontal` for a bar between rows.
    void ShowAt(const QRect& screen_rect, bool horizontal);

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    bool horizontal_ = false;
};

}  // namespace Docking
