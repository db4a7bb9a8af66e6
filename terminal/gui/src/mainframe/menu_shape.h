// The main menu shaped for the user: items looked up and removed by their
// command (the actions carry their ids as data; a removal takes the item
// out of its menu only, so the command's keys keep working), the first
// pop-up's separators, and the icons of a tool bar bitmap. GUI thread only.
#pragma once

#include <QColor>
#include <QImage>
#include <vector>

class QAction;
class QMenu;
class QMenuBar;
class QScreen;

// The item of a command in the menu bar or any of its pop-ups, or null.
QAction* FindMenuCommand(const QMenuBar* bar, int id);
// Takes the item of a command out of its menu; false when there is none.
bool RemoveMenuCommand(QMenuBar* bar, int id);
// The first pop-up's separators, by a walk of at most 21 steps: a separator
// at the position is removed (the position stays), any other item moves the
// position on.
void RemoveFirstPopupSeparators(QMenuBar* bar);
// Icons of `bitmap` (16 x 16 tiles, left to right, `key` transparent) on
// the items of `commands` in order; a tile the bitmap lacks leaves its item
// without one. The number of icons set.
int SetMenuIcons(QMenuBar* bar, const QImage& bitmap, QColor key, const std::vector<int>& commands);
// Icons of the terminal's menu strip on the items of `commands` in a
// pop-up menu: the 8-bit strip on a screen of 256 colours or fewer, else
// the full-colour one.
void SetMenuStripIcons(QMenu& menu, const QScreen* screen, const std::vector<int>& commands);
