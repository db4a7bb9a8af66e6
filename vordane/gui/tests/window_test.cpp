// The launcher's window and tray icon offscreen: the journal list keeps its
// newest lines with the last selected; balloon texts that look like markup
// are shown as they stand; without a notification area the controller's
// tray flag is off.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QListWidget>
#include <QTextDocument>

#include "base/res_string.h"
#include "vordane/launcher_controller.h"
#include "vordane/launcher_tray_icon.h"
#include "vordane/launcher_window.h"
#include "vordane_ru.h"

namespace {

TEST(LauncherWindow, JournalListKeepsTheNewestLinesWithTheLastSelected) {
    CLauncherController controller({"Vordane"});
    CLauncherWindow window(controller);
    for (int i = 0; i <= CLauncherWindow::kJournalLines; ++i)
        window.AddJournalLine(QString("line %1").arg(i));
    QListWidget* list = window.JournalList();
    ASSERT_EQ(list->count(), CLauncherWindow::kJournalLines);
    EXPECT_EQ(list->item(0)->text(), "line 1");
    EXPECT_EQ(list->currentRow(), list->count() - 1);
    EXPECT_EQ(list->currentItem()->text(), QString("line %1").arg(CLauncherWindow::kJournalLines));
}

TEST(LauncherTray, BalloonTextsAreShownAsTheyStand) {
    for (const QString& text : {QString("<b>Margin call</b> & <i>co</i>"), QString("Торги открыты"),
                               QString("a < b && c > d")}) {
        SCOPED_TRACE(text.toStdString());
        const QString shown = CLauncherTrayIcon::PlainBalloonText(text);
        if (Qt::mightBeRichText(shown)) {
            QTextDocument document;
            document.setHtml(shown);
            EXPECT_EQ(document.toPlainText(), text);
        } else {
            EXPECT_EQ(shown, text);
        }
    }
}

TEST(LauncherTray, WithoutANotificationAreaTheFlagIsOff) {
    SetResourceModule(&VordaneRussianTable);
    CLauncherTrayIcon tray;
    EXPECT_FALSE(tray.Available());  // offscreen has none
    CLauncherController controller({"Vordane"});
    controller.SetTray(&tray);
    controller.AddTrayIcon();
    QCoreApplication::processEvents();
    EXPECT_FALSE(controller.TrayAvailable());
    controller.SetTray(nullptr);
}

}  // namespace
