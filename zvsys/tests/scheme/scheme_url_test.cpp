// Scheme URLs: the grammar as a table of cases, the paths a URL may name,
// and building from and writing to the process ini and ini files.
#include "scheme/scheme_url.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "ini/ini_test_util.h"
#include "scheme_test_util.h"
#include "zvsys/ini.h"
#include "zvsys/scheme_url.h"

namespace {

using namespace zvtest;
using NS_ZvSysScheme::ParseSchemeUrl;
using NS_ZvSysScheme::SchemeUrl;
using NS_ZvSysScheme::UrlKind;
using NS_ZvSysScheme::ZvDBScheme;

TEST(SchemeUrl, Grammar) {
    const std::string name70(70, 'n');
    // 1 + 255 + 4 = 260 characters, the longest path accepted here; one more slash in front makes
    // 261 and the URL is refused.
    const std::string path260 = "/" + std::string(255, 'p') + ".ini";
    // A failing row gives just the URL and the code, because the parsed parts are not compared
    // after an error. Kind 1 is the process ini, 2 an ini file and 3 an MQ repository. An empty
    // path after |FILE| means the process ini, so |FILE||Orders parses the same as Orders. Later
    // bars belong to the name: |MQ|repo|Or|ders names Or|ders. A name over 64 characters is cut,
    // not refused.
    struct Case {
        std::string url;
        ZvErrCode rc;
        uint32_t kind = 0;
        std::string path = {};
        std::string name = {};
    } const cases[] = {
        {"Orders", 0, 1, "", "Orders"},
        {"Orders|x|y", 0, 1, "", "Orders|x|y"},
        {"|FILE|/etc/zv/schemes.ini|Orders", 0, 2, "/etc/zv/schemes.ini", "Orders"},
        {"|file|schemes.INI|Orders", 0, 2, "schemes.INI", "Orders"},
        {"|FILE||Orders", 0, 1, "", "Orders"},
        {"|mq|repo|Orders", 0, 3, "repo", "Orders"},
        {"|MQ|repo|Or|ders", 0, 3, "repo", "Or|ders"},
        {"|MQ||Orders", zverr::DB_INVALID_SCHEME_URL},
        {"|FTP|x|Orders", zverr::DB_INVALID_SCHEME_URL},
        {"|FILES|a.ini|Orders", zverr::DB_INVALID_SCHEME_URL},
        {"|FILE|c:\\a.ini", zverr::DB_INVALID_SCHEME_URL},
        {"|FILE|c:\\a.ini|", zverr::DB_INVALID_SCHEME_URL},
        {"|FILE", zverr::DB_INVALID_SCHEME_URL},
        {"|", zverr::DB_INVALID_SCHEME_URL},
        {"", zverr::DB_INVALID_SCHEME_URL},
        {name70, 0, 1, "", name70.substr(0, 64)},
        {"|MQ|repo|" + name70, 0, 3, "repo", name70.substr(0, 64)},
        {"|FILE|" + path260 + "|S", 0, 2, path260, "S"},
        {"|FILE|/" + path260 + "|S", zverr::DB_INVALID_SCHEME_URL},
        {"|MQ|" + std::string(261, 's') + "|S", zverr::DB_INVALID_SCHEME_URL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        SchemeUrl url;
        ASSERT_EQ(ParseSchemeUrl(c.url.c_str(), &url), c.rc);
        if (c.rc != 0) continue;
        EXPECT_EQ(static_cast<uint32_t>(url.kind), c.kind);
        EXPECT_EQ(url.path, c.path);
        EXPECT_EQ(url.name, c.name);
    }
    SchemeUrl url;
    // A null URL is a wrong argument, unlike an empty one, which is a URL that fails to parse.
    EXPECT_EQ(ParseSchemeUrl(nullptr, &url), zverr::COMMON_WRONG_ARGUMENTS);
}

TEST(SchemeUrl, FilePathsMustNameIniFiles) {
    struct Case {
        const char* path;
        bool allowed;
    } const cases[] = {
        {"schemes.ini", true},
        {"/opt/zv/etc/Schemes.Ini", true},
        {"./conf/a.ini", true},
        {"dir.with..dots/a..b.ini", true},
        {".ini", false},
        {"/etc/.ini", false},
        {"schemes.ini.bak", false},
        {"/home/u/.bashrc", false},
        {"/etc/passwd", false},
        {"../schemes.ini", false},
        {"/opt/zv/../../etc/x.ini", false},
        {"conf/..", false},
        {"conf/", false},
        {"a\nb.ini", false},
        {"a\tb.ini", false},
        {"a\x7F.ini", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NS_ZvSysScheme::IsAllowedIniPath(c.path), c.allowed) << c.path;
        // The parser must give the same answer, so that a URL can't name a path that
        // IsAllowedIniPath refuses.
        const std::string url = std::string("|FILE|") + c.path + "|S";
        SchemeUrl parsed;
        EXPECT_EQ(ParseSchemeUrl(url.c_str(), &parsed),
                  c.allowed ? 0u : zverr::DB_INVALID_SCHEME_URL)
            << c.path;
    }
}

// The scheme's own section lists its table and life number; the table's section is named by scheme
// and table together.
const char kIni[] =
    "[dbscheme:Orders]\ntable=orders\nlifenumber=5\n"
    "[table:Orders:orders]\nfield=id,i8\nindex=IDX,unique,id\n";

class SchemeUrlIniTest : public IniTest {
  protected:
    // Tests here leave the process ini open. It is state of the whole process, so it is closed
    // until none is open, before the base class tears down its own part.
    void TearDown() override {
        while (ZvIniIsOpened()) ZvIniClose();
        IniTest::TearDown();
    }
    static int32_t Life(ZvDBScheme* s) {
        int32_t life = -1;
        ZvSchemeGetLifeNum(s, &life);
        return life;
    }
};

TEST_F(SchemeUrlIniTest, BuildsFromFilesAndTheProcessIni) {
    const std::string file = PathOf("file.ini");
    const std::string process = PathOf("process.ini");
    WriteFile(file, kIni);
    // Both inis hold the same scheme except for the life number, 5 in the file and 6 in the
    // process ini, so the number read back tells which one a URL reached.
    WriteFile(process, std::string(kIni).replace(std::string(kIni).find("=5"), 2, "=6"));
    ASSERT_EQ(ZvIniOpen(process.c_str()), 0u);

    struct Case {
        std::string url;
        ZvErrCode rc;
        int32_t life;
    } const cases[] = {
        {"|FILE|" + file + "|Orders", 0, 5},
        {"|file|" + file + "|Orders", 0, 5},
        {"|FILE||Orders", 0, 6},
        {"Orders", 0, 6},
        {"Nothing", zverr::DB_EMPTY_SCHEME, 0},
        {"|FILE|" + file + "|Nothing", zverr::DB_EMPTY_SCHEME, 0},
        {"|FILE|" + PathOf("missing/none.ini") + "|Orders", zverr::INI_FILE_NOT_FOUND, 0},
        {"|FILE|" + file + ".bak|Orders", zverr::DB_INVALID_SCHEME_URL, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        // A non-null marker that must never be followed. The call has to set it to null on
        // failure; held would otherwise take over a pointer to nothing.
        ZvDBScheme* out = reinterpret_cast<ZvDBScheme*>(8);
        // Connection and time-out are not needed for local URLs.
        EXPECT_EQ(ZvSchemeCreateSchemeFromUrl(&out, c.url.c_str(), nullptr, 0, nullptr), c.rc);
        SchemePtr held(out);
        EXPECT_EQ(out != nullptr, c.rc == 0);
        if (out) {
            EXPECT_EQ(Life(out), c.life);
        }

        // The asynchronous form calls back at once, on this thread.
        struct Result {
            ZvErrCode rc = 1;
            SchemePtr scheme;
            std::thread::id thread;
        } result;
        // Errors come back in two ways: a URL that fails to parse is the return value, while a
        // later error such as DB_EMPTY_SCHEME goes to the callback and the call itself returns 0.
        EXPECT_EQ(ZvSchemeCreateSchemeFromUrlAsync(
                      c.url.c_str(), nullptr, 0, nullptr,
                      [](ZvErrCode rc, ZvDBScheme* scheme, void* user) {
                          auto* r = static_cast<Result*>(user);
                          r->rc = rc;
                          r->scheme.reset(scheme);
                          r->thread = std::this_thread::get_id();
                      },
                      &result),
                  c.rc == zverr::DB_INVALID_SCHEME_URL ? c.rc : 0u);
        if (c.rc == zverr::DB_INVALID_SCHEME_URL) continue;
        EXPECT_EQ(result.rc, c.rc);
        EXPECT_EQ(result.thread, std::this_thread::get_id());
        // Both forms must build the same scheme; in rows that fail, two null pointers are
        // described.
        EXPECT_EQ(Describe(result.scheme.get()), Describe(held.get()));
    }
}

TEST_F(SchemeUrlIniTest, ArgumentsAndRepositoryChecks) {
    ZvDBScheme* out = nullptr;
    auto ignore = [](ZvErrCode, ZvDBScheme* s, void*) { ZvSchemeFreeScheme(s); };
    EXPECT_EQ(ZvSchemeCreateSchemeFromUrl(nullptr, "S", nullptr, 0, nullptr),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSchemeCreateSchemeFromUrl(&out, nullptr, nullptr, 0, nullptr),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSchemeCreateSchemeFromUrl(&out, "", nullptr, 0, nullptr),
              zverr::DB_INVALID_SCHEME_URL);
    // Merely non-null, not a real connection, so the calls that get it must fail before using it.
    // An MQ URL needs both a connection and a nonzero time-out, and each is left out in turn.
    const auto conn = reinterpret_cast<ZvMQConnHandle>(1);
    EXPECT_EQ(ZvSchemeCreateSchemeFromUrl(&out, "|MQ|repo|S", conn, 0, nullptr),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSchemeCreateSchemeFromUrl(&out, "|MQ|repo|S", nullptr, 100, nullptr),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSchemeCreateSchemeFromUrlAsync("S", nullptr, 0, nullptr, nullptr, nullptr),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSchemeCreateSchemeFromUrlAsync("|MQ|repo|S", conn, 0, nullptr, ignore, nullptr),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSchemeCreateSchemeFromUrlAsync("|MQ|repo|S", nullptr, 9, nullptr, ignore, nullptr),
              zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvSchemeCreateSchemeFromUrlAsync("|MQ|", conn, 9, nullptr, ignore, nullptr),
              zverr::DB_INVALID_SCHEME_URL);
    EXPECT_EQ(out, nullptr);
}

// Both files start from life number 5 and get different new ones, 11 and 12, so a write to the
// wrong ini would show when they are read back.
TEST_F(SchemeUrlIniTest, LifeNumberWrittenToTheUrlsIni) {
    const std::string file = PathOf("file.ini");
    const std::string process = PathOf("process.ini");
    WriteFile(file, kIni);
    WriteFile(process, kIni);
    ASSERT_EQ(ZvIniOpen(process.c_str()), 0u);
    ZvDBScheme* out = nullptr;
    ASSERT_EQ(ZvSchemeCreateSchemeFromUrl(&out, "Orders", nullptr, 0, nullptr), 0u);
    // Owns the scheme from here on. out still points to it for the calls below and can be
    // overwritten later without losing it.
    SchemePtr scheme(out);

    EXPECT_EQ(ZvSchemeSetLifeNumToLocalUrl(("|FILE|" + file + "|Orders").c_str(), out, 11), 0u);
    EXPECT_EQ(ZvSchemeSetLifeNumToLocalUrl("|FILE||Orders", out, 12), 0u);
    EXPECT_EQ(Life(out), 5);  // the scheme in memory stays as it was
    EXPECT_EQ(ZvSchemeSetLifeNumToLocalUrl("|MQ|repo|Orders", out, 1), zverr::COMMON_NOT_SUPPORTED);
    EXPECT_EQ(ZvSchemeSetLifeNumToLocalUrl("|FTP|x|Orders", out, 1), zverr::DB_INVALID_SCHEME_URL);
    EXPECT_EQ(ZvSchemeSetLifeNumToLocalUrl("Orders", nullptr, 1), zverr::COMMON_WRONG_ARGUMENTS);
    // A path outside the grammar is never opened, so nothing is created.
    const std::string other = PathOf("notes.txt");
    EXPECT_EQ(ZvSchemeSetLifeNumToLocalUrl(("|FILE|" + other + "|Orders").c_str(), out, 1),
              zverr::DB_INVALID_SCHEME_URL);
    EXPECT_FALSE(fs::exists(other));

    ASSERT_EQ(ZvSchemeCreateSchemeFromUrl(&out, ("|FILE|" + file + "|Orders").c_str(), nullptr, 0,
                                          nullptr),
              0u);
    SchemePtr from_file(out);
    EXPECT_EQ(Life(out), 11);
    ASSERT_EQ(ZvSchemeCreateSchemeFromUrl(&out, "Orders", nullptr, 0, nullptr), 0u);
    SchemePtr from_process(out);
    EXPECT_EQ(Life(out), 12);
}

}  // namespace
