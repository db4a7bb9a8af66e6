// The options form of the current report dialog offscreen over stand-in
// option deals: its controls, tabs and deal kinds with and without
// brokerage firms, its stored choices in the options terminal's section,
// a save of both files in its own wording, its own message when there is
// nothing to create, and the options terminal's commands 1710 (the report)
// and 341 (the central-strike recalculation, without a parent window).
#include "vireza/opt_report_dialog.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QTabWidget>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "app_commands.h"
#include "base/app_globals.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/selections/combo_selections.h"
#include "controls/core/combo_data_source.h"
#include "controls/list_view_ctrl.h"
#include "mainframe/frame_commands.h"
#include "plat/text.h"
#include "report_fixture.h"
#include "vireza/vireza_names.h"
#include "zezize_ru.h"
#include "zvtest/scratch_dir.h"

namespace {

using namespace currentreport;

// Takes the place of the message box, so a test does not block on one: each text is kept in order
// and answered with IDOK.
class BoxRecorder : public IProtocolBoxUi {
  public:
    bool CanShowHere() const override { return true; }
    int Show(const std::string& text, uint32_t) override {
        boxes.push_back(text);
        return IDOK;
    }
    std::vector<std::string> boxes;
};

// The texts are static and built on the first call, so entry 0 takes its string from the resource
// module set at that moment. The fixture sets the module before it makes a dialog. An index
// outside 0..2 gives an empty string.
class Codes : public QorControls::CComboDataSource {
  public:
    int GetCount() const override { return 3; }
    std::string GetText(int index) const override {
        static const std::string texts[] = {LoadResString(1432), "001 first", "002 second"};
        return index >= 0 && index < 3 ? texts[index] : std::string();
    }
};

// Answers each query with a null row list, which is how "no positions" is expressed here. The lock
// is still a real one, because PosLock must return a reference.
class NoPositions : public IReportPositions {
  public:
    CZvLock& PosLock() override { return m_lock; }
    const std::vector<ext::ref_ptr<PositionRecord>>* Rows(const std::string&, int32_t,
                                                          const std::string*) override {
        return nullptr;
    }

  private:
    CZvLock m_lock;
};

// The cast gives make_ref a typed null pointer, so the record is made without a series and strike
// lookup. roundto is the number of decimals the reports print the premium with.
vireza::option_ref MakeOption(int32_t id, const std::string& isin, const std::string& short_isin,
                              int32_t roundto, double min_step, double step_price) {
    auto o = ext::make_ref<OptSessContentsRecord>(static_cast<ext::ISeriesStrikeLookup*>(nullptr));
    o->isin_id = id;
    o->isin = isin;
    o->short_isin = short_isin;
    o->roundto = roundto;
    o->min_step = min_step;
    o->step_price = step_price;
    return o;
}

// Two own deals of FZ00 (one with a 3,000,000,000 id) and one of two other
// firms.
deal_list OptionDeals() {
    using reporttest::Deal;
    deal_list deals;
    // The arguments run: deal id, option id, premium, volume, seller's firm and client, buyer's
    // firm and client. The id 3000000000 is above the signed 32-bit limit of 2147483647, so a
    // narrowed id would show up in the written file.
    auto a = Deal(3000000000, 201, 1230, 3, "FZ00", "001", "FZ00", "002");
    a->kind = "E";
    deals.push_back(a);
    deals.push_back(Deal(1002, 202, 12.5, 7, "FZ00", "003", "FZ99", "777"));
    deals.push_back(Deal(1003, 201, 1240, 1, "FZ11", "001", "FZ22", "002"));
    return deals;
}

// Binary mode keeps line ends and dBASE bytes as they are on disk, which the size check in the
// save test relies on. A missing file reads as an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

QString Res(uint32_t id) {
    return QString::fromStdString(LoadResString(id));
}

// Sets process-wide state (resource module, terminal names, box handler, firm code) around each
// test and lends its own members to the dialogs as their data sources, so a dialog has to be gone
// before the fixture is.
class OptReportDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reporttest::UseUtc();
        SetResourceModule(&ZezizeRussianTable);
        SelectTerminal(kVirezaNames);
        SetProtocolBoxUi(&m_box);
        SetProtocolFile(m_dir.Path("Protocol.log"));
        // Kept before the next line overwrites it, so TearDown can put the earlier firm code back.
        m_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
        m_ini = m_dir.Path("Vireza.ini");
        // The two options differ in decimals on purpose: with roundto 0 the premium 1230 prints as
        // "1230", with roundto 2 the premium 12.5 prints as "12.50".
        m_options[201] = MakeOption(201, "RTS-12.26M151226CA100000", "RI100000BL6", 0, 10, 13);
        m_options[202] = MakeOption(202, "Si-12.26M151226PA90000", "Si90000BX6", 2, 0.01, 10);
    }
    void TearDown() override {
        // The handler points at a member of the fixture, so it has to be unregistered before that
        // member is destroyed.
        SetProtocolBoxUi(nullptr);
        g_szFirmCode.Set(m_firm);
        SelectTerminal(kZezizeNames);
        SetResourceModule(nullptr);
    }
    void WriteIni(const std::string& lines) {
        // The temporary stream closes at the end of the statement, so the settings are on disk
        // before a dialog reads them. Truncating drops whatever an earlier dialog stored.
        std::ofstream(m_ini, std::ios::trunc) << "[Vireza]\n" << lines;
    }
    CurrentReportSources Sources(bool firms, bool market_maker = false) {
        auto stores = std::make_shared<vireza::OptReportDialogStores>();
        stores->options.firm_code = "FZ00";
        stores->options.profit_digits = 2;
        stores->options.option = [this](int32_t id) {
            const auto it = m_options.find(id);
            // An id that is not in the map gives a null reference, not a blank record.
            return it == m_options.end() ? vireza::option_ref() : it->second;
        };
        stores->options.usd_rate = [] { return 0.0; };
        stores->lists.option_count = [] { return 0; };
        CurrentReportSources s;
        s.deals = &m_deals;
        s.positions = &m_positions;
        vireza::UseOptReportForm(s, stores);
        s.own_codes = &m_codes;
        s.selections = &m_selections;
        s.firms = firms;
        s.market_maker = market_maker;
        s.ini_file = m_ini;
        s.refresh_ms = 50;
        s.pump = [] { QApplication::processEvents(); };
        s.deals_complete = [] { return true; };
        // Reads m_chosen when the dialog asks for a file, not when the sources are built.
        s.choose_file = [this](const std::string&, const std::string&, bool) { return m_chosen; };
        return s;
    }
    // Controls are found by object name, which is their numeric id as text; the result is null
    // when there is none.
    QComboBox* Combo(CReport& d, int id) { return d.findChild<QComboBox*>(QString::number(id)); }
    QCheckBox* Check(CReport& d, int id) { return d.findChild<QCheckBox*>(QString::number(id)); }
    std::vector<QString> Items(QComboBox* c) {
        std::vector<QString> out;
        for (int i = 0; c && i < c->count(); ++i) out.push_back(c->itemText(i));
        return out;
    }

    zvtest::ScratchDir m_dir;
    BoxRecorder m_box;
    std::map<int32_t, vireza::option_ref> m_options;
    reporttest::FakeDeals m_deals{OptionDeals()};
    NoPositions m_positions;
    Codes m_codes;
    ext::ref_ptr<CZvFutInfoDataStream> m_no_info;
    // Built from m_no_info, so it must stay declared after it.
    CComboSelections m_selections{m_no_info};
    std::string m_ini, m_firm, m_chosen;
};

TEST_F(OptReportDialogTest, TheOptionsControlsTabsAndDealKindsFollowTheFirms) {
    const struct {
        bool firms, market_maker;
        const char* stored;
        std::vector<uint32_t> tabs, kinds;
        int shown_kind;
    } cases[] = {
        {false, false, "", {2662, 2663}, {2665, 2666}, 7},  // the default 6 turns into 7
        {true, false, "", {2662, 2663, 2661, 2660}, {2664, 2665, 2666}, 6},
        {true,
         true,
         "OwnAllDealsInReport=11\n",
         {2662, 2663, 2661, 2660, 2590},
         {2664, 2665, 2666},
         11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firms << c.market_maker);
        // Exit at the end of each pass writes to the same file, so it is rewritten here to start
        // each case from its own stored choices.
        WriteIni(c.stored);
        CReport d(Sources(c.firms, c.market_maker));
        d.show();
        ASSERT_EQ(d.Tabs()->count(), static_cast<int>(c.tabs.size()));
        EXPECT_EQ(d.Tabs()->objectName(), "1600");
        for (size_t i = 0; i < c.tabs.size(); ++i)
            EXPECT_EQ(d.Tabs()->tabText(static_cast<int>(i)), Res(c.tabs[i])) << i;
        std::vector<QString> kinds;
        for (uint32_t id : c.kinds) kinds.push_back(Res(id));
        EXPECT_EQ(Items(Combo(d, 506)), kinds);
        EXPECT_EQ(Combo(d, 506)->currentData().toInt(), c.shown_kind);
        // The options defaults: instrument first, descending, WINDOWS, appending.
        EXPECT_EQ(Items(Combo(d, 500)), (std::vector<QString>{Res(2640), Res(2641)}));
        EXPECT_EQ(Combo(d, 500)->currentIndex(), 1);
        EXPECT_EQ(Combo(d, 503)->currentText(), Res(2642));
        EXPECT_EQ(Combo(d, 504)->currentText(), Res(2672));
        EXPECT_EQ(Combo(d, 505)->currentText(), Res(2673));
        EXPECT_FALSE(Check(d, 510)->isChecked());
        EXPECT_TRUE(Check(d, 511)->isChecked());
        // Without firms: no clients and no position groupings to choose.
        EXPECT_EQ(Combo(d, 436)->isEnabled(), c.firms);
        EXPECT_EQ(Combo(d, 517)->isEnabled(), c.firms);
        EXPECT_EQ(Items(Combo(d, 517)).size(), c.firms ? 2u : 0u);
        EXPECT_EQ(d.List(386)->GetColumnCount(), 18);
        EXPECT_EQ(d.List(512)->GetColumnCount(), 19);
        // The list object exists even when its tab is not shown; it just has no columns.
        EXPECT_EQ(d.List(478)->GetColumnCount(), c.firms ? 15 : 0);
        EXPECT_EQ(d.List(513)->GetColumnCount(), c.market_maker ? 12 : 0);
        // Kind 6 keeps the two deals in which FZ00 takes part; kinds 7 and 11 show all three.
        EXPECT_EQ(d.List(386)->GetItemCount(), c.shown_kind == 6 ? 2 : 3);
        d.findChild<QAbstractButton*>("1")->click();  // Exit stores the choices
        // The first case began with nothing stored and must read back 7, so the replacement for
        // the default 6 is what gets saved.
        EXPECT_EQ(vireza::ReadOptReportSettings(m_ini, true).deal_choice, c.shown_kind);
        EXPECT_NE(ReadAll(m_ini).find("[Vireza]"), std::string::npos);
    }
}

TEST_F(OptReportDialogTest, ASaveWritesBothFilesInTheOptionsWording) {
    for (bool firms : {true, false}) {
        SCOPED_TRACE(firms);
        WriteIni("OwnAllDealsInReport=6\nReportDealDbfFile=1\nCreateAppendReportFile=1\n");
        // A separate file for each pass keeps the first pass's text and records from satisfying
        // the second pass's checks.
        m_chosen = m_dir.Path(firms ? "firms.txt" : "nofirms.txt");
        CReport d(Sources(firms));
        d.show();
        d.OnMakeReport();
        EXPECT_TRUE(m_box.boxes.empty());
        const std::string text = plat::Cp1251ToUtf8(ReadAll(m_chosen));
        auto has = [&](uint32_t id) {
            std::string t = AnsiToUtf8Text(LoadResString(id));
            // Text 2677 is compared up to its first apostrophe; the rest of it is left out of the
            // search.
            if (id == 2677) t = t.substr(0, t.find('\''));
            return text.find(t) != std::string::npos;
        };
        EXPECT_EQ(has(firms ? 2664 : 2665), true);
        EXPECT_TRUE(has(2663));
        EXPECT_EQ(has(2660), firms);
        EXPECT_EQ(has(2677), firms);
        // The option's name and its premium in its own decimals.
        EXPECT_NE(text.find("RI100000BL6\t1230\t3\t001\t002"), std::string::npos) << text;
        // The buyer belongs to FZ99, so its client code 777 is left blank after the seller's 003.
        EXPECT_NE(text.find("\t12.50\t7\t003\t\t"), std::string::npos) << text;
        const std::string dbf = ReadAll(DbfPathFor(m_chosen));
        // The stored kind 6 holds with firms and gives two records; without firms it becomes 7 and
        // gives all three.
        const size_t records = firms ? 2 : 3;
        // The extra byte is the end-of-file mark that closes a dBASE file.
        ASSERT_EQ(dbf.size(), kDbfHeaderSize + records * kDbfRecordSize + 1);
        EXPECT_NE(dbf.find("3000000000"), std::string::npos);
    }
}

TEST_F(OptReportDialogTest, NothingToCreateShowsTheOptionsText) {
    WriteIni("");
    m_chosen = m_dir.Path("none.txt");
    CReport d(Sources(true));
    d.show();
    // Both boxes are cleared explicitly, so the test does not depend on which of them starts
    // ticked.
    Check(d, 510)->setChecked(false);
    Check(d, 511)->setChecked(false);
    d.findChild<QAbstractButton*>("509")->click();
    ASSERT_EQ(m_box.boxes.size(), 1u);
    EXPECT_EQ(m_box.boxes[0], LoadResString(2654));
    EXPECT_FALSE(std::filesystem::exists(m_chosen));
}

// Command 1710 runs the report modally in the options terminal only;
// command 341 makes its dialog without a parent window.
TEST_F(OptReportDialogTest, TheOptionsCommandsOpenTheirDialogs) {
    WriteIni("");
    int reports = 0, recalcs = 0;
    // The factory is registered under kReport while the command sent below is kOptReport, so the
    // count of one also shows that the command leads to this window.
    RegisterFrameWindow(app_cmd::kReport, [&](QWidget* parent) -> QDialog* {
        ++reports;
        return new CReport(Sources(true), parent);
    });
    RegisterFrameWindow(app_cmd::kRecalcCS, [&](QWidget* parent) -> QDialog* {
        ++recalcs;
        EXPECT_EQ(parent, nullptr);
        return new QDialog(parent);
    });
    CAppCommands commands(CAppContext{});
    int seen = 0;
    QTimer closer;
    // OnCommand returns once its modal dialog has closed, so the dialog is inspected and dismissed
    // from a timer that fires inside the dialog's own event loop. The timer must be running before
    // the first command.
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QDialog*>(w);
            if (!d || !d->isVisible()) continue;
            ++seen;
            EXPECT_TRUE(d->isModal());
            if (auto* report = qobject_cast<CReport*>(d))
                EXPECT_EQ(report->findChild<QTabWidget*>("1600"), report->Tabs());
            // QDialog rejects on Escape, and sendEvent delivers the key at once, so the next tick
            // no longer finds the dialog visible and counts it once.
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(d, &escape);
        }
    });
    closer.start(20);
    EXPECT_TRUE(commands.OnCommand(app_cmd::kOptReport));
    EXPECT_TRUE(commands.OnCommand(app_cmd::kRecalcCS));
    // The futures terminal has neither command.
    SelectTerminal(kZezizeNames);
    // Both factories are still registered here, so the refusal comes from the selected terminal
    // and not from a missing window.
    EXPECT_FALSE(commands.OnCommand(app_cmd::kOptReport));
    EXPECT_FALSE(commands.OnCommand(app_cmd::kRecalcCS));
    closer.stop();
    // The factories hold references to this test's counters and must not outlive them.
    ClearFrameWindows();
    EXPECT_EQ(reports, 1);
    EXPECT_EQ(recalcs, 1);
    EXPECT_EQ(seen, 2);
}

}  // namespace
