// The options dialog's setters with a frame that records what it is asked.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/settings_io.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

// Every override turns its arguments into one line of text and hands it to Call, so a test can
// compare the whole list at once. A missing, repeated or misplaced effect then fails the same
// comparison. The bool arguments go through std::to_string and come out as 0 or 1.
class RecordingFrame final : public ISettingsFrame {
  public:
    // A window holds a reference to its frame and logs there, so re-creations fall in sequence
    // with the frame's own calls. The key in the text tells one window from another.
    struct Window final : IInstrumentWindow {
        Window(RecordingFrame& frame, std::string key) : m_frame(frame), m_key(std::move(key)) {}
        std::string GetViewKey() const override { return m_key; }
        void ReCreate() override { m_frame.Call("ReCreate " + m_key); }
        RecordingFrame& m_frame;
        std::string m_key;
    };

    void ShowControlBar(uint32_t id, bool show) override {
        Call("ShowControlBar " + std::to_string(id) + " " + std::to_string(show));
    }
    void ShowCaption(bool show) override { Call("ShowCaption " + std::to_string(show)); }
    void ShowLastDeal(bool show) override { Call("ShowLastDeal " + std::to_string(show)); }
    void ShowMenuTime(bool show) override { Call("ShowMenuTime " + std::to_string(show)); }
    void ShowMenuNameDiler(bool show) override {
        Call("ShowMenuNameDiler " + std::to_string(show));
    }
    void RefillInstrumentLists() override { Call("RefillInstrumentLists"); }
    void RefreshAllWindow() override { Call("RefreshAllWindow"); }
    void RefreshAllPanes() override { Call("RefreshAllPanes"); }
    void UpdateTradedContractsViews() override { Call("UpdateTradedContractsViews"); }
    void RefreshMoneyView() override { Call("RefreshMoneyView"); }
    void RefreshInstrumentWindows() override { Call("RefreshInstrumentWindows"); }
    // The request is logged even when it is refused. AcceptedDockingType decides from the wanted
    // and the current type, and the result is both kept and returned, so the setter can store what
    // the frame really took.
    int32_t SetFrameDockingType(int32_t type, bool apply) override {
        Call("SetFrameDockingType " + std::to_string(type) + " " + std::to_string(apply));
        return docking = AcceptedDockingType(type, docking);
    }
    void BeginWaitCursor() override { Call("BeginWaitCursor"); }
    void EndWaitCursor() override { Call("EndWaitCursor"); }
    bool ReInitAggrStream() override {
        Call("ReInitAggrStream");
        return true;
    }
    // The pointers lead into the windows vector itself. Adding a window later may move the
    // elements and leave the pointers dangling, so tests fill the vector before they run a setter.
    std::vector<IInstrumentWindow*> InstrumentWindows() override {
        Call("InstrumentWindows");
        std::vector<IInstrumentWindow*> list;
        for (auto& w : windows) list.push_back(&w);
        return list;
    }
    void HideInactiveViews(const std::string& key) override { Call("HideInactiveViews " + key); }
    void SetDocumentToolTips(bool enable) override {
        Call("SetDocumentToolTips " + std::to_string(enable));
    }
    void EnableHeaderToolTips(bool enable) override {
        Call("EnableHeaderToolTips " + std::to_string(enable));
    }

    // The call is recorded before the throw, so a failing effect still shows up as the last line
    // of what was tried.
    void Call(const std::string& call) {
        calls.push_back(call);
        if (call == throw_on) throw std::runtime_error(call);
    }

    std::vector<std::string> calls;
    // Compared with the full recorded text, arguments included: to make a window fail it must read
    // "ReCreate MyFormViewKey#Si#1", not just "ReCreate".
    std::string throw_on;
    // Starts equal to the default DockingType of the settings, so the frame and the settings agree
    // before the first request.
    int32_t docking = 2;
    std::vector<Window> windows;
};

using Calls = std::vector<std::string>;

}  // namespace

// Each setter changes its value and asks the frame for its effects once, in
// order; a second call changes it back.
TEST(SettingsSetters, EffectsInOrder) {
    // One setter with the field it flips: first holds the calls expected from the first run,
    // second those from the run that flips the value back.
    struct Case {
        const char* name;
        std::function<void(CTerminalSettings&)> set;
        std::function<int32_t(const CTradeAppSettings&)> get;
        Calls first, second;
    };
    // Control bar ids are recorded in decimal, so 0xE800 appears as 59392 and 0xE801 as 59393.
    // Aligning columns asks for a refresh when it is switched on and for nothing when switched
    // off. The argument of OnEnableRezerv and OnEnableButton is not the new value: it says whether
    // windows are re-created, which is why the button row, passing false, flips its option with no
    // calls.
    const std::vector<Case> cases = {
        {"tool bar",
         [](auto& t) { t.OnBarCheck(0xE800); },
         [](const auto& s) { return s.OptionToolBar; },
         {"ShowControlBar 59392 0"},
         {"ShowControlBar 59392 1"}},
        {"status bar",
         [](auto& t) { t.OnBarCheck(0xE801); },
         [](const auto& s) { return s.OptionStatusBar; },
         {"ShowControlBar 59393 0"},
         {"ShowControlBar 59393 1"}},
        {"caption",
         [](auto& t) { t.OnViewCaption(); },
         [](const auto& s) { return s.OptionViewCaption; },
         {"ShowCaption 0"},
         {"ShowCaption 1"}},
        {"last deal",
         [](auto& t) { t.OnLastDeal(); },
         [](const auto& s) { return s.OptionLastDeal; },
         {"ShowLastDeal 0"},
         {"ShowLastDeal 1"}},
        {"menu time",
         [](auto& t) { t.OnMenuTime(); },
         [](const auto& s) { return s.OptionMenuTime; },
         {"ShowMenuTime 1"},
         {"ShowMenuTime 0"}},
        {"menu name",
         [](auto& t) { t.OnMenuNameDiler(); },
         [](const auto& s) { return s.OptionMenuNameDiler; },
         {"ShowMenuNameDiler 0"},
         {"ShowMenuNameDiler 1"}},
        {"full isin",
         [](auto& t) { t.OnFullIsin(); },
         [](const auto& s) { return s.OptionFullIsin; },
         {"RefillInstrumentLists", "RefreshAllWindow", "RefreshAllPanes"},
         {"RefillInstrumentLists", "RefreshAllWindow", "RefreshAllPanes"}},
        {"align columns",
         [](auto& t) { t.OnNeedAlignColumns(); },
         [](const auto& s) { return s.OptionNeedAlignColumns; },
         {"UpdateTradedContractsViews"},
         {}},
        {"kopecks",
         [](auto& t) { t.OnMoneyCopeck(); },
         [](const auto& s) { return s.OptionMoneyCopeck; },
         {"RefreshMoneyView", "RefreshInstrumentWindows"},
         {"RefreshMoneyView", "RefreshInstrumentWindows"}},
        {"reserve line",
         [](auto& t) { t.OnEnableRezerv(true); },
         [](const auto& s) { return s.OptionEnableRezerv; },
         {"BeginWaitCursor", "InstrumentWindows", "ReCreate MyFormViewKey#Si#1",
          "HideInactiveViews MyFormViewKey#Si#1", "ReCreate MyFormViewKey#RTS#2",
          "HideInactiveViews MyFormViewKey#RTS#2", "EndWaitCursor"},
         {"BeginWaitCursor", "InstrumentWindows", "ReCreate MyFormViewKey#Si#1",
          "HideInactiveViews MyFormViewKey#Si#1", "ReCreate MyFormViewKey#RTS#2",
          "HideInactiveViews MyFormViewKey#RTS#2", "EndWaitCursor"}},
        {"button without re-creation",
         [](auto& t) { t.OnEnableButton(false); },
         [](const auto& s) { return s.OptionEnableButton; },
         {},
         {}},
        {"confirm sell",
         [](auto& t) { t.OnConfirmInputSell(); },
         [](const auto& s) { return s.OptionConfirmInputSell; },
         {},
         {}},
        {"yes or cancel",
         [](auto& t) { t.OnConfirmYesCancel(); },
         [](const auto& s) { return s.OptionConfirmYesCancel; },
         {},
         {}},
        {"ftp updates",
         [](auto& t) { t.OnCheckUpdatesOnFtp(); },
         [](const auto& s) { return s.CheckUpdatesOnFtp; },
         {},
         {}},
        {"push button enter",
         [](auto& t) { t.OnDefPushBattonEnter(); },
         [](const auto& s) { return s.OptionDefPushBattonEnter; },
         {},
         {}},
    };
    // Each case gets its own settings and frame, so a flipped option or a recorded call cannot
    // leak into the next one.
    for (const Case& c : cases) {
        CTradeAppSettings s;
        RecordingFrame frame;
        frame.windows.emplace_back(frame, "MyFormViewKey#Si#1");
        frame.windows.emplace_back(frame, "MyFormViewKey#RTS#2");
        CTerminalSettings t(s, "", "Zezize", &frame, nullptr);
        // The starting value is read instead of assumed, as the defaults differ: the caption
        // starts at 1 and is expected at 0, the menu time starts at 0 and is expected at 1.
        const int32_t before = c.get(s);
        c.set(t);
        EXPECT_EQ(c.get(s), before ? 0 : 1) << c.name;
        EXPECT_EQ(frame.calls, c.first) << c.name;
        // Without this the second comparison would also see the calls of the first run.
        frame.calls.clear();
        c.set(t);
        EXPECT_EQ(c.get(s), before) << c.name;
        EXPECT_EQ(frame.calls, c.second) << c.name;
    }
}

TEST(SettingsSetters, FullIsinMovesTheProcessWideCopy) {
    CTradeAppSettings s;
    RecordingFrame frame;
    // The middle one of the three effects fails, which shows both that the exception stays inside
    // the setter and that RefreshAllPanes after it is skipped.
    frame.throw_on = "RefreshAllWindow";
    CTerminalSettings t(s, "", "Zezize", &frame, nullptr);
    t.OnFullIsin();  // a failing window is ignored
    // The global is already switched although the refresh failed, so the value does not depend on
    // the windows succeeding.
    EXPECT_TRUE(g_bFullIsin);
    EXPECT_EQ(frame.calls, (Calls{"RefillInstrumentLists", "RefreshAllWindow"}));
    // throw_on is still set, so this run fails at the same place, yet the flag goes back. That
    // also leaves the global off for tests that run later in the process.
    t.OnFullIsin();
    EXPECT_FALSE(g_bFullIsin);
}

TEST(SettingsSetters, ClaimDockingAndTips) {
    CTradeAppSettings s;
    // order_part stays true while either this key or OptionEnableClaim is on. With this one at 0,
    // switching the claim off is enough to clear it.
    s.OptionIsinOrderSellBuy = 0;
    RecordingFrame frame;
    frame.windows.emplace_back(frame, "MyFormViewKey#Si#1");
    CTerminalSettings t(s, "", "Zezize", &frame, nullptr);

    // The claim option goes from its default 1 to 0; the true asks for the windows to be
    // re-created.
    t.OnEnableClaim(true);
    EXPECT_EQ(s.OptionEnableClaim, 0);
    EXPECT_FALSE(s.order_part);
    EXPECT_EQ(frame.calls,
              (Calls{"BeginWaitCursor", "InstrumentWindows", "ReCreate MyFormViewKey#Si#1",
                     "HideInactiveViews MyFormViewKey#Si#1", "EndWaitCursor"}));
    frame.calls.clear();
    // Here the stream is re-initialised right after the wait cursor starts, at the index where the
    // claim setter's list has InstrumentWindows.
    t.ReCreateAllActiveAuction(true, true);
    EXPECT_EQ(frame.calls.at(1), "ReInitAggrStream");
    frame.calls.clear();

    t.SetDockingType(2);  // unchanged: nothing
    t.SetDockingType(4);
    EXPECT_EQ(s.DockingType, 4);
    t.SetDockingType(3);  // refused by the docking frame: stays 4
    EXPECT_EQ(s.DockingType, 4);
    // Two lines for three requests: the unchanged 2 never reached the frame, while the refused 3
    // did. For that one the frame answered 4, and the setting took the answer.
    EXPECT_EQ(frame.calls, (Calls{"SetFrameDockingType 4 1", "SetFrameDockingType 3 1"}));
    frame.calls.clear();

    t.SetToolTips(1);  // unchanged
    t.SetToolTips(0);
    EXPECT_EQ(s.OptionToolTip, 0);
    // The documents' tips are switched before the header's, and the call with the unchanged value
    // 1 added nothing.
    EXPECT_EQ(frame.calls, (Calls{"SetDocumentToolTips 0", "EnableHeaderToolTips 0"}));
}

// A failing effect leaves one protocol line and the value changed.
TEST(SettingsSetters, FailuresAreProtocolled) {
    zvtest::ScratchDir dir;
    std::filesystem::create_directories(dir.Path("log"));
    // The protocol path is process-wide, so the old one is kept and put back once the log has been
    // read.
    const std::string saved = g_strProtocolFile;
    g_strProtocolFile = dir.Path("log/Zezize.log");
    CTradeAppSettings s;
    RecordingFrame frame;
    frame.windows.emplace_back(frame, "MyFormViewKey#Si#1");
    CTerminalSettings t(s, "", "Zezize", &frame, nullptr);
    frame.throw_on = "RefreshMoneyView";
    t.OnMoneyCopeck();
    frame.throw_on = "UpdateTradedContractsViews";
    t.OnNeedAlignColumns();
    frame.throw_on = "ReCreate MyFormViewKey#Si#1";
    // Drops the calls of the two earlier setters, so the last entry checked below belongs to the
    // re-creation.
    frame.calls.clear();
    t.OnEnableRezerv(true);
    // The window threw halfway, and the wait cursor was still ended; otherwise the user would be
    // left with a busy cursor.
    EXPECT_EQ(frame.calls.back(), "EndWaitCursor");
    // Must come before the path is restored, as the global still names the scratch log here.
    const std::string protocol = zvtest::ReadFile(g_strProtocolFile);
    g_strProtocolFile = saved;
    // All three values stay flipped despite the failures: kopecks and column alignment from 0 to
    // 1, the reserve line from 1 to 0.
    EXPECT_EQ(s.OptionMoneyCopeck, 1);
    EXPECT_EQ(s.OptionNeedAlignColumns, 1);
    EXPECT_EQ(s.OptionEnableRezerv, 0);
    EXPECT_NE(protocol.find("CMainFrame::OnMoneyCopeck(). CException"), std::string::npos);
    EXPECT_NE(protocol.find("CMainFrame::OnNeedAlignColumns(). CException"), std::string::npos);
    // The line names the re-creation and not OnEnableRezerv, because the exception is caught
    // inside the shared window walk.
    EXPECT_NE(protocol.find("CMainFrame::ReCreateAllActiveAuction(). CException"),
              std::string::npos);
}
