// Lists from ini sections and into the process log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>

#include "acl/acl_internal.h"
#include "acl_test_util.h"
#include "zvsys/ini.h"
#include "zvsys/log.h"
#include "zvsys/trace.h"
#include "zvtest/traced_log.h"

namespace {

namespace fs = std::filesystem;
using zvtest::AclPtr;
using zvtest::Text;

// Puts the text into a temporary file and keeps it open as an ini handle for the object's
// lifetime. The process id in the name keeps test processes running at the same time apart.
class IniFile {
  public:
    explicit IniFile(const std::string& text) {
        m_path = fs::temp_directory_path() / ("zvacl-ini-" + std::to_string(::getpid()) + ".ini");
        // The stream is a temporary, destroyed at the end of this statement, so the text is
        // flushed and the file closed before the library opens it.
        std::ofstream(m_path) << text;
        EXPECT_EQ(ZvIniCustOpen(&m_ini, m_path.c_str()), 0u);
    }
    ~IniFile() {
        ZvIniCustClose(m_ini);
        fs::remove(m_path);
    }
    ZvIniHandle handle() const { return m_ini; }

  private:
    fs::path m_path;
    ZvIniHandle m_ini = 0;
};

// The pointer starts as null, so a refused call that leaves it alone gives an empty AclPtr, for
// which no free is run. The list name is printed on failure.
AclPtr FromIni(const IniFile& ini, const char* name, ZvErrCode expected = 0) {
    NS_ZvACL::ZvACL* acl = nullptr;
    EXPECT_EQ(ZvACLCreateFromIni(ini.handle(), name, &acl), expected) << name;
    return AclPtr(acl);
}

TEST(AclIni, SectionGrantsEachKeyToItsUsers) {
    // The key VIEW stands twice and both lines count, giving it to alice and dave. Commas,
    // semicolons, blanks and tabs separate names, repeated separators add no empty user, EMPTY
    // grants to nobody, and zed belongs to a section that was not asked for.
    IniFile ini(
        "[ACL:desk]\n"
        "TRADE=alice, bob;;carol\n"
        "VIEW=alice\n"
        "EMPTY=\n"
        "VIEW=\tdave ,\n"
        "[ACL:other]\n"
        "X=zed\n");
    AclPtr acl = FromIni(ini, "desk");
    EXPECT_EQ(Text(acl.get()), "alice:TRADE,VIEW;bob:TRADE;carol:TRADE;dave:VIEW");
    // A missing section gives an empty list with code 0.
    EXPECT_EQ(Text(FromIni(ini, "nothing").get()), "");

    // One character over the limit, the shortest name that has to be refused.
    const std::string long_list(NS_ZvACL::kMaxIniListName + 1, 'n');
    FromIni(ini, long_list.c_str(), zverr::COMMON_BUFFER_TOO_LARGE);
    NS_ZvACL::ZvACL* out = nullptr;
    EXPECT_EQ(ZvACLCreateFromIni(ini.handle(), nullptr, &out), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvACLCreateFromIni(ini.handle(), "desk", nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvACLCreateFromIni(12345, "desk", &out), zverr::INI_INVALID_INI_HANDLE);
    // The failed calls that were given this output have left it null.
    EXPECT_EQ(out, nullptr);
}

TEST(AclIni, UserNamesUpToTheirLimit) {
    const std::string longest(NS_ZvACL::kMaxIniUserName, 'u');
    IniFile fits("[ACL:a]\nR=x," + longest + "\n");
    // The long name comes first because "u" sorts before "x", although x stands first in the
    // value.
    EXPECT_EQ(Text(FromIni(fits, "a").get()), longest + ":R;x:R");
    IniFile too_long("[ACL:a]\nR=x," + longest + "u\n");
    // One character too many fails the whole call, even though the name x before it is valid.
    FromIni(too_long, "a", zverr::COMMON_BUFFER_TOO_LARGE);
}

TEST(AclIni, ValueSplitter) {
    struct Case {
        std::string value;
        std::string names;
    };
    // The bar after each name makes its borders visible, so an empty name or a blank left on a
    // name would show. Names keep their case, and "Alice" and "alice" count as two.
    const Case cases[] = {
        {"", ""},
        {" ,;\t", ""},
        {"a", "a|"},
        {"a, b;;c", "a|b|c|"},
        {"\ta\t b ,", "a|b|"},
        {"Alice alice", "Alice|alice|"},
    };
    for (const auto& tc : cases) {
        std::string names;
        EXPECT_EQ(NS_ZvACL::SplitUserNames(tc.value,
                                           [&](std::string_view n) {
                                               names += std::string(n) + "|";
                                               return ZvErrCode{0};
                                           }),
                  0u);
        EXPECT_EQ(names, tc.names) << tc.value;
    }
    // A nonzero code from the callback becomes the splitter's own result.
    EXPECT_EQ(NS_ZvACL::SplitUserNames("a b", [](std::string_view) { return ZvErrCode{9}; }), 9u);
}

using zvtest::TracedLog;

// One test: the first line's switch registers once per process, off here.
TEST(AclDump, LayoutsAndTheFirstLinesSwitch) {
    TracedLog log("[zvsyslog:trace:zvacl]\nDump of ACL 0x%p:=0\n");
    auto adm = zvtest::MakeAdm({"user bob", "user alice", "user carol", "user-grant alice VIEW",
                                "user-grant alice TRADE", "user-grant bob TRADE"});
    AclPtr acl = zvtest::Compile(adm.get());
    // The first line's switch is tested before the order is looked at. While it is off, even the
    // invalid order 4 returns 0; with the switch on, the same call is refused at the end of this
    // test.
    EXPECT_EQ(ZvACLDumpACL(acl.get(), 1), 0u);
    EXPECT_EQ(ZvACLDumpACL(acl.get(), 4), 0u);  // nothing at all, not even the refusal
    EXPECT_EQ(TracedLog::Take(), "");

    // Names the category and format text of the dump's first line to reach its existing switch.
    // The 0 read next is the setting from the configuration above, and storing a nonzero value
    // turns the dump on.
    ZvTraceSwitch* sw =
        trcheckEx_ZvLogCustExvDef(ZV_LOG_PROCESS, 0, "zvacl", "Dump of ACL 0x%p:", 1);
    ASSERT_EQ(__atomic_load_n(sw, __ATOMIC_RELAXED), 0);
    __atomic_store_n(sw, 2, __ATOMIC_RELAXED);
    ASSERT_EQ(ZvACLDumpACL(acl.get(), 1), 0u);
    const std::string by_user = TracedLog::Take();
    // The address as the library prints it: compared apart.
    ASSERT_EQ(by_user.rfind(";zvacl;;Dump of ACL 0x", 0), 0u) << by_user;
    const std::string body = by_user.substr(by_user.find('\n') + 1);
    // Users come in name order although bob was added first, and carol is listed without rights.
    // The total counts grants, not distinct names: two for alice and one for bob make 3.
    EXPECT_EQ(body,
              ";zvacl;;User alice; Rights: TRADE, VIEW \n"
              ";zvacl;;User bob; Rights: TRADE \n"
              ";zvacl;;User carol; Rights \n"
              ";zvacl;;ACL dump; UserCount 3; total rights 3\n");
    // The same grants turned round, with one line for each right and its users.
    ASSERT_EQ(ZvACLDumpACL(acl.get(), 2), 0u);
    std::string text = TracedLog::Take();
    EXPECT_EQ(text.substr(text.find('\n') + 1),
              ";zvacl;;Right TRADE; Users: alice, bob \n"
              ";zvacl;;Right VIEW; Users: alice \n");
    // The third order writes the list in the section form that ZvACLCreateFromIni reads.
    ASSERT_EQ(ZvACLDumpACL(acl.get(), 3), 0u);
    text = TracedLog::Take();
    EXPECT_EQ(text.substr(text.find('\n') + 1),
              ";zvacl;;[ACL:section]\n"
              ";zvacl;;TRADE=alice,bob\n"
              ";zvacl;;VIEW=alice\n");
    EXPECT_EQ(ZvACLDumpACL(acl.get(), 4), zverr::COMMON_WRONG_ARGUMENTS);
    text = TracedLog::Take();
    EXPECT_NE(text.find("The order didn't set properly\n"), std::string::npos) << text;
    EXPECT_EQ(ZvACLDumpACL(nullptr, 1), zverr::COMMON_WRONG_ARGUMENTS);
    // The switch outlives this test, so it is set back for whatever runs later in the process.
    __atomic_store_n(sw, 0, __ATOMIC_RELAXED);
}

}  // namespace
