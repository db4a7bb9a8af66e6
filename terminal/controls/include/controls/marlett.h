// The symbols the docking windows draw with the Marlett font, as painter
// paths of our own (no such font exists here): "r" the close cross, "3",
// "4", "5" and "6" the arrows left, right, up and down. Each is made in an
// em square of the font's pixel height. GUI thread only.
#pragma once

#include <QPainterPath>

#include "controls/core/color.h"
#include "controls/core/gdi_geometry.h"

class QPainter;

namespace QorControls {

// The glyph in the square (0, 0, em, em); empty for any other character.
QPainterPath MarlettGlyph(char glyph, qreal em);

// The glyph of a font `pixel_height` high, centred in r on one line (as
// DT_CENTER | DT_VCENTER | DT_SINGLELINE place it), filled in `color`.
void DrawMarlettGlyph(QPainter& p, char glyph, const Rect& r, int pixel_height, COLORREF color);

}  // namespace QorControls
