// The options terminal's names record: where it takes the futures
// terminal's place once selected (the files, the ini section, the restart
// objects, the language packs' kind) and its texts in the built-in table.
#include "vireza/vireza_names.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "base/app_globals.h"
#include "base/app_lifetime.h"
#include "base/language_modules.h"
#include "base/res_string.h"
#include "zezize_ru.h"
#include "zvtest/scratch_dir.h"

namespace {

// Selects a record for one test and the futures terminal's afterwards.
struct Selected {
    explicit Selected(const TerminalNames& names) { SelectTerminal(names); }
    // Goes back to the futures record and not to the one selected before, so nested use would not
    // restore the outer choice.
    ~Selected() { SelectTerminal(kZezizeNames); }
};

TEST(VirezaNames, SelectedTheyNameTheOptionsTerminalsFilesSectionAndObjects) {
    zvtest::ScratchDir dir;
    {
        // The temporary stream closes the file at the end of the statement, before CAppIni reads
        // it. Both sections hold the same key with different values, so the number read tells
        // which section was used.
        std::ofstream(dir.Path("both.ini"))
            << "[Zezize]\nLoadProtocol=1\n[Vireza]\nLoadProtocol=2\n";
    }
    struct Case {
        // A reference and not a copy, because the test compares its address with that of
        // Terminal().
        const TerminalNames& names;
        const char* ini;
        int load_protocol;
        const char* protocol;
        const char* guard;
        const char* event;
    };
    for (const Case& c : {Case{kZezizeNames, "/w/./ini/Zezize.ini", 1, "./log/Zezize.log",
                               "/zezize-restart.lock", "/zezize-restart"},
                          Case{kVirezaNames, "/w/./ini/Vireza.ini", 2, "./log/Vireza.log",
                               "/vireza-restart.lock", "/vireza-restart"}}) {
        // Lives for one pass, so the futures record is selected again before the next pass and
        // after the loop.
        Selected selected(c.names);
        SCOPED_TRACE(c.names.program);
        EXPECT_EQ(&Terminal(), &c.names);
        EXPECT_EQ(IniPathUnder("/w"), c.ini);
        EXPECT_EQ(CAppIni(dir.Path("both.ini")).Int("LoadProtocol", 0), c.load_protocol);
        EXPECT_EQ(g_strProtocolFile, c.protocol);
        std::error_code ec;
        // Only the ending is compared, leaving the directory in front of it open; ec explains a
        // failure.
        EXPECT_TRUE(CRestartGuard::DefaultPath(ec).ends_with(c.guard)) << ec.message();
        EXPECT_TRUE(CRestartEvent::DefaultPath(ec).ends_with(c.event)) << ec.message();
    }
    // What the options terminal leaves out and how it treats an empty
    // VQNExitEvent.
    EXPECT_EQ(kVirezaNames.kind, ext::terminal_kind::options);
    EXPECT_FALSE(kVirezaNames.extended_info || kVirezaNames.indices || kVirezaNames.base_bonds);
    EXPECT_FALSE(kVirezaNames.empty_exit_event_starts_launcher);
    EXPECT_STREQ(kVirezaNames.lang_identity, kVirezaLangIdentity);
    EXPECT_STREQ(kVirezaNames.repl_settings, "./ini/OptZvRepl.ini");
    EXPECT_STREQ(kVirezaNames.old_protocol_file, "./log/old.Vireza.log");
    // Joining the two switches lets one comparison cover both.
    EXPECT_EQ(std::string(kVirezaNames.launcher_switch) + kVirezaNames.restart_switch, "-o-or");
}

TEST(VirezaNames, ItsMessagesAreTheOptionsTerminalsTexts) {
    // The resource table is shared by the whole process, so the old one is kept and put back at
    // the end. The checks in between are EXPECT and not ASSERT, since an early return would skip
    // the restoring.
    const ZvLangResourceTable* old = GetResourceModule();
    SetResourceModule(&ZezizeRussianTable);
    const TerminalNames::Strings& s = kVirezaNames.strings;
    EXPECT_EQ(LoadResString(s.title), "Vireza");
    EXPECT_EQ(LoadResString(s.no_router), "Ошибка : не удается подключиться к ZvMQRouter");
    // The code must land in the middle of the message, after the line break and tab, with the
    // closing advice intact.
    EXPECT_EQ(LoadResStringWith(s.code_format, std::string("FZ0001")),
              "Ошибка в формате торгового кода в таблице Пользователей: \n\tFZ0001\n\n "
              "Обратитесь к Администратору Торговой Системы.");
    EXPECT_EQ(LoadResString(s.no_memory), "Мало памяти для запуска программы");
    EXPECT_EQ(LoadResString(s.start_error), "Ошибка при запуске программы");
    // Of this longer text only the list of files is checked.
    EXPECT_NE(LoadResString(s.start_failed).find("Vireza.ini, Vireza.ap и Vireza.wnd"),
              std::string::npos);
    EXPECT_EQ(LoadResString(s.version_label), "Версия ");
    SetResourceModule(old);
}

}  // namespace
