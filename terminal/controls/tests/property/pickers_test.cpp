// The colour and font pickers offscreen: the pop-up opened on the picker's
// colour with its entry framed as chosen, hot tracking and the arrow keys,
// ends by key, by mouse and by the application going inactive, the colour
// dialog behind "more colours", the pop-up kept on the screen, the colour
// names in its tool tips; the font picker's text and its dialog; both
// editing their items in a property list.
#include <QApplication>
#include <QColorDialog>
#include <QFontDialog>
#include <QHelpEvent>
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <memory>
#include <QToolTip>
#include <cstring>
#include <functional>
#include <vector>

#include "base/res_string.h"
#include "controls/core/property_item.h"
#include "controls/core/sys_colors.h"
#include "controls/fonts.h"
#include "controls/gdi.h"
#include "controls/message_event.h"
#include "controls/qor_color_popup.h"
#include "controls/qor_inplace_pickers.h"
#include "controls_test.h"
#include "property_fixture.h"

namespace QorControls::test {
namespace {

using zvtest::gui::Click;
using zvtest::gui::EventCounter;
using zvtest::gui::KeyClick;
using zvtest::gui::MoveMouse;
using zvtest::gui::Press;
using zvtest::gui::Release;

// Stands for the property list: records the messages the pickers send.
class ListStub : public QObject {
  public:
    // The event is consumed after its message number is stored, and nothing else of it is kept.
    // Events that are not a CMessageEvent go on to QObject as usual.
    bool event(QEvent* e) override {
        if (CMessageEvent* m = CMessageEvent::From(e)) {
            messages.push_back(m->Message());
            return true;
        }
        return QObject::event(e);
    }
    std::vector<uint32_t> messages;
};

// Runs `act` on the first visible top-level widget of type T once one
// shows (while a dialog's own loop runs), polling for at most 10 s.
template <class T>
void WhenShown(std::function<void(T*)> act) {
    // The timer has no parent, so each path that stops it must also free it. It is made before the
    // dialog is opened and first fires from the loop that the dialog runs.
    auto* timer = new QTimer;
    // The lambda outlives this function, so it holds the timer, the clock and `act` by value. What
    // `act` itself captures by reference is the caller's affair: those locals must still exist
    // when the timer fires.
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(timer, &QTimer::timeout, [timer, started, act] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (auto* t = qobject_cast<T*>(w); t && t->isVisible()) {
                // Stopped before `act` runs, so a nested event loop in `act` cannot start it a
                // second time. The timer is released with deleteLater because this is its own
                // slot, and it is not touched after `act`, which may flush deferred deletes and so
                // free it.
                timer->stop();
                timer->deleteLater();
                act(t);
                return;
            }
        }
        // Giving up runs no `act`: variables the test expected it to fill keep their initial
        // values.
        if (started->elapsed() > 10000) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start(20);
}

QPoint Center(const Rect& r) {
    return QPoint(r.left + r.Width() / 2, r.top + r.Height() / 2);
}

class Pickers : public ControlsTest {
  protected:
    void SetUp() override {
        ControlsTest::SetUp();
        // A fixed 96 dpi makes sizes that depend on the resolution the same on every machine. The
        // setting is global, hence the reset in TearDown.
        SetLogPixelsY(96);
        LoadColorPickerStrings();
        // The picker sends its PLM_ messages to `list`. That stub is a member of the fixture, so
        // it is still there when TearDown deletes the picker.
        picker = new CQorInplaceColorPicker(host(), &list);
        picker->setGeometry(20, 20, 120, 18);
        picker->show();
    }
    void TearDown() override {
        delete picker;
        SetLogPixelsY(0);
        ControlsTest::TearDown();
    }
    // Opens the pop-up by a click on the drop button.
    CQorColorPopup* Open(COLORREF color) {
        // The colour is set before the click because the pop-up takes its chosen entry from the
        // picker as it opens.
        picker->SetColor(color);
        Click(picker, Center(picker->ButtonRect()));
        // EXPECT and not ASSERT, since a gtest ASSERT needs a function returning void. A failed
        // wait can therefore return null, and callers check the pointer themselves.
        EXPECT_TRUE(QTest::qWaitFor([&] { return picker->Popup() && picker->Popup()->isVisible(); },
                                    10000));
        return picker->Popup();
    }
    bool Closed() {
        // Waits for the picker to drop its pop-up, not just for it to be hidden. Read what is
        // needed from the pointer Open returned before calling this.
        return QTest::qWaitFor([&] { return picker->Popup() == nullptr; }, 10000);
    }
    int Count(uint32_t message) const {
        // Counts from the start of the test, as nothing clears the list: a test that opens the
        // pop-up twice sees the sum of both rounds.
        return static_cast<int>(std::count(list.messages.begin(), list.messages.end(), message));
    }

    ListStub list;
    CQorInplaceColorPicker* picker = nullptr;
};

TEST_F(Pickers, ATableColourIsFramedAsChosenAndEscapeKeepsIt) {
    // CPM_ messages arrive at the picker and are counted there, while PLM_EDITOR_VALUE goes to the
    // list stub.
    EventCounter cancels(picker, CMessageEvent::TypeOf(CPM_SELENDCANCEL));
    CQorColorPopup* popup = Open(0x00FF00);
    ASSERT_TRUE(popup);
    // The click's own release did not end it; the picker shows pressed.
    EXPECT_TRUE(picker->IsPressed());
    // Boxes are numbered along rows of eight from 0, so 27 = 3 * 8 + 3 is the fourth box of the
    // fourth row.
    EXPECT_EQ(popup->ChosenEntry(), 27);
    EXPECT_EQ(popup->HotEntry(), kEntryNone);
    // Under the picker, at its left less one.
    EXPECT_EQ(popup->geometry().topLeft(), picker->mapToGlobal(QPoint(-1, picker->height())));

    // The layout's rectangles are in the pop-up's own coordinates, so they index the grabbed image
    // directly. Going inward from a box's corner the test meets the frame at 0, the fill at 1, the
    // swatch's frame at 2 and the colour itself at 9.
    const QImage image = popup->grab().toImage();
    const Rect box = popup->Layout().boxes[27];
    const COLORREF fill = ChosenEntryFill(kWindow, kAccent);
    EXPECT_EQ(Pixel(image, box.left, box.top), kAccent);          // the frame
    EXPECT_EQ(Pixel(image, box.left + 1, box.top + 1), fill);     // the chosen fill
    EXPECT_EQ(Pixel(image, box.left + 2, box.top + 2), kShadow);  // the swatch's frame
    EXPECT_EQ(Pixel(image, box.left + 9, box.top + 9), RGB(0, 255, 0));
    // The left neighbour is neither chosen nor hot, so its corner shows the plain window colour.
    const Rect other = popup->Layout().boxes[26];
    EXPECT_EQ(Pixel(image, other.left, other.top), kWindow);
    EXPECT_EQ(Pixel(image, 0, 0), SysColor(COLOR_GRAYTEXT));
    EXPECT_EQ(Pixel(image, image.width() - 1, image.height() - 1), SysColor(COLOR_GRAYTEXT));

    // Entries made hot change the chosen colour; Escape takes it back.
    KeyClick(popup, Qt::Key_Right);  // from none: more colours
    EXPECT_EQ(popup->HotEntry(), kEntryMore);
    // "More colours" has no colour of its own, so making it hot leaves the chosen one alone. The
    // default entry does change it, which gives Escape something to undo.
    EXPECT_EQ(popup->ChosenColor(), 0x00FF00u);
    KeyClick(popup, Qt::Key_Down);
    EXPECT_EQ(popup->HotEntry(), kEntryDefault);
    EXPECT_EQ(popup->ChosenColor(), kDefaultColor);
    KeyClick(popup, Qt::Key_Escape);
    ASSERT_TRUE(Closed());
    EXPECT_EQ(cancels.Count(), 1);
    // The picker still has the colour it was opened with, and no value message was sent: hot
    // tracking alone never reaches the list.
    EXPECT_EQ(picker->GetColor(), 0x00FF00u);
    EXPECT_FALSE(picker->IsPressed());
    EXPECT_EQ(Count(PLM_EDITOR_VALUE), 0);
    EXPECT_TRUE(picker->hasFocus());
}

TEST_F(Pickers, AColourOutsideTheTableFramesMoreColours) {
    // As a COLORREF, 0x123456 is red 0x56, green 0x34 and blue 0x12, which none of the table's
    // boxes holds.
    CQorColorPopup* popup = Open(0x123456);
    ASSERT_TRUE(popup);
    EXPECT_EQ(popup->ChosenEntry(), kEntryMore);
    const QImage image = popup->grab().toImage();
    const Rect more = popup->Layout().more_entry;
    // Inset by 2, then framed and filled.
    EXPECT_EQ(Pixel(image, more.left + 1, more.top + 1), kWindow);
    EXPECT_EQ(Pixel(image, more.left + 2, more.top + 2), kAccent);
    EXPECT_EQ(Pixel(image, more.left + 3, more.top + 3), ChosenEntryFill(kWindow, kAccent));
    // The separators: under the default entry, over the more-colours one.
    const Rect def = popup->Layout().default_entry;
    // The separators lie just outside the entries: `def.bottom` is the first row below the default
    // entry, `more.top - 1` the last row above the other. They start 2 pixels in, so the pixel at
    // 1 is still background.
    EXPECT_EQ(Pixel(image, def.left + 2, def.bottom), SysColor(COLOR_GRAYTEXT));
    EXPECT_EQ(Pixel(image, more.left + 2, more.top - 1), SysColor(COLOR_GRAYTEXT));
    EXPECT_EQ(Pixel(image, def.left + 1, def.bottom), kWindow);
    KeyClick(popup, Qt::Key_Escape);
    ASSERT_TRUE(Closed());
}

TEST_F(Pickers, HotTrackingAndArrowKeys) {
    // Installed before the pop-up opens, so the total below also shows that opening sends no
    // selection change.
    EventCounter hot(picker, CMessageEvent::TypeOf(CPM_SELCHANGE));
    CQorColorPopup* popup = Open(0x123456);
    ASSERT_TRUE(popup);
    MoveMouse(popup, Center(popup->Layout().boxes[0]));
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->HotEntry() == 0; }, 10000));
    // A box that turns hot becomes the chosen colour at once, before any button is pressed.
    EXPECT_EQ(popup->ChosenColor(), TableColor(0));
    const QImage image = popup->grab().toImage();
    const Rect box = popup->Layout().boxes[0];
    EXPECT_EQ(Pixel(image, box.left + 1, box.top + 1), SysColor(COLOR_MENUHILIGHT));

    // Left and Right walk one ring: default entry, boxes 0 to 39, more colours, and round again.
    // Down from box 1 adds a row, 1 + 8 = 9, and Left from 8 passes to 7 in the row above. Up from
    // the first row leaves the table for the default entry, then wraps to more colours and on to
    // 39.
    struct Step {
        Qt::Key key;
        int hot;
    } const steps[] = {{Qt::Key_Right, 1}, {Qt::Key_Down, 9},   {Qt::Key_Left, 8},
                       {Qt::Key_Left, 7},  {Qt::Key_Up, kEntryDefault}, {Qt::Key_Up, kEntryMore},
                       {Qt::Key_Up, 39},   {Qt::Key_Right, kEntryMore}, {Qt::Key_Down, kEntryDefault},
                       {Qt::Key_Down, 0}};
    for (const Step& s : steps) {
        KeyClick(popup, s.key);
        EXPECT_EQ(popup->HotEntry(), s.hot) << s.key;
    }
    // One message for the mouse move and one for each of the ten keys, since every step lands on a
    // different entry.
    EXPECT_EQ(hot.Count(), 1 + 10);
    // The mouse on the margin: no entry is hot.
    MoveMouse(popup, QPoint(1, popup->height() / 2));
    EXPECT_TRUE(QTest::qWaitFor([&] { return popup->HotEntry() == kEntryNone; }, 10000));
    KeyClick(popup, Qt::Key_Escape);
    ASSERT_TRUE(Closed());
}

TEST_F(Pickers, TheDefaultEntryCommitsTheDefaultColour) {
    CQorColorPopup* popup = Open(0x00FF00);
    ASSERT_TRUE(popup);
    const QPoint at = Center(popup->Layout().default_entry);
    // The entry is made hot first, because the release chooses by what is under the pointer.
    MoveMouse(popup, at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->HotEntry() == kEntryDefault; }, 10000));
    Press(popup, at);
    Release(popup, at);
    ASSERT_TRUE(Closed());
    EXPECT_EQ(picker->GetColor(), kDefaultColor);
    EXPECT_EQ(Count(PLM_EDITOR_VALUE), 1);
    EXPECT_FALSE(picker->IsPressed());
    EXPECT_TRUE(picker->hasFocus());
}

TEST_F(Pickers, AReleaseOutsideCancelsAndEnterOnABoxChooses) {
    CQorColorPopup* popup = Open(0x00FF00);
    ASSERT_TRUE(popup);
    // Box 3 is made hot so that the chosen colour already differs from the picker's. The cancel
    // then has to discard it.
    MoveMouse(popup, Center(popup->Layout().boxes[3]));
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->HotEntry() == 3; }, 10000));
    // The press outside no longer closes the pop-up; its release cancels.
    Press(popup, QPoint(-40, -40));
    EXPECT_TRUE(popup->isVisible());
    // The point is in the pop-up's coordinates, 40 pixels to the left of and above its corner.
    Release(popup, QPoint(-40, -40));
    ASSERT_TRUE(Closed());
    EXPECT_EQ(picker->GetColor(), 0x00FF00u);
    EXPECT_EQ(Count(PLM_EDITOR_VALUE), 0);

    popup = Open(0x00FF00);
    ASSERT_TRUE(popup);
    KeyClick(popup, Qt::Key_Left);  // from none: the last colour
    ASSERT_EQ(popup->HotEntry(), kEntryMore);
    // Up from more colours enters the table at its end, box 39, which is white.
    KeyClick(popup, Qt::Key_Up);
    ASSERT_EQ(popup->HotEntry(), 39);
    // Space takes the hot entry. The single value message counted below belongs to this round, as
    // the cancelled one sent none.
    KeyClick(popup, Qt::Key_Space);
    ASSERT_TRUE(Closed());
    EXPECT_EQ(picker->GetColor(), 0xFFFFFFu);
    EXPECT_EQ(Count(PLM_EDITOR_VALUE), 1);
}

TEST_F(Pickers, TheApplicationGoingInactiveCancels) {
    EventCounter cancels(picker, CMessageEvent::TypeOf(CPM_SELENDCANCEL));
    CQorColorPopup* popup = Open(0x00FF00);
    ASSERT_TRUE(popup);
    KeyClick(popup, Qt::Key_Down);
    QApplicationStateChangeEvent inactive(Qt::ApplicationInactive);
    // sendEvent delivers the event to the application object at once and does not alter Qt's own
    // record of the application state.
    QApplication::sendEvent(qApp, &inactive);
    ASSERT_TRUE(Closed());
    EXPECT_EQ(cancels.Count(), 1);
    EXPECT_EQ(picker->GetColor(), 0x00FF00u);
    // The matching active event keeps the simulated inactive state from leaking into later tests.
    QApplicationStateChangeEvent active(Qt::ApplicationActive);
    QApplication::sendEvent(qApp, &active);
}

TEST_F(Pickers, MoreColoursOpensTheColourDialog) {
    EventCounter cancels(picker, CMessageEvent::TypeOf(CPM_SELENDCANCEL));
    CQorColorPopup* popup = Open(0x123456);
    ASSERT_TRUE(popup);
    MoveMouse(popup, Center(popup->Layout().more_entry));
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->HotEntry() == kEntryMore; }, 10000));
    QColor initial;
    QColor custom;
    bool open_flag = false;
    // Must be armed before the key is sent: the dialog runs its own event loop, so the lines after
    // KeyClick wait until the dialog has ended.
    WhenShown<QColorDialog>([&](QColorDialog* dialog) {
        initial = dialog->currentColor();
        // Slot 15 is the last of the dialog's sixteen custom colours.
        custom = QColorDialog::customColor(15);
        // Read while the dialog is open: the picker must still hold its pop-up, flagged as having
        // a dialog.
        open_flag = picker->Popup() && picker->Popup()->ColorDialogOpen();
        dialog->reject();
    });
    KeyClick(popup, Qt::Key_Return);
    ASSERT_TRUE(Closed());
    EXPECT_EQ(FromQColor(initial), 0x123456u);
    EXPECT_EQ(custom, QColor(Qt::white));
    EXPECT_TRUE(open_flag);
    EXPECT_EQ(cancels.Count(), 1);
    EXPECT_EQ(picker->GetColor(), 0x123456u);
    EXPECT_EQ(Count(PLM_EDITOR_VALUE), 0);

    // OK takes the dialog's colour and commits it. The application going
    // inactive meanwhile only sends its cancel: the pop-up stays until the
    // dialog ends.
    popup = Open(0x123456);
    ASSERT_TRUE(popup);
    MoveMouse(popup, Center(popup->Layout().more_entry));
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->HotEntry() == kEntryMore; }, 10000));
    int cancels_meanwhile = 0;
    bool kept = false;
    WhenShown<QColorDialog>([&](QColorDialog* dialog) {
        QApplicationStateChangeEvent inactive(Qt::ApplicationInactive);
        QApplication::sendEvent(qApp, &inactive);
        QApplicationStateChangeEvent active(Qt::ApplicationActive);
        QApplication::sendEvent(qApp, &active);
        // The counter runs on from the first round: one cancel from the rejected dialog and one
        // from the inactive event make 2.
        cancels_meanwhile = cancels.Count();
        // Flushes pending deleteLater calls. Had the cancel scheduled the pop-up for deletion, it
        // would be gone before `kept` is read.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        kept = picker->Popup() != nullptr;
        dialog->setCurrentColor(QColor(1, 2, 3));
        dialog->accept();
    });
    KeyClick(popup, Qt::Key_Enter);
    ASSERT_TRUE(Closed());
    EXPECT_EQ(cancels_meanwhile, 2);
    EXPECT_TRUE(kept);
    // The accepted colour wins although a cancel was sent while the dialog was open, and it is
    // committed once.
    EXPECT_EQ(picker->GetColor(), RGB(1, 2, 3));
    EXPECT_EQ(Count(PLM_EDITOR_VALUE), 1);
}

TEST_F(Pickers, KeptOnTheScreen) {
    // A window at the screen's bottom right corner (1600 x 1200).
    QWidget corner;
    // The picker placed below spans y 1165 to 1183, leaving 17 pixels under it, and its right edge
    // is at 1600. The pop-up fits neither downward nor to the right.
    corner.setGeometry(1550, 1160, 50, 30);
    ASSERT_TRUE(zvtest::gui::ShowAndWait(&corner));
    // Owned by `corner`, which deletes it when the test ends.
    auto* low = new CQorInplaceColorPicker(&corner, &list);
    low->setGeometry(0, 5, 50, 18);
    low->show();
    low->DropDown();
    // Read without a wait: the pop-up must exist as soon as DropDown returns.
    CQorColorPopup* popup = low->Popup();
    ASSERT_TRUE(popup);
    // QRect's bottom() and right() are the last pixels inside, hence the + 1 when they are
    // compared with edges.
    const QRect r = popup->geometry();
    const QPoint top = low->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(r.bottom() + 1, top.y());  // above the picker
    EXPECT_EQ(r.right() + 1, 1600);      // moved left to fit
    KeyClick(popup, Qt::Key_Escape);
    // Closed() watches the fixture's picker, so this one needs its own wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return low->Popup() == nullptr; }, 10000));
}

TEST_F(Pickers, ToolTipsNameTheColours) {
    // A colour's string id is 2500 plus its box: 2500 names box 0 and 2511 box 11. Leaving out
    // 2510 tests the fallback for a single missing name.
    const ZvLangString strings[] = {{2500, 5, "Black"}, {2511, 5, "Green"}};
    const ZvLangResourceTable table{ZV_LANG_TABLE_VERSION, 2, strings, 0, nullptr, 0, nullptr, 0,
                                    nullptr, 0, nullptr};
    // The module is needed only while LoadStrings runs. It is withdrawn before the local table
    // goes out of scope, and the names loaded from it still show in the tips.
    SetResourceModule(&table);
    CQorInplaceColorPicker::LoadStrings();
    SetResourceModule(nullptr);
    CQorColorPopup* popup = Open(0x00FF00);
    ASSERT_TRUE(popup);
    // No captions in the module: the built-in ones.
    EXPECT_EQ(DefaultColorCaption(), "По умолчанию");
    // Sends the help event directly, which avoids waiting for the hover delay, and reads back the
    // text of the tip then showing.
    const auto tip = [&](int entry) {
        const QPoint at = Center(popup->Layout().boxes[entry]);
        QHelpEvent help(QEvent::ToolTip, at, popup->mapToGlobal(at));
        QApplication::sendEvent(popup, &help);
        return QToolTip::text();
    };
    EXPECT_EQ(tip(0), QStringLiteral("Black"));
    EXPECT_EQ(tip(10), QStringLiteral("Темно-желтый"));  // 2510 missing
    EXPECT_EQ(tip(11), QStringLiteral("Green"));
    QToolTip::hideText();
    KeyClick(popup, Qt::Key_Escape);
    ASSERT_TRUE(Closed());
    // The names are shared by all pickers, so the usual ones are loaded again for the tests that
    // follow.
    LoadColorPickerStrings();
}

class FontPicker : public ControlsTest {
  protected:
    void SetUp() override {
        ControlsTest::SetUp();
        SetLogPixelsY(96);
        picker = new CQorInplaceFontPicker(host(), &list);
        picker->setGeometry(20, 20, 160, 18);
        picker->show();
    }
    void TearDown() override {
        delete picker;
        SetLogPixelsY(0);
        ControlsTest::TearDown();
    }
    ListStub list;
    CQorInplaceFontPicker* picker = nullptr;
};

TEST_F(FontPicker, ShowsFaceAndPoints) {
    LogFont tahoma;
    tahoma.SetFaceName("Tahoma");
    // A negative lfHeight is the character height in pixels. At 96 dpi, 11 * 72 / 96 = 8.25 shows
    // as 8 points, and 16 gives exactly 12.
    tahoma.lfHeight = -11;
    picker->SetLogFont(tahoma);
    EXPECT_EQ(picker->GetEditText(), QStringLiteral("Tahoma, 8"));
    tahoma.lfHeight = -16;
    EXPECT_EQ(CQorInplaceFontPicker::FontText(tahoma), QStringLiteral("Tahoma, 12"));
    // The points follow the current resolution: at 120 dpi it takes 20 pixels to make 12 points,
    // 20 * 72 / 120.
    SetLogPixelsY(120);
    tahoma.lfHeight = -20;
    EXPECT_EQ(CQorInplaceFontPicker::FontText(tahoma), QStringLiteral("Tahoma, 12"));
}

TEST_F(FontPicker, TheDialogsOkCommitsItsFontAndCancelChangesNothing) {
    LogFont start;
    start.SetFaceName("DejaVu Sans");
    // 13 * 72 / 96 = 9.75, shown below as 10: the points are rounded, not cut off.
    start.lfHeight = -13;
    picker->SetLogFont(start);
    const QPoint button = Center(picker->ButtonRect());

    QFont shown;
    WhenShown<QFontDialog>([&](QFontDialog* dialog) {
        shown = dialog->currentFont();
        // The font is changed before the dialog is rejected, so the checks after the click prove
        // that the change is dropped.
        dialog->setCurrentFont(QFont(QStringLiteral("DejaVu Sans Mono"), 12));
        dialog->reject();
    });
    Click(picker, button);
    EXPECT_EQ(shown.family(), QStringLiteral("DejaVu Sans"));
    EXPECT_TRUE(list.messages.empty());
    EXPECT_EQ(picker->GetLogFont().FaceName(), "DejaVu Sans");
    EXPECT_EQ(picker->GetEditText(), QStringLiteral("DejaVu Sans, 10"));

    WhenShown<QFontDialog>([](QFontDialog* dialog) {
        dialog->setCurrentFont(QFont(QStringLiteral("DejaVu Sans Mono"), 12));
        dialog->accept();
    });
    Click(picker, button);
    EXPECT_EQ(list.messages, std::vector<uint32_t>{PLM_EDITOR_VALUE});
    EXPECT_EQ(picker->GetLogFont().FaceName(), "DejaVu Sans Mono");
    // The way back from points to pixels: 12 * 96 / 72 = 16, stored as a negative character
    // height.
    EXPECT_EQ(picker->GetLogFont().lfHeight, -16);
    EXPECT_EQ(picker->GetEditText(), QStringLiteral("DejaVu Sans Mono, 12"));
}

// The pickers as the property list's editors of colour and font items.
class PickersInAList : public ControlsTest {
  protected:
    void SetUp() override {
        ControlsTest::SetUp();
        SetLogPixelsY(96);
        LoadColorPickerStrings();
        box = new TestContainer(host());
        box->setGeometry(10, 10, 300, 250);
        box->show();
        // A fatal failure in SetUp makes gtest skip the test body, so the test can rely on a
        // created list.
        ASSERT_TRUE(QTest::qWaitFor([&] { return box->List()->IsCreated(); }, 10000));
    }
    void TearDown() override {
        delete box;
        SetLogPixelsY(0);
        ControlsTest::TearDown();
    }
    TestContainer* box = nullptr;
};

TEST_F(PickersInAList, ColourAndFontItemsAreEditedWithThePickers) {
    CQorPropertyListCtrl* list = box->List();
    // Set before the item is selected, so the picker must load the item's current value when it
    // appears.
    box->SetColor(kColor, 0x123456);
    ASSERT_TRUE(box->SelectItem(kColor));
    CQorInplaceColorPicker* color = list->ColorPicker();
    ASSERT_TRUE(color);
    EXPECT_TRUE(color->isVisible());
    EXPECT_EQ(color->GetColor(), 0x123456u);
    EXPECT_EQ(color->geometry(), ToQRect(list->GetValueRect()));

    Click(color, Center(color->ButtonRect()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return color->Popup() != nullptr; }, 10000));
    CQorColorPopup* popup = color->Popup();
    const QPoint at = Center(popup->Layout().boxes[27]);
    MoveMouse(popup, at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return popup->HotEntry() == 27; }, 10000));
    Press(popup, at);
    Release(popup, at);
    ASSERT_TRUE(QTest::qWaitFor([&] { return color->Popup() == nullptr; }, 10000));
    // The whole path is checked here: the picker's value message makes the list store the colour
    // in the item and the container report the commit.
    EXPECT_EQ(box->GetColor(kColor), 0x00FF00u);
    ASSERT_FALSE(box->commits.empty());
    // Commits pile up over the test, so only the last one is compared. It is a pair of category id
    // and item id.
    EXPECT_EQ(box->commits.back(), std::make_pair(int32_t{kCatB}, int32_t{kColor}));

    ASSERT_TRUE(box->SelectItem(kFont));
    // Selecting an item of another kind hides the previous editor.
    EXPECT_FALSE(color->isVisible());
    CQorInplaceFontPicker* font = list->FontPicker();
    ASSERT_TRUE(font);
    EXPECT_TRUE(font->isVisible());
    EXPECT_EQ(font->GetEditText(), QStringLiteral("DejaVu Sans, 10"));
    WhenShown<QFontDialog>([](QFontDialog* dialog) {
        dialog->setCurrentFont(QFont(QStringLiteral("DejaVu Serif"), 11));
        dialog->accept();
    });
    Click(font, Center(font->ButtonRect()));
    // No wait is needed: the dialog's loop runs inside the click, so the font is already stored
    // when Click returns.
    EXPECT_EQ(box->GetFont(kFont).FaceName(), "DejaVu Serif");
    EXPECT_EQ(box->commits.back(), std::make_pair(int32_t{kCatB}, int32_t{kFont}));
}

}  // namespace
}  // namespace QorControls::test
