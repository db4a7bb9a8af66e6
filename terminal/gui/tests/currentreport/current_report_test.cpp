// The current report dialog offscreen over stand-in deals and stores: the
// controls and tabs with and without brokerage firms, the stored choices
// read and written by Exit, the sort fields, the concealed lists of the
// side-by-side layout refreshed and written, Escape and Exit while a report
// is written, Enter in the client combo, and the saves (nothing to create,
// the quick-start question, a dBASE file that cannot be opened, a refused
// ".dbf" name, two saves appended to the same files).
#include "gui/current_report.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTabWidget>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app_commands.h"
#include "base/app_globals.h"
#include "base/currentreport/report_files.h"
#include "base/protocol.h"
#include "base/res_string.h"
#include "base/selections/combo_selections.h"
#include "controls/core/combo_data_source.h"
#include "controls/list_view_ctrl.h"
#include "controls/qor_combo_box_data_bind.h"
#include "controls/qor_combo_drop_list.h"
#include "currentreport/report_fixture.h"
#include "mainframe/frame_commands.h"
#include "plat/text.h"
#include "zezize_ru.h"
#include "zvtest/deadline.h"
#include "zvtest/scratch_dir.h"

namespace {

using namespace currentreport;

// Keeps the boxes the protocol would show and answers them.
class BoxRecorder : public IProtocolBoxUi {
  public:
    bool CanShowHere() const override { return true; }
    // Returns at once instead of opening a window, so a save that asks a question cannot block the
    // test. A test sets answer to IDYES or IDNO before the save.
    int Show(const std::string& text, uint32_t) override {
        boxes.push_back(text);
        return answer;
    }
    std::vector<std::string> boxes;
    int answer = IDOK;
};

// Three rows for the client combo. The first one, string 1432, is what the combo shows when
// nothing else has been picked.
class Codes : public QorControls::CComboDataSource {
  public:
    int GetCount() const override { return 3; }
    std::string GetText(int index) const override {
        // Filled on the first call and kept for the rest of the process, so the resource module
        // has to be set by then; SetUp does this before a dialog exists.
        static const std::string texts[] = {LoadResString(1432), "001 first", "002 second"};
        return index >= 0 && index < 3 ? texts[index] : std::string();
    }
};

// Null for every request means there are no position rows at all. The lock is a real one, since
// the interface hands it out by reference.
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

// Binary mode keeps every byte, which the dBASE size and header checks rely on. A file that cannot
// be opened gives an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

QString Res(uint32_t id) {
    return QString::fromStdString(LoadResString(id));
}

// SetUp points process-wide settings at members of this fixture. A test then writes the ini file
// if it needs stored choices, builds its sources and opens a CReport on them, and judges the
// result by the controls, the recorded boxes and the files in the scratch directory.
class CurrentReportTest : public ::testing::Test {
  protected:
    void SetUp() override {
        reporttest::UseUtc();
        SetResourceModule(&ZezizeRussianTable);
        SetProtocolBoxUi(&m_box);
        SetProtocolFile(m_dir.Path("Protocol.log"));
        // The firm code is global to the process, so the old value is kept for TearDown to put
        // back.
        m_firm = g_szFirmCode.Get();
        g_szFirmCode.Set("FZ00");
        m_ini = m_dir.Path("Zezize.ini");
    }
    void TearDown() override {
        // m_box dies with the fixture, so the protocol must not keep its address.
        SetProtocolBoxUi(nullptr);
        g_szFirmCode.Set(m_firm);
        SetResourceModule(nullptr);
    }
    // Replaces the whole file, so a case in a loop does not inherit keys from the one before.
    // Tests that never call this start with no ini file and can use its absence as proof that
    // nothing was stored.
    void WriteIni(const std::string& lines) {
        std::ofstream(m_ini, std::ios::trunc) << "[Zezize]\n" << lines;
    }
    // The sources hold pointers to members and lambdas that capture this, so a dialog built on
    // them must not outlive the fixture. The tests keep it as a local for that reason.
    CurrentReportSources Sources(bool firms, bool market_maker = false, int tab_control = 1) {
        CurrentReportSources s;
        s.deals = &m_deals;
        s.positions = &m_positions;
        s.options.deals = reporttest::Context(m_instruments);
        // Each request for the count is tallied, here and in mm_count, which lets a test see from
        // outside that the dialog has refreshed its lists.
        s.stores.instrument_count = [this] {
            ++m_instrument_counts;
            return 2;
        };
        s.stores.instrument_id_at = [](int i) { return i == 0 ? 101 : i == 1 ? 102 : 0; };
        s.stores.mm_count = [this] {
            ++m_mm_counts;
            return 0;
        };
        s.own_codes = &m_codes;
        s.selections = &m_selections;
        s.firms = firms;
        s.market_maker = market_maker;
        s.tab_control = tab_control;
        s.ini_file = m_ini;
        s.refresh_ms = 50;
        s.pump = [] { QApplication::processEvents(); };
        // Takes the place of the save dialog. The hook runs while OnMakeReport is still under way,
        // so a test can act on a busy dialog; the returned m_chosen is the picked path, and an
        // empty one means cancelled.
        s.choose_file = [this](const std::string&, const std::string&, bool) {
            ++m_dialogs;
            if (m_during_dialog) m_during_dialog();
            return m_chosen;
        };
        return s;
    }
    // Controls carry their numeric id as object name. The result is null when there is no such
    // control of that type.
    QComboBox* Combo(CReport& d, int id) { return d.findChild<QComboBox*>(QString::number(id)); }
    QCheckBox* Check(CReport& d, int id) { return d.findChild<QCheckBox*>(QString::number(id)); }
    std::vector<QString> Items(QComboBox* c) {
        std::vector<QString> out;
        for (int i = 0; i < c->count(); ++i) out.push_back(c->itemText(i));
        return out;
    }

    zvtest::ScratchDir m_dir;
    BoxRecorder m_box;
    reporttest::Instruments m_instruments;
    reporttest::FakeDeals m_deals{reporttest::FixtureDeals()};
    NoPositions m_positions;
    Codes m_codes;
    // A null stream, so the selections work without reference data. It has to be declared before
    // m_selections, which is initialized from it.
    ext::ref_ptr<CZvFutInfoDataStream> m_no_info;
    CComboSelections m_selections{m_no_info};
    std::string m_ini, m_firm, m_chosen;
    std::function<void()> m_during_dialog;
    int m_dialogs = 0;
    std::atomic<int> m_instrument_counts{0}, m_mm_counts{0};
};

TEST_F(CurrentReportTest, TheControlsAndTabsFollowTheFirmsAndTheStoredChoice) {
    const struct {
        bool firms, market_maker;
        const char* stored;  // OwnAllDealsInReport line
        int tabs;
        int shown_choice;  // selected in 566
        int stored_after;  // what Exit stores
    } cases[] = {
        {false, false, "OwnAllDealsInReport=6\n", 2, 7, 7},  // 6 turns into 7 without firms
        {false, true, "", 2, 7, 7},                          // a missing key: 6, then 7
        {true, false, "", 4, 6, 6},                          // a missing key: own deals
        {true, true, "OwnAllDealsInReport=11\n", 5, 11, 11},
        {true, false, "OwnAllDealsInReport=9\n", 4, 6, 6},  // any other value: 6
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firms << c.market_maker << c.stored);
        WriteIni(c.stored);
        CReport d(Sources(c.firms, c.market_maker));
        d.show();
        // Two tabs without firms, four with them, and a fifth only for a market maker that also
        // has firms; the second case shows that market_maker alone adds none.
        EXPECT_EQ(d.Tabs()->count(), c.tabs);
        EXPECT_EQ(d.Tabs()->tabText(0), Res(1382));
        EXPECT_EQ(d.Tabs()->tabText(1), Res(1383));
        EXPECT_EQ(Combo(d, 500)->isEnabled(), c.firms);
        EXPECT_EQ(Combo(d, 569)->isEnabled(), c.firms);
        QComboBox* deals = Combo(d, 566);
        // Without firms the entry 1384 is left out, so an entry's index depends on the firms.
        if (c.firms)
            EXPECT_EQ(Items(deals), (std::vector<QString>{Res(1384), Res(1385), Res(1386)}));
        else
            EXPECT_EQ(Items(deals), (std::vector<QString>{Res(1385), Res(1386)}));
        // The choice is held in the item's data, so it is compared by value and not by position.
        EXPECT_EQ(deals->currentData().toInt(), c.shown_choice);
        // Only the lists of the tabs have their columns.
        EXPECT_EQ(d.List(CReport::IDC_DEALS)->GetColumnCount(), 18);
        EXPECT_EQ(d.List(CReport::IDC_COMMON)->GetColumnCount(), 21);
        EXPECT_EQ(d.List(CReport::IDC_POSITIONS)->GetColumnCount(), c.firms ? 15 : 0);
        EXPECT_EQ(d.List(CReport::IDC_MM)->GetColumnCount(), c.tabs == 5 ? 12 : 0);
        // accept takes the same path as Exit and writes the choice back; in the first case the
        // stored 6 has become 7 in the file.
        d.accept();
        EXPECT_FALSE(d.isVisible());
        EXPECT_EQ(ReadReportSettings(m_ini, true).deal_choice, c.stored_after);
    }
}

TEST_F(CurrentReportTest, ExitStoresTheEightChoicesAndEscapeNone) {
    WriteIni("OrderDealIsinTime=0\nOrderDealAscDesc=1\n");
    {
        CReport d(Sources(true));
        d.show();
        Combo(d, 560)->setCurrentIndex(1);
        // Setting an index from code does not count as a user's pick for Qt's activated signal, so
        // the handler is called by hand after the change.
        d.OnSelchangeFirstField();
        Combo(d, 563)->setCurrentIndex(0);
        d.OnSelchangeSecondOrder();
        Combo(d, 564)->setCurrentIndex(0);
        Combo(d, 565)->setCurrentIndex(0);
        Combo(d, 566)->setCurrentIndex(2);
        Combo(d, 569)->setCurrentIndex(1);
        Check(d, 572)->setChecked(false);
        d.reject();  // Escape: nothing stored
        // The file is compared as a whole, so even a rewritten or added key would show.
        EXPECT_EQ(ReadAll(m_ini), "[Zezize]\nOrderDealIsinTime=0\nOrderDealAscDesc=1\n");
    }
    // The same changes in a fresh dialog; only the way out differs, which ties the storing to Exit
    // alone.
    CReport d(Sources(true));
    d.show();
    Combo(d, 560)->setCurrentIndex(1);
    d.OnSelchangeFirstField();
    Combo(d, 563)->setCurrentIndex(0);
    d.OnSelchangeSecondOrder();
    Combo(d, 564)->setCurrentIndex(0);
    Combo(d, 565)->setCurrentIndex(0);
    Combo(d, 566)->setCurrentIndex(2);
    Combo(d, 569)->setCurrentIndex(1);
    Check(d, 572)->setChecked(false);
    // The Exit button is named "1". Clicking it also tests its connection, which a direct call of
    // accept would pass over.
    d.findChild<QAbstractButton*>("1")->click();
    EXPECT_FALSE(d.isVisible());
    // Seven values come from the changes above: the sort field went from 0 to 1, the time order
    // from 1 to 0, and index 2 of 566 is stored as 11. Control 573 was not touched, so txt_file
    // keeps its default of 1.
    const ReportSettings s = ReadReportSettings(m_ini, true);
    EXPECT_EQ(s.sort_field, 1);
    EXPECT_EQ(s.time_order, 0);
    EXPECT_EQ(s.encoding, 0);
    EXPECT_EQ(s.open_mode, 0);
    EXPECT_EQ(s.deal_choice, 11);
    EXPECT_EQ(s.grouping, 1);
    EXPECT_EQ(s.dbf_file, 0);
    EXPECT_EQ(s.txt_file, 1);
}

TEST_F(CurrentReportTest, SortingByInstrumentFixesTheFirstDirection) {
    WriteIni("OrderDealIsinTime=1\nOrderDealAscDesc=0\nOwnAllDealsInReport=11\n");
    CReport d(Sources(true));
    d.show();
    // Either combo can hold the time order, depending on the sort field: 563 when sorting by
    // instrument, 562 when sorting by time. The other one is fixed and disabled.
    QComboBox* first = Combo(d, 562);
    QComboBox* second = Combo(d, 563);
    QLineEdit* field = d.findChild<QLineEdit*>("561");
    EXPECT_EQ(first->currentText(), Res(1363));  // "Возрастает", fixed
    EXPECT_FALSE(first->isEnabled());
    EXPECT_TRUE(second->isEnabled());
    EXPECT_EQ(second->currentIndex(), 0);
    EXPECT_EQ(field->text(), Res(1360));
    // Newest first within each instrument: the deals list follows 563.
    auto ids = [&] {
        std::vector<std::string> out;
        const auto* list = d.ReportList(CReport::IDC_DEALS);
        for (int row = 0; row < list->ItemCount(); ++row) out.push_back(list->CellText(row, 9));
        return out;
    };
    EXPECT_EQ(ids().size(), 4u);
    second->setCurrentIndex(1);
    d.OnSelchangeSecondOrder();
    EXPECT_EQ(d.Settings().time_order, 1);
    // Back to time: 562 takes the order, 563 is fixed at "Возрастает".
    Combo(d, 560)->setCurrentIndex(0);
    d.OnSelchangeFirstField();
    EXPECT_TRUE(first->isEnabled());
    // The order belongs to both combos: the 1 chosen in 563 above now appears in 562, so switching
    // the sort field does not lose it.
    EXPECT_EQ(first->currentIndex(), 1);
    EXPECT_FALSE(second->isEnabled());
    EXPECT_EQ(field->text(), Res(1361));
    first->setCurrentIndex(0);
    d.OnSelchangeFirstOrder();
    EXPECT_EQ(d.Settings().time_order, 0);
    EXPECT_EQ(ids().front(), "12345678901");  // newest first
}

TEST_F(CurrentReportTest, SideBySideTheConcealedListsAreRefreshedAndWritten) {
    WriteIni("OwnAllDealsInReport=6\n");
    // A tab_control of 0 selects the side-by-side layout, where the tab control is hidden and some
    // lists stay concealed.
    CReport d(Sources(true, true, 0));
    d.show();
    EXPECT_TRUE(d.Tabs()->isHidden());
    for (int id : {CReport::IDC_COMMON, CReport::IDC_MONEY, CReport::IDC_MM})
        EXPECT_TRUE(d.List(id)->isHidden()) << id;
    // The casts give the braced list a single element type; mixed enumerators and ints would not
    // compile in a range-for.
    for (int id : {int(CReport::IDC_DEALS), int(CReport::IDC_POSITIONS), 576, 577})
        EXPECT_FALSE(d.findChild<QWidget*>(QString::number(id))->isHidden()) << id;
    // The counts so far are the baseline, because opening the dialog may already have asked for
    // them. Waiting for more than one further request, from 3 to at least 5 for example, shows a
    // refresh that repeats although the lists are concealed.
    const int instruments = m_instrument_counts, mm = m_mm_counts;
    ASSERT_TRUE(zvtest::WaitUntil([&] {
        // Events are handled inside the condition because the test itself blocks this thread and
        // the dialog could not update otherwise.
        QApplication::processEvents();
        return m_instrument_counts > instruments + 1 && m_mm_counts > mm + 1;
    }));
    EXPECT_EQ(d.List(CReport::IDC_COMMON)->GetItemCount(), 2);
    EXPECT_EQ(d.List(CReport::IDC_MONEY)->GetItemCount(), 3);
    EXPECT_EQ(d.List(CReport::IDC_DEALS)->GetItemCount(), 3);

    m_chosen = m_dir.Path("side.txt");
    d.OnMakeReport();
    // The report is written in code page 1251, so it is converted before the search for UTF-8
    // texts. The titles looked for include those of concealed lists.
    const std::string text = plat::Cp1251ToUtf8(ReadAll(m_chosen));
    for (uint32_t id : {1380u, 1381u, 1384u, 1383u, 1670u})
        EXPECT_NE(text.find(AnsiToUtf8Text(LoadResString(id))), std::string::npos) << id;
    EXPECT_TRUE(m_box.boxes.empty());
}

TEST_F(CurrentReportTest, EscapeAndExitWhileBusyChangeNothing) {
    CReport d(Sources(true));
    d.show();
    m_chosen.clear();  // the save dialog is cancelled
    // Called from choose_file, that is, in the middle of the OnMakeReport below.
    m_during_dialog = [&] {
        EXPECT_TRUE(d.IsBusy());
        EXPECT_FALSE(d.findChild<QWidget*>("571")->isEnabled());
        EXPECT_FALSE(d.findChild<QWidget*>("1")->isEnabled());
        QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QApplication::sendEvent(&d, &escape);
        d.accept();
        d.reject();
        // If this call were not ignored it would reach choose_file again and run this hook once
        // more; the m_dialogs count of 1 below rules that out.
        d.OnMakeReport();  // a second save is ignored
    };
    d.OnMakeReport();
    EXPECT_EQ(m_dialogs, 1);
    EXPECT_TRUE(d.isVisible());
    // No ini file was written before, so its absence shows that neither accept nor reject stored
    // anything while busy.
    EXPECT_FALSE(std::filesystem::exists(m_ini));
    EXPECT_FALSE(d.IsBusy());
    // After the cancelled save the controls are enabled again, as far as the sort field allows.
    for (int id : {500, 564, 565, 566, 569, 560, 562, 572, 573, 571, 1})
        EXPECT_TRUE(d.findChild<QWidget*>(QString::number(id))->isEnabled()) << id;
    EXPECT_FALSE(d.findChild<QWidget*>("563")->isEnabled());  // sort field 0
}

TEST_F(CurrentReportTest, EnterInTheClientComboTogglesItsList) {
    CReport d(Sources(true));
    d.show();
    auto* client = d.findChild<QorControls::CQorComboBoxDataBind*>("500");
    ASSERT_NE(client, nullptr);
    ASSERT_NE(client->DropList(), nullptr);
    EXPECT_EQ(client->GetSelectedText(), LoadResString(1432));
    client->setFocus();
    // The first Enter has to open the list and the second to close it. Each is waited for with
    // events being handled, so a delayed change of visibility is still seen.
    for (bool open : {true, false}) {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(client, &enter);
        EXPECT_TRUE(zvtest::WaitUntil([&] {
            QApplication::processEvents();
            return client->DropList()->isVisible() == open;
        })) << open;
    }
    // Enter must stay with the combo: had it reached the dialog's Exit button, the dialog would be
    // closed and an ini file written.
    EXPECT_TRUE(d.isVisible());
    EXPECT_FALSE(std::filesystem::exists(m_ini));
}

TEST_F(CurrentReportTest, SavesThatStopShowTheirTextAndWriteNothing) {
    // box is the string id of the expected message, 0 for none, and dialogs tells how far the save
    // got. The first two cases stop before a file is asked for, the other two after it.
    struct Case {
        const char* name;
        bool dbf, txt, quick_start;
        const char* chosen;
        uint32_t box;
        int dialogs;
    } cases[] = {
        {"nothing to create", false, false, false, "a.txt", 1374, 0},
        {"quick start, No", true, true, true, "b.txt", 1403, 0},
        {"a .dbf name", true, true, false, "c.dbf", 1375, 1},
        {"cancelled", true, true, false, "", 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_box.boxes.clear();
        // Matters for the quick-start case, where No ends the save.
        m_box.answer = IDNO;
        m_dialogs = 0;
        WriteIni("");
        CurrentReportSources s = Sources(true);
        s.quick_start = c.quick_start;
        CReport d(std::move(s));
        d.show();
        Check(d, 572)->setChecked(c.dbf);
        Check(d, 573)->setChecked(c.txt);
        m_chosen = *c.chosen ? m_dir.Path(c.chosen) : "";
        d.OnMakeReport();
        EXPECT_EQ(m_dialogs, c.dialogs);
        if (c.box == 0) {
            EXPECT_TRUE(m_box.boxes.empty());
        } else {
            ASSERT_EQ(m_box.boxes.size(), 1u);
            const std::string text = LoadResString(c.box);
            // Only the first 20 bytes are compared, so a message that differs from the resource
            // text further on still matches.
            EXPECT_EQ(m_box.boxes[0].substr(0, 20), text.substr(0, 20));
        }
        if (!m_chosen.empty()) {
            // Neither the text file nor the dBASE file beside it may be left behind, even when a
            // name was chosen.
            EXPECT_FALSE(std::filesystem::exists(m_chosen));
            EXPECT_FALSE(std::filesystem::exists(DbfPathFor(m_chosen)));
        }
        EXPECT_FALSE(d.IsBusy());
        EXPECT_TRUE(d.findChild<QWidget*>("571")->isEnabled());
    }
}

TEST_F(CurrentReportTest, ADbfFileThatCannotBeOpenedLeavesTheTextReport) {
    WriteIni("OwnAllDealsInReport=11\n");
    m_chosen = m_dir.Path("day.txt");
    // A directory with the name of the dBASE file makes opening it for writing fail, without
    // touching file permissions.
    std::filesystem::create_directory(m_dir.Path("day.dbf"));  // not a regular file
    CurrentReportSources s = Sources(true);
    // With the deals complete there is no question 1402, so the single box expected below is the
    // one about the dBASE file.
    s.deals_complete = [] { return true; };
    CReport d(std::move(s));
    d.show();
    d.OnMakeReport();
    ASSERT_EQ(m_box.boxes.size(), 1u);
    EXPECT_EQ(m_box.boxes[0], LoadResString(1376));
    // The failed dBASE file does not stop the save: the deal is in the text report and the folder
    // is remembered in the ini file.
    const std::string text = plat::Cp1251ToUtf8(ReadAll(m_chosen));
    EXPECT_NE(text.find("12345678901"), std::string::npos) << text;
    EXPECT_EQ(ReadReportFolder(m_ini), ReportFolderOf(m_chosen));
    EXPECT_TRUE(d.findChild<QWidget*>("571")->isEnabled());
}

TEST_F(CurrentReportTest, TwoAppendedSavesDoubleTheDbfCountAndTheBanners) {
    WriteIni("OwnAllDealsInReport=11\nCreateAppendReportFile=0\n");
    // Yes lets each save go on past the question about incomplete deals; both saves ask, hence two
    // boxes.
    m_box.answer = IDYES;
    CurrentReportSources s = Sources(true);
    s.deals_complete = [] { return false; };  // asks 1402 first
    CReport d(std::move(s));
    d.show();
    m_chosen = m_dir.Path("twice.txt");
    d.OnMakeReport();
    d.OnMakeReport();
    ASSERT_EQ(m_box.boxes.size(), 2u);
    EXPECT_EQ(m_box.boxes[0], LoadResString(1402));
    const std::string dbf = ReadAll(DbfPathFor(m_chosen));
    const size_t deals = reporttest::FixtureDeals().size();
    // One header, the records of both saves and one closing byte. With 4 deals that is the header,
    // 8 records and 1 byte, so the second save has to continue the table in place; adding a
    // complete second file at the end would give a larger size.
    ASSERT_EQ(dbf.size(), kDbfHeaderSize + 2 * deals * kDbfRecordSize + 1);
    // dBASE keeps the record count in bytes 4 to 7, lowest byte first: 08 00 00 00 is 8. The cast
    // to uint8_t comes first because a char may be signed and a byte from 0x80 up would otherwise
    // set the higher bits too.
    uint32_t count = 0;
    for (int i = 0; i < 4; ++i)
        count |= static_cast<uint32_t>(static_cast<uint8_t>(dbf[4 + i])) << (8 * i);
    EXPECT_EQ(count, 2 * deals);
    // The header length is in bytes 8 and 9, also lowest byte first.
    const uint16_t header =
        static_cast<uint16_t>(static_cast<uint8_t>(dbf[8]) | static_cast<uint8_t>(dbf[9]) << 8);
    EXPECT_EQ(header, kDbfHeaderSize);
    const std::string text = ReadAll(m_chosen);
    std::tm t{};
    // The time passed in is a zeroed one, so only the first 20 bytes of the banner are searched
    // for and the rest, which may vary, is left out.
    const std::string banner = ReportBanner(t).substr(0, 20);
    size_t banners = 0;
    // Moves on by one byte after each hit, so the loop ends and no banner is counted twice.
    for (size_t at = text.find(banner); at != std::string::npos; at = text.find(banner, at + 1))
        ++banners;
    EXPECT_EQ(banners, 2u);
}

// Command 370 runs the dialog its factory makes, modally, until Escape.
TEST_F(CurrentReportTest, CommandOpensTheDialogModally) {
    RegisterFrameWindow(app_cmd::kReport, [this](QWidget* parent) -> QDialog* {
        return new CReport(Sources(false), parent);
    });
    CAppCommands commands(CAppContext{});
    int seen = 0;
    // OnCommand blocks until the dialog closes, so a repeating timer looks for it from within the
    // modal loop and sends the Escape.
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<CReport*>(w);
            // Other top-level windows and a report that is already closed are passed over, so they
            // do not add to seen.
            if (!d || !d->isVisible()) continue;
            ++seen;
            EXPECT_TRUE(d->isModal());
            QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QApplication::sendEvent(d, &escape);
        }
    });
    closer.start(20);
    EXPECT_TRUE(commands.OnCommand(app_cmd::kReport));
    closer.stop();
    // The registered factory captures this test object and must not stay registered after it.
    ClearFrameWindows();
    // Exactly one means that the dialog was found and that the first Escape closed it; had it
    // stayed open, the next tick would have counted it again.
    EXPECT_EQ(seen, 1);
    EXPECT_FALSE(std::filesystem::exists(m_ini));  // Escape stores nothing
}

}  // namespace
