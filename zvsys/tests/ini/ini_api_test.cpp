// The ZvIni exports: the process ini and its counted opens, further ini
// files and their handles, the readers' results and copy-out rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "ini_test_util.h"
#include "zvsys/ini.h"

namespace {

using zvtest::IniTest;
namespace fs = std::filesystem;

// Reads the count by taking a reference and giving it back: AddRef returns the new count, so one
// less is the count before the call.
int32_t RefCount(IRc* object) {
    const int32_t count = object->AddRef() - 1;
    object->Release();
    return count;
}

// A caller's reader: answers every value with a fixed one and counts calls.
class FakeIni : public IZvIni {
  public:
    // The path is ignored. The options are kept so that a test can see that those set with
    // ZvIniSetOpt reach the reader.
    ZvErrCode Open(const char*, uint32_t options) override {
        ++opens;
        last_options = options;
        opened = true;
        return 0;
    }
    int IsOpened() override { return opened ? 1 : 0; }
    ZvErrCode Close() override {
        ++closes;
        opened = false;
        return 0;
    }
    // Ignores the default too, so an answer of 77 shows that the call reached this reader and not
    // the built-in one.
    int32_t GetInt(const char*, const char*, int32_t) override { return 77; }
    uint32_t GetStr(char* buffer, uint32_t size, const char*, const char*, const char*) override {
        std::strncpy(buffer, "fake", size);
        return 4;
    }
    ZvErrCode GetSection(char*, uint32_t*, const char*) override { return 0; }
    ZvErrCode WriteInt(const char*, const char*, int32_t) override { return 0; }
    ZvErrCode WriteStr(const char*, const char*, const char*) override { return 0; }
    ZvErrCode WriteSection(const char*, const char*) override { return 0; }
    ZvErrCode EnumKeys(const char*, ZvIniKeyCallback, void*) override { return 0; }
    ZvErrCode EnumSections(ZvIniSectionCallback, void*) override { return 0; }
    // Reports an empty name: size 1 is just the terminator. A null buffer asks for the size and
    // gets the matching result code.
    ZvErrCode GetFileName(char* buffer, uint32_t* size) override {
        *size = 1;
        if (buffer) buffer[0] = '\0';
        return buffer ? ZvErrCode{0} : ZvErrCode{zverr::COMMON_REAL_SIZE_RETURNED};
    }

    int opens = 0, closes = 0;
    // Starts at a value that the tests never set as an option, so a reader that was not opened can
    // be told apart.
    uint32_t last_options = 99;
    bool opened = false;
};

class IniApi : public IniTest {
  protected:
    // The process ini and the options belong to the whole process and outlive a test. Closing is
    // repeated until it reports an error, because several opens may still be counted; the options
    // then go back to 0 for the next test.
    void TearDown() override {
        while (ZvIniClose() == 0) {
        }
        ZvIniSetOpt(0);
        IniTest::TearDown();
    }
};

TEST_F(IniApi, ProcessIniOpensAreCounted) {
    const std::string one = PathOf("one.ini"), two = PathOf("two.ini");
    WriteFile(one, "[s]\nk=1\n");
    WriteFile(two, "[s]\nk=2\n");

    EXPECT_EQ(ZvIniOpen(nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvIniOpen(""), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvIniOpen(PathOf("missing.ini").c_str()), zverr::INI_FILE_NOT_FOUND);
    EXPECT_EQ(ZvIniClose(), zverr::COMMON_NOT_INITIALIZED);  // the failed open did not count
    EXPECT_EQ(ZvIniIsOpened(), 0);

    // Two opens of the same path count as two, so the first close below leaves the ini open and
    // the second one ends it. The refused opens in between add nothing to the count.
    EXPECT_EQ(ZvIniOpen(one.c_str()), 0u);
    EXPECT_EQ(ZvIniOpen(one.c_str()), 0u);
    EXPECT_EQ(ZvIniOpen(two.c_str()), zverr::COMMON_ALREADY_DEFINED);
    // Paths are compared as given, not as the files they name.
    EXPECT_EQ(ZvIniOpen((m_dir / "." / "one.ini").c_str()), zverr::COMMON_ALREADY_DEFINED);
    EXPECT_EQ(ZvIniIsOpened(), 1);
    EXPECT_EQ(GetStr(ZV_INI_PROCESS, "s", "k"), "1");

    EXPECT_EQ(ZvIniClose(), 0u);
    EXPECT_EQ(ZvIniIsOpened(), 1);
    EXPECT_EQ(ZvIniCustClose(ZV_INI_PROCESS), 0u);  // -1 closes the process ini
    EXPECT_EQ(ZvIniIsOpened(), 0);
    EXPECT_EQ(ZvIniClose(), zverr::COMMON_NOT_INITIALIZED);
    // A closed process ini answers a read with the caller's default rather than an error.
    EXPECT_EQ(GetStr(ZV_INI_PROCESS, "s", "k", "def"), "def");

    EXPECT_EQ(ZvIniOpen(two.c_str()), 0u);  // closed: another path is fine now
    EXPECT_EQ(GetStr(ZV_INI_PROCESS, "s", "k"), "2");
}

TEST_F(IniApi, CallersReaderAsProcessIni) {
    const std::string one = PathOf("one.ini");
    WriteFile(one, "[s]\nk=1\n");
    auto* fake = new FakeIni;
    auto* other = new FakeIni;

    EXPECT_EQ(ZvIniOpenEx(nullptr, fake), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvIniOpenEx("x", nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    ASSERT_EQ(ZvIniSetOpt(ZV_INI_OPT_CREATE), 0u);
    EXPECT_EQ(ZvIniOpenEx("x", fake), 0u);
    EXPECT_EQ(fake->last_options, ZV_INI_OPT_CREATE);
    // The test holds one reference and the library has taken another. The refused open of the
    // second reader must leave that one's count at 1.
    EXPECT_EQ(RefCount(fake), 2);
    EXPECT_EQ(ZvIniCustGetInt(ZV_INI_PROCESS, "s", "k", 0), 77);
    EXPECT_EQ(ZvIniIsOpened(), 1);
    EXPECT_EQ(ZvIniOpenEx("y", other), zverr::INI_ALREADY_STARTED);
    EXPECT_EQ(RefCount(other), 1);

    // ZvIniOpen puts the built-in reader back in its place.
    EXPECT_EQ(ZvIniOpen(one.c_str()), 0u);
    EXPECT_EQ(fake->closes, 1);
    EXPECT_EQ(RefCount(fake), 1);
    EXPECT_EQ(GetStr(ZV_INI_PROCESS, "s", "k"), "1");
    // A process ini opened from a path also blocks a caller's reader; it must be closed first.
    EXPECT_EQ(ZvIniOpenEx("y", other), zverr::INI_ALREADY_STARTED);
    EXPECT_EQ(ZvIniClose(), 0u);

    // ZvIniClose takes a caller's reader out, without touching the count.
    EXPECT_EQ(ZvIniOpenEx("y", other), 0u);
    EXPECT_EQ(ZvIniClose(), 0u);
    EXPECT_EQ(other->closes, 1);
    EXPECT_EQ(RefCount(other), 1);
    EXPECT_EQ(ZvIniIsOpened(), 0);
    // Had the caller's reader been counted as an open, this close would still have found something
    // to close.
    EXPECT_EQ(ZvIniClose(), zverr::COMMON_NOT_INITIALIZED);

    // The library has given back its references, so these releases drop the last ones and destroy
    // both readers.
    fake->Release();
    other->Release();
}

TEST_F(IniApi, FurtherFilesOpenAndClose) {
    // Starts with a value other than 0, so the check after the failed open shows that the handle
    // was cleared.
    ZvIniHandle h = 123;
    EXPECT_EQ(ZvIniCustOpen(nullptr, PathOf("a.ini").c_str()), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvIniCustOpen(&h, ""), zverr::COMMON_WRONG_ARGUMENTS);
    // Without the create option a missing file is an error and its folders are not made. The same
    // path succeeds further down, once the option is set.
    EXPECT_EQ(ZvIniCustOpen(&h, PathOf("a/b/c.ini").c_str()), zverr::INI_FILE_NOT_FOUND);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(ZvIniCustOpen(&h, m_dir.c_str()), zverr::INI_FILE_NOT_FOUND);  // a folder

    // Starts at 7 to show that ZvIniGetOpt really writes. The refused value 2 must leave the
    // option set just before it in place.
    uint32_t options = 7;
    ASSERT_EQ(ZvIniSetOpt(ZV_INI_OPT_CREATE), 0u);
    EXPECT_EQ(ZvIniSetOpt(2), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvIniGetOpt(&options), 0u);
    EXPECT_EQ(options, ZV_INI_OPT_CREATE);
    EXPECT_EQ(ZvIniGetOpt(nullptr), zverr::COMMON_WRONG_ARGUMENTS);

    ASSERT_EQ(ZvIniCustOpen(&h, PathOf("a/b/c.ini").c_str()), 0u);
    EXPECT_NE(h, 0);
    EXPECT_TRUE(fs::is_regular_file(m_dir / "a/b/c.ini"));
    EXPECT_EQ(fs::file_size(m_dir / "a/b/c.ini"), 0u);
    EXPECT_EQ(ZvIniCustWriteStr(h, "s", "k", "v"), 0u);
    EXPECT_EQ(GetStr(h, "s", "k"), "v");

    EXPECT_EQ(ZvIniCustClose(h), 0u);
    // After the close a write reports the handle as invalid, while closing it again still returns
    // 0. Callers can therefore close twice, but cannot learn from a close whether the handle was
    // known.
    EXPECT_EQ(ZvIniCustWriteStr(h, "s", "k", "w"), zverr::INI_INVALID_INI_HANDLE);
    EXPECT_EQ(ZvIniCustClose(h), 0u);  // no longer known: still 0
    EXPECT_EQ(ZvIniCustClose(0), 0u);
    EXPECT_EQ(ZvIniCustClose(0x1234), 0u);

    // A caller's reader as a further file: its pointer is the handle.
    auto* fake = new FakeIni;
    EXPECT_EQ(ZvIniCustOpenEx(&h, "x", nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    ASSERT_EQ(ZvIniCustOpenEx(&h, "x", fake), 0u);
    // The handle is the address of the IZvIni base, so the pointer is converted to that type
    // before it is compared.
    EXPECT_EQ(h, reinterpret_cast<ZvIniHandle>(static_cast<IZvIni*>(fake)));
    EXPECT_EQ(RefCount(fake), 2);
    EXPECT_EQ(ZvIniCustGetInt(h, "s", "k", 0), 77);
    char name[8];
    uint32_t size = sizeof name;
    // The reader reports size 1, a name with nothing before its terminator, and the export turns
    // that into COMMON_NOT_IMPLEMENTED instead of handing out an empty name.
    EXPECT_EQ(ZvIniGetFileName(h, name, &size), zverr::COMMON_NOT_IMPLEMENTED);  // empty name
    EXPECT_EQ(ZvIniCustClose(h), 0u);
    EXPECT_EQ(fake->closes, 1);
    EXPECT_EQ(RefCount(fake), 1);
    fake->Release();
}

TEST_F(IniApi, UnknownHandlesGiveTheDefault) {
    // Neither value comes from an open: one is the null handle, the other an arbitrary number.
    for (const ZvIniHandle h : {ZvIniHandle{0}, ZvIniHandle{0x1234}}) {
        char buffer[8] = "zzzzzzz";
        // Size 4 leaves room for three characters and the terminator, and the result counts the
        // characters alone. With size 0 the call writes nothing and returns the room needed, 6 + 1
        // = 7, which is why the buffer still holds "abc" afterwards.
        EXPECT_EQ(ZvIniCustGetStr(h, buffer, 4, "s", "k", "abcdef"), 3u);
        EXPECT_STREQ(buffer, "abc");
        EXPECT_EQ(ZvIniCustGetStr(h, buffer, 0, "s", "k", "abcdef"), 7u);  // the size needed
        EXPECT_STREQ(buffer, "abc");
        EXPECT_EQ(ZvIniCustGetStr(h, nullptr, 4, "s", "k", "abcdef"), 0u);
        EXPECT_EQ(ZvIniCustGetInt(h, "s", "k", -9), -9);

        uint32_t size = sizeof buffer;
        EXPECT_EQ(ZvIniCustGetSection(h, buffer, &size, "s"), zverr::INI_INVALID_INI_HANDLE);
        EXPECT_EQ(ZvIniCustWriteInt(h, "s", "k", 1), zverr::INI_INVALID_INI_HANDLE);
        EXPECT_EQ(ZvIniCustWriteStr(h, "s", "k", "v"), zverr::INI_INVALID_INI_HANDLE);
        // The literal holds two zero bytes, a well-formed empty list of lines, so the handle is
        // the reason for the refusal.
        EXPECT_EQ(ZvIniCustWriteSection(h, "s", "\0"), zverr::INI_INVALID_INI_HANDLE);
        EXPECT_EQ(ZvIniCustEnumKeys(
                      h, "s", [](auto...) { return 0; }, nullptr),
                  zverr::INI_INVALID_INI_HANDLE);
        EXPECT_EQ(ZvIniCustEnumSections(
                      h, [](auto...) { return 0; }, nullptr),
                  zverr::INI_INVALID_INI_HANDLE);
        EXPECT_EQ(ZvIniGetFileName(h, buffer, &size), zverr::INI_INVALID_INI_HANDLE);
    }
    // The closed process ini: values give their defaults, the rest NOT_STARTED.
    EXPECT_EQ(ZvIniCustGetInt(ZV_INI_PROCESS, "s", "k", 5), 5);
    EXPECT_EQ(GetStr(ZV_INI_PROCESS, "s", "k", " d "), " d ");
    EXPECT_EQ(ZvIniCustEnumKeys(
                  ZV_INI_PROCESS, "s", [](auto...) { return 0; }, nullptr),
              zverr::INI_NOT_STARTED);
    EXPECT_EQ(ZvIniCustWriteStr(ZV_INI_PROCESS, "s", "k", "v"), zverr::INI_NOT_STARTED);
}

TEST_F(IniApi, ValuesAreCleaned) {
    const ZvIniHandle h = OpenWith("v.ini",
                                   "[s]\n"
                                   "plain=abc // a comment\n"
                                   "slashes=a////b\n"
                                   "url=http:////host/x // where\n"
                                   "quoted=\"  q // c \"\n"
                                   "tabs=\t x \t\n"
                                   "empty=\n");
    const std::pair<const char*, const char*> cases[] = {
        {"plain", "abc"}, {"slashes", "a//b"}, {"url", "http://host/x"},
        {"quoted", "q"},  {"tabs", "x"},       {"empty", ""},
    };
    for (const auto& [key, value] : cases) EXPECT_EQ(GetStr(h, "s", key, "d"), value) << key;
    // Defaults come back unchanged through the cleaning, "//" and all.
    EXPECT_EQ(GetStr(h, "s", "missing", "x//y ////z"), "x//y ////z");
    EXPECT_EQ(GetStr(h, "missing", "plain", "dflt"), "dflt");
    // The spaces survive because an empty section name stops the call before anything is read or
    // cleaned.
    EXPECT_EQ(GetStr(h, "", "plain", " as is "), " as is ");  // no read: copied as given
    // A null default counts as an empty text.
    EXPECT_EQ(GetStr(h, "s", "missing", nullptr), "");
}

TEST_F(IniApi, TextGetterSizes) {
    const ZvIniHandle h = OpenWith("t.ini", "[s]\nk=hello // c\n");
    char buffer[8] = "zzzzzzz";
    EXPECT_EQ(ZvIniCustGetStr(h, buffer, 0, "s", "k", ""), 6u);  // "hello" and its terminator
    EXPECT_STREQ(buffer, "zzzzzzz");
    // The size query covers defaults as well: "abc" and its terminator need 4.
    EXPECT_EQ(ZvIniCustGetStr(h, buffer, 0, "s", "missing", "abc"), 4u);
    // A text that does not fit is cut and still terminated: size 3 takes "he" and returns 2, size
    // 1 takes just the terminator and returns 0. Size 6 is the first that holds "hello" whole.
    EXPECT_EQ(ZvIniCustGetStr(h, buffer, 3, "s", "k", ""), 2u);
    EXPECT_STREQ(buffer, "he");
    EXPECT_EQ(ZvIniCustGetStr(h, buffer, 1, "s", "k", ""), 0u);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(ZvIniCustGetStr(h, buffer, 6, "s", "k", ""), 5u);
    EXPECT_STREQ(buffer, "hello");
}

// Reading takes an optional sign and leading digits and stops at the first other character, so
// "12abc" gives 12 and "0x1F" gives 0. Numbers outside 32 bits stick at the nearest limit. A text
// without digits gives 0, but an empty value gives the default, just as a missing key does.
TEST_F(IniApi, Integers) {
    const ZvIniHandle h = OpenWith("i.ini",
                                   "[n]\nletters=12abc\nnone=abc\nbig=3000000000\n"
                                   "small=-3000000000\nneg= -42\nquoted=\"17\"\nempty=\n"
                                   "hex=0x1F\nlong=" +
                                       std::string(37, '0') + "123\n");
    // The row "long" has 37 zeros and then "123". Forty characters with the terminator leave 39
    // for digits, the zeros and "12", so the result is 12.
    const std::pair<const char*, int32_t> cases[] = {
        {"letters", 12},
        {"none", 0},
        {"big", 2147483647},
        {"small", INT32_MIN},
        {"neg", -42},
        {"quoted", 17},
        {"empty", -1},
        {"hex", 0},
        {"missing", -1},
        // Read into 40 characters, as the classic functions do: the 3 is cut off.
        {"long", 12},
    };
    for (const auto& [key, value] : cases)
        EXPECT_EQ(ZvIniCustGetInt(h, "n", key, -1), value) << key;
    // The key exists with a large value, but an empty section name gives the default, as does the
    // null key below.
    EXPECT_EQ(ZvIniCustGetInt(h, "", "big", -1), -1);
    EXPECT_EQ(ZvIniCustGetInt(h, "n", nullptr, -1), -1);
}

TEST_F(IniApi, FileNames) {
    const ZvIniHandle h = OpenWith("f.ini", "");
    const std::string path = PathOf("f.ini");
    // The size goes in as the room available and comes back as the room needed, terminator
    // included.
    uint32_t size = 0;
    EXPECT_EQ(ZvIniGetFileName(h, nullptr, &size), zverr::COMMON_REAL_SIZE_RETURNED);
    EXPECT_EQ(size, path.size() + 1);
    std::vector<char> buffer(size);
    // One byte short: the path would fit but its terminator would not. The failing call puts the
    // needed size back into the variable, and the next call relies on that.
    size = static_cast<uint32_t>(path.size());
    EXPECT_EQ(ZvIniGetFileName(h, buffer.data(), &size), zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, path.size() + 1);
    EXPECT_EQ(ZvIniGetFileName(h, buffer.data(), &size), 0u);
    EXPECT_EQ(std::string(buffer.data()), path);
    EXPECT_EQ(ZvIniGetFileName(h, buffer.data(), nullptr), zverr::COMMON_WRONG_ARGUMENTS);

    // A relative path is made absolute from the working folder, by name.
    const fs::path before = fs::current_path();
    fs::create_directories(m_dir / "sub");
    // The working folder belongs to the whole process. It is put back before the result is
    // asserted, so a failure here cannot move the tests that follow.
    fs::current_path(m_dir / "sub");
    ZvIniHandle rel = 0;
    // From the folder "sub" this goes up, into "sub" again and up once more, which leaves f.ini
    // directly under the test folder. The reported name must have these steps resolved.
    const ZvErrCode rc = ZvIniCustOpen(&rel, "./../sub/../f.ini");
    fs::current_path(before);
    ASSERT_EQ(rc, 0u);
    char name[512];
    size = sizeof name;
    EXPECT_EQ(ZvIniGetFileName(rel, name, &size), 0u);
    EXPECT_EQ(std::string(name), path);
    ZvIniCustClose(rel);
}

struct Seen {
    std::vector<std::string> items;
    int stop_at = -1;  // stop with 99 on this call
};

// Collects each entry as "section|key|value". A result other than 0 ends the enumeration and
// becomes its return value; with stop_at at -1 the count never matches, so the run goes to the
// end.
int RecordKey(const char* section, const char* key, const char* value, void* user) {
    auto* seen = static_cast<Seen*>(user);
    seen->items.push_back(std::string(section) + "|" + key + "|" + value);
    return static_cast<int>(seen->items.size()) == seen->stop_at ? 99 : 0;
}

int RecordSection(const char* section, void* user) {
    auto* seen = static_cast<Seen*>(user);
    seen->items.push_back(section);
    return static_cast<int>(seen->items.size()) == seen->stop_at ? 99 : 0;
}

TEST_F(IniApi, EnumKeys) {
    const ZvIniHandle h = OpenWith("e.ini",
                                   "[s]\n"
                                   "a=1\n"
                                   "// only a comment\n"
                                   "b\n"
                                   "; a classic comment\n"
                                   "\n"
                                   "Dup = x // c\n"
                                   "dup=y\n"
                                   "url=a////b\n"
                                   "[t]\n"
                                   "z=9\n");
    Seen seen;
    // Blanks before the section name are dropped, and the callback gets the name without them.
    EXPECT_EQ(ZvIniCustEnumKeys(h, "  s", RecordKey, &seen), 0u);
    // Comment lines and empty lines are passed over, and a line without "=" is a key with an empty
    // value. Keys that differ in case are both reported, in file order, and values are cleaned as
    // for a single read.
    EXPECT_EQ(seen.items,
              (std::vector<std::string>{"s|a|1", "s|b|", "s|Dup|x", "s|dup|y", "s|url|a//b"}));

    Seen stopped{{}, 2};
    EXPECT_EQ(ZvIniCustEnumKeys(h, "s", RecordKey, &stopped), 99u);
    EXPECT_EQ(stopped.items.size(), 2u);

    Seen none;
    // A missing section is no error: the result is 0 and the callback is not called. A name of
    // blanks alone counts as empty and is refused.
    EXPECT_EQ(ZvIniCustEnumKeys(h, "missing", RecordKey, &none), 0u);
    EXPECT_TRUE(none.items.empty());
    EXPECT_EQ(ZvIniCustEnumKeys(h, "   ", RecordKey, &none), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvIniCustEnumKeys(h, nullptr, RecordKey, &none), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvIniCustEnumKeys(h, "s", nullptr, &none), zverr::COMMON_WRONG_ARGUMENTS);

    // Callbacks run without a lock: they may read and write the same file.
    struct Ctx {
        ZvIniHandle h;
        int calls = 0;
    } ctx{h};
    auto reenter = [](const char*, const char* key, const char*, void* user) {
        auto* c = static_cast<Ctx*>(user);
        ++c->calls;
        // A failed write stops the enumeration with 1, which the check on the enumeration's result
        // would show.
        return ZvIniCustWriteStr(c->h, "t", key, "seen") == 0 ? 0 : 1;
    };
    EXPECT_EQ(ZvIniCustEnumKeys(h, "s", reenter, &ctx), 0u);
    // The five keys of [s] are each seen once, although every callback rewrites the file by adding
    // to [t].
    EXPECT_EQ(ctx.calls, 5);
    EXPECT_EQ(GetStr(h, "t", "url"), "seen");
}

TEST_F(IniApi, EnumSections) {
    const ZvIniHandle h = OpenWith("e.ini", "k=0\n[one]\n[Two]\nx=1\n[ONE]\n[three]\n");
    Seen seen;
    EXPECT_EQ(ZvIniCustEnumSections(h, RecordSection, &seen), 0u);
    // The key before the first header belongs to no section and is ignored. [ONE] repeats [one] in
    // another case, so it is reported once, under its first spelling and at its first place.
    EXPECT_EQ(seen.items, (std::vector<std::string>{"one", "Two", "three"}));
    Seen stopped{{}, 1};
    EXPECT_EQ(ZvIniCustEnumSections(h, RecordSection, &stopped), 99u);
    EXPECT_EQ(stopped.items.size(), 1u);
    EXPECT_EQ(ZvIniCustEnumSections(h, nullptr, &seen), zverr::COMMON_WRONG_ARGUMENTS);
}

TEST_F(IniApi, GetSection) {
    const ZvIniHandle h = OpenWith("g.ini", "[s]\n a = 1 \n// gone\nb=x // c\n\nflag\n[t]\n");
    // Each line ends with a zero and one more zero ends the list: 4 + 4 + 5 + 1 = 14 bytes. The
    // length is given because the text would otherwise end at its first zero.
    const std::string lines("a=1\0b=x\0flag\0\0", 14);
    char buffer[32];
    uint32_t size = sizeof buffer;
    // Section names are matched without regard to case, so "S" finds [s].
    ASSERT_EQ(ZvIniCustGetSection(h, buffer, &size, "S"), 0u);
    EXPECT_EQ(size, 13u);  // the final zero not counted
    EXPECT_EQ(std::string(buffer, 14), lines);

    size = sizeof buffer;
    ASSERT_EQ(ZvIniCustGetSection(h, buffer, &size, "t"), 0u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(buffer[0], '\0');

    // Size 0 writes nothing; a short buffer takes whole lines only.
    std::memset(buffer, 'z', sizeof buffer);
    size = 0;
    EXPECT_EQ(ZvIniCustGetSection(h, buffer, &size, "s"), zverr::COMMON_BUFFER_TOO_SMALL);
    // A refusal reports the whole room needed, 14 with the final zero, whereas success reported
    // 13.
    EXPECT_EQ(size, 14u);
    EXPECT_EQ(buffer[0], 'z');
    // Ten bytes take "a=1" and "b=x" with their zeros, 8 in all, and the final zero as the ninth.
    // "flag" needs 5 more, so it is left out whole rather than cut.
    size = 10;
    EXPECT_EQ(ZvIniCustGetSection(h, buffer, &size, "s"), zverr::COMMON_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 14u);
    EXPECT_EQ(std::string(buffer, 9), std::string("a=1\0b=x\0\0", 9));
    size = 14;
    EXPECT_EQ(ZvIniCustGetSection(h, buffer, &size, "s"), 0u);

    EXPECT_EQ(ZvIniCustGetSection(h, nullptr, &size, "s"), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvIniCustGetSection(h, buffer, nullptr, "s"), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvIniCustGetSection(h, buffer, &size, ""), zverr::COMMON_WRONG_ARGUMENTS);
}

TEST_F(IniApi, Writes) {
    const ZvIniHandle h = OpenWith("w.ini", "[s]\nold=1\n");
    EXPECT_EQ(ZvIniCustWriteStr(h, "s", "text", "a // b"), 0u);
    EXPECT_EQ(ZvIniCustWriteInt(h, "s", "num", -12), 0u);
    EXPECT_EQ(ZvIniCustWriteStr(h, "new", "k", ""), 0u);
    // The text is stored as given, but its "//" starts a comment when it is read, so just "a"
    // comes back. A writer that means a literal "//" has to double it.
    EXPECT_EQ(GetStr(h, "s", "text"), "a");
    EXPECT_EQ(ZvIniCustGetInt(h, "s", "num", 0), -12);
    EXPECT_EQ(ZvIniCustWriteStr(h, "s", "old", nullptr), 0u);  // removes the key
    EXPECT_EQ(GetStr(h, "s", "old", "gone"), "gone");
    // The whole body of the section is replaced, so the key "k" written above is gone. The
    // literal's own terminator supplies the second zero that ends the list.
    EXPECT_EQ(ZvIniCustWriteSection(h, "new", "x=1\0y\0"), 0u);
    EXPECT_EQ(ReadFile(PathOf("w.ini")), "[s]\ntext=a // b\nnum=-12\n[new]\nx=1\ny\n");

    // Texts that would not read back as written are refused; the file stays.
    const std::pair<const char*, const char*> bad[] = {
        {"s", "a=b"}, {"s", "[k"}, {"s", ";k"}, {"s", "k\n"},
        {"s\n", "k"}, {"", "k"},   {"s", ""},   {nullptr, "k"},
    };
    for (const auto& [section, key] : bad)
        EXPECT_EQ(ZvIniCustWriteStr(h, section, key, "v"), zverr::COMMON_WRONG_ARGUMENTS) << key;
    EXPECT_EQ(ZvIniCustWriteStr(h, "s", "k", "two\nlines"), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvIniCustWriteInt(h, "s", "", 1), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvIniCustWriteSection(h, "s", nullptr), zverr::COMMON_WRONG_ARGUMENTS);
    // A section body is checked line by line too: a header inside it would start another section,
    // and a carriage return would break the line.
    EXPECT_EQ(ZvIniCustWriteSection(h, "s", "[t]\0"), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ZvIniCustWriteSection(h, "s", "a\rb\0"), zverr::COMMON_WRONG_ARGUMENTS);
    EXPECT_EQ(ReadFile(PathOf("w.ini")), "[s]\ntext=a // b\nnum=-12\n[new]\nx=1\ny\n");
}

}  // namespace
