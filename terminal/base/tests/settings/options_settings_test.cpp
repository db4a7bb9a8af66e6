// The options terminal's section "Vireza": its defaults, corrections, write
// order and per-underlying keys, over ini files the tests make.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/app_globals.h"
#include "base/settings_io.h"
#include "ext/records/opt_sess_contents_records.h"
#include "ini/ini_text.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

using NS_ZvSysIni::IniText;

namespace {

// Every key a save of the options section writes, in its order, with the
// value written when the file held nothing (a user with one firm).
const std::vector<std::pair<std::string, std::string>> kOptionDefaults = {
    {"OptionViewCaption", "1"},
    {"OptionToolBar", "1"},
    {"OptionStatusBar", "1"},
    {"OptionLastDeal", "1"},
    {"OptionMenuTime", "0"},
    {"OptionMenuNameDiler", "1"},
    {"OptionFullIsin", "0"},
    {"OptionSynchronizeDeal", "0"},
    {"OptionNeedAlignColumns", "0"},
    {"OptionMessageState", "1"},
    {"OptionOneIsinWindow", "0"},
    {"OptionRedrawWindow", "0"},
    {"OptionReportTabControl", "1"},
    {"OptionMoneyCopeck", "0"},
    {"OptionControlType", "1"},
    {"DockingType", "2"},
    {"OptionLimitDealCount", "0"},
    {"OptionLimitOwnDealCount", "0"},
    {"OptionBeepNewDeal", "0"},
    {"OptionBeepAnyError", "1"},
    {"LimitDealCount", "100"},
    {"LimitOwnDealCount", "500"},
    {"ShowNoSystemDeals", "7"},
    {"ShowAllInstruments", "0"},
    {"OptionWarningAutoCheckUpdate", "1"},
    {"OptionWarningSetOperatorFlag", "1"},
    {"CheckUpdatesOnFtp", "1"},
    {"OptionSaveWindowsOnExit", "1"},
    {"EnableWindowSession1", "0"},
    {"EnableWindowSession2", "0"},
    {"AutoRestart", "1"},
    {"OptionAskDeleteOrders", "0"},
    {"OptionQuitConfirmation", "1"},
    {"CloseMessageWindow", "0"},
    {"NeedOwnMessage", "0"},
    {"nMinuteWarnBeforeEnd", "5"},
    {"OptionToolTip", "1"},
    {"OptionConfirmInputSellPut", "0"},
    {"OptionConfirmInputSellCall", "0"},
    {"OptionConfirmInputBuyPut", "0"},
    {"OptionConfirmInputBuyCall", "0"},
    {"OptionConfirmUpdate", "1"},
    {"OptionConfirmDelete", "1"},
    {"OptionConfirmAddBestOffer", "1"},
    {"OptionConfirmAddZero", "1"},
    {"OptionConfirmYesCancel", "0"},
    {"OptionOpenOrderBook", "0"},
    {"OptionAddBestOffer", "0"},
    {"OptionAddZero", "0"},
    {"OptionManyInput", "1"},
    {"OptionDefPushButtonEnter", "0"},
    {"OptionCheckOrderLimits", "1"},
    {"OptionEnableRezerv", "1"},
    {"OptionEnableButton", "1"},
    {"OptionEnableClaim", "1"},
    {"OptionOrderBuyRight", "1"},
    {"OptionFocusClaim", "0"},
    {"OptionAllCode", "0"},
    {"OptionEnterUpdate", "0"},
    {"OptionEnterContrOrder", "1"},
    {"OptionSpaceBarContrOrder", "0"},
    {"OptionDoubleClickContrOrder", "0"},
    {"OptionSpaceBarSellBuy", "0"},
    {"OptionUpDownTab", "0"},
    {"OptionPageUpDownTab", "0"},
    {"OptionNeedComment", "1"},
    {"OptionNeedPriceUSD", "0"},
    {"OptionFocusFirstField", "1"},
    {"OptionPriceSelect", "0"},
    {"OptionTabIsin", "0"},
    {"OptionTabSellBuy", "1"},
    {"OptionTabKodInv", "1"},
    {"OptionTabPrice", "1"},
    {"OptionTabAmount", "1"},
    {"OptionTabComment", "0"},
    {"OptionTabInputClaim", "1"},
    {"OptionTabCancel", "0"},
    {"OrdersWidth", "350"},
    {"OrdersHeight", "250"},
    {"LimitAnotherOrdersBuy", "-100"},
    {"LimitAnotherOrdersSell", "-100"},
    {"OptionIsinPriceDesc", "0"},
    {"OptionIsinOrderSellBuy", "1"},
    {"OptionIsinLimitOrdersNumber", "50"},
    {"OptionIsinUseAltView", "0"},
    {"OptionPosSort", "1"},
    {"OptionPosGroup", "1"},
    {"CapitalCodeSeparate", "0"},
    {"nProfitDigit", "0"},
    {"nVolatDigit", "3"},
    {"DealsQuickAutoSize", "0"},
    {"AutoEnter", "0"},
    {"OptionInterfaceLanguage", "0"},
    {"OptionQuickStart", "0"},
    {"LastDealCodeVcb", "Все"},
    {"DealIsinString", "\" Все инструменты\""},
    {"OwnDealIsinString", "\" Все инструменты\""},
    {"PathToSoundNewDeal", ""},
    {"PathToSoundNewMessage", ""},
    {"PathToKeyHelpOcx", ""}};

// Returns the key lines in file order with duplicates kept, so comparing the result with a list
// checks order and number as well as values. Lines without '=' such as section headers are
// dropped, and the section a key belongs to is not recorded. The split is at the first '=', so a
// value may contain more of them.
std::vector<std::pair<std::string, std::string>> KeyLines(const std::string& file_text) {
    std::vector<std::pair<std::string, std::string>> lines;
    size_t at = 0;
    while (at < file_text.size()) {
        size_t end = file_text.find('\n', at);
        // A last line without a line break ends at the end of the text; at then moves past the
        // size and the loop stops.
        if (end == std::string::npos) end = file_text.size();
        const std::string line = file_text.substr(at, end - at);
        const size_t eq = line.find('=');
        if (eq != std::string::npos) lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        at = end + 1;
    }
    return lines;
}

// The starting point for the tests here: the options terminal and a user with one firm. The firm
// count matters because the corrections of OptionAllCode and OptionEnableButton depend on it.
CTradeAppSettings OptionsSettings() {
    CTradeAppSettings s;
    s.terminal = ext::terminal_kind::options;
    s.firm_count = 1;
    return s;
}

// Reads key lines as the body of the section, without a file, and returns the corrected settings.
// What prepare sets must be in place before the read, because the corrections look at the login
// and the firm count while reading.
CTradeAppSettings ReadOptions(const std::string& body,
                              const std::function<void(CTradeAppSettings&)>& prepare = {}) {
    CTradeAppSettings s = OptionsSettings();
    if (prepare) prepare(s);
    CTerminalSettings io(s, "", "Vireza", nullptr, nullptr);
    io.ReadFromIniText(IniText::Parse("[Vireza]\n" + body));
    return s;
}

// Options of stand-in underlyings, in the order given.
class StandInOptions final : public ISettingsOptions {
  public:
    // Each pair is one option, given as its underlying's code and its price decimals. Repeating a
    // code gives that underlying several options, and a code absent from the pairs has none.
    // Records keep the order of the pairs, so tests can address them by index.
    StandInOptions(std::vector<std::string> underlyings,
                   const std::vector<std::pair<std::string, int>>& options)
        : m_underlyings(std::move(underlyings)) {
        for (const auto& [code, decimals] : options) {
            records.push_back(std::make_unique<OptSessContentsRecord>(nullptr));
            records.back()->code_vcb = code;
            records.back()->roundto = decimals;
        }
    }
    // Visits every underlying, also one without options, which gets an empty list. The pointers
    // stay owned by records, so values set through them can be seen there after the visit.
    void ForEachUnderlying(
        const std::function<void(const std::string&, const std::vector<OptSessContentsRecord*>&)>&
            visit) override {
        for (const auto& u : m_underlyings) {
            std::vector<OptSessContentsRecord*> of;
            for (auto& r : records)
                if (r->code_vcb == u) of.push_back(r.get());
            visit(u, of);
        }
    }
    std::vector<std::unique_ptr<OptSessContentsRecord>> records;

  private:
    std::vector<std::string> m_underlyings;
};

// Sends the protocol to a log folder inside the scratch folder and restores the global path after
// each test, so a test sees just the lines it caused.
class OptionsFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        std::filesystem::create_directories(dir.Path("ini"));
        std::filesystem::create_directories(dir.Path("log"));
        m_protocol = g_strProtocolFile;
        g_strProtocolFile = dir.Path("log/Vireza.log");
    }
    void TearDown() override { g_strProtocolFile = m_protocol; }
    std::string Ini() const { return dir.Path("ini/Vireza.ini"); }
    std::string Protocol() const {
        return std::filesystem::exists(g_strProtocolFile) ? zvtest::ReadFile(g_strProtocolFile)
                                                          : std::string();
    }

    zvtest::ScratchDir dir;

  private:
    std::string m_protocol;
};

}  // namespace

// An empty file reads as the options defaults; a save writes the section's
// keys in the table's order, none of the keys not written and none of the
// futures terminal's own keys.
TEST_F(OptionsFiles, EmptyFileReadsTheOptionsDefaultsAndASaveWritesTheTable) {
    zvtest::WriteFile(Ini(), "");
    CTradeAppSettings s = OptionsSettings();
    CTerminalSettings io(s, Ini(), "Vireza", nullptr, nullptr);
    io.ReadFromIniFile();
    EXPECT_EQ(s.OptionConfirmUpdate, 1);
    EXPECT_EQ(s.nProfitDigit, 0);
    EXPECT_EQ(s.OrdersWidth, 350);
    // The formats are built from the digit counts: nProfitDigit 0 gives "%.0f" and nVolatDigit 3
    // gives "%.3f".
    EXPECT_EQ(s.profit_format, "%.0f");
    EXPECT_EQ(s.volat_format, "%.3f");
    EXPECT_EQ(s.OptionAllCode, 0);
    EXPECT_EQ(s.re_ask_period, 250u);
    // A new file is the owner's only.
    std::filesystem::remove(Ini());
    // The settings read above are still in memory, so this save has to create the file and write
    // every default, not just carry over old lines.
    ASSERT_TRUE(io.WriteToIniFile());
    const std::string written = zvtest::ReadFile(Ini());
    // Compares whole lists, so a missing key, an extra one or a changed order fails as well as a
    // wrong value.
    EXPECT_EQ(KeyLines(written), kOptionDefaults);
    EXPECT_EQ(written.rfind("[Vireza]\n", 0), 0u);
    struct stat info;
    ASSERT_EQ(::stat(Ini().c_str(), &info), 0);
    // The mask drops the file type bits from st_mode, leaving read and write for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(Protocol(), "");

    // What was written reads back as it was.
    CTradeAppSettings again = OptionsSettings();
    CTerminalSettings(again, Ini(), "Vireza", nullptr, nullptr).ReadFromIniFile();
    // In the file this value stands in quotes, which keep its leading blank; the read takes the
    // quotes off and leaves the blank.
    EXPECT_EQ(again.DealIsinString, " Все инструменты");
    EXPECT_EQ(again.OptionConfirmDelete, 1);
}

// The options section's corrections, its own keys, and the refresh period
// as the larger of 250 ms and the value's magnitude.
TEST(OptionsSettings, CorrectedKeys) {
    using Get = int64_t (*)(const CTradeAppSettings&);
    // Each getter captures nothing and so converts to the plain function pointer Get. Widening to
    // int64_t lets fields of different types share one table of cases.
    const Get no_system = [](const CTradeAppSettings& s) -> int64_t { return s.ShowNoSystemDeals; };
    const Get group = [](const CTradeAppSettings& s) -> int64_t { return s.OptionPosGroup; };
    const Get sort = [](const CTradeAppSettings& s) -> int64_t { return s.pos_sort; };
    const Get deals = [](const CTradeAppSettings& s) -> int64_t { return s.LimitDealCount; };
    const Get volat = [](const CTradeAppSettings& s) -> int64_t { return s.nVolatDigit; };
    const Get profit = [](const CTradeAppSettings& s) -> int64_t { return s.nProfitDigit; };
    const Get period = [](const CTradeAppSettings& s) -> int64_t { return s.re_ask_period; };
    // The field is spelled Batton but the key is spelled Button. Two cases below pin this: the key
    // with Button sets the field, the one spelled like the field is ignored.
    const Get push = [](const CTradeAppSettings& s) -> int64_t {
        return s.OptionDefPushBattonEnter;
    };
    // The options section does not read this key, so the field stays 0 even when the file says 1.
    const Get scroll = [](const CTradeAppSettings& s) -> int64_t { return s.OptionScrollBar; };
    const Get put = [](const CTradeAppSettings& s) -> int64_t {
        return s.OptionConfirmInputBuyPut;
    };
    // Out-of-range input is handled differently from key to key. Digit counts are limited to 0..5,
    // so 9 becomes 5 and -2 becomes 0. LimitDealCount is cut to 100000 from above, but 0 gives the
    // default 100. OptionPosSort falls back to its default 1 for 3, while OptionPosGroup falls to
    // 0 for 4 and -1. ShowNoSystemDeals ends as 7 or 11: 5 becomes 11, and 0, 1 and 2 become 7.
    const struct {
        const char* line;
        Get get;
        int64_t expected;
    } cases[] = {
        {"ShowNoSystemDeals=5", no_system, 11},
        {"ShowNoSystemDeals=11", no_system, 11},
        {"ShowNoSystemDeals=1", no_system, 7},
        {"ShowNoSystemDeals=2", no_system, 7},
        {"ShowNoSystemDeals=0", no_system, 7},
        {"OptionPosGroup=3", group, 3},
        {"OptionPosGroup=2", group, 2},
        {"OptionPosGroup=4", group, 0},
        {"OptionPosGroup=-1", group, 0},
        {"OptionPosSort=3", sort, 1},
        {"OptionPosSort=2", sort, 2},
        {"LimitDealCount=0", deals, 100},
        {"LimitDealCount=250000", deals, 100000},
        {"nVolatDigit=9", volat, 5},
        {"nVolatDigit=-2", volat, 0},
        {"nVolatDigit=4", volat, 4},
        {"nProfitDigit=6", profit, 5},
        {"ReAskPeriod=100", period, 250},
        {"ReAskPeriod=400", period, 400},
        {"ReAskPeriod=-600", period, 600},
        {"OptionDefPushButtonEnter=1", push, 1},
        {"OptionDefPushBattonEnter=1", push, 0},
        {"OptionScrollBar=1", scroll, 0},
        {"OptionConfirmInputBuyPut=1", put, 1},
    };
    // Every case starts from fresh settings, so no correction carries over into the next one.
    for (const auto& c : cases)
        EXPECT_EQ(c.get(ReadOptions(std::string(c.line) + "\n")), c.expected) << c.line;
    // The format must follow the corrected digit count, not the one in the file: 9 is limited to 5
    // first and then gives "%.5f".
    EXPECT_EQ(ReadOptions("nVolatDigit=9\n").volat_format, "%.5f");
    EXPECT_EQ(ReadOptions("nVolatDigit=-2\n").volat_format, "%.0f");
    // A path without a closing slash gets one on reading.
    EXPECT_EQ(ReadOptions("PathToKeyHelpOcx=/opt/keys\n").PathToKeyHelpOcx, "/opt/keys/");

    // A client login under exactly one firm sees every code of it; without
    // a firm the button is off.
    EXPECT_EQ(ReadOptions("OptionAllCode=0\n", [](CTradeAppSettings& s) { s.client_login = true; })
                  .OptionAllCode,
              1);
    // With two firms the correction for a client login does not apply, and the 0 from the file
    // stands.
    EXPECT_EQ(ReadOptions("OptionAllCode=0\n",
                          [](CTradeAppSettings& s) {
                              s.client_login = true;
                              s.firm_count = 2;
                          })
                  .OptionAllCode,
              0);
    EXPECT_EQ(ReadOptions("OptionEnableButton=1\n", [](CTradeAppSettings& s) { s.firm_count = 0; })
                  .OptionEnableButton,
              0);
}

// The per-underlying keys land on every option of their underlying; a save
// writes them with the option's price decimals, nothing for an underlying
// without options, and skips a code that would not make a key.
TEST_F(OptionsFiles, PerUnderlyingKeys) {
    // Records 0 and 2 belong to IDX and record 1 to Si_2, whose own underscore must not confuse
    // the key. GOLD has no options. The last two codes have options, but '=' or a line break in a
    // key would spoil the file.
    StandInOptions options({"IDX", "Si_2", "GOLD", "A=B", "X]\nY"},
                           {{"IDX", 2}, {"Si_2", 0}, {"IDX", 2}, {"A=B", 1}, {"X]\nY", 1}});
    zvtest::WriteFile(Ini(),
                      "[Vireza]\n"
                      "DIPriceRuble_IDX=12.5\nDINumberCB_IDX=3\n"
                      "DIPriceRuble_Si_2=abc\n");
    CTradeAppSettings s = OptionsSettings();
    CTerminalSettings io(s, Ini(), "Vireza", nullptr, nullptr);
    // The store has to be set before the read, since the per-underlying keys are looked up by
    // going through its underlyings.
    io.SetOptionsStore(&options);
    io.ReadFromIniFile();
    for (int i : {0, 2}) {
        EXPECT_DOUBLE_EQ(options.records[i]->defaultValue, 12.5);
        EXPECT_EQ(options.records[i]->defaultCount, 3);
    }
    // The text "abc" is not a number and gives 0.0. DINumberCB_Si_2 is not in the file, so the
    // count is its default, 10.
    EXPECT_DOUBLE_EQ(options.records[1]->defaultValue, 0.0);
    EXPECT_EQ(options.records[1]->defaultCount, 10);

    // Si_2 has no price decimals, so 7.6 must be rounded to "8" in the file, while IDX with two
    // decimals turns 12.5 into "12.50".
    options.records[1]->defaultValue = 7.6;
    ASSERT_TRUE(io.WriteToIniFile());
    const auto lines = KeyLines(zvtest::ReadFile(Ini()));
    std::vector<std::pair<std::string, std::string>> per_underlying;
    // None of the section's fixed keys begins with "DI", so this prefix picks out just the
    // per-underlying ones.
    for (const auto& line : lines)
        if (line.first.rfind("DI", 0) == 0) per_underlying.push_back(line);
    // IDX has two options but gets one pair of keys. GOLD gets none, and neither do the two codes
    // that cannot form a key.
    EXPECT_EQ(per_underlying,
              (std::vector<std::pair<std::string, std::string>>{{"DIPriceRuble_IDX", "12.50"},
                                                                {"DINumberCB_IDX", "3"},
                                                                {"DIPriceRuble_Si_2", "8"},
                                                                {"DINumberCB_Si_2", "10"}}));
    const std::string protocol = Protocol();
    EXPECT_NE(protocol.find("\"A=B\" makes no key"), std::string::npos) << protocol;
    // The line break in the code is shown as '?', which keeps the message on one protocol line.
    EXPECT_NE(protocol.find("\"X]?Y\" makes no key"), std::string::npos) << protocol;
}

// The tool over an options file: corrected values written back, one rename
// for the save, every value as crudini reads it.
TEST_F(OptionsFiles, ToolWritesOnceAndCrudiniReadsEveryValue) {
    zvtest::WriteFile(Ini(),
                      "[Vireza]\nnVolatDigit=9\nOptionPosGroup=3\nShowNoSystemDeals=5\n"
                      "DIPriceRuble_IDX=1.5\nDealIsinString=a//b \"c\"\n");
    const std::string tool = ZV_TERMINAL_SETTINGS;
    // The option is given twice on purpose: two options of IDX with three decimals must still lead
    // to one pair of keys in the file.
    const std::vector<std::string> args = {tool,   dir.dir().string(), "--options", "--firms",
                                           "1",    "--option",         "IDX,3",     "--option",
                                           "IDX,3"};
    std::string out;
    // Being installed is not enough, because a system may forbid tracing. A trial run on /bin/true
    // decides; if it fails, the tool runs untraced and only the rename count is left out.
    const bool strace =
        access("/usr/bin/strace", X_OK) == 0 &&
        zvtest::RunProgram({"/usr/bin/strace", "-qq", "-o", "/dev/null", "/bin/true"}) == 0;
    if (strace) {
        // The leak check of AddressSanitizer does not work in a traced process, so it is turned
        // off for the tool. Options already set are kept in front: "a=1" becomes
        // "a=1:detect_leaks=0", and with none set there is no leading colon.
        const char* asan = std::getenv("ASAN_OPTIONS");
        const std::string asan_options =
            "ASAN_OPTIONS=" + std::string(asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0";
        // Here -f follows child processes too, and -E sets the variable for the traced program
        // alone. All three rename calls are listed because the C library may use any of them.
        std::vector<std::string> traced = {"/usr/bin/strace",
                                           "-f",
                                           "-qq",
                                           "-o",
                                           dir.Path("trace"),
                                           "-E",
                                           asan_options,
                                           "-e",
                                           "trace=rename,renameat,renameat2"};
        traced.insert(traced.end(), args.begin(), args.end());
        ASSERT_EQ(zvtest::RunProgram(traced, &out), 0) << out;
        const std::string trace = zvtest::ReadFile(dir.Path("trace"));
        // The name "rename" is also the start of renameat and renameat2, so one search finds all
        // three. More than one hit would mean the file was replaced more than once in a single
        // run.
        size_t renames = 0;
        for (size_t at = trace.find("rename"); at != std::string::npos;
             at = trace.find("rename", at + 1))
            ++renames;
        EXPECT_EQ(renames, 1u) << trace;
    } else {
        ASSERT_EQ(zvtest::RunProgram(args, &out), 0) << out;
    }
    // The price 1.5 is printed with the option's three decimals, and 10 is the default count, as
    // the file has no DINumberCB_IDX.
    EXPECT_NE(out.find("IDX IDX-0 1.500 10"), std::string::npos) << out;
    const auto lines = KeyLines(zvtest::ReadFile(Ini()));
    // A missing key yields a marker text instead of an empty string, so it cannot be mistaken for
    // a key whose value is empty.
    auto value_of = [&](const std::string& key) {
        for (const auto& [k, v] : lines)
            if (k == key) return v;
        return std::string("<missing>");
    };
    EXPECT_EQ(value_of("nVolatDigit"), "5");
    EXPECT_EQ(value_of("OptionPosGroup"), "3");
    EXPECT_EQ(value_of("ShowNoSystemDeals"), "11");
    EXPECT_EQ(value_of("DIPriceRuble_IDX"), "1.500");
    // The two extra lines are DIPriceRuble_IDX and DINumberCB_IDX; everything else is the fixed
    // table.
    EXPECT_EQ(lines.size(), kOptionDefaults.size() + 2);
    if (access("/usr/bin/crudini", X_OK) != 0) GTEST_SKIP() << "crudini is not installed";
    for (const auto& [key, value] : lines) {
        std::string got;
        ASSERT_EQ(zvtest::RunProgram({"/usr/bin/crudini", "--get", Ini(), "Vireza", key}, &got), 0)
            << key;
        // The value is the raw text after '=', with quotes and slashes as they stand, so crudini
        // must print exactly that and a line break. DealIsinString, with "//" and quotes inside,
        // is the hard case.
        EXPECT_EQ(got, value + "\n") << key;
    }
}
