// The program list, the choice of the data source, its list, and the
// interface language.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "base/language_modules.h"
#include "base/res_string.h"
#include "vordane/launcher_controller.h"
#include "vordane_ru.h"
#include "zvsys/ini.h"
#include "zvtest/child_process.h"
#include "zvtest/log_capture.h"
#include "zvtest/scratch_dir.h"

namespace {

// The keys mix upper and lower case, and suffix_name and exitTimeout stand among the program
// entries, so the list test also shows that they are not taken for programs. The default source is
// number 2, not the first, which tells a default read from here apart from a plain fallback to 1.
constexpr char kIni[] =
    "[ProgMon]\n"
    "suffix_name=\n"
    "MASTER=router\n"
    "exitTimeout=5\n"
    "SLAVE=DavorizOrudarad\n"
    "slave=optionsterminal\n"
    "[ProgMon:router]\n"
    "default_datasource_total_num=3\n"
    "name1=Основной\n"
    "name2=Резервный\n"
    "name3=Тестовый\n"
    "default_datasource_num=2\n";

// Each test gets its own ini and settings file in a scratch folder. The fixture owns the ini
// handle; controllers made in a test body are gone before TearDown closes it.
class DataSources : public ::testing::Test {
  protected:
    void SetUp() override {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before it is opened below.
        std::ofstream(m_dir.Path("vordane.ini")) << kIni;
        ASSERT_EQ(ZvIniCustOpen(&m_ini, m_dir.Path("vordane.ini").c_str()), 0);
    }
    void TearDown() override { ZvIniCustClose(m_ini); }

    // A controller over the ini and the settings file, N = 3.
    std::unique_ptr<CLauncherController> Make() {
        // Every controller made here uses the same settings file, so a second one sees what the
        // first saved, as after a restart.
        auto c = std::make_unique<CLauncherController>(std::vector<std::string>{"Vordane"});
        c->UseIni(m_ini);
        c->UseSettings(SettingsPath());
        c->SetDataSourceCount(3);
        return c;
    }
    std::string SettingsPath() const { return m_dir.Path("cfg/Vordane.conf"); }
    // Stores a name and/or a number as a launcher of an earlier run would.
    void Store(const char* name, int number) {
        // A null name or a zero number means "leave that key alone", not "store an empty value".
        CLauncherSettings s(SettingsPath());
        std::error_code ec;
        if (name) {
            ASSERT_TRUE(s.WriteText("current_datasource_name", name, ec));
        }
        if (number) {
            ASSERT_TRUE(s.WriteDword("current_datasource_num", number, ec));
        }
    }
    void StoreProfiles(LauncherProfiles profiles) {
        auto c = Make();
        c->Profiles() = std::move(profiles);
        ASSERT_EQ(c->SaveProfiles(), 1);
    }

    zvtest::ScratchDir m_dir;
    ZvIniHandle m_ini = 0;
};

// The section is walked with the controller as the callback's context. MASTER gives the one master
// entry, and both spellings of SLAVE add a program in file order.
TEST_F(DataSources, ProgramListInSectionOrder) {
    auto c = Make();
    ASSERT_EQ(ZvIniCustEnumKeys(m_ini, "ProgMon", CLauncherController::LoadProgramList, c.get()),
              0);
    ASSERT_EQ(c->Programs().size(), 3u);
    EXPECT_EQ(c->Programs()[0].name, "router");
    EXPECT_TRUE(c->Programs()[0].master);
    EXPECT_EQ(c->Programs()[1].name, "DavorizOrudarad");
    EXPECT_EQ(c->Programs()[2].name, "optionsterminal");
    EXPECT_FALSE(c->Programs()[2].master);
    EXPECT_TRUE(c->FuturesConfigured());
    EXPECT_TRUE(c->OptionsConfigured());
}

// Sources are numbered from 1, with profiles following the ini's three, so prof-b, the second
// profile, is 3 + 2 = 5. A name that is found sets the default number to -1. A name that is not
// found falls back to the ini's default 2 with an empty current name, and the stored number 1
// beside it is not used.
TEST_F(DataSources, ChoiceAtStart) {
    struct Case {
        const char* name;
        int number;
        int32_t index;
        const char* current;
        int32_t defaultNumber;
    } cases[] = {
        {nullptr, 0, 2, "Резервный", 2},     // nothing stored
        {nullptr, 3, 3, "Тестовый", 3},      // a stored number
        {nullptr, 7, 2, "Резервный", 2},     // a number past N
        {"Основной", 3, 1, "Основной", -1},  // the name wins
        {"prof-b", 0, 5, "prof-b", -1},      // the second profile
        {"gone", 1, 2, "", 2},               // a deleted profile
    };
    StoreProfiles({{"prof-a", "default=a:1"}, {"prof-b", "default=b:2"}});
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name ? k.name : "-") + "/" + std::to_string(k.number));
        {
            // The settings file is shared by all the rows, so both keys are blanked first;
            // otherwise a name or number from the row before would decide this one.
            CLauncherSettings s(SettingsPath());
            std::error_code ec;
            ASSERT_TRUE(s.WriteText("current_datasource_name", k.name ? k.name : "", ec));
            ASSERT_TRUE(s.WriteBinary("current_datasource_num", "", ec));  // no number
        }
        if (k.number) Store(nullptr, k.number);
        auto c = Make();
        // The profiles have to be loaded before the choice is made, because a stored profile name
        // is looked up among them.
        ASSERT_EQ(c->LoadProfiles(), 1);
        c->LoadDataSource();
        EXPECT_EQ(c->CurrentDataSource(), k.index);
        EXPECT_EQ(c->CurrentDataSourceName(), k.current);
        EXPECT_EQ(c->DefaultDataSource(), k.defaultNumber);
    }
}

// Stands in for the combo box; -1 means that nothing is selected.
struct FakeList : IDataSourceList {
    std::vector<std::string> items;
    int selected = -1;
    void Clear() override { items.clear(), selected = -1; }
    void Add(const std::string& text) override { items.push_back(text); }
    void Select(int position) override { selected = position; }
};

TEST_F(DataSources, ListHoldsSourcesProfilesAndTheEditorEntry) {
    SetResourceModule(&VordaneRussianTable);
    StoreProfiles({{"p1", "default=a:1"}, {"p2", "default=b:2"}});
    Store("p2", 0);
    auto c = Make();
    ASSERT_EQ(c->LoadProfiles(), 1);
    c->LoadDataSource();
    FakeList list;
    // An entry left from before shows that filling clears the list first.
    list.items = {"stale"};
    c->FillDataSourceCombo(list);
    EXPECT_EQ(list.items, (std::vector<std::string>{"Основной", "Резервный", "Тестовый", "p1", "p2",
                                                    "Пользовательские профили ..."}));
    // List positions count from 0 and data sources from 1, so source 5 is selected at position 4.
    EXPECT_EQ(list.selected, 4);
    EXPECT_EQ(c->CurrentDataSource(), 5);

    // Saving overwrites the stored profile name p2, and a new controller then finds the ini's
    // first source without loading any profiles.
    c->SaveDataSource(1, "Основной");
    auto again = Make();
    again->LoadDataSource();
    EXPECT_EQ(again->CurrentDataSource(), 1);
}

TEST_F(DataSources, ProfilesOfAnotherProgramWithWideStrings) {
    // A python3 script writes the value as a wide-character build would.
    const std::string script =
        "import base64,struct,sys\n"
        "def w(s):\n"
        "    b=s.encode('utf-16-le'); return b'\\xff\\xfe\\xff'+bytes([len(s)])+b\n"
        "a=struct.pack('<i',2)+w('Биржа')+w('default=10.1.1.1:4001')+w('Ёж')+w('default=h:2')\n"
        "open(sys.argv[1],'w').write('UsersProfiles=binary:'+base64.b64encode(a).decode()+'\\n')\n";
    std::ofstream(m_dir.Path("w.py")) << script;
    ::mkdir(m_dir.Path("cfg").c_str(), 0700);
    // The cfg folder is made beforehand because Python's open creates the file but not its folder.
    ASSERT_EQ(zvtest::RunProgram({"/usr/bin/python3", m_dir.Path("w.py"), SettingsPath()}), 0);
    auto c = Make();
    ASSERT_EQ(c->LoadProfiles(), 1);
    EXPECT_EQ(c->Profiles(),
              (LauncherProfiles{{"Биржа", "default=10.1.1.1:4001"}, {"Ёж", "default=h:2"}}));
}

// LC_ALL and LC_MESSAGES come before LANG in the locale rules, so they are unset to let LANG
// decide. With no pack in the folder the call still returns 0, and texts keep coming from the
// built-in Russian table.
TEST_F(DataSources, InterfaceLanguageWithoutALauncherPack) {
    SetResourceModule(&VordaneRussianTable);
    CLanguageModules::Instance().SetFolder(m_dir.dir().string());  // no packs there
    ::unsetenv("LC_ALL");
    ::unsetenv("LC_MESSAGES");
    const char* old = std::getenv("LANG");
    // Copied at once, since a later setenv may change the storage that getenv points to; old
    // itself serves only as a null test afterwards.
    const std::string saved = old ? old : "";
    void* module = nullptr;

    ::setenv("LANG", "C.UTF-8", 1);
    zvtest::CaptureLog();
    EXPECT_EQ(Make()->SelectInterfaceLanguage(&module), 0);
    std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find("No launcher language pack for the interface language 1"), std::string::npos)
        << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_EQ(LoadResString(201), "Неудается открыть файл ini/vordane.ini");

    ::setenv("LANG", "ru_RU.UTF-8", 1);
    zvtest::CaptureLog();
    auto c = Make();
    EXPECT_EQ(c->SelectInterfaceLanguage(&module), 0);
    EXPECT_EQ(zvtest::GetCapturedLog(), "");
    // A Russian locale needs no pack: the language stays -1 and nothing is logged.
    EXPECT_EQ(c->InterfaceLanguage(), -1);

    // A stored language wins over the locale.
    c->SaveInterfaceLanguage(1);
    // LANG is still Russian here, so the message about language 1 can only come from the stored
    // choice.
    zvtest::CaptureLog();
    EXPECT_EQ(c->SelectInterfaceLanguage(&module), 0);
    EXPECT_EQ(c->InterfaceLanguage(), 1);
    EXPECT_NE(zvtest::GetCapturedLog().find("language 1"), std::string::npos);
    if (old)
        ::setenv("LANG", saved.c_str(), 1);
    else
        ::unsetenv("LANG");
}

}  // namespace
