// The process-wide values start with the values the windows rely on; the
// shared firm code is read whole while another thread changes it.
#include <gtest/gtest.h>

#include <thread>

#include "base/app_globals.h"

namespace {

// Pins the start values of process-wide strings, lists and offsets, then tests the shared code
// type alone: where it cuts a text, and that reads during writes return whole codes. The first
// test relies on no earlier test in the process having left one of these globals changed.
TEST(AppGlobals, InitialValues) {
    EXPECT_EQ(g_strMainWindowPosition, "MainWindowPosition");
    EXPECT_EQ(g_strProtocolFile, "./log/Zezize.log");
    EXPECT_EQ(g_strOldProtocolFile, "./log/old.Zezize.log");
    EXPECT_EQ(g_strPropertyYesNo[0], "Да");
    EXPECT_EQ(g_strPropertyYesNo[1], "Нет");
    EXPECT_EQ(g_strColorPickerCaptions[1], "Дополнительные цвета");
    EXPECT_EQ(g_strMenuClockBlanks, std::string(15, ' '));
    EXPECT_EQ(g_strBlanks61, std::string(61, ' '));
    EXPECT_EQ(g_strOrderClientCode, "000");
    EXPECT_EQ(g_strOrderProfit, "?");
    EXPECT_EQ(g_strDockCaptions[2], "Close");
    EXPECT_FALSE(g_layoutPosView.HasItems());
    EXPECT_EQ(g_nServerTimeOffset.load(), 0);
    EXPECT_EQ(g_szFirmCode.Get(), "");
}

TEST(SharedCode, ReadersSeeOneCodeOrTheOther) {
    CSharedCode code;
    EXPECT_EQ(code.Get(), "");
    code.Set("ABCDEFGHIJ");
    // Ten characters are set and seven come back: the excess is dropped without an error.
    EXPECT_EQ(code.Get(), "ABCDEFG");
    // The length 5 carries the zero byte into the view; the code ends there, so CD is dropped.
    code.Set(std::string_view("AB\0CD", 5));
    EXPECT_EQ(code.Get(), "AB");
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) code.Set(i % 2 ? "FZ00" : "****");
    });
    for (int i = 0; i < 100000; ++i) {
        const std::string seen = code.Get();
        // AB is still allowed because the reader may run before the writer's first Set.
        ASSERT_TRUE(seen == "FZ00" || seen == "****" || seen == "AB") << seen;
    }
    stop = true;
    writer.join();
}

}  // namespace
