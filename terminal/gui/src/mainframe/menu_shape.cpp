/*
 * Finds, removes and decorates menu items by the command number held in each action's data. A
 * depth-first search through the bar and its submenus serves both removal and icon setting. Icons
 * are cut from one horizontal strip of 16-pixel cells, matched by position to a list of commands.
 */
#include "menu_shape.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>

#include "base/res_string.h"

namespace {

QAction* FindIn(const QList<QAction*>& actions, int id, QWidget** owner, QWidget* here) {
    for (QAction* action : actions) {
        // An action that opens a submenu is never a match itself; the search goes into it instead.
        if (!action->isSeparator() && action->data().toInt() == id && !action->menu()) {
            if (owner) *owner = here;
            return action;
        }
        if (QMenu* sub = action->menu())
            if (QAction* found = FindIn(sub->actions(), id, owner, sub)) return found;
    }
    return nullptr;
}

}  // namespace

QAction* FindMenuCommand(const QMenuBar* bar, int id) {
    // An action without data reads as 0, so 0 can't serve as a command number.
    if (!bar || id == 0) return nullptr;
    return FindIn(bar->actions(), id, nullptr, nullptr);
}

// The action is detached from the menu that holds it but not deleted; the result is false if no
// item matched.
bool RemoveMenuCommand(QMenuBar* bar, int id) {
    if (!bar || id == 0) return false;
    QWidget* owner = bar;
    QAction* action = FindIn(bar->actions(), id, &owner, bar);
    if (!action) return false;
    (owner ? owner : bar)->removeAction(action);
    return true;
}

void RemoveFirstPopupSeparators(QMenuBar* bar) {
    if (!bar || bar->actions().isEmpty()) return;
    QMenu* popup = bar->actions().first()->menu();
    if (!popup) return;
    int position = 0;
    for (int step = 0; step < 21; ++step) {
        const QList<QAction*> items = popup->actions();
        if (position >= items.size()) break;
        QAction* item = items[position];
        if (item->isSeparator()) {
            popup->removeAction(item);
            delete item;  // separators belong to their menu
        } else {
            // Advance only past kept items, since a removal shifts the next one into this
            // position. The 21 steps thus cover the first 21 original entries.
            ++position;
        }
    }
}

int SetMenuIcons(QMenuBar* bar, const QImage& bitmap, QColor key, const std::vector<int>& commands) {
    if (!bar || bitmap.isNull()) return 0;
    QImage image = bitmap.convertToFormat(QImage::Format_ARGB32);
    const QRgb transparent = key.rgb();
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        // Alpha is left out of the comparison.
        for (int x = 0; x < image.width(); ++x)
            if ((line[x] & 0xFFFFFF) == (transparent & 0xFFFFFF)) line[x] = 0;
    }
    int set = 0;
    for (size_t i = 0; i < commands.size(); ++i) {
        const int left = static_cast<int>(i) * 16;
        // Command 13 starts at pixel 208, so it needs a strip 224 wide.
        if (left + 16 > image.width() || image.height() < 16) break;
        QAction* action = FindMenuCommand(bar, commands[i]);
        // A missing command still uses up its cell, keeping later icons aligned.
        if (!action) continue;
        action->setIcon(QIcon(QPixmap::fromImage(image.copy(left, 0, 16, 16))));
        ++set;
    }
    return set;
}

void SetMenuStripIcons(QMenu& menu, const QScreen* screen, const std::vector<int>& commands) {
    const bool few_colours = screen != nullptr && screen->depth() > 0 && screen->depth() <= 8;
    const auto png = LoadResBitmap(few_colours ? 130 : 132);
    QImage strip;
    if (!png.empty()) strip.loadFromData(png.data(), static_cast<int>(png.size()), "PNG");
    // The search starts from a bar, so the menu is hung on a temporary one.
    QMenuBar bar;
    bar.addMenu(&menu);
    SetMenuIcons(&bar, strip, few_colours ? QColor(0xC0, 0xC0, 0xC0) : QColor(0xFF, 0x00, 0xFF),
                 commands);
    bar.removeAction(menu.menuAction());
}
