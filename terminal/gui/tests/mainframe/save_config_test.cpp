// The main frame's desks and saved configuration offscreen, with its ini,
// layout, workplace and protocol files in a scratch folder: the desks read
// at creation, a desk switch over the frame's windows, command 397 writing
// every file (the workplace file read back by the independent python3
// reader), a minimised frame, instruments no longer listed, the column
// sets' owners in order, and a save inside a save or one that throws.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <QAction>
#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/selections/combo_selections.h"
#include "base/workplace_app.h"
#include "docking/dock_view.h"
#include "gui/trade_app.h"
#include "gui/workplace_frame.h"
#include "ini/ini_text.h"
#include "mainframe/main_frame.h"
#include "testing/desk_maker.h"
#include "tradeapp/selection_hooks.h"
#include "zezize_ru.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

using Keys = std::vector<std::string>;

// Each text is recorded and answered with IDOK at once, so a box raised offscreen cannot hold up
// the run, and a test can check afterwards that none was raised.
class NoBoxes final : public IProtocolBoxUi {
  public:
    bool CanShowHere() const override { return true; }
    int Show(const std::string& text, uint32_t) override {
        shown.push_back(text);
        return IDOK;
    }
    Keys shown;
};

// A column-set owner that logs what it is asked under its name.
class LoggingKeeper final : public IColumnKeeper {
  public:
    // The log is a reference to one list shared by all keepers of a test, so its order is the
    // order of calls across owners. It must outlive every call the frame makes to them.
    LoggingKeeper(std::string name, Keys& log) : m_name(std::move(name)), m_log(log) {}
    void StoreColumnWidths() override { m_log.push_back("store " + m_name); }
    // Inserting a child named after the owner lets the test find in the saved file which element
    // the writer was handed. The name therefore has to be a valid XML element name.
    void WriteColumns(tinyxml2::XMLElement* grids) override {
        m_log.push_back("write " + m_name);
        grids->InsertNewChildElement(m_name.c_str());
    }
    void ReadColumns(const tinyxml2::XMLElement*) override { m_log.push_back("read " + m_name); }

  private:
    std::string m_name;
    Keys& m_log;
};

// Takes the digits in pairs: "4142" gives 0x41 and 0x42, so "AB". A lone last digit is dropped
// because the loop needs a full pair, and a pair such as "zz" makes std::stoi throw.
std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// The python reader's dump of a workplace file: key -> "class fields".
std::map<std::string, std::string> DumpWorkplace(const std::string& path) {
    std::string out;
    // EXPECT is used because the ASSERT macros need a function returning void. After a failed run
    // the parsing still goes on with whatever the reader printed, which the failure message also
    // shows.
    EXPECT_EQ(zvtest::RunProgram({ZV_PYTHON3, ZV_WORKPLACE_PY, "dump", path}, &out), 0) << out;
    std::map<std::string, std::string> entries;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string word, key, rest;
        words >> word;
        // An empty line leaves the word empty and is skipped here too.
        if (word != "entry") continue;
        words >> key;
        std::getline(words, rest);
        // getline leaves the blank that followed the key at the front of the rest. So "entry 4142
        // CWindowOpen 1" is stored as "AB" -> "CWindowOpen 1", and an entry without fields as an
        // empty string. A repeated key keeps its last value.
        entries[Unhex(key)] = rest.substr(rest.empty() ? 0 : 1);
    }
    return entries;
}

using basetest::MakeDesk;

class SaveConfigTest : public ::testing::Test {
  protected:
    // The paths are built before the context because its names are taken from their c_str(). The
    // protocol path and the box UI are process-wide, so both are redirected before any frame
    // exists and put back in TearDown.
    void SetUp() override {
        SetResourceModule(&ZezizeRussianTable);
        m_ini = dir.Path("Zezize.ini");
        m_layout = dir.Path("Zezize.ap");
        m_workplace = dir.Path("Zezize.wnd");
        m_old_protocol = g_strProtocolFile;
        g_strProtocolFile = dir.Path("Zezize.log");
        SetProtocolBoxUi(&boxes);
        ctx.names = {"FUTURE_MAINFRAME_WND", "Zezize", m_ini.c_str(), m_layout.c_str(),
                     "Zezize.chm"};
        ctx.settings = &settings;
        // Two codes are known and every other one gives 0, which is how the test with the GONE key
        // makes an instrument count as no longer listed.
        ctx.instrument_id = [](const std::string& code) {
            return code == "RIZ6" ? 5 : code == "SiZ6" ? 6 : 0;
        };
        ctx.instrument_code = [](int32_t id) {
            return id == 5 ? std::string("RIZ6") : std::string();
        };
        ctx.current_instrument = [] { return 5; };
        ASSERT_TRUE(app.InitInstance());
        // The file does not exist yet: opening must succeed all the same and must not create it,
        // which the test of the minimised frame relies on.
        ASSERT_TRUE(app.OpenWorkplace(m_workplace));
    }
    // The frame goes first, while the protocol path and the box UI still belong to the test, so
    // whatever it writes or shows on its way out stays there. The override cursor belongs to the
    // whole application, so one left by a failed test would upset the next test's checks.
    void TearDown() override {
        frame.reset();
        SetProtocolBoxUi(nullptr);
        g_strProtocolFile = m_old_protocol;
        QGuiApplication::restoreOverrideCursor();  // none left: nothing
    }
    // The context is handed over in the constructor, so a test sets its hooks and counts before
    // calling this. On a second call the new frame is constructed before the old one is destroyed;
    // tests that need the old one gone first reset it themselves.
    CMainFrame& Make() {
        frame = std::make_unique<CMainFrame>(ctx);
        EXPECT_TRUE(frame->LoadFrame(CMainFrame::IDR_MAINFRAME));
        return *frame;
    }
    // A file that was never written reads as empty text, so a test can count lines without first
    // asking whether anything was logged.
    std::string Protocol() const {
        if (!std::filesystem::exists(g_strProtocolFile)) return {};
        return zvtest::ReadFile(g_strProtocolFile);
    }
    // The search resumes one character after each hit, so overlapping hits count: "aa" is found
    // twice in "aaa".
    static int CountIn(const std::string& text, const std::string& what) {
        int n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
    // Keys come in the order the desk holds them, not sorted, so comparisons check the order as
    // well.
    Keys DeskKeys(int32_t desk) {
        Keys keys;
        for (const auto& e : frame->GetDesk(desk).entries) keys.push_back(e->key);
        return keys;
    }
    // The layout file as written.
    std::unique_ptr<tinyxml2::XMLDocument> LayoutFile() const {
        // The document lives on the heap because tinyxml2 documents cannot be copied. It owns its
        // elements, so a caller must keep the returned pointer for as long as it uses any of them.
        auto doc = std::make_unique<tinyxml2::XMLDocument>();
        EXPECT_EQ(doc->LoadFile(m_layout.c_str()), tinyxml2::XML_SUCCESS);
        return doc;
    }
    // "name/number: keys" of each VirtDesk in the layout file.
    Keys FileDesks() const {
        // Returns nothing when the root or VirtDesks is missing. A desk without panes gives just
        // its head, such as "A/0:".
        Keys out;
        const auto doc = LayoutFile();
        const tinyxml2::XMLElement* root = doc->RootElement();
        const tinyxml2::XMLElement* desks = root ? root->FirstChildElement("VirtDesks") : nullptr;
        if (!desks) return out;
        for (const auto* d = desks->FirstChildElement("VirtDesk"); d;
             d = d->NextSiblingElement("VirtDesk")) {
            // tinyxml2 returns null for a missing attribute, so this needs TabName and Id on each
            // desk, and key on each Pane below.
            std::string line =
                std::string(d->Attribute("TabName")) + "/" + d->Attribute("Id") + ":";
            for (const auto* p = d->FirstChildElement("Pane"); p; p = p->NextSiblingElement("Pane"))
                line += std::string(" ") + p->Attribute("key");
            out.push_back(line);
        }
        return out;
    }
    std::string IniValue(const std::string& key) const {
        const auto text = NS_ZvSysIni::IniText::Parse(zvtest::ReadFile(m_ini));
        // The marker tells an absent key from one saved with an empty value.
        return text.GetString("Zezize", key).value_or("<none>");
    }

    // Members are destroyed in reverse order, so the folder outlasts everything that may still
    // write into it, and the settings outlast the context and the frame that point to them.
    zvtest::ScratchDir dir;
    std::string m_ini, m_layout, m_workplace, m_old_protocol;
    NoBoxes boxes;
    CTradeAppSettings settings;
    CMainFrameContext ctx;
    CWorkplaceApp app;
    std::unique_ptr<CMainFrame> frame;
};

// Neither desk has an Id and VirtDesks has no AlignedToTop, so the desks are numbered by position
// and each missing attribute costs one protocol line. The exact counts, 2 and 1, show the file is
// read once: a second read would double them.
TEST_F(SaveConfigTest, DesksOfTheLayoutFileAreReadOnceAtCreationWithoutBoxes) {
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before Make() loads the frame.
    std::ofstream(m_layout) << "<Root><VirtDesks SelectedTab=\"1\">"
                               "<VirtDesk TabName=\"A\"><Pane key=\"DealView\"/></VirtDesk>"
                               "<VirtDesk TabName=\"B\"><Pane key=\"PosView\"/></VirtDesk>"
                               "</VirtDesks></Root>";
    Make();
    ASSERT_EQ(frame->GetDeskCount(), 2);
    EXPECT_EQ(frame->GetDesk(0).number, 0);
    EXPECT_EQ(frame->GetDesk(1).number, 1);
    EXPECT_EQ(frame->GetCurrentDeskIndex(), 1);
    EXPECT_EQ(DeskKeys(1), (Keys{"PosView"}));
    const std::string protocol = Protocol();
    EXPECT_EQ(CountIn(protocol, "VirtDesk element Id property doesn't exist"), 2);
    EXPECT_EQ(CountIn(protocol, "VirtDesks element AlignedToTop property doesn't exist"), 1);
    EXPECT_EQ(CountIn(protocol, "SelectedTab property"), 0);
    // A faulty layout is reported in the protocol alone; a box at creation would stop the start
    // until somebody answered it.
    EXPECT_TRUE(boxes.shown.empty());
}

// The switch closes windows itself, which must not count as the user closing them: desk 0 keeps
// both keys, or there would be nothing to restore on return. CloseView on the current desk is the
// opposite case and does remove the key.
TEST_F(SaveConfigTest, ADeskSwitchClosesTheFramesWindowsAndLeavesTheListAsItWas) {
    Make();
    frame->SetDesks({MakeDesk("A", 0, {}), MakeDesk("B", 1, {})});
    for (const char* key : {"MyFormViewKey#RIZ6#0", "MyFormViewKey#SiZ6#0"}) {
        frame->AddView(key, new QWidget, key);
        frame->SetPaneOnCurrentDesk(key);
    }
    frame->SetCurrentDesk(1);
    EXPECT_EQ(frame->FindView("MyFormViewKey#RIZ6#0"), nullptr);
    EXPECT_EQ(frame->FindView("MyFormViewKey#SiZ6#0"), nullptr);
    EXPECT_EQ(DeskKeys(0), (Keys{"MyFormViewKey#RIZ6#0", "MyFormViewKey#SiZ6#0"}));
    EXPECT_TRUE(DeskKeys(1).empty());

    // A window closed on the current desk leaves its list.
    frame->SetCurrentDesk(0);
    frame->AddView("MyFormViewKey#RIZ6#0", new QWidget, "RIZ6");
    frame->CloseView("MyFormViewKey#RIZ6#0");
    // SiZ6 stays listed although its window was not added again: the list changes for the closed
    // key only.
    EXPECT_EQ(DeskKeys(0), (Keys{"MyFormViewKey#SiZ6#0"}));
}

TEST_F(SaveConfigTest, Command397WritesIniLayoutDesksAndTheWorkplaceRecords) {
    Make();
    // The third desk has number 4 but index 2. The two differ on purpose, so a mix-up shows: the
    // file must hold Id 4 for the desk and SelectedTab 2 for the choice.
    frame->SetDesks({MakeDesk("Main", 0, {"DealView"}), MakeDesk("Second", 1, {"PosView"}),
                     MakeDesk("Third", 4, {"MyFormViewKey#RIZ6#4"})});
    frame->SetCurrentDeskIndex(2);
    frame->setGeometry(30, 40, 700, 500);
    frame->show();
    // MDI children: a workplace frame and a plain one; a record of an
    // earlier save's child must go.
    app.GetWorkplaceDoc()->SetEntry("CMainFrame::CStaleFrame", std::make_unique<CWindowOpen>(1));
    // The record's key is "CMainFrame::" plus the class of the child, so two children of different
    // classes give two records. The stale one set above shares that prefix and must be dropped by
    // the save.
    auto* workplace_frame = new CWorkplaceFrame;
    ASSERT_TRUE(workplace_frame->Create(frame->MdiArea(), "frame", WS_VISIBLE, kDefaultRect));
    frame->MdiArea()->addSubWindow(new QMdiSubWindow)->show();

    ASSERT_NE(frame->SaveConfigAction(), nullptr);
    EXPECT_EQ(frame->SaveConfigAction()->data().toInt(), 397);
    // Triggering the action goes through the same connection as the menu, and the save has
    // finished when the call returns, so the files can be read straight away.
    frame->SaveConfigAction()->trigger();

    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_NE(IniValue("BarState"), "<none>");
    EXPECT_EQ(IniValue("PlacementLastDeal"), "342,23,640,79");
    EXPECT_EQ(FileDesks(),
              (Keys{"Main/0: DealView", "Second/1: PosView", "Third/4: MyFormViewKey#RIZ6#4"}));
    const auto layout = LayoutFile();
    EXPECT_STREQ(layout->RootElement()->FirstChildElement("VirtDesks")->Attribute("SelectedTab"),
                 "2");
    // Grids is written even though this test registers no column owner.
    EXPECT_NE(layout->RootElement()->FirstChildElement("Grids"), nullptr);
    EXPECT_NE(layout->RootElement()->FirstChildElement("WindowsState"), nullptr);
    EXPECT_NE(layout->RootElement()->FirstChildElement("Panes"), nullptr);

    const auto entries = DumpWorkplace(m_workplace);
    // The map sorts by key, so CWorkplaceFrame comes before QMdiSubWindow whatever order the
    // children were made in. Comparing the whole list also proves the stale record is gone.
    Keys children;
    for (const auto& [key, value] : entries)
        if (key.rfind("CMainFrame::", 0) == 0) children.push_back(key + " " + value);
    EXPECT_EQ(children, (Keys{"CMainFrame::CWorkplaceFrame CWindowOpen 1",
                              "CMainFrame::QMdiSubWindow CWindowOpen 1"}));
    ASSERT_TRUE(entries.count("CurrentShare"));
    EXPECT_EQ(entries.at("CurrentShare"), "CCurrentShare " + std::string("52495a36"));
    ASSERT_TRUE(entries.count("MainWindowPosition"));
    // The expected rectangle is read from the frame, as the platform may not keep the requested
    // one. Right and bottom are origin plus size, not QRect::right(), which is one less: 30,40
    // with 700 by 500 would give 730 and 540, not 729 and 539.
    const QRect normal = frame->normalGeometry();
    std::ostringstream placement;
    placement << "CFrameProp 1 -1 -1 -1 -1 " << normal.x() << " " << normal.y() << " "
              << normal.x() + normal.width() << " " << normal.y() + normal.height();
    EXPECT_EQ(entries.at("MainWindowPosition"), placement.str());
    EXPECT_EQ(Protocol().find("SaveConfig"), std::string::npos) << Protocol();
}

// The context resolves RIZ6 to 5 and GONE to 0, so the GONE pane must go from the frame and from
// the desk. DealView carries no instrument code and is left alone.
TEST_F(SaveConfigTest, InstrumentsNoLongerListedLeaveTheirPaneAndTheSavedDesks) {
    Make();
    for (const char* key : {"MyFormViewKey#RIZ6#0", "MyFormViewKey#GONE#0", "DealView"}) {
        auto* view = new Docking::CDockView;
        // The qualified name calls the base class's AddView, which takes a rectangle for the
        // docked view, instead of the frame's own version used for plain windows in the other
        // tests.
        frame->Docking::CMDIDockFrame::AddView(key, view, key, {0, 0, 200, 100});
        frame->SetPaneOnCurrentDesk(key);
    }
    frame->SaveConfig(true);
    Keys keys;
    frame->CollectAllKeys(keys);
    // Sorted because the order of the frame's keys is not under test here. The desk line below is
    // compared unsorted: RIZ6 and DealView must keep their order once GONE has dropped out between
    // them.
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(keys, (Keys{"DealView", "MyFormViewKey#RIZ6#0"}));
    // No layout file existed at creation, so the frame has one default desk with number 0 and its
    // name from the resources.
    const std::string main = LoadResString(6160);
    EXPECT_EQ(FileDesks(), (Keys{main + "/0: MyFormViewKey#RIZ6#0 DealView"}));
}

// Only the step that stores window positions is skipped, with one protocol line to say so. The ini
// and layout steps must still run, so the skip may not end the whole save.
TEST_F(SaveConfigTest, AMinimisedFrameSavesIniLayoutAndDesksButNotTheWorkplaceFile) {
    Make();
    frame->setWindowState(Qt::WindowMinimized);
    frame->SaveConfig(true);
    EXPECT_NE(IniValue("BarState"), "<none>");
    EXPECT_EQ(FileDesks().size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(m_workplace));
    EXPECT_EQ(CountIn(Protocol(), "Главное окно минимизировано. не сохраняем положения окон."), 1);
}

TEST_F(SaveConfigTest, ColumnSetsAreAskedInOrderWithTheFirmsOnesOnlyForFirms) {
    // Eight sets are written without firms. With a firm the own deals, own multileg deals,
    // positions and account sets join them, which makes twelve.
    const Keys base_writes = {"write Common", "write Trade", "write MM",    "write Log",
                              "write Deals",  "write Multi", "write Index", "write Update"};
    const Keys firm_writes = {"write Common",   "write Trade",    "write MM",
                              "write Log",      "write Deals",    "write Multi",
                              "write OwnDeals", "write OwnMulti", "write Positions",
                              "write Account",  "write Index",    "write Update"};
    const struct {
        int32_t firms;
        Keys writes;
    } cases[] = {{0, base_writes}, {1, firm_writes}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.firms);
        // Set before Make(), since the frame receives the context in its constructor; each case
        // therefore gets a frame of its own.
        ctx.firm_count = c.firms;
        Make();
        Keys log;
        // The owners are registered in exactly the reverse of the expected store order. A frame
        // that simply followed registration would start with "store Update" and fail.
        const std::pair<ColumnOwner, const char*> owners[] = {
            {ColumnOwner::update_view, "Update"},
            {ColumnOwner::account_view, "Account"},
            {ColumnOwner::indices_view, "Index"},
            {ColumnOwner::positions_view, "Positions"},
            {ColumnOwner::own_multileg_deals_view, "OwnMulti"},
            {ColumnOwner::multileg_deals_view, "Multi"},
            {ColumnOwner::own_deals_view, "OwnDeals"},
            {ColumnOwner::deals_view, "Deals"},
            {ColumnOwner::orders_log_doc, "Log"},
            {ColumnOwner::market_maker_doc, "MM"},
            {ColumnOwner::trade_doc, "Trade"},
            {ColumnOwner::fut_common_doc, "Common"}};
        std::vector<std::unique_ptr<LoggingKeeper>> keepers;
        for (const auto& [role, name] : owners) {
            // The vector owns the keepers and the frame only gets plain pointers, so they have to
            // stay alive until the frame is reset at the end of the pass.
            keepers.push_back(std::make_unique<LoggingKeeper>(name, log));
            frame->SetColumnKeeper(role, keepers.back().get());
        }
        frame->SaveConfig(true);
        Keys writes;
        for (const std::string& line : log)
            if (line.rfind("write", 0) == 0) writes.push_back(line);
        EXPECT_EQ(writes, c.writes);
        // Widths are stored before anything is written: documents first,
        // then the views in their fixed order.
        ASSERT_GE(log.size(), 12u);
        // All twelve owners store their widths in both cases, even with no firms, when only eight
        // are written. Twelve stores at the head of the log mean no write came before the last of
        // them.
        EXPECT_EQ(Keys(log.begin(), log.begin() + 12),
                  (Keys{"store Common", "store Trade", "store MM", "store Log", "store Deals",
                        "store OwnDeals", "store Multi", "store OwnMulti", "store Positions",
                        "store Index", "store Account", "store Update"}));
        // The writes land in Grids of the file.
        const auto layout = LayoutFile();
        EXPECT_NE(layout->RootElement()->FirstChildElement("Grids")->FirstChildElement("Trade"),
                  nullptr);

        log.clear();
        frame->LoadGrids();
        EXPECT_EQ(log.front(), "read Deals");
        EXPECT_EQ(log.back(), "read Update");
        // The counts fit the views alone: deals, multileg deals, index and update without firms,
        // and the four firm views on top with them. The log was cleared first, so lines of the
        // save are not counted.
        EXPECT_EQ(log.size(), c.firms ? 8u : 4u);
        // The frame must go before this pass ends, because the keepers and the log it reaches are
        // locals of the loop body.
        frame.reset();
    }
}

TEST_F(SaveConfigTest, ASaveInsideASaveReturnsAtOnceAndAThrowLeavesItsLineAndNoCursor) {
    int filters = 0;
    bool inner_saw_cursor = false;
    // The hook runs in the middle of a save and asks for another one. If that were not refused, it
    // would call itself again and again, so a count of 1 proves the refusal. It also looks at the
    // cursor while the save has it set.
    ctx.save_filters = [&] {
        ++filters;
        inner_saw_cursor = QGuiApplication::overrideCursor() != nullptr;
        frame->SaveConfig(true);  // returns at once: no second filters save
    };
    Make();
    frame->SaveConfig(true);
    EXPECT_EQ(filters, 1);
    EXPECT_TRUE(inner_saw_cursor);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    EXPECT_FALSE(frame->IsSavingConfig());
    // The frame goes before the layout file is removed, so nothing the first frame writes on its
    // way out can recreate the file. Its absence is what the check after the throw relies on.
    frame.reset();
    std::filesystem::remove(m_layout);

    // A step that throws: the line, the cursor gone, the later steps not run
    // (no layout file written), and the next save runs again.
    bool fail = true;
    // The flag is captured by reference, so clearing it later lets the same frame save normally
    // without being made again.
    ctx.save_filters = [&] {
        if (fail) throw std::runtime_error("filters");
    };
    Make();
    // The exception must not leave SaveConfig: nothing here catches it, so one that escaped would
    // fail the test.
    frame->SaveConfig(true);
    EXPECT_EQ(CountIn(Protocol(), "CMainFrame::SaveConfig(). Exception."), 1);
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
    // The filters are saved before the layout, so a missing layout file shows that the steps after
    // the throw were skipped.
    EXPECT_FALSE(std::filesystem::exists(m_layout));
    fail = false;
    // This save works only if the failed one cleared its running mark; otherwise it would return
    // at once like the nested save above.
    frame->SaveConfig(true);
    EXPECT_TRUE(std::filesystem::exists(m_layout));
}

TEST_F(SaveConfigTest, TheRememberedChoicesComeBackWithTheNextFrame) {
    const ext::ref_ptr<CZvFutInfoDataStream> no_store;
    {
        CComboSelections first(no_store);
        // The hooks go into the context, so they are connected before the frame is built from it.
        ConnectComboSelections(ctx, first);
        g_pMainFrame = &Make();
        // Two values are stored under one name with different second keys, so a save that kept
        // only one per name would be noticed.
        first.SetSelection("DefaultInvestorCode", "FZ00", "001 one");
        first.SetSelection("DefaultInvestorCode", "FZ01", "002 two");
        first.SetSelectedSortOrder("OwnOrders", 2);
        frame->SaveConfig(true);
        // The global is cleared before the frame is destroyed so that it never points to a dead
        // one. The frame then goes before the selections its hooks lead to, and the second set can
        // learn the values from the saved files alone.
        g_pMainFrame = nullptr;
        frame.reset();
    }
    CComboSelections second(no_store);
    ConnectComboSelections(ctx, second);
    // Make() cannot serve here: the choices are restored inside LoadFrame through g_pMainFrame, so
    // the global has to be set between the constructor and that call.
    const auto made = [this]() -> CMainFrame& {
        frame = std::make_unique<CMainFrame>(ctx);
        g_pMainFrame = frame.get();  // the hooks reach the frame being made
        EXPECT_TRUE(frame->LoadFrame(CMainFrame::IDR_MAINFRAME));
        return *frame;
    };
    made();
    g_pMainFrame = nullptr;
    EXPECT_EQ(second.GetSelection("DefaultInvestorCode", "FZ00"), "001 one");
    EXPECT_EQ(second.GetSelection("DefaultInvestorCode", "FZ01"), "002 two");
    EXPECT_EQ(second.GetSelectedSortOrder("OwnOrders"), 2);
}

}  // namespace

namespace {

// Runs the desk probe on `folder` with the given steps: its output.
std::string RunProbe(const std::string& folder, std::vector<std::string> steps) {
    // Each run is a separate process, so one run hands its state to the next only through the
    // files in the folder.
    std::vector<std::string> argv{ZV_DESK_PROBE, folder};
    argv.insert(argv.end(), steps.begin(), steps.end());
    std::string out;
    EXPECT_EQ(zvtest::RunProgram(argv, &out), 0) << out;
    return out;
}

// The lines of the probe's dump (the desk lists, the current index and the
// current desk's views with their rectangles).
Keys DumpLines(const std::string& out) {
    Keys lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind("list ", 0) == 0 || line.rfind("desk ", 0) == 0 ||
            line.find("View") != std::string::npos)
            lines.push_back(line);
    return lines;
}

// xmllint ends its answer with a line break; the trailing blanks are cut so that a count compares
// equal to plain "3".
std::string XPath(const std::string& expr, const std::string& file) {
    std::string out;
    EXPECT_EQ(zvtest::RunProgram({ZV_XMLLINT, "--xpath", expr, file}, &out), 0) << out;
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

TEST(DeskRuns, ThreeDesksSavedByCommand397ComeBackInTheNextRun) {
    zvtest::ScratchDir dir;
    std::ofstream(dir.Path("Zezize.ap"))
        << "<Root><VirtDesks SelectedTab=\"0\" AlignedToTop=\"0\">"
           "<VirtDesk TabName=\"A\" Id=\"0\"/><VirtDesk TabName=\"B\" Id=\"1\"/>"
           "<VirtDesk TabName=\"C\" Id=\"2\"/></VirtDesks></Root>";
    // The steps fill desk 0 with deals and positions, desk 1 with orders and money, and desk 2
    // with the index view, then return to desk 1, add an MDI child, save and dump. OrdersView was
    // opened before MoneyView but activated after it, so the list must end with it.
    const std::string first =
        RunProbe(dir.Path(""),
                 {"open", "DealView",  "open",     "PosView",    "desk", "1", "open", "OrdersView",
                  "open", "MoneyView", "activate", "OrdersView", "desk", "2", "open", "IndexView",
                  "desk", "1",         "child",    "save",       "dump"});
    const Keys saved = DumpLines(first);
    ASSERT_GE(saved.size(), 6u) << first;
    EXPECT_EQ(Keys(saved.begin(), saved.begin() + 4),
              (Keys{"list 0 A: DealView PosView", "list 1 B: MoneyView OrdersView",
                    "list 2 C: IndexView", "desk 1"}));
    // The rectangles after the names are not fixed here. The next run's dump is compared with
    // these lines as a whole, which covers them.
    EXPECT_EQ(saved[4].rfind("MoneyView ", 0), 0u) << saved[4];
    EXPECT_EQ(saved[5].rfind("OrdersView ", 0), 0u) << saved[5];

    const std::string layout = dir.Path("Zezize.ap");
    EXPECT_EQ(XPath("count(//VirtDesks/VirtDesk)", layout), "3");
    EXPECT_EQ(XPath("string(//VirtDesks/@SelectedTab)", layout), "1");

    // The workplace file: the frame's placement, the current instrument and
    // the one MDI child of this save.
    const auto entries = DumpWorkplace(dir.Path("Zezize.wnd"));
    EXPECT_TRUE(entries.count("MainWindowPosition"));
    EXPECT_TRUE(entries.count("CurrentShare"));
    Keys children;
    for (const auto& [key, value] : entries)
        if (key.rfind("CMainFrame::", 0) == 0) children.push_back(key);
    EXPECT_EQ(children, (Keys{"CMainFrame::CWorkplaceFrame"}));

    // The next run shows the same desk, its views in the saved order and
    // places; a save without MDI children leaves no child record.
    EXPECT_EQ(DumpLines(RunProbe(dir.Path(""), {"dump", "save"})), saved);
    // The second run dumped before it saved and opened no MDI child, so its save must have removed
    // the child record left by the first run.
    Keys after;
    for (const auto& [key, value] : DumpWorkplace(dir.Path("Zezize.wnd")))
        if (key.rfind("CMainFrame::", 0) == 0) after.push_back(key);
    EXPECT_TRUE(after.empty());
}

}  // namespace
