// The Tables page over stand-in settings, a property container of its own
// and a recording refresh: the groups with and without firms and the
// market-maker right, the zebra key and the grid style, the colour items'
// enabling, the default colours, and what Apply stores, refreshes and
// writes to the settings file; the page in the options dialog and the
// colour dialog's custom colours.
#include "settings/tables_page.h"

#include <gtest/gtest.h>

#include <QColorDialog>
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
#include "settings/view_properties.h"
#include "zezize_ru.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace qc = QorControls;
using Page = COptionsTablesPage;
using R = TablesRefresh;

// The search resumes one character after each hit, so overlapping matches count too: "aa" is found
// twice in "aaa". An empty `what` matches at every position.
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

class TablesPageTest : public ::testing::Test {
  protected:
    // Redirects the process-wide state the page works on: the resource table, the colour table and
    // the protocol file, which goes to the scratch folder so that a test can read what was logged.
    // The "ini" folder has to exist before a settings write can succeed.
    void SetUp() override {
        SetResourceModule(&ZezizeRussianTable);
        g_ColorTable = CColorTable();
        std::filesystem::create_directories(dir.Path("ini"));
        m_protocol = g_strProtocolFile;
        g_strProtocolFile = dir.Path("Zezize.log");
        hooks.container = container.get();
        hooks.refresh = [this](R which) { refreshed.push_back(which); };
        // Reads the member at each call, so a test sets `market_maker` before Make() to choose the
        // right the page sees.
        hooks.market_maker = [this] { return market_maker; };
        context.settings = &settings;
        context.terminal = &terminal;
    }
    // The page goes first, while the settings, the container and the globals it was working with
    // are still in place.
    void TearDown() override {
        page.reset();
        g_strProtocolFile = m_protocol;
        g_ColorTable = CColorTable();
    }
    // Settings files, container sets and `market_maker` must be prepared before this call: the
    // page is built from them, and ExchangeValues(false) then loads its items.
    Page& Make(int32_t firms) {
        context.firm_count = firms;
        page = std::make_unique<Page>(context, hooks);
        page->ExchangeValues(false);
        return *page;
    }
    // A committed edit as the list reports it.
    void SetBool(int32_t id, int32_t value) {
        // Setting the value alone does not tell the page; greying, the colour table and the change
        // marks follow from OnItemChanged().
        page->SetBool(id, value);
        page->OnItemChanged(id);
    }
    // The dialog's Apply: the save-exchange, then the page's Apply.
    void Apply() {
        page->ExchangeValues(true);
        page->Apply();
    }
    // Takes ids of groups that were built: Find() gives null for an id that is not in the list,
    // and the result is dereferenced.
    bool Enabled(int32_t id) const { return page->List()->Items().Find(id)->enabled; }
    // The name must be of a known kind. A look-up makes a missing set with its defaults, so this
    // also works for a set the page did not store.
    const qc::CQorProperties& Stored(const char* name) { return *container->Lookup(name); }
    std::string Ini() const { return dir.Path("ini/Zezize.ini"); }
    std::string IniText() const {
        return std::filesystem::exists(Ini()) ? zvtest::ReadFile(Ini()) : std::string();
    }

    // Declaration order matters here: the container and the terminal settings take paths from
    // `dir` in their initializers, and `terminal` also takes `settings`.
    zvtest::ScratchDir dir{"tables"};
    std::unique_ptr<CViewPropertiesContainer> container =
        LoadViewProperties(dir.Path("layout.ap"), nullptr);
    CTradeAppSettings settings;
    CTerminalSettings terminal{settings, dir.Path("ini/Zezize.ini"), "Zezize", nullptr, nullptr};
    COptionsContext context;
    CTablesPageHooks hooks;
    bool market_maker = false;
    std::vector<R> refreshed;
    // Declared after what it uses, so it is destroyed before it.
    std::unique_ptr<Page> page;

  private:
    std::string m_protocol;
};

}  // namespace

// The groups built and what Apply stores and refreshes after an edit of
// every one of them.
TEST_F(TablesPageTest, GroupsByFirmsAndRightAndWhatApplyTouches) {
    // The refreshes are compared in order and with repeats. Two firms give fifteen groups and
    // fourteen refreshes, with OrdersLog three times, so equal ones are not merged. The order is
    // not that of the groups either: 400 comes first in the list, but its FutCommon comes after
    // the deals.
    const struct {
        int32_t firms;
        bool market_maker;
        std::vector<int32_t> groups;
        std::vector<R> refreshed;
    } cases[] = {
        {0,
         false,
         {400, 200, 300, 320, 500, 900, 2000},
         {R::TradeForms, R::Deals, R::RepoDeals, R::FutCommon, R::Index, R::Update}},
        {0,
         true,
         {400, 200, 300, 320, 500, 700, 900, 2000},
         {R::TradeForms, R::Deals, R::RepoDeals, R::FutCommon, R::Index, R::MarketMaker,
          R::Update}},
        {2,
         true,
         {400, 100, 120, 140, 200, 300, 320, 800, 820, 500, 600, 700, 1000, 900, 2000},
         {R::OrdersLog, R::OrdersLog, R::Positions, R::TradeForms, R::Deals, R::RepoDeals, R::Deals,
          R::OwnRepoDeals, R::FutCommon, R::Index, R::Money, R::MarketMaker, R::OrdersLog,
          R::Update}},
    };
    for (const auto& c : cases) {
        // Firms in the tens and the right in the units: two firms with the right show as 21.
        SCOPED_TRACE(c.firms * 10 + c.market_maker);
        // The container is shared by the cases. Without this the second case would find the
        // horizontal grids already stored by the first, and its edits would change nothing to
        // refresh.
        container->RemoveAll();
        refreshed.clear();
        market_maker = c.market_maker;
        Make(c.firms);
        EXPECT_EQ(page->Groups(), c.groups);
        for (const int32_t g : c.groups) {
            // The group 2000 has no grid item, so its font is edited below instead.
            if (g == 2000) continue;
            SetBool(g + 2, 1);  // the horizontal grid
        }
        // Item 2001's font is stored in the set "CDialogWnd". A negative lfHeight is a character
        // height.
        qc::LogFont font = page->GetFont(2001);
        font.lfHeight = -31;
        page->SetFont(2001, font);
        page->OnItemChanged(2001);
        Apply();
        EXPECT_EQ(refreshed, c.refreshed);
        EXPECT_EQ(Stored("CDialogWnd").font.lfHeight, -31);
        // A group not built keeps the container's set.
        EXPECT_EQ(Stored("CFutOrdersView").gridStyle & qc::PROP_GRID_HORZ,
                  c.firms ? qc::PROP_GRID_HORZ : 0);
        // The first case has no market-maker group, so its bit must still be clear as in the
        // default set; in the other two the edit of 702 sets it.
        EXPECT_EQ(Stored("CFutMMView").gridStyle & qc::PROP_GRID_HORZ,
                  c.market_maker ? qc::PROP_GRID_HORZ : 0);
        // Nothing changed since: nothing is stored or refreshed again.
        refreshed.clear();
        Apply();
        EXPECT_EQ(refreshed, std::vector<R>{});
    }
    // The items of an ordinary group, of one without triads, and of 400.
    EXPECT_TRUE(page->List()->Items().Find(207) && page->List()->Items().Find(406));
    // The page is still that of the last case, where the groups 500, 600 and 900 exist, so a null
    // here means that the item is left out and not its group.
    EXPECT_FALSE(page->List()->Items().Find(507) || page->List()->Items().Find(607) ||
                 page->List()->Items().Find(907));
    // The colour items end at 439: ten entries of three ids each from 410.
    EXPECT_FALSE(page->List()->Items().Find(440) || page->List()->Items().Find(2002));
}

TEST_F(TablesPageTest, ZebraKeyAndGridStyle) {
    qc::CQorProperties set = *container->Lookup("CMyFormView");
    // Both zebra bits at once, which no single combo key stands for, and a bit 0x40 that the page
    // has no item for. It must be in the container before Make() loads the items.
    set.gridStyle = qc::PROP_ZEBRA_ROWS | qc::PROP_ZEBRA_COLUMNS | qc::PROP_GRID_VERT | 0x40;
    set.drawNonClient = 1;
    container->Set(&set);
    Make(0);
    // With both bits set the rows win: key 1.
    EXPECT_EQ(page->GetComboKey(204), 1);
    EXPECT_EQ(page->GetText(204), "Горизонтальная");
    // Apply without an edit rebuilds the style: bit 2 only of the two.
    Apply();
    // The style is put together from the items, so the columns bit and 0x40 are dropped while the
    // vertical grid stays.
    EXPECT_EQ(Stored("CMyFormView").gridStyle, qc::PROP_ZEBRA_ROWS | qc::PROP_GRID_VERT);
    EXPECT_EQ(Stored("CMyFormView").drawNonClient, 0);
    // The rebuilt set differs from the stored one, and that alone brings the refresh, without an
    // edit.
    EXPECT_EQ(refreshed, std::vector<R>{R::TradeForms});
    // Starting from key 1, each case changes the stored key. Only the columns key 2 sets
    // drawNonClient, and the next case shows that it is cleared again.
    const struct {
        int32_t key;
        int style;
        int non_client;
    } cases[] = {{2, qc::PROP_ZEBRA_COLUMNS | qc::PROP_GRID_VERT, 1},
                 {0, qc::PROP_GRID_VERT, 0},
                 {1, qc::PROP_ZEBRA_ROWS | qc::PROP_GRID_VERT, 0}};
    for (const auto& c : cases) {
        page->SetComboKey(204, c.key);
        page->OnItemChanged(204);
        Apply();
        EXPECT_EQ(Stored("CMyFormView").gridStyle, c.style) << c.key;
        EXPECT_EQ(Stored("CMyFormView").drawNonClient, c.non_client) << c.key;
    }
}

TEST_F(TablesPageTest, DefaultValuesResetEveryColourAndGreyTheEntries) {
    // Written before Make(), which reads the colour table from it. The odd colours 1, 7 and 5 make
    // a reset visible, and the two zero flags show what a reset must leave alone.
    zvtest::WriteFile(Ini(),
                      "[Zezize]\nOptionToolBar=0\nColorsFullView=0\nColorSellUpFon=1\n"
                      "ColorStrSelectFon=7\nOrdersOutOfBoundFon=5\nColorDealEq=0\n");
    Make(0);
    EXPECT_EQ(page->MarkByColor(), 0);
    EXPECT_EQ(g_ColorTable.entries[0].fon, 1u);
    EXPECT_FALSE(Enabled(Page::kUseDefaults));
    EXPECT_FALSE(Enabled(410));
    SetBool(Page::kMarkByColor, 1);
    EXPECT_TRUE(Enabled(Page::kUseDefaults) && Enabled(410) && Enabled(411));
    // An entry has three ids from 410 + 3 * index: flag, text, background. Entry 7 starts at 431,
    // and its flag stays enabled so that it can be switched on again.
    EXPECT_TRUE(Enabled(431) && !Enabled(432));  // entry 7 is off
    SetBool(Page::kUseDefaults, 1);
    const CColorTable defaults;
    // Goes over the whole table, including entries such as 11 that have no item between 410 and
    // 439.
    for (size_t i = 0; i < kColorEntries; ++i) {
        EXPECT_EQ(g_ColorTable.entries[i].text, defaults.entries[i].text) << i;
        EXPECT_EQ(g_ColorTable.entries[i].fon, defaults.entries[i].fon) << i;
    }
    EXPECT_EQ(g_ColorTable.entries[7].on, 0);  // the flags stay
    EXPECT_EQ(page->MarkByColor(), 1);
    // Item 412 is the background of entry 0, read from the file as 1 and now back at its default.
    EXPECT_EQ(page->GetColor(412), 0x00FF00u);
    // While the defaults are in use the flags are greyed along with the colours.
    for (int32_t id = 410; id < 440; ++id) EXPECT_FALSE(Enabled(id)) << id;
    Apply();
    const std::string text = IniText();
    // Colours are stored as decimal 0xBBGGRR: 65280 is 0x00FF00 (green), 16711680 is 0xFF0000
    // (blue), 255 is red and 48640 is 0x00BE00. OptionToolBar is not the page's key and must
    // survive the write.
    for (const char* line : {"OptionToolBar=0\n", "ColorsFullView=1\n", "ColorSellUpFon=65280\n",
                             "ColorStrSelectFon=16711680\n", "OrdersOutOfBoundFon=255\n",
                             "ColorDealEq=0\n", "UserDefinedColor0=48640\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line;
    EXPECT_FALSE(page->ColorTableChanged());
}

TEST_F(TablesPageTest, MarkByColourOffOnlyGreysTheItems) {
    Make(0);
    const CColorTable before = g_ColorTable;
    SetBool(Page::kMarkByColor, 0);
    EXPECT_FALSE(Enabled(Page::kUseDefaults));
    for (int32_t id = 410; id < 440; ++id) EXPECT_FALSE(Enabled(id)) << id;
    // Greying leaves the table's values alone, so switching the marking on again brings the same
    // colours back.
    EXPECT_EQ(g_ColorTable.entries, before.entries);
    EXPECT_EQ(refreshed, std::vector<R>{});
    // An entry's flag is in force at once; its colours follow it.
    SetBool(Page::kMarkByColor, 1);
    // Item 437 is the flag of entry 9: 410 + 3 * 9. The table changes before Apply(), but the
    // refresh waits for it.
    SetBool(437, 0);
    EXPECT_EQ(g_ColorTable.entries[9].on, 0);
    EXPECT_TRUE(Enabled(437) && !Enabled(438) && !Enabled(439));
    EXPECT_EQ(refreshed, std::vector<R>{});
}

TEST_F(TablesPageTest, FontOfTradedContractsWritesTheWholeTable) {
    zvtest::WriteFile(Ini(), "[Zezize]\nOptionToolBar=0\n");
    Make(0);
    qc::LogFont font = page->GetFont(401);
    font.SetFaceName("DejaVu Sans");
    page->SetFont(401, font);
    page->OnItemChanged(401);
    // A font edit in the group 400 marks the colour table as changed too, though no colour was
    // touched.
    EXPECT_TRUE(page->ColorTableChanged());
    Apply();
    EXPECT_EQ(refreshed, std::vector<R>{R::FutCommon});
    EXPECT_EQ(Stored("CFutCommonView").font.FaceName(), "DejaVu Sans");
    const std::string text = IniText();
    // One "=" a key: OptionToolBar, ColorsFullView, three keys for each of twelve entries, and
    // sixteen custom colours, 54 in all.
    EXPECT_EQ(Count(text, "="), 1u + 1u + 36u + 16u);
    EXPECT_NE(text.find("ColorStrUsualFon=16777215\n"), std::string::npos);
    EXPECT_FALSE(page->ColorTableChanged());
}

TEST_F(TablesPageTest, FailedColourWriteKeepsTheChangeForTheNextApply) {
    // SetUp() makes the folder "ini" but not "gone", so the file cannot be written.
    CTerminalSettings gone{settings, dir.Path("gone/Zezize.ini"), "Zezize", nullptr, nullptr};
    context.terminal = &gone;
    Make(0);
    SetBool(402, 1);
    Apply();
    // The mark is cleared by a successful write and not by the attempt, so the edit is not lost.
    EXPECT_TRUE(page->ColorTableChanged());
    EXPECT_EQ(Count(zvtest::ReadFile(g_strProtocolFile), "WriteColorTable()"), 1u);
}

TEST_F(TablesPageTest, LimitsColoursAreWrittenAtEveryApply) {
    zvtest::WriteFile(Ini(), "[Zezize]\nOptionToolBar=0\n");
    Make(1);
    EXPECT_TRUE(Enabled(Page::kLimitsText));
    page->SetColor(Page::kLimitsText, 0x123456);
    page->OnItemChanged(Page::kLimitsText);
    Apply();
    // The whole file is compared, to show that these three keys are written without the rest of
    // the colour table. 1193046 is 0x123456.
    EXPECT_EQ(zvtest::ReadFile(Ini()),
              "[Zezize]\nOptionToolBar=0\nHighlightOrdersOutOfBound=1\n"
              "OrdersOutOfBoundText=1193046\nOrdersOutOfBoundFon=255\n");
    EXPECT_EQ(refreshed, std::vector<R>{R::OrdersLog});
    // A second Apply writes the three keys again.
    zvtest::WriteFile(Ini(), "[Zezize]\n");
    refreshed.clear();
    Apply();
    EXPECT_EQ(zvtest::ReadFile(Ini()),
              "[Zezize]\nHighlightOrdersOutOfBound=1\n"
              "OrdersOutOfBoundText=1193046\nOrdersOutOfBoundFon=255\n");
    // An edited limits colour keeps its refresh due as well. In the groups' test, where none was
    // edited, a second Apply() refreshes nothing.
    EXPECT_EQ(refreshed, std::vector<R>{R::OrdersLog});
    // Switching the entry off greys its colours and is in force at once.
    SetBool(Page::kLimitsOn, 0);
    EXPECT_EQ(g_ColorTable.entries[11].on, 0);
    EXPECT_FALSE(Enabled(Page::kLimitsText) || Enabled(Page::kLimitsFon));
}

TEST_F(TablesPageTest, TheDialogMakesTheRegisteredPage) {
    // The registration outlives the fixture and the lambda holds `this`, so it is taken back below
    // with an empty function.
    RegisterOptionsPage(options_page::kTables, [this](const COptionsContext& c) {
        return new COptionsTablesPage(c, hooks);
    });
    context.firm_count = 0;
    {
        COptionsDialog dialog(context);
        dialog.InitDialog();
        auto* tables = dynamic_cast<COptionsTablesPage*>(dialog.Page(options_page::kTables));
        ASSERT_NE(tables, nullptr);
        // Without a settings file the marking by colour is on.
        EXPECT_EQ(tables->GetBool(Page::kMarkByColor), 1);
        tables->SetBool(437, 0);
        tables->OnItemChanged(437);
        dialog.OnApply();
    }
    RegisterOptionsPage(options_page::kTables, {});
    // Item 437 is the flag of entry 9, ColorStrUsual. Finding it in the file shows that the
    // dialog's OnApply() reaches the page's save-exchange and Apply().
    EXPECT_NE(IniText().find("ColorStrUsual=0\n"), std::string::npos);
    EXPECT_EQ(refreshed, std::vector<R>{R::FutCommon});
}

TEST_F(TablesPageTest, TheColourDialogOffersTheCustomColours) {
    zvtest::WriteFile(Ini(), "[Zezize]\nUserDefinedColor2=255\n");
    ConnectCustomColors();
    Make(0);  // the page reads the table again
    // 255 is 0x0000FF with red in the low byte, hence QColor(255, 0, 0). Colour 0 is not in the
    // file and keeps its default 0x00BE00.
    EXPECT_EQ(QColorDialog::customColor(2), QColor(255, 0, 0));
    EXPECT_EQ(QColorDialog::customColor(0), QColor(0, 0xBE, 0));
    QColorDialog::setCustomColor(3, QColor(0, 0, 255));
    // An edit in the group 400 makes the colour table due for writing, and the custom colours are
    // written with it. The blue set above comes out as 0xFF0000, 16711680.
    SetBool(402, 1);
    Apply();
    // Drops the connection made by ConnectCustomColors(), which is not tied to the fixture.
    SetCustomColors(nullptr);
    const std::string text = IniText();
    EXPECT_NE(text.find("UserDefinedColor3=16711680\n"), std::string::npos);
    EXPECT_NE(text.find("UserDefinedColor2=255\n"), std::string::npos);
}
