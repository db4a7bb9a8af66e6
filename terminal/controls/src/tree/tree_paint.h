// The tree's painting: one memory image of the drawing area, filled with
// COLOR_WINDOW, a one-pixel COLOR_BTNSHADOW frame when the window has no
// border of its own, then the rows the model lays out with their expand
// boxes, connecting lines, check boxes and texts. GUI thread only.
#pragma once

#include <QFont>
#include <QImage>

#include "controls/core/tree_model.h"

namespace QorControls {

QImage PaintTree(CQorTreeModel& model, const QFont& font, bool frame);

}  // namespace QorControls
