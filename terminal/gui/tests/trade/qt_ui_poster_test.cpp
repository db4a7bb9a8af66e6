// The trade document's posts offscreen: a post from another thread reaches
// the registered window on the GUI thread with its message number, and a
// window that unregistered or was destroyed gets nothing.
#include "gui/qt_ui_poster.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QWidget>
#include <memory>
#include <thread>
#include <vector>

#include "controls/message_event.h"
#include "zvtest/deadline.h"

namespace {

class RecordingWindow : public QWidget {
  public:
    struct Got {
        uint32_t message;
        uintptr_t wparam;
        intptr_t lparam;
        bool on_gui_thread;
    };
    std::vector<Got> got;

  protected:
    bool event(QEvent* e) override {
        if (const auto* m = QorControls::CMessageEvent::From(e)) {
            got.push_back({m->Message(), m->wParam, m->lParam,
                           QThread::currentThread() == QCoreApplication::instance()->thread()});
            return true;
        }
        return QWidget::event(e);
    }
};

// Runs the GUI thread's events until `done` holds or the deadline passes.
template <class Done>
bool PumpUntil(Done done) {
    return zvtest::WaitUntil([&] {
        QCoreApplication::processEvents();
        return done();
    });
}

// Posts from a thread of its own, as the document's timer does.
void PostFromAnotherThread(IUiPoster* poster, ui_target target, uint32_t message) {
    std::thread([=] { poster->Post(target, message, 7, -3); }).join();
}

TEST(QtUiPoster, DeliversToTheRegisteredWindowOnTheGuiThreadAndDropsAfterUnregister) {
    CQtUiPoster poster;
    RecordingWindow deals, positions;
    EXPECT_FALSE(poster.Exists(ui_target::deals_view));
    poster.Register(ui_target::deals_view, &deals);
    poster.Register(ui_target::positions_view, &positions);
    EXPECT_TRUE(poster.Exists(ui_target::deals_view));

    PostFromAnotherThread(&poster, ui_target::deals_view, kWmRefreshView);
    ASSERT_TRUE(PumpUntil([&] { return !deals.got.empty(); }));
    ASSERT_EQ(deals.got.size(), 1u);
    EXPECT_EQ(deals.got[0].message, kWmRefreshView);
    EXPECT_EQ(deals.got[0].wparam, 7u);
    EXPECT_EQ(deals.got[0].lparam, -3);
    EXPECT_TRUE(deals.got[0].on_gui_thread);
    EXPECT_TRUE(positions.got.empty());

    // Unregistered between the post and its arrival: dropped. Another
    // window's later post shows the first one had its turn.
    PostFromAnotherThread(&poster, ui_target::deals_view, kWmRefreshView);
    poster.Unregister(ui_target::positions_view, &deals);  // not its window: kept
    poster.Unregister(ui_target::deals_view, &deals);
    EXPECT_FALSE(poster.Exists(ui_target::deals_view));
    PostFromAnotherThread(&poster, ui_target::positions_view, kWmRefreshView);
    ASSERT_TRUE(PumpUntil([&] { return !positions.got.empty(); }));
    EXPECT_EQ(deals.got.size(), 1u);
}

TEST(QtUiPoster, PostsWaitingForTheGuiThreadAreMergedPerWindowAndMessage) {
    CQtUiPoster poster;
    RecordingWindow deals, frame;
    poster.Register(ui_target::deals_view, &deals);
    poster.Register(ui_target::main_frame, &frame);
    // The GUI thread is busy (the test does not run events meanwhile).
    for (int i = 0; i < 50; ++i) {
        PostFromAnotherThread(&poster, ui_target::deals_view, kWmRefreshView);
        PostFromAnotherThread(&poster, ui_target::main_frame, kWmLastDealChanged);
    }
    PostFromAnotherThread(&poster, ui_target::main_frame, kWmRefreshView);
    ASSERT_TRUE(PumpUntil([&] { return frame.got.size() >= 2 && !deals.got.empty(); }));
    QCoreApplication::processEvents();
    EXPECT_EQ(deals.got.size(), 1u);
    ASSERT_EQ(frame.got.size(), 2u);
    EXPECT_EQ(frame.got[0].message, kWmLastDealChanged);
    EXPECT_EQ(frame.got[1].message, kWmRefreshView);
    // Delivered, the next post goes out again.
    PostFromAnotherThread(&poster, ui_target::deals_view, kWmRefreshView);
    ASSERT_TRUE(PumpUntil([&] { return deals.got.size() == 2; }));
}

TEST(QtUiPoster, AWindowDestroyedWithoutUnregisteringGetsNothing) {
    CQtUiPoster poster;
    RecordingWindow frame;
    poster.Register(ui_target::main_frame, &frame);
    {
        auto dialog = std::make_unique<RecordingWindow>();
        poster.Register(ui_target::no_system_deal_dialog, dialog.get());
        PostFromAnotherThread(&poster, ui_target::no_system_deal_dialog, kWmRefreshView);
    }
    EXPECT_FALSE(poster.Exists(ui_target::no_system_deal_dialog));
    PostFromAnotherThread(&poster, ui_target::main_frame, kWmLastDealChanged);
    ASSERT_TRUE(PumpUntil([&] { return !frame.got.empty(); }));
    EXPECT_EQ(frame.got[0].message, kWmLastDealChanged);
}

}  // namespace
