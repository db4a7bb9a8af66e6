// The terminal settings read from and written to ini files the tests make.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/app_globals.h"
#include "base/settings_io.h"
#include "base/workplace_doc.h"
#include "base/workplace_records.h"
#include "ini/ini_text.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

using NS_ZvSysIni::IniText;

namespace {

// Every key a save writes, in its order, with the value written when the
// file held nothing (a user with one firm). The per-contract keys go after
// DockingType.
const std::vector<std::pair<std::string, std::string>> kWrittenDefaults = {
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
    {"OptionLimitDealCount", "1"},
    {"OptionLimitOwnDealCount", "1"},
    {"OptionBeepNewDeal", "0"},
    {"OptionBeepAnyError", "1"},
    {"OptionWarningAutoCheckUpdate", "1"},
    {"OptionWarningSetOperatorFlag", "1"},
    {"CheckUpdatesOnFtp", "1"},
    {"OptionSaveWindowsOnExit", "1"},
    {"EnableWindowSession1", "0"},
    {"EnableWindowSession2", "0"},
    {"OptionInterfaceLanguage", "0"},
    {"OptionConfirmInputSell", "0"},
    {"OptionConfirmInputBuy", "0"},
    {"OptionConfirmUpdate", "0"},
    {"OptionConfirmDelete", "0"},
    {"OptionConfirmAddBestOffer", "1"},
    {"OptionConfirmAddZero", "1"},
    {"OptionConfirmYesCancel", "0"},
    {"OptionOpenOrderBook", "0"},
    {"OptionAddBestOffer", "0"},
    {"OptionAddZero", "0"},
    {"OptionManyInput", "1"},
    {"OptionDefPushBattonEnter", "0"},
    {"OptionEnableRezerv", "1"},
    {"OptionEnableButton", "1"},
    {"OptionEnableClaim", "1"},
    {"OptionOrderBuyRight", "1"},
    {"OptionFocusClaim", "0"},
    {"OptionAllCode", "1"},
    {"OptionEnterUpdate", "0"},
    {"OptionEnterContrOrder", "1"},
    {"OptionSpaceBarContrOrder", "0"},
    {"OptionDoubleClickContrOrder", "0"},
    {"ShowNoSystemDeals", "7"},
    {"ShowAllInstruments", "0"},
    {"OptionToolTip", "1"},
    {"OptionSpaceBarSellBuy", "0"},
    {"OptionUpDownTab", "0"},
    {"OptionPageUpDownTab", "0"},
    {"OptionNeedComment", "1"},
    {"OptionNeedPriceUSD", "1"},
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
    {"DockingType", "2"},
    {"DealsQuickAutoSize", "0"},
    {"AutoEnter", "0"},
    {"AutoRestart", "1"},
    {"nMinuteWarnBeforeEnd", "5"},
    {"OrdersWidth", "450"},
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
    {"CloseMessageWindow", "0"},
    {"NeedOwnMessage", "0"},
    {"OptionQuickStart", "0"},
    {"OptionAskDeleteOrders", "0"},
    {"OptionQuitConfirmation", "1"},
    {"nProfitDigit", "3"},
    {"LimitDealCount", "100"},
    {"LimitOwnDealCount", "500"},
    {"LastDealCodeVcb", "Все"},
    {"PathToSoundNewDeal", ""},
    {"PathToSoundNewMessage", ""},
    {"PathToKeyHelpOcx", ""},
    {"DealIsinString", ""},
    {"OwnDealIsinString", "\" Все инструменты\""},
    {"LastRepoDate1", ""},
    {"LastRepoDate2", ""}};

// The section's key lines as (key, raw value), in file order.
std::vector<std::pair<std::string, std::string>> KeyLines(const std::string& file_text) {
    // Values are kept raw, with their quotes and blanks, so a test sees the exact bytes a save
    // wrote and not what a reader would make of them.
    std::vector<std::pair<std::string, std::string>> lines;
    size_t at = 0;
    while (at < file_text.size()) {
        size_t end = file_text.find('\n', at);
        // A last line without a newline still counts: its end is taken as the end of the text.
        if (end == std::string::npos) end = file_text.size();
        const std::string line = file_text.substr(at, end - at);
        const size_t eq = line.find('=');
        // Splits at the first equals sign, so a value may hold more of them. The section header
        // and blank lines have none and are skipped.
        if (eq != std::string::npos) lines.emplace_back(line.substr(0, eq), line.substr(eq + 1));
        at = end + 1;
    }
    return lines;
}

// The settings read from a section body, after `prepare` set the start-up's
// values.
CTradeAppSettings Read(const std::string& body,
                       const std::function<void(CTradeAppSettings&)>& prepare = {}) {
    CTradeAppSettings s;
    // Has to run before the read, because the firm count, the login kind and the refresh period in
    // force all influence what the read produces.
    if (prepare) prepare(s);
    // No path, frame or stores are needed: the text is handed over directly, and without stores no
    // per-contract keys are looked up. The read still sets process-wide copies such as
    // g_strProfitFormat.
    CTerminalSettings io(s, "", "Zezize", nullptr, nullptr);
    io.ReadFromIniText(IniText::Parse("[Zezize]\n" + body));
    return s;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Instruments of stand-in stores; a contract named "throw" makes the walk
// throw when it reaches it.
class StandInStores final : public ISettingsInstruments {
  public:
    // One instrument to be made: its contract, whether it is of the spot kind, and the decimals
    // its price is saved with.
    struct Instrument {
        std::string contract;
        bool spot;
        int decimals;
    };
    StandInStores(std::vector<std::string> contracts, const std::vector<Instrument>& instruments)
        : m_contracts(std::move(contracts)) {
        for (const auto& i : instruments) {
            FutSessContentsRecord r(nullptr);
            r.code_vcb = i.contract;
            // Both kinds carry 0x10, and 0x4 is added for spot. That bit decides whether an
            // instrument takes the plain keys or those with Spot in their name.
            r.signs = i.spot ? 0x4 | 0x10 : 0x10;
            r.roundto = i.decimals;
            records.push_back(r);
        }
    }
    // The walk ends early when the visitor returns false, and contracts listed after "throw" are
    // never visited.
    void ForEachContract(const std::function<bool(const std::string&)>& visit) override {
        for (const auto& c : m_contracts) {
            if (c == "throw") throw std::runtime_error("store gone");
            if (!visit(c)) return;
        }
    }
    // Records are passed by reference, so the values the reader sets stay in the store and can be
    // checked afterwards.
    void ForEachInstrumentOf(const std::string& code,
                             const std::function<bool(FutSessContentsRecord&)>& visit) override {
        for (auto& r : records)
            if (r.code_vcb == code && !visit(r)) return;
    }
    // Public so that tests can inspect and change the records. They keep the order of the
    // constructor's list, which the tests rely on when they use an index.
    std::vector<FutSessContentsRecord> records;

  private:
    std::vector<std::string> m_contracts;
};

// Gives each test its own ini and log folders and points the process-wide protocol path into them,
// so what is logged can be read back and does not mix between tests.
class SettingsFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        // A save does not create a missing folder, so it has to be there beforehand.
        std::filesystem::create_directories(dir.Path("ini"));
        std::filesystem::create_directories(dir.Path("log"));
        m_protocol = g_strProtocolFile;
        g_strProtocolFile = dir.Path("log/Zezize.log");
    }
    // Puts the global path back, since the scratch folder it names belongs to this one test.
    void TearDown() override { g_strProtocolFile = m_protocol; }
    std::string Ini() const { return dir.Path("ini/Zezize.ini"); }
    // A log that was never created gives empty text, so a comparison with "" means that nothing
    // was protocolled.
    std::string Protocol() const {
        return std::filesystem::exists(g_strProtocolFile) ? zvtest::ReadFile(g_strProtocolFile)
                                                          : std::string();
    }

    zvtest::ScratchDir dir;

  private:
    std::string m_protocol;
};

}  // namespace

// A missing file reads as every key's default, and a save into an empty
// file writes the keys in the save's order with those values.
TEST_F(SettingsFiles, MissingKeysReadAsDefaultsAndASaveWritesThemInOrder) {
    CTradeAppSettings s;
    // With no firms the read would switch OptionEnableButton off, and the table of defaults
    // expects 1.
    s.firm_count = 1;
    CTerminalSettings io(s, Ini(), "Zezize", nullptr, nullptr);
    io.ReadFromIniFile();
    // The refresh period is read but is not among the keys a save writes, so it is checked here
    // and not through the table.
    EXPECT_EQ(s.re_ask_period, 250u);
    // Derived from nProfitDigit, whose default is 3.
    EXPECT_EQ(s.profit_format, "%.3f");
    EXPECT_TRUE(s.order_part);
    ASSERT_TRUE(io.WriteToIniFile());
    // Compares vectors of pairs, so the order of the keys and the absence of extra ones are
    // checked along with the values.
    EXPECT_EQ(KeyLines(zvtest::ReadFile(Ini())), kWrittenDefaults);
    struct stat info;
    ASSERT_EQ(::stat(Ini().c_str(), &info), 0);
    // The mask drops the file type bits. What is left must be read and write for the owner and
    // nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Neither the missing file nor the save that follows counts as a failure worth a protocol
    // line.
    EXPECT_EQ(Protocol(), "");

    // What was written reads back as it was.
    CTradeAppSettings again;
    again.firm_count = 1;
    CTerminalSettings(again, Ini(), "Zezize", nullptr, nullptr).ReadFromIniFile();
    // The leading blank survives because the save put this text in quotes; the plain word below
    // needed none.
    EXPECT_EQ(again.OwnDealIsinString, " Все инструменты");
    EXPECT_EQ(again.LastDealCodeVcb, "Все");
}

// Values out of a key's range are corrected; texts that are not numbers read
// as 0 and are then corrected too.
TEST(Settings, CorrectedKeys) {
    using Get = int64_t (*)(const CTradeAppSettings&);
    // A single ini line, the field it lands in and the value expected there. The getters are
    // lambdas without captures, so they convert to plain function pointers.
    struct Case {
        const char* line;
        Get get;
        int64_t expected;
    };
    // Just 7 and 11 are kept as they are. 5 becomes 11, while 1, 2, -7 and text become 7.
    const Get no_system = [](const CTradeAppSettings& s) -> int64_t { return s.ShowNoSystemDeals; };
    // Zero, negative values and text give the default 100, and anything above 100000 is cut to it.
    // Numbers too big for 32 bits end the same way: 99999999999 gives 100000 and -99999999999
    // gives 100.
    const Get deals = [](const CTradeAppSettings& s) -> int64_t { return s.LimitDealCount; };
    // Same upper bound as the other limit, but its fallback is 500.
    const Get own = [](const CTradeAppSettings& s) -> int64_t { return s.LimitOwnDealCount; };
    // Clamped to the nearer end of 0 to 5, not reset to the default 3: 9 gives 5 and -1 gives 0.
    // Text reads as 0, which is in range and stays.
    const Get digits = [](const CTradeAppSettings& s) -> int64_t { return s.nProfitDigit; };
    // Out-of-range values such as 7 and -1 fall back to 1, while "?" reads as 0, a valid value,
    // and is kept.
    const Get sort = [](const CTradeAppSettings& s) -> int64_t { return s.pos_sort; };
    // Whatever is tested other than 1 turns grouping off, although the default for a missing key
    // is 1.
    const Get group = [](const CTradeAppSettings& s) -> int64_t { return s.OptionPosGroup; };
    // 0, 1, 2 and 4 are usable types; 3 is refused just like 5 and -1, and gives 2.
    const Get docking = [](const CTradeAppSettings& s) -> int64_t { return s.DockingType; };
    // Not corrected at all, so it shows how a number is parsed: leading blanks are skipped,
    // parsing stops at the first non-digit, so " 12abc" gives 12, and quotes are removed first, so
    // "-3" in quotes gives -3.
    const Get depth = [](const CTradeAppSettings& s) -> int64_t {
        return s.isin_limit_orders_number;
    };
    const Case cases[] = {
        {"ShowNoSystemDeals=1", no_system, 7},
        {"ShowNoSystemDeals=2", no_system, 7},
        {"ShowNoSystemDeals=5", no_system, 11},
        {"ShowNoSystemDeals=7", no_system, 7},
        {"ShowNoSystemDeals=11", no_system, 11},
        {"ShowNoSystemDeals=-7", no_system, 7},
        {"ShowNoSystemDeals=x", no_system, 7},
        {"LimitDealCount=0", deals, 100},
        {"LimitDealCount=-1", deals, 100},
        {"LimitDealCount=1", deals, 1},
        {"LimitDealCount=100000", deals, 100000},
        {"LimitDealCount=100001", deals, 100000},
        {"LimitDealCount=250000", deals, 100000},
        {"LimitDealCount=abc", deals, 100},
        {"LimitDealCount=99999999999", deals, 100000},
        {"LimitDealCount=-99999999999", deals, 100},
        {"LimitOwnDealCount=-3", own, 500},
        {"LimitOwnDealCount=0", own, 500},
        {"LimitOwnDealCount=250000", own, 100000},
        {"LimitOwnDealCount=42", own, 42},
        {"nProfitDigit=9", digits, 5},
        {"nProfitDigit=-1", digits, 0},
        {"nProfitDigit=5", digits, 5},
        {"nProfitDigit=0", digits, 0},
        {"nProfitDigit=two", digits, 0},
        {"OptionPosSort=7", sort, 1},
        {"OptionPosSort=-1", sort, 1},
        {"OptionPosSort=2", sort, 2},
        {"OptionPosSort=0", sort, 0},
        {"OptionPosSort=?", sort, 0},
        {"OptionPosGroup=2", group, 0},
        {"OptionPosGroup=5", group, 0},
        {"OptionPosGroup=-1", group, 0},
        {"OptionPosGroup=1", group, 1},
        {"DockingType=3", docking, 2},
        {"DockingType=5", docking, 2},
        {"DockingType=-1", docking, 2},
        {"DockingType=4", docking, 4},
        {"DockingType=0", docking, 0},
        {"DockingType=1", docking, 1},
        {"OptionIsinLimitOrdersNumber= 12abc", depth, 12},
        {"OptionIsinLimitOrdersNumber=\"-3\"", depth, -3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.get(Read(std::string(c.line) + "\n")), c.expected) << c.line;

    // The format is built after the correction: 9 digits become 5 and so "%.5f".
    EXPECT_EQ(Read("nProfitDigit=9\n").profit_format, "%.5f");
    EXPECT_EQ(Read("nProfitDigit=-1\n").profit_format, "%.0f");
    // The global copy follows the latest read, which is the one on the line above; another read
    // put between them would change it.
    EXPECT_EQ(g_strProfitFormat, "%.0f");
}

// The refresh period only grows, by the value's magnitude.
TEST(Settings, ReAskPeriodOnlyGrows) {
    // A value replaces the period when its magnitude is larger: -400 over 250 gives 400, while 400
    // under 600 changes nothing. The magnitude of -2147483648 does not fit a signed 32-bit number,
    // so the expected values are unsigned.
    const struct {
        uint32_t in_force;
        const char* value;
        uint32_t expected;
    } cases[] = {{250, "100", 250},  {250, "250", 250},  {250, "400", 400},
                 {250, "-400", 400}, {250, "0", 250},    {250, "x", 250},
                 {600, "400", 600},  {600, "-700", 700}, {250, "-2147483648", 2147483648u},
                 {600, nullptr, 600}};
    for (const auto& c : cases) {
        // A null value leaves the key out altogether, which must keep the 600 in force and not
        // bring back the default 250.
        const std::string body = c.value ? std::string("ReAskPeriod=") + c.value + "\n" : "";
        const auto s = Read(body, [&](CTradeAppSettings& s) { s.re_ask_period = c.in_force; });
        EXPECT_EQ(s.re_ask_period, c.expected) << c.in_force << " " << (c.value ? c.value : "-");
    }
}

// Texts: cut to their lengths, trailing blanks gone, one pair of quotes
// removed, "//" kept; the help folder gets its separator.
TEST(Settings, Texts) {
    // Longer than the 260 characters a sound path may have, so the cut is visible.
    const std::string long_text(300, 'x');
    const auto s = Read(
        "LastRepoDate1=2024011599\n"
        "LastRepoDate2=20240115\n"
        "LastDealCodeVcb=" +
        std::string(30, 'C') +
        "\n"
        "DealIsinString=Si-3.25//RTS  \n"
        "OwnDealIsinString=\"  padded  \"\n"
        "PathToSoundNewDeal='quoted'\n"
        "PathToSoundNewMessage=" +
        long_text +
        "\n"
        "PathToKeyHelpOcx=/opt/help\n"
        "SplitterRows=\"unbalanced\n");
    // Dates keep eight characters, so the trailing 99 is dropped.
    EXPECT_EQ(s.LastRepoDate1, "20240115");
    EXPECT_EQ(s.LastRepoDate2, "20240115");
    EXPECT_EQ(s.LastDealCodeVcb, std::string(25, 'C'));
    // Trailing blanks go, but the double slash stays: it does not start a comment inside a value.
    EXPECT_EQ(s.DealIsinString, "Si-3.25//RTS");
    // The quotes protect the leading blanks but not the trailing ones, which are cut after the
    // quotes have been removed.
    EXPECT_EQ(s.OwnDealIsinString, "  padded");
    // Single quotes are removed as a pair just like double ones.
    EXPECT_EQ(s.PathToSoundNewDeal, "quoted");
    EXPECT_EQ(s.PathToSoundNewMessage, std::string(260, 'x'));
    EXPECT_EQ(s.PathToKeyHelpOcx, "/opt/help/");
    // A quote without a partner is part of the text and stays.
    EXPECT_EQ(s.SplitterRows, "\"unbalanced");
    // Reading also sets process-wide copies. The folder is copied with its separator already
    // added, and the date after it has been cut to eight characters.
    EXPECT_EQ(g_strKeyHelpFolder, "/opt/help/");
    EXPECT_EQ(g_strOrderRdLegExpiry, "20240115");

    // Cut by characters, never inside one.
    const std::string cyrillic = "ЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯЯ";  // 30 letters
    // Each of these letters takes two bytes in UTF-8, so 25 letters are 50 bytes. A cut at 25
    // bytes would have split the thirteenth letter in half.
    EXPECT_EQ(Read("LastDealCodeVcb=" + cyrillic + "\n").LastDealCodeVcb, cyrillic.substr(0, 50));
    // A separator that is already there is not doubled, and an empty folder stays empty instead of
    // turning into the root folder.
    EXPECT_EQ(Read("PathToKeyHelpOcx=/opt/help/\n").PathToKeyHelpOcx, "/opt/help/");
    EXPECT_EQ(Read("PathToKeyHelpOcx=\n").PathToKeyHelpOcx, "");
    // A key that is present but empty gives empty text; the default, with its leading blank, is
    // used when the key is missing.
    EXPECT_EQ(Read("OwnDealIsinString=\n").OwnDealIsinString, "");
    EXPECT_EQ(Read("").OwnDealIsinString, " Все инструменты");
}

// A client of exactly one firm sees all its codes; without firms the button
// is off; the order part follows its two keys.
TEST(Settings, LoginRulesAndDerivedFlags) {
    // For one firm and a client login, OptionAllCode=0 is overridden to 1, while an operator or a
    // client of two firms keeps the 0. With no firms the button ends at 0 even when the file says
    // 1. With firms its value is taken unchanged, so 5 stays 5 and an explicit 0 stays 0.
    const struct {
        int32_t firms;
        bool client;
        const char* body;
        int32_t all_code, button;
    } cases[] = {
        {1, true, "OptionAllCode=0\nOptionEnableButton=0\n", 1, 0},
        {1, false, "OptionAllCode=0\nOptionEnableButton=0\n", 0, 0},
        {2, true, "OptionAllCode=0\n", 0, 1},
        {0, true, "OptionAllCode=0\nOptionEnableButton=1\n", 0, 0},
        {0, false, "", 1, 0},
        {3, false, "OptionEnableButton=5\n", 1, 5},
    };
    for (const auto& c : cases) {
        // The firm count and login kind do not come from the file, so they are set on the settings
        // before the text is read.
        const auto s = Read(c.body, [&](CTradeAppSettings& s) {
            s.firm_count = c.firms;
            s.client_login = c.client;
        });
        EXPECT_EQ(s.OptionAllCode, c.all_code) << c.firms << c.client << c.body;
        EXPECT_EQ(s.OptionEnableButton, c.button) << c.firms << c.client << c.body;
    }
    // Both keys must be 0 to clear the flag. The claim key defaults to 1, so the next line, with
    // just the other key at 0, still gives true.
    EXPECT_FALSE(Read("OptionIsinOrderSellBuy=0\nOptionEnableClaim=0\n").order_part);
    EXPECT_TRUE(Read("OptionIsinOrderSellBuy=0\n").order_part);
    // The left side of && runs first, so the global is looked at after the read has set it.
    EXPECT_TRUE(Read("OptionFullIsin=1\n").OptionFullIsin == 1 && g_bFullIsin);
    // The flag needs exactly 1: the value 2 does not switch it on, and it clears the true left by
    // the line above.
    EXPECT_FALSE(Read("OptionFullIsin=2\n").OptionFullIsin == 1 || g_bFullIsin);
    // The control type in force and the one written are both read.
    const auto s = Read("OptionControlType=3\n");
    // One key fills both fields, so a save writes back the 3 that was read.
    EXPECT_EQ(s.OptionControlType, 3);
    EXPECT_EQ(s.OptionControlTypeToWrite, 3);
}

// The per-contract keys land on the instruments of their contract and kind;
// a save writes the first instrument's values of each kind, with its price
// decimals, and nothing for a contract without instruments.
TEST_F(SettingsFiles, PerContractKeys) {
    // The two kinds and the contracts are mixed on purpose, and decimals differ within a kind, so
    // a save that took a later instrument would print another number of digits. GOLD is a contract
    // with no instruments.
    StandInStores stores({"Si", "RTS", "GOLD"}, {{"Si", false, 0},
                                                 {"Si", true, 2},
                                                 {"RTS", true, 3},
                                                 {"Si", true, 4},
                                                 {"Si", false, 1},
                                                 {"RTS", false, 2}});
    // RTS gets keys for its spot kind only, so its other instrument has to show the defaults. Its
    // price "abc" reads as 0, while the count -2 is taken as it is.
    zvtest::WriteFile(Ini(),
                      "[Zezize]\n"
                      "DIPriceRuble_Si=12.5\nDINumberCB_Si=3\n"
                      "DIPriceRubleSpot_Si=7.125\nDINumberCBSpot_Si=4\n"
                      "DIPriceRubleSpot_RTS=abc\nDINumberCBSpot_RTS=-2\n"
                      "DIPriceRuble_GOLD=99\n");
    CTradeAppSettings s;
    CTerminalSettings io(s, Ini(), "Zezize", nullptr, &stores);
    io.ReadFromIniFile();
    const auto& r = stores.records;
    // In the order of the store's records. Both spot instruments of Si, at 1 and 3, share one
    // pair, as do the two others at 0 and 4. The last entry is RTS without keys, at 10 and 10.
    const std::vector<std::pair<double, int32_t>> expected = {{12.5, 3},  {7.125, 4}, {0.0, -2},
                                                              {7.125, 4}, {12.5, 3},  {10.0, 10}};
    for (size_t i = 0; i < r.size(); ++i) {
        EXPECT_EQ(r[i].defaultValue, expected[i].first) << i;
        EXPECT_EQ(r[i].defaultCount, expected[i].second) << i;
    }

    // Later instruments of a kind with other values: only the first is saved.
    stores.records[3].defaultValue = 1.5;
    stores.records[3].defaultCount = 77;
    stores.records[4].defaultValue = 2.5;
    ASSERT_TRUE(io.WriteToIniFile());
    std::vector<std::pair<std::string, std::string>> contract_lines;
    // Keeps the keys that begin with DI, which none of the general keys do, so what remains are
    // the per-contract lines in file order.
    for (const auto& [key, value] : KeyLines(zvtest::ReadFile(Ini())))
        if (key.rfind("DI", 0) == 0) contract_lines.emplace_back(key, value);
    // Prices are printed with the first instrument's decimals, and exact halves go to the even
    // digit: 12.5 with none gives 12, and 7.125 with two gives 7.12. GOLD keeps its old line
    // because nothing is written for it. The RTS keys the file lacked are appended with the
    // defaults.
    const std::vector<std::pair<std::string, std::string>> written = {
        // The file's own lines stay where they were; new ones follow.
        {"DIPriceRuble_Si", "12"},         {"DINumberCB_Si", "3"},
        {"DIPriceRubleSpot_Si", "7.12"},   {"DINumberCBSpot_Si", "4"},
        {"DIPriceRubleSpot_RTS", "0.000"}, {"DINumberCBSpot_RTS", "-2"},
        {"DIPriceRuble_GOLD", "99"},       {"DIPriceRuble_RTS", "10.00"},
        {"DINumberCB_RTS", "10"}};
    EXPECT_EQ(contract_lines, written);
}

// A store that throws midway: the keys read so far keep their values, the
// rest their defaults, and one protocol line tells of it.
TEST_F(SettingsFiles, AStoreThatThrowsKeepsWhatWasRead) {
    // Si is visited before the exception and RTS would come after it, so the two records show
    // where the walk stopped.
    StandInStores stores({"Si", "throw", "RTS"}, {{"Si", false, 2}, {"RTS", false, 2}});
    zvtest::WriteFile(Ini(),
                      "[Zezize]\nOptionToolBar=0\nDockingType=4\nDINumberCB_Si=5\n"
                      "DINumberCB_RTS=6\nnProfitDigit=1\nLastRepoDate1=20240101\n");
    CTradeAppSettings s;
    // The exception does not leave the read: the caller gets settings that are partly filled.
    CTerminalSettings(s, Ini(), "Zezize", nullptr, &stores).ReadFromIniFile();
    EXPECT_EQ(s.OptionToolBar, 0);
    EXPECT_EQ(s.DockingType, 4);
    EXPECT_EQ(stores.records[0].defaultCount, 5);
    // The file says 6, but the walk never reached RTS, so its record keeps the 10 it was made
    // with.
    EXPECT_EQ(stores.records[1].defaultCount, 10);
    // This key and the repo date are read after the contracts. The file's 1 and 20240101 are
    // therefore never looked at, and the defaults stand.
    EXPECT_EQ(s.nProfitDigit, 3);
    EXPECT_EQ(s.LastRepoDate1, "");
    EXPECT_EQ(Count(Protocol(), "CMainFrame::ReadFromIniFile(). CException"), 1u);
}

// A save that cannot replace the file says so in the protocol.
TEST_F(SettingsFiles, AFailedWriteIsProtocolled) {
    CTradeAppSettings s;
    // The folder in this path does not exist, which makes the save fail without any change of
    // permissions.
    CTerminalSettings io(s, dir.Path("missing/Zezize.ini"), "Zezize", nullptr, nullptr);
    EXPECT_FALSE(io.WriteToIniFile());
    EXPECT_EQ(Count(Protocol(), "CMainFrame::WriteToIniFile()."), 1u);
    // A failing save must not create the folder as a side effect.
    EXPECT_FALSE(std::filesystem::exists(dir.Path("missing")));
}

// The last-deal strip's rectangle: blanks removed, at most 19 characters,
// up to four numbers, stopping at the first missing comma.
TEST_F(SettingsFiles, SizePosLastDeal) {
    // The text is cut to 19 characters before the numbers are read. "1111,2222,3333,4444" is
    // exactly 19 long, so the fifth number is lost. In "100,200,300,4000000000" the first twelve
    // characters leave room for seven digits, which gives 4000000. Parts that are no number read
    // as 0, and an empty value still sets the first place to 0.
    const struct {
        const char* value;  // null: no key
        std::vector<int32_t> rect;
    } cases[] = {
        {nullptr, {342, 23, 640, 79}},
        {" 1 , 2,3 , 4 ", {1, 2, 3, 4}},
        {"5,6", {5, 6, -1, -1}},
        {"7", {7, -1, -1, -1}},
        {"", {0, -1, -1, -1}},
        {"1111,2222,3333,4444,5555", {1111, 2222, 3333, 4444}},
        {"100,200,300,4000000000", {100, 200, 300, 4000000}},
        {"a,b,,-9", {0, 0, 0, -9}},
    };
    for (const auto& c : cases) {
        zvtest::WriteFile(Ini(), c.value
                                     ? std::string("[Zezize]\nPlacementLastDeal=") + c.value + "\n"
                                     : "[Zezize]\n");
        CTradeAppSettings s;
        CTerminalSettings io(s, Ini(), "Zezize", nullptr, nullptr);
        // Preset to -1 so that the places the read did not touch can be told from those it set to
        // 0: "5,6" leaves the last two at -1.
        int32_t rect[4] = {-1, -1, -1, -1};
        io.ReadSizePosLastDeal(rect);
        EXPECT_EQ(std::vector<int32_t>(rect, rect + 4), c.rect) << (c.value ? c.value : "-");
    }
    CTradeAppSettings s;
    CTerminalSettings io(s, Ini(), "Zezize", nullptr, nullptr);
    // Written out this takes 14 characters, within the 19 a read looks at, so it comes back whole,
    // negative number included.
    const int32_t rect[4] = {-5, 0, 1920, 1080};
    ASSERT_TRUE(io.WriteSizePosLastDeal(rect));
    int32_t back[4] = {};
    io.ReadSizePosLastDeal(back);
    EXPECT_EQ(std::vector<int32_t>(back, back + 4), (std::vector<int32_t>{-5, 0, 1920, 1080}));
    EXPECT_NE(zvtest::ReadFile(Ini()).find("PlacementLastDeal=-5,0,1920,1080\n"),
              std::string::npos);
}

// The tool over the file of the check: corrected values written back, every
// value as crudini reads it, one rename for the save.
TEST_F(SettingsFiles, ToolWritesOnceAndCrudiniReadsEveryValue) {
    // Three values that a read corrects, and a text with slashes and inner quotes that another ini
    // reader might take for a comment or for quoting.
    zvtest::WriteFile(Ini(),
                      "[Zezize]\nnProfitDigit=7\nOptionPosGroup=5\n"
                      "LastRepoDate1=2024011599\nDealIsinString=a//b \"c\"\n");
    const std::string tool = ZV_TERMINAL_SETTINGS;
    std::string out;
    // strace where it is installed and may trace (a container may forbid it).
    const bool strace =
        access("/usr/bin/strace", X_OK) == 0 &&
        zvtest::RunProgram({"/usr/bin/strace", "-qq", "-o", "/dev/null", "/bin/true"}) == 0;
    if (strace) {
        // The leak checker cannot run under ptrace.
        const char* asan = std::getenv("ASAN_OPTIONS");
        // Options already in the environment are kept, and the new one is added after a colon:
        // "a=1" becomes "a=1:detect_leaks=0".
        const std::string asan_options =
            "ASAN_OPTIONS=" + std::string(asan ? asan : "") + (asan ? ":" : "") + "detect_leaks=0";
        // -f follows child processes as well, and -E hands the sanitizer options to the traced
        // tool. The trace is limited to the rename calls, so the file holds little else.
        ASSERT_EQ(zvtest::RunProgram({"/usr/bin/strace", "-f", "-qq", "-o", dir.Path("trace"), "-E",
                                      asan_options, "-e", "trace=rename,renameat,renameat2", tool,
                                      dir.dir().string(), "--firms", "1", "--instrument", "Si,1,2"},
                                     &out),
                  0);
        // The text "rename" also matches renameat and renameat2, so it does not matter which of
        // them the library uses. Two hits would mean that the file was replaced more than once.
        EXPECT_EQ(Count(zvtest::ReadFile(dir.Path("trace")), "rename"), 1u);
    } else {
        // The same run without the tracer: the values are still checked, just not the number of
        // renames.
        ASSERT_EQ(zvtest::RunProgram(
                      {tool, dir.dir().string(), "--firms", "1", "--instrument", "Si,1,2"}, &out),
                  0);
    }
    const auto lines = KeyLines(zvtest::ReadFile(Ini()));
    auto value_of = [&](const std::string& key) {
        for (const auto& [k, v] : lines)
            if (k == key) return v;
        // A recognisable text, so that an absent key is not mistaken for one with an empty value.
        return std::string("<missing>");
    };
    EXPECT_EQ(value_of("nProfitDigit"), "5");
    EXPECT_EQ(value_of("OptionPosGroup"), "0");
    EXPECT_EQ(value_of("LastRepoDate1"), "20240115");
    // The instrument given on the command line is a spot one with two decimals, and without keys
    // in the file it is saved with the default price 10.
    EXPECT_EQ(value_of("DIPriceRubleSpot_Si"), "10.00");
    // The two extra lines are the price and the count of that instrument. The four keys the file
    // started with are among the defaults, so they add nothing.
    EXPECT_EQ(lines.size(), kWrittenDefaults.size() + 2);
    // Placed after the checks that need no crudini, so those still run where it is not installed.
    if (access("/usr/bin/crudini", X_OK) != 0) GTEST_SKIP() << "crudini is not installed";
    for (const auto& [key, value] : lines) {
        std::string got;
        ASSERT_EQ(zvtest::RunProgram({"/usr/bin/crudini", "--get", Ini(), "Zezize", key}, &got), 0)
            << key;
        // crudini ends its output with a newline, and otherwise the value must come back exactly
        // as it stands in the file.
        EXPECT_EQ(got, value + "\n") << key;
    }
}

// The main frame's records.
TEST(FrameRecords, FileExistsLooksAtThePathItself) {
    zvtest::ScratchDir dir;
    zvtest::WriteFile(dir.Path("file"), "x");
    // A link whose target was never made: a check that followed links would report it as missing,
    // but the link itself is there and counts.
    ASSERT_EQ(::symlink(dir.Path("gone").c_str(), dir.Path("dangling").c_str()), 0);
    EXPECT_TRUE(FileExists(dir.Path("file")));
    // Directories count as well as regular files.
    EXPECT_TRUE(FileExists(dir.dir().string()));
    EXPECT_TRUE(FileExists(dir.Path("dangling")));
    EXPECT_FALSE(FileExists(dir.Path("missing")));
    EXPECT_FALSE(FileExists(""));
}

TEST(FrameRecords, TimePartsOfADealMoment) {
    const ZvTIME valid{2024, 3, 15, 14, 35, 27, 0, 500};
    const DealTimeParts parts = LocalTimeParts(valid);
    EXPECT_EQ(parts.hour, 14);
    EXPECT_EQ(parts.minute, 35);
    EXPECT_EQ(parts.second, 27);
    // Month 13 makes the whole moment invalid. All three parts then become -1, although the hour,
    // minute and second are fine on their own.
    const ZvTIME month13{2024, 13, 15, 14, 35, 27, 0, 0};
    const DealTimeParts bad = LocalTimeParts(month13);
    EXPECT_EQ(bad.hour, -1);
    EXPECT_EQ(bad.minute, -1);
    EXPECT_EQ(bad.second, -1);
    // A raw time value too large to be a date gives the same -1 instead of a wrapped hour.
    EXPECT_EQ(LocalTimeParts(INT64_MAX).hour, -1);
}

TEST(FrameRecords, WorkplaceForwarders) {
    CWorkplaceDoc doc;
    // This key does not begin with "Desk#", so it must survive the removal below, which takes both
    // numbered desks.
    FrameSetEntry(doc, "CurrentShare", std::make_unique<CCurrentShare>("Si-3.25"));
    FrameSetEntry(doc, "Desk#1", std::make_unique<CWindowOpen>(1));
    FrameSetEntry(doc, "Desk#2", std::make_unique<CWindowOpen>(2));
    FrameRemoveEntriesByPrefix(doc, "Desk#");
    EXPECT_NE(doc.LookupAs<CCurrentShare>("CurrentShare"), nullptr);
    // A removed entry is looked up as null, so callers have to check the pointer.
    EXPECT_EQ(doc.LookupAs<CWindowOpen>("Desk#1"), nullptr);
    // The document is marked as changed after entries were set and removed through the forwarders.
    EXPECT_TRUE(doc.IsModified());
}
