// The flat look of CQorButton's three shapes, drawn into a painter from the
// button's state and colour set.
#pragma once

#include <QString>

#include "controls/core/flat_look.h"

class QPainter;

namespace QorControls {

struct FlatButtonState {
    bool enabled = true;
    bool focused = false;
    bool hot = false;
    bool pressed = false;
    int check = 0;
};

void PaintFlatPushButton(QPainter& p, const Rect& client, const FlatButtonColors& colors,
                         const FlatButtonState& state, const QString& text);
void PaintFlatCheckBox(QPainter& p, const Rect& client, const FlatButtonColors& colors,
                       const FlatButtonState& state, const QString& text);
void PaintFlatRadioButton(QPainter& p, const Rect& client, const FlatButtonColors& colors,
                          const FlatButtonState& state, const QString& text);

}  // namespace QorControls
