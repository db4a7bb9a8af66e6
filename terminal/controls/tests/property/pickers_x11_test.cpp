// The colour pop-up under real input on an X server of the test's own
// (xdotool): opened by a real click on the picker's drop button (whose
// release does not end it), the entry under the pointer hot, a screenshot
// kept for review with its frame and hot entry checked, a real click
// outside cancelling, a real click on a box choosing it, and "more colours"
// giving way to the colour dialog, cancelled there by a real Escape.
#include <QApplication>
#include <QScreen>
#include <QDialog>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <vector>

#include "controls/core/property_item.h"
#include "controls/core/sys_colors.h"
#include "controls/fonts.h"
#include "controls/message_event.h"
#include "controls/qor_color_popup.h"
#include "controls/qor_inplace_pickers.h"
#include "controls_test.h"
#include "xdo.h"

namespace QorControls::test {
namespace {

class ListStub : public QObject {
  public:
    bool event(QEvent* e) override {
        if (CMessageEvent* m = CMessageEvent::From(e)) {
            messages.push_back(m->Message());
            return true;
        }
        return QObject::event(e);
    }
    std::vector<uint32_t> messages;
};

bool XdoMove(QPoint p) {
    return Xdo({"mousemove", "--sync", std::to_string(p.x()), std::to_string(p.y())});
}

TEST(ColorPopupX11, RealClicksOpenTrackAndEndThePopup) {
    ASSERT_TRUE(zvtest::gui::OnX11());
    SetLogPixelsY(96);
    LoadColorPickerStrings();
    ListStub list;
    QWidget host;
    host.setGeometry(200, 200, 300, 120);
    auto* picker = new CQorInplaceColorPicker(&host, &list);
    picker->setGeometry(20, 20, 120, 18);
    picker->SetColor(0x00FF00);
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&host));
    zvtest::gui::EventCounter cancels(picker, CMessageEvent::TypeOf(CPM_SELENDCANCEL));
    const Rect b = picker->ButtonRect();
    const QPoint button = picker->mapToGlobal(QPoint(b.left + b.Width() / 2, b.top + 9));

    ASSERT_TRUE(XdoClick(button));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return picker->Popup() && picker->Popup()->isVisible(); }, 10000));
    CQorColorPopup* popup = picker->Popup();
    const auto global = [&](const Rect& r) {
        return popup->mapToGlobal(QPoint(r.left + r.Width() / 2, r.top + r.Height() / 2));
    };
    // The click's release did not end it.
    QTest::qWait(200);
    ASSERT_EQ(picker->Popup(), popup);
    EXPECT_EQ(popup->ChosenEntry(), 27);

    const Rect hot = popup->Layout().boxes[10];
    ASSERT_TRUE(XdoMove(global(hot)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->HotEntry() == 10; }, 10000));
    popup->repaint();
    const QPoint origin = popup->mapToGlobal(QPoint(0, 0));
    // The server shows the repaint when it gets to it: wait for the hot box.
    QImage screen;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
            return Pixel(screen, origin.x() + hot.left + 1, origin.y() + hot.top + 1) ==
                   SysColor(COLOR_MENUHILIGHT);
        },
        10000));
    EXPECT_FALSE(zvtest::gui::SaveScreenShot("color_popup").empty());
    const auto at = [&](int x, int y) { return Pixel(screen, origin.x() + x, origin.y() + y); };
    EXPECT_EQ(at(0, 0), SysColor(COLOR_GRAYTEXT));
    EXPECT_EQ(at(popup->width() - 1, popup->height() - 1), SysColor(COLOR_GRAYTEXT));
    EXPECT_EQ(at(hot.left, hot.top), kAccent);  // HIGHLIGHT frame
    EXPECT_EQ(at(hot.left + 1, hot.top + 1), SysColor(COLOR_MENUHILIGHT));
    EXPECT_EQ(at(hot.left + 9, hot.top + 9), TableColor(10));
    const Rect chosen = popup->Layout().boxes[27];
    EXPECT_EQ(at(chosen.left + 1, chosen.top + 1), ChosenEntryFill(kWindow, kAccent));

    // A real click outside every window of the test: cancelled.
    ASSERT_TRUE(XdoClick(QPoint(900, 900)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->Popup() == nullptr; }, 10000));
    EXPECT_EQ(cancels.Count(), 1);
    EXPECT_EQ(picker->GetColor(), 0x00FF00u);
    EXPECT_TRUE(list.messages.empty());

    // A real click on a box chooses it.
    ASSERT_TRUE(XdoClick(button));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return picker->Popup() && picker->Popup()->isVisible(); }, 10000));
    popup = picker->Popup();
    ASSERT_TRUE(XdoClick(global(popup->Layout().boxes[13])));
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->Popup() == nullptr; }, 10000));
    EXPECT_EQ(picker->GetColor(), TableColor(13));
    EXPECT_EQ(list.messages, std::vector<uint32_t>{PLM_EDITOR_VALUE});

    // A real click on "more colours": the pop-up gives way to the colour
    // dialog, which takes real keys; Escape there cancels.
    ASSERT_TRUE(XdoClick(button));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return picker->Popup() && picker->Popup()->isVisible(); }, 10000));
    popup = picker->Popup();
    // Polled from the dialog's own loop once it runs.
    bool dialog_seen = false, hidden = false, flagged = false;
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* active = QApplication::activeWindow();
        if (!active || !active->inherits("QColorDialog")) {
            // Never active: closed, so the test fails rather than hangs.
            if (waited.elapsed() > 15000) {
                poll.stop();
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) d->reject();
            }
            return;
        }
        poll.stop();
        dialog_seen = true;
        hidden = !popup->isVisible();
        flagged = popup->ColorDialogOpen();
        Xdo({"key", "Escape"});
    });
    poll.start(50);
    ASSERT_TRUE(XdoClick(global(popup->Layout().more_entry)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return picker->Popup() == nullptr; }, 20000));
    EXPECT_TRUE(dialog_seen);
    EXPECT_TRUE(hidden);
    EXPECT_TRUE(flagged);
    EXPECT_EQ(cancels.Count(), 2);
    EXPECT_EQ(picker->GetColor(), TableColor(13));
    SetLogPixelsY(0);
}

}  // namespace
}  // namespace QorControls::test
