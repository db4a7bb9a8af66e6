// The options terminal's Tables page over stand-in settings of section
// "Vireza", a property container of the options window kinds and a
// recording refresh: the groups by firms and the market-maker right and
// their items, what Apply stores and refreshes and in which order, the
// highlight kinds, the board's grid bits, the colour table's forced flags,
// its defaults and its items' enabling, and an Apply without changes that
// writes nothing.
#include "vireza/opt_tables_page.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/color_table.h"
#include "base/res_string.h"
#include "base/settings.h"
#include "base/settings_io.h"
#include "controls/core/property_item.h"
#include "controls/qor_property_list_ctrl.h"
#include "settings/options_dialog.h"
#include "settings/tables_page.h"
#include "settings/view_properties.h"
#include "zezize_ru.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace qc = QorControls;
using Page = COptionsTablesPage;
using R = TablesRefresh;

// The window kinds of the options terminal the page edits, but the update
// window's: a set the registry lacks.
std::vector<ViewPropertiesKind> Kinds() {
    return {{"COptOrdersView", 4, 0xE0FFFF},
            {"CPosView", 4, 0xE0FFFF},
            {"CMyFormView", 4, 0xFAE6E6},
            {"CDealFormView", 4, 0xE1E4FF},
            {"COwnDealFormView", 4, 0xFFFFE1},
            {"COptCommonView", 4, 0xE1FFE1},
            {"CMoney", 4, 0xF7F7F7},
            {"COptMMView", 4, 0xF7F7F7},
            {"COptOrdersLogView", 4, 0xF7F7F7},
            {"COptPaneView", 3, 0xFFFFFF},
            {"CDialogWnd", 4, 0xFAE6E6}};
}

class OptTablesPageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetResourceModule(&ZezizeRussianTable);
        g_ColorTable = CColorTable(OptionColorTableLayout());
        std::filesystem::create_directories(dir.Path("ini"));
        m_protocol = g_strProtocolFile;
        g_strProtocolFile = dir.Path("Vireza.log");
        hooks.container = container.get();
        hooks.refresh = [this](R which) { refreshed.push_back(which); };
        hooks.market_maker = [this] { return market_maker; };
        context.settings = &settings;
        context.terminal = &terminal;
    }
    void TearDown() override {
        page.reset();
        g_strProtocolFile = m_protocol;
        g_ColorTable = CColorTable();
    }
    Page& Make(int32_t firms) {
        context.firm_count = firms;
        page.reset(dynamic_cast<Page*>(MakeOptTablesPage(context, hooks)));
        page->ExchangeValues(false);
        return *page;
    }
    void SetBool(int32_t id, int32_t value) {
        page->SetBool(id, value);
        page->OnItemChanged(id);
    }
    void Apply() {
        page->ExchangeValues(true);
        page->Apply();
    }
    bool Has(int32_t id) const { return page->List()->Items().Find(id) != nullptr; }
    bool Enabled(int32_t id) const { return page->List()->Items().Find(id)->enabled; }
    const qc::CQorProperties& Stored(const char* name) { return *container->Lookup(name); }
    std::string Ini() const { return dir.Path("ini/Vireza.ini"); }

    zvtest::ScratchDir dir{"opt_tables"};
    std::unique_ptr<CViewPropertiesContainer> container =
        LoadViewProperties(dir.Path("Vireza.ap"), nullptr, Kinds());
    CTradeAppSettings settings;
    CTerminalSettings terminal{settings, dir.Path("ini/Vireza.ini"), "Vireza", nullptr, nullptr};
    COptionsContext context;
    CTablesPageHooks hooks;
    bool market_maker = false;
    std::vector<R> refreshed;
    std::unique_ptr<Page> page;

  private:
    std::string m_protocol;
};

}  // namespace

// The groups built and, after an edit of each, what Apply stores and
// refreshes, in Apply's order.
TEST_F(OptTablesPageTest, GroupsByFirmsAndRightAndWhatApplyTouches) {
    const struct {
        int32_t firms;
        bool market_maker;
        std::vector<int32_t> groups;
        std::vector<R> refreshed;
    } cases[] = {
        {0,
         false,
         {400, 200, 300, 900, 980, 2000},
         {R::TradeForms, R::Deals, R::FutCommon, R::FutCommon, R::Update}},
        {0,
         true,
         {400, 200, 300, 700, 900, 980, 2000},
         {R::TradeForms, R::Deals, R::FutCommon, R::FutCommon, R::MarketMaker, R::Update}},
        {3,
         true,
         {400, 100, 140, 200, 300, 800, 600, 700, 1050, 900, 980, 2000},
         {R::OrdersLog, R::Positions, R::TradeForms, R::Deals, R::Deals, R::FutCommon, R::FutCommon,
          R::Money, R::MarketMaker, R::OrdersLog, R::Update}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firms * 10 + c.market_maker);
        container->RemoveAll();
        refreshed.clear();
        market_maker = c.market_maker;
        Make(c.firms);
        EXPECT_EQ(page->Groups(), c.groups);
        for (const int32_t g : c.groups) {
            if (g == 2000) continue;
            const int32_t hgrid = g + 2;  // the board has it already: off
            SetBool(hgrid, page->GetBool(hgrid) ? 0 : 1);
        }
        qc::LogFont font = page->GetFont(2001);
        font.lfHeight = -29;
        page->SetFont(2001, font);
        page->OnItemChanged(2001);
        Apply();
        EXPECT_EQ(refreshed, c.refreshed);
        EXPECT_EQ(Stored("CDialogWnd").font.lfHeight, -29);
        EXPECT_TRUE(Stored("COptCommonView").gridStyle & qc::PROP_GRID_HORZ);
        EXPECT_EQ(Stored("COptPaneView").gridStyle, qc::PROP_GRID_VERT);
        // A group not built keeps the container's set.
        EXPECT_EQ(Stored("COptOrdersLogView").gridStyle & qc::PROP_GRID_HORZ,
                  c.firms ? qc::PROP_GRID_HORZ : 0);
        EXPECT_EQ(Stored("CMoney").gridStyle & qc::PROP_GRID_HORZ,
                  c.firms ? qc::PROP_GRID_HORZ : 0);
        EXPECT_EQ(Stored("COptMMView").gridStyle & qc::PROP_GRID_HORZ,
                  c.market_maker ? qc::PROP_GRID_HORZ : 0);
        EXPECT_EQ(container->Lookup("CFutOrdersView"), nullptr);
    }
    // The items: all seven of an ordinary group, no triads for the account
    // state and the update window, the board's font, grids and triads, the
    // dialogs' font, the central strike's three after the ordinary line's.
    for (const int32_t id : {101, 107, 1051, 1057, 601, 606, 981, 986, 901, 902,
                             903, 907, 2001, 406,  407, 409, 437, 439, 440, 442})
        EXPECT_TRUE(Has(id)) << id;
    for (const int32_t id : {110, 607, 987, 904, 905, 906, 2002, 443}) EXPECT_FALSE(Has(id)) << id;
    EXPECT_EQ(page->List()->Items().Find(440)->name, "Центральный страйк");
    EXPECT_EQ(page->List()->Items().Find(907)->name, "Разбивать премии на триады");
}

// Highlight kinds by grid-style bits 4 and 8; the board keeps bits 1 and 2.
TEST_F(OptTablesPageTest, HighlightKindsAndTheBoardsGridBits) {
    qc::CQorProperties board = *container->Lookup("COptPaneView");
    board.gridStyle =
        qc::PROP_GRID_HORZ | qc::PROP_GRID_VERT | qc::PROP_ZEBRA_ROWS | qc::PROP_ZEBRA_COLUMNS;
    container->Set(&board);
    Make(1);
    const struct {
        const char* text;
        int32_t key;
        int style;
        int non_client;
    } cases[] = {{"Вертикальная", 2, qc::PROP_ZEBRA_COLUMNS, 1},
                 {"Нет", 0, 0, 0},
                 {"Горизонтальная", 1, qc::PROP_ZEBRA_ROWS, 0}};
    for (const auto& c : cases) {
        page->SetComboKey(1054, c.key);
        page->OnItemChanged(1054);
        EXPECT_EQ(page->GetText(1054), c.text);
        Apply();
        EXPECT_EQ(Stored("COptOrdersLogView").gridStyle, c.style) << c.text;
        EXPECT_EQ(Stored("COptOrdersLogView").drawNonClient, c.non_client) << c.text;
    }
    EXPECT_EQ(Stored("COptPaneView").gridStyle, qc::PROP_GRID_HORZ | qc::PROP_GRID_VERT);
    EXPECT_EQ(Stored("COptPaneView").clrGridZebra, 0xFFFFFFu);
}

// Entries 10 and 11 read as on whatever the file says; the central strike
// keeps its flag.
TEST_F(OptTablesPageTest, OrdinaryAndSelectedLinesReadAsOn) {
    zvtest::WriteFile(Ini(),
                      "[Vireza]\nColorStrUsual=0\nColorStrSelect=0\nColorCentralStrike=0\n"
                      "ColorCentralStrikeFon=255\n");
    Make(0);
    EXPECT_EQ(g_ColorTable.entries[10].on, 1);
    EXPECT_EQ(g_ColorTable.entries[11].on, 1);
    EXPECT_EQ(g_ColorTable.entries[9].on, 0);
    EXPECT_EQ(page->GetBool(437), 1);
    EXPECT_EQ(page->GetBool(440), 0);
    EXPECT_EQ(page->GetColor(442), 255u);
    EXPECT_TRUE(Enabled(440) && !Enabled(441) && !Enabled(442));
}

// Apply without a change stores the set the registry lacked and leaves
// the settings file alone: same bytes, same file (no replacement).
TEST_F(OptTablesPageTest, ApplyWithoutChangesWritesNothing) {
    const std::string text = "[Vireza]\nOptionToolBar=0\nColorSellUpFon=1\n";
    zvtest::WriteFile(Ini(), text);
    struct stat before {};
    ASSERT_EQ(stat(Ini().c_str(), &before), 0);
    market_maker = true;
    Make(2);
    ASSERT_EQ(container->Lookup("CUpdateView"), nullptr);
    Apply();
    EXPECT_EQ(refreshed, std::vector<R>{R::Update});
    ASSERT_NE(container->Lookup("CUpdateView"), nullptr);
    refreshed.clear();
    Apply();
    EXPECT_EQ(refreshed, std::vector<R>{});
    struct stat after {};
    ASSERT_EQ(stat(Ini().c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(zvtest::ReadFile(Ini()), text);
}

// The enabling rules, the defaults and the one write of the whole table.
TEST_F(OptTablesPageTest, DefaultValuesPutTheTwelveColoursBack) {
    zvtest::WriteFile(Ini(),
                      "[Vireza]\nOptionToolBar=0\nColorsFullView=0\nColorCentralStrikeFon=1\n"
                      "ColorStrSelectText=2\nColorSellUpFon=3\nColorDealEq=0\n");
    Make(0);
    EXPECT_EQ(page->MarkByColor(), 0);
    EXPECT_FALSE(Enabled(Page::kUseDefaults));
    for (int32_t id = 410; id <= 442; ++id) EXPECT_FALSE(Enabled(id)) << id;
    SetBool(Page::kMarkByColor, 1);
    EXPECT_TRUE(Enabled(Page::kUseDefaults) && Enabled(440) && Enabled(441) && Enabled(442));
    EXPECT_TRUE(Enabled(431) && !Enabled(432) && !Enabled(433));  // entry 7 is off
    SetBool(Page::kUseDefaults, 1);
    const ColorTableLayout& layout = OptionColorTableLayout();
    for (size_t i = 0; i < kColorEntries; ++i) {
        EXPECT_EQ(g_ColorTable.entries[i].text, layout.entries[i].defaults.text) << i;
        EXPECT_EQ(g_ColorTable.entries[i].fon, layout.entries[i].defaults.fon) << i;
    }
    EXPECT_EQ(g_ColorTable.entries[7].on, 0);  // the flags stay
    EXPECT_EQ(page->GetColor(442), 0xFF80FFu);
    for (int32_t id = 410; id <= 442; ++id) EXPECT_FALSE(Enabled(id)) << id;
    Apply();
    EXPECT_EQ(refreshed, (std::vector<R>{R::FutCommon, R::Update}));
    const std::string text = zvtest::ReadFile(Ini());
    for (const char* line :
         {"OptionToolBar=0\n", "ColorsFullView=1\n", "ColorCentralStrikeFon=16744703\n",
          "ColorStrSelectText=16777215\n", "ColorSellUpFon=65280\n", "ColorDealEq=0\n",
          "UserDefinedColor0=48640\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_EQ(text.find("OrdersOutOfBound"), std::string::npos);
    EXPECT_FALSE(page->ColorTableChanged());
}

// The central strike's background, changed and applied, is written under
// its key; the next dialog reads it back.
TEST_F(OptTablesPageTest, CentralStrikeBackgroundIsWritten) {
    Make(0);
    page->SetColor(442, 0x3366CC);
    page->OnItemChanged(442);
    EXPECT_TRUE(page->ColorTableChanged());
    Apply();
    EXPECT_EQ(refreshed, (std::vector<R>{R::FutCommon, R::Update}));
    EXPECT_NE(zvtest::ReadFile(Ini()).find("ColorCentralStrikeFon=3368652\n"), std::string::npos);
    g_ColorTable = CColorTable(OptionColorTableLayout());
    Make(0);
    EXPECT_EQ(page->GetColor(442), 0x3366CCu);
}

// The dialog makes the registered page; OK stores and writes what it shows.
TEST_F(OptTablesPageTest, TheDialogMakesTheOptionsPage) {
    SetTablesPageHooks(hooks);
    RegisterOptTablesPage();
    context.firm_count = 0;
    {
        COptionsDialog dialog(context);
        dialog.InitDialog();
        auto* tables = dynamic_cast<Page*>(dialog.Page(options_page::kTables));
        ASSERT_NE(tables, nullptr);
        EXPECT_EQ(tables->Groups(), (std::vector<int32_t>{400, 200, 300, 900, 980, 2000}));
        tables->SetBool(440, 0);
        tables->OnItemChanged(440);
        dialog.OnApply();
    }
    RegisterOptionsPage(options_page::kTables, {});
    SetTablesPageHooks({});
    EXPECT_NE(zvtest::ReadFile(Ini()).find("ColorCentralStrike=0\n"), std::string::npos);
    EXPECT_EQ(refreshed, (std::vector<R>{R::FutCommon, R::Update}));
}
