/*
 * Lays controls out downwards in columns, keeping the position between calls.
 */
#include <QWidget>
#include <algorithm>

#include "gallery.h"

namespace gallery {

void Panel::Place(const QString& name, QWidget* control, QSize size) {
    control->setParent(widget_);
    control->setGeometry(x_, y_, size.width(), size.height());
    y_ += size.height() + 8;
    column_width_ = std::max(column_width_, size.width());
    named_.emplace_back(name, control);
}

void Panel::NextColumn() {
    // Uses the finished column's width, so it must come before the reset.
    x_ += column_width_ + 16;
    y_ = 30;
    column_width_ = 0;
}

}  // namespace gallery
