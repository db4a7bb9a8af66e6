// The option board's filter dialog on an X server of the test's own: a
// screenshot (<build>/gui-shots/board_filter.png) of the dialog over a
// stand-in store, one series unfolded with a strike open, the other folded,
// an option unchecked and a strike selected, kept for review. The dialog is
// drawn the same each time: its pixels match those of a second dialog made
// the same way.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

#include "base/app_globals.h"
#include "base/res_string.h"
#include "controls/fonts.h"
#include "controls/qor_tree_ctrl.h"
#include "stand_in_store.h"
#include "zezize_ru.h"
#include "zvtest/gui.h"

namespace {

using boardtest::StandInStore;

QImage ShowDialog(StandInStore& store, bool keep_shot) {
    PaneViewFilter filter = {{11, 1}, {12, 0}, {13, 1}, {21, 1}, {22, 1}};
    uint8_t show_new = 1;
    CPaneViewFilterDlg dialog(&filter, &show_new, &store);
    dialog.move(100, 100);
    EXPECT_TRUE(zvtest::gui::ShowAndWait(&dialog));
    auto* tree = dialog.Tree();
    tree->Expand(dialog.SeriesItem(1), true);
    tree->Expand(dialog.StrikeItem(1, 100000), true);
    tree->viewport()->repaint();
    tree->SelectItem(dialog.StrikeItem(1, 110000));
    dialog.repaint();
    QTest::qWait(200);  // a painted frame reaches the server
    if (keep_shot) {
        EXPECT_FALSE(zvtest::gui::SaveScreenShot("board_filter").empty());
    }
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, dialog.x(), dialog.y(), dialog.frameGeometry().width(),
                     dialog.frameGeometry().height())
        .toImage();
}

TEST(BoardFilterX11, TheDialogWithOneSeriesFoldedAndOneUnfolded) {
    ASSERT_TRUE(zvtest::gui::OnX11());
    SetResourceModule(&ZezizeRussianTable);
    QorControls::SetLogPixelsY(96);
    g_bFullIsin = false;
    StandInStore store;
    store.Add(11, 1, 100000, "RI100000BF6");
    store.Add(12, 1, 100000, "RI100000BR6");
    store.Add(13, 1, 110000, "RI110000BF6");
    store.Add(21, 2, 60000, "Si60000BF6");
    store.Add(22, 2, 60000, "Si60000BR6");

    const QImage first = ShowDialog(store, true);
    const QImage second = ShowDialog(store, false);
    ASSERT_FALSE(first.isNull());
    EXPECT_EQ(first, second);
    QorControls::SetLogPixelsY(0);
    SetResourceModule(nullptr);
}

}  // namespace
