// The support package without windows: which files go in and in what order,
// the zip checked by the unzip tools (entries, contents, times, zip64),
// the secrets masked in the ini files, and failures that leave the old
// file in place and no temporary file behind.
#include "mainframe/log_pack.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "plat/fd.h"
#include "plat/file.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// The fixture fills a work folder, ListLogPackFiles turns it into items and PackLogFiles writes
// them to a zip in a separate output folder. The result is read back by the installed unzip and
// zipinfo, so the zip format is judged by other programs than the packer; tests that need them are
// skipped without them. Failure and cancel tests put an old package in place first and compare its
// bytes afterwards. The last two tests call the text helpers directly. This ini text has a
// password inside a connection string and one under its own key.
constexpr char kSecretIni[] =
    "[ZvReplClient]\r\n"
    "data_connecton_string=APPNAME=X;PASSWORD=secret\r\n"
    "UserPassword = secret\r\n"
    "Host=a,b\r\n";

// A final newline gives no extra empty entry: "a\nb\n" becomes two lines, so tool output can be
// compared with a list of names.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

bool HaveUnzip() {
    return ::access("/usr/bin/unzip", X_OK) == 0 && ::access("/usr/bin/zipinfo", X_OK) == 0;
}

// Returns what the tool printed. The exit code is handed back only when the caller passes `code`,
// and a longer limit than one minute has to be asked for.
std::string RunTool(const std::vector<std::string>& argv, int* code = nullptr,
                    int timeout_ms = 60000) {
    std::string out;
    const int rc = zvtest::RunProgram(argv, &out, timeout_ms);
    if (code) *code = rc;
    return out;
}

// The files of the scratch folder other than `keep`.
std::vector<std::string> Others(const std::string& folder, const std::string& keep) {
    // The folder's order is unspecified, which does no harm because the callers only compare the
    // result with an empty list.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename() != keep) out.push_back(e.path().filename().string());
    return out;
}

// SetFileTimes takes nanoseconds, hence the factor. A failed ASSERT here ends only this helper,
// not the test that called it.
void SetTime(const std::string& path, int64_t seconds) {
    std::error_code ec;
    ASSERT_TRUE(plat::SetFileTimes(path, seconds * 1000000000, seconds * 1000000000, false, ec));
}

// A work folder with log/ (three files, one of them several blocks of
// random bytes; a sub-folder; a link) and ini/ (two ini files, a text file).
class LogPackTest : public ::testing::Test {
  protected:
    // Also called by hand in the middle of a test, so it must work twice: existing folders are
    // accepted and `files` is assigned, not added to. The work folder has to be removed before
    // such a call, because create_symlink throws when the link exists.
    void SetUp() override {
        fs::create_directories(Work("log/old"));
        fs::create_directories(Work("ini"));
        fs::create_directories(Out());
        // A fixed seed gives the same bytes in every run, so a failure can be repeated.
        std::mt19937 random(7);
        std::string big(70000, '\0');
        for (char& c : big) c = static_cast<char>(random());
        // Keeps each log's name and bytes together, so the unpacked contents can be compared with
        // them later.
        files = {{"log/Zezize.log", "first log\n"},
                 {"log/Query.log", big},
                 {"log/replica.log", std::string(20000, 'q')}};
        for (const auto& [name, bytes] : files) zvtest::WriteFile(Work(name), bytes);
        zvtest::WriteFile(Work("log/old/2025.log"), "an old log");
        // Points to an ini file on purpose: if the link were followed, that file would go in as a
        // log, and only ini entries are masked.
        fs::create_symlink(Work("ini/Zezize.ini"), Work("log/link.log"));
        zvtest::WriteFile(Work("ini/Zezize.ini"), "[Zezize]\nOptionToolBar=1\n");
        // This file has CR LF line ends and the one above has plain LF, so masking is checked with
        // both.
        zvtest::WriteFile(Work("ini/FutZvRepl.ini"), kSecretIni);
        zvtest::WriteFile(Work("ini/readme.txt"), "not an ini file");
    }
    std::string Work(const std::string& name = {}) const {
        return dir.Path("work") + (name.empty() ? "" : "/" + name);
    }
    // Apart from the work folder, so a package is never listed as its own input and a forgotten
    // temporary file stands out.
    std::string Out(const std::string& name = {}) const {
        return dir.Path("out") + (name.empty() ? "" : "/" + name);
    }

    zvtest::ScratchDir dir;
    std::vector<std::pair<std::string, std::string>> files;
};

TEST_F(LogPackTest, ListsThePlainLogFilesThenTheIniFiles) {
    const std::vector<LogPackItem> items = ListLogPackFiles(Work());
    std::vector<std::string> entries;
    for (const LogPackItem& item : items) entries.push_back(item.entry);
    // Three logs and two ini files; the old log, the link and readme.txt are not counted.
    ASSERT_EQ(entries.size(), 5u);
    // Each folder in its listing order; no sub-folder, link or other file.
    std::vector<std::string> listed;
    // Reads the folders the way the listing is expected to, so the order matches while nothing
    // changes in them. is_regular_file() follows links, which is why links are ruled out
    // separately. Any name will do in log, while ini needs the extension.
    for (const char* folder : {"log", "ini"})
        for (const auto& e : fs::directory_iterator(Work(folder)))
            if (e.is_regular_file() && !e.is_symlink() &&
                (folder[0] == 'l' || e.path().extension() == ".ini"))
                listed.push_back(std::string(folder) + "/" + e.path().filename().string());
    EXPECT_EQ(entries, listed);
    for (const LogPackItem& item : items) {
        // rfind with position 0 is a test for the prefix: just the entries under ini/ are to be
        // masked.
        EXPECT_EQ(item.mask_secrets, item.entry.rfind("ini/", 0) == 0) << item.entry;
        EXPECT_EQ(item.source, Work(item.entry));
    }
    // Without the folders there is nothing to pack.
    EXPECT_TRUE(ListLogPackFiles(dir.Path("nowhere")).empty());
}

TEST_F(LogPackTest, ThePackagePassesTheUnzipToolsWithContentsTimesAndMaskedSecrets) {
    if (!HaveUnzip()) GTEST_SKIP() << "unzip is not installed (scripts/setup)";
    // Even seconds: the DOS time keeps two-second steps.
    const int64_t stamp = 1765800000;  // 2025-12-15
    // The files get times 7202 seconds apart, the first at stamp + 7202 and the second at stamp +
    // 14404. The step is even, so no time is rounded, and a time stored with the wrong entry would
    // be noticed.
    int64_t step = 0;
    for (const LogPackItem& item : ListLogPackFiles(Work()))
        SetTime(item.source, stamp + 2 * 3601 * ++step);

    const std::string zip = Out("rep.zip");
    const std::vector<LogPackItem> items = ListLogPackFiles(Work());
    const LogPackResult result = PackLogFiles(zip, items);
    ASSERT_TRUE(result.ok) << result.failed_entry << ": " << result.reason;
    EXPECT_EQ(Others(Out(), "rep.zip"), std::vector<std::string>{});
    // The package is owner-only: logs are for support's eyes.
    struct stat st {};
    ASSERT_EQ(::stat(zip.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    int code = -1;
    // With -t, unzip reads every entry and checks it against its stored checksum.
    const std::string tested = RunTool({"/usr/bin/unzip", "-t", zip}, &code);
    EXPECT_EQ(code, 0) << tested;
    EXPECT_NE(tested.find("No errors detected"), std::string::npos) << tested;

    std::vector<std::string> entries;
    for (const LogPackItem& item : items) entries.push_back(item.entry);
    // -1 prints bare names in the order of the zip's directory, so this checks the order as well
    // as the names.
    EXPECT_EQ(Lines(RunTool({"/usr/bin/zipinfo", "-1", zip})), entries);

    // zipinfo -T: the files' times in local time, "yyyymmdd.hhmmss".
    size_t timed = 0;
    // The output also has heading and total lines. A line belongs to an item when it ends with the
    // entry's name, and the length is tested first because the subtraction would otherwise wrap
    // around.
    for (const std::string& line : Lines(RunTool({"/usr/bin/zipinfo", "-T", zip}))) {
        for (const LogPackItem& item : items) {
            if (line.size() < item.entry.size() ||
                line.compare(line.size() - item.entry.size(), item.entry.size(), item.entry) != 0)
                continue;
            struct stat fst {};
            ASSERT_EQ(::stat(item.source.c_str(), &fst), 0);
            std::tm local{};
            localtime_r(&fst.st_mtime, &local);
            char text[32];
            std::strftime(text, sizeof text, "%Y%m%d.%H%M%S", &local);
            EXPECT_NE(line.find(text), std::string::npos) << line << " / " << text;
            ++timed;
        }
    }
    // Without this count the loop would pass when no line matched at all.
    EXPECT_EQ(timed, items.size());

    for (const auto& [name, bytes] : files)
        EXPECT_EQ(RunTool({"/usr/bin/unzip", "-p", zip, name}), bytes) << name;
    const std::string repl = RunTool({"/usr/bin/unzip", "-p", zip, "ini/FutZvRepl.ini"});
    // The space before "=" stays, while the one after it goes with the value. The other keys and
    // the CR LF ends are unchanged.
    EXPECT_EQ(repl,
              "[ZvReplClient]\r\n"
              "data_connecton_string=APPNAME=X;PASSWORD=***\r\n"
              "UserPassword =***\r\n"
              "Host=a,b\r\n");
    EXPECT_EQ(repl.find("secret"), std::string::npos);
    EXPECT_EQ(RunTool({"/usr/bin/unzip", "-p", zip, "ini/Zezize.ini"}),
              "[Zezize]\nOptionToolBar=1\n");
}

TEST_F(LogPackTest, AFileAboveTheZip64ThresholdIsStoredWithTheExtension) {
    if (!HaveUnzip()) GTEST_SKIP() << "unzip is not installed (scripts/setup)";
    LogPackOptions options;
    options.zip64_threshold = 1000;  // the replica log and the big one are above it
    const std::string zip = Out("rep.zip");
    ASSERT_TRUE(PackLogFiles(zip, ListLogPackFiles(Work()), options).ok);
    int code = -1;
    const std::string tested = RunTool({"/usr/bin/unzip", "-t", zip}, &code);
    EXPECT_EQ(code, 0) << tested;
    EXPECT_EQ(RunTool({"/usr/bin/unzip", "-p", zip, "log/replica.log"}), std::string(20000, 'q'));
    // The local headers: version 4.5 and the zip64 extra field (id 1) for
    // the large entries only.
    const std::string bytes = zvtest::ReadFile(zip);
    int zip64 = 0, plain = 0;
    // Walks the raw bytes by the signature of a local header, going on 4 bytes after each match.
    for (size_t at = bytes.find("PK\3\4"); at != std::string::npos;
         at = bytes.find("PK\3\4", at + 4)) {
        if (at + 30 > bytes.size()) break;
        // Reads a little-endian number at an offset from the header. The casts through unsigned
        // char keep bytes of 0x80 and above from turning negative; 45 followed by 0 gives 45.
        const auto u16 = [&](size_t off) {
            return static_cast<unsigned>(static_cast<unsigned char>(bytes[at + off])) |
                   static_cast<unsigned>(static_cast<unsigned char>(bytes[at + off + 1])) << 8;
        };
        // The fixed part of the header is 30 bytes, with the name's length at 26 and the extra
        // field's at 28. The name follows at 30 and the extra field right after it.
        const unsigned name_len = u16(26), extra_len = u16(28);
        if (at + 30 + name_len > bytes.size()) break;
        const std::string name = bytes.substr(at + 30, name_len);
        if (name.find('/') == std::string::npos) continue;  // a chance match inside the data
        // An extra field starts with a two-byte id and a two-byte size, so fewer than 4 bytes
        // cannot hold one.
        const bool has_zip64 = extra_len >= 4 && u16(30 + name_len) == 1;
        if (name == "log/replica.log" || name == "log/Query.log") {
            EXPECT_TRUE(has_zip64) << name;
            EXPECT_EQ(u16(4), 45u) << name;
            ++zip64;
        } else {
            EXPECT_FALSE(has_zip64) << name;
            ++plain;
        }
    }
    // Together the counts prove that all five headers were found and none was skipped by the
    // checks above.
    EXPECT_EQ(zip64, 2);
    EXPECT_EQ(plain, 3);
}

// The real case: a sparse log of 4.3 GB. Too slow for the suite (about a
// minute to pack and to test); run by hand with
// --gtest_also_run_disabled_tests --gtest_filter='*FourGigabytes*'.
TEST_F(LogPackTest, DISABLED_ALogOfMoreThanFourGigabytesIsStoredWithZip64) {
    if (!HaveUnzip()) GTEST_SKIP() << "unzip is not installed (scripts/setup)";
    // Just above 2^32 = 4294967296; a size kept in 32 bits would come out as 5032704.
    const uint64_t size = 4300000000ull;
    {
        // The inner block closes the file before it is packed.
        const plat::UniqueFd fd(::open(Work("log/huge.log").c_str(), O_WRONLY | O_CREAT, 0600));
        ASSERT_TRUE(fd);
        // Sets the length without writing the data, so the file takes hardly any disk space where
        // sparse files are supported.
        ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(size)), 0);
        // Real bytes at the very end, beyond the 4 GB mark, so the last block is not just zeros.
        ASSERT_EQ(::pwrite(fd.get(), "end", 3, static_cast<off_t>(size - 3)), 3);
    }
    const std::string zip = Out("rep.zip");
    const auto start = std::chrono::steady_clock::now();
    const LogPackResult result = PackLogFiles(zip, ListLogPackFiles(Work()));
    const auto packed = std::chrono::steady_clock::now();
    ASSERT_TRUE(result.ok) << result.failed_entry << ": " << result.reason;
    int code = -1;
    const std::string tested = RunTool({"/usr/bin/unzip", "-t", zip}, &code, 900000);
    const auto checked = std::chrono::steady_clock::now();
    EXPECT_EQ(code, 0) << tested;
    EXPECT_NE(tested.find("No errors detected"), std::string::npos) << tested;
    EXPECT_NE(RunTool({"/usr/bin/zipinfo", zip, "log/huge.log"}).find("4300000000"),
              std::string::npos);
    const auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
    std::printf("packed in %.1f s, unzip -t in %.1f s, zip of %lld bytes\n",
                seconds(packed - start), seconds(checked - packed),
                static_cast<long long>(fs::file_size(zip)));
}

// Every failure keeps the old package and leaves no temporary file.
TEST_F(LogPackTest, AFailedAdditionKeepsTheOldFileAndLeavesNoTemporaryFile) {
    const std::string zip = Out("rep.zip");
    struct Case {
        const char* what;
        // Runs between listing and packing, so it can damage the files, the items or the options.
        std::function<void(std::vector<LogPackItem>&, LogPackOptions&)> spoil;
        std::string failed;
    };
    // items[3] is the first ini file, since the three logs come before it; items[1] and items[2]
    // are logs. The size limit of 10 bytes is below both ini files.
    const std::vector<Case> cases = {
        {"the fourth addition fails",
         [](std::vector<LogPackItem>& items, LogPackOptions& options) {
             const std::string fourth = items[3].entry;
             // Returning false makes that addition fail. The name is captured by value because the
             // callback is called after spoil has returned.
             options.before_add = [fourth](const LogPackItem& item) {
                 return item.entry != fourth;
             };
         },
         ""},
        {"a log file went after the listing",
         [](std::vector<LogPackItem>& items, LogPackOptions&) { fs::remove(items[1].source); }, ""},
        {"a folder in a file's place",
         [](std::vector<LogPackItem>& items, LogPackOptions&) {
             fs::remove(items[2].source);
             fs::create_directory(items[2].source);
         },
         ""},
        {"an ini file too large to mask",
         [](std::vector<LogPackItem>&, LogPackOptions& options) { options.max_masked_size = 10; },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case damaged; SetUp could not make its link again otherwise.
        fs::remove_all(Work());
        SetUp();  // the files afresh
        zvtest::WriteFile(zip, "the old package");
        std::vector<LogPackItem> items = ListLogPackFiles(Work());
        LogPackOptions options;
        c.spoil(items, options);
        const LogPackResult result = PackLogFiles(zip, items, options);
        EXPECT_FALSE(result.ok);
        // A file caused the failure, so it is named, unlike in the last check of this test.
        EXPECT_FALSE(result.failed_entry.empty());
        EXPECT_FALSE(result.reason.empty());
        EXPECT_EQ(zvtest::ReadFile(zip), "the old package");
        EXPECT_EQ(Others(Out(), "rep.zip"), std::vector<std::string>{});
    }
    // A folder that cannot take the temporary file: nothing is made.
    const LogPackResult none = PackLogFiles(dir.Path("missing/rep.zip"), ListLogPackFiles(Work()));
    // The failure comes before any item is reached, so there is no entry to name.
    EXPECT_FALSE(none.ok);
    EXPECT_TRUE(none.failed_entry.empty());
}

// The progress climbs to the files' total; a cancel raised midway stops at
// the next block, keeps the old package and leaves no temporary file.
TEST_F(LogPackTest, ProgressReachesTheTotalAndACancelStopsAtTheNextBlock) {
    const std::string zip = Out("rep.zip");
    zvtest::WriteFile(Work("log/big.log"), std::string(200000, 'L'));
    const std::vector<LogPackItem> items = ListLogPackFiles(Work());
    uint64_t total = 0;
    // The total is of the source files, not of what is written: masking makes FutZvRepl.ini 7
    // bytes shorter, yet the progress must still end at this sum.
    for (const LogPackItem& item : items) total += fs::file_size(item.source);

    LogPackOptions options;
    // With blocks of 1000 bytes the 200000-byte log alone takes 200 of them, so the cancel at the
    // 20th falls well before the end.
    options.block_size = 1000;
    std::vector<std::pair<uint64_t, uint64_t>> seen;
    options.progress = [&](uint64_t done, uint64_t all) { seen.emplace_back(done, all); };
    ASSERT_TRUE(PackLogFiles(zip, items, options).ok);
    ASSERT_FALSE(seen.empty());
    // Pairs are compared by the first number and then the second, so the amount done may repeat
    // but never go back.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_EQ(seen.back(), std::make_pair(total, total));

    zvtest::WriteFile(zip, "the old package");
    // The options hold only a pointer to the flag, so it must outlive the call.
    std::atomic<bool> cancel{false};
    size_t blocks = 0;
    options.cancel = &cancel;
    // Replaces the first callback and raises the flag from inside the packing, which makes the
    // moment of the cancel exact.
    options.progress = [&](uint64_t, uint64_t) {
        if (++blocks == 20) cancel = true;
    };
    const LogPackResult result = PackLogFiles(zip, items, options);
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.cancelled);
    // A cancel is reported by its own flag and blames no file.
    EXPECT_TRUE(result.failed_entry.empty());
    EXPECT_EQ(blocks, 20u) << "no block is packed after the cancel";
    EXPECT_EQ(zvtest::ReadFile(zip), "the old package");
    EXPECT_EQ(Others(Out(), "rep.zip"), std::vector<std::string>{});
}

TEST(LogPackText, IniSecretsAreMasked) {
    // The key matches in either case and also as the end of a longer name. Inside a connection
    // string the mask stops at the next ";", so PORT=1 survives. A section named [PASSWORD] has no
    // value and stays, and a last line without a newline gets none.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"PASSWORD=x", "PASSWORD=***"},
        {"NewPassword = two words\r\n", "NewPassword =***\r\n"},
        {"EmptyPassword=\n", "EmptyPassword=\n"},  // no password given stays visible
        {"conn=APPNAME=X;PASSWORD=secret\n", "conn=APPNAME=X;PASSWORD=***\n"},
        {"conn=HOST=h,password=s;PORT=1", "conn=HOST=h,password=***;PORT=1"},
        {"[PASSWORD]\n; a comment\nplain\nkey=value\n",
         "[PASSWORD]\n; a comment\nplain\nkey=value\n"},
        {"a=1\n\nb=2", "a=1\n\nb=2"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(MaskIniSecrets(c.in), c.out) << c.in;
}

TEST(LogPackText, FiltersAndTheOfferedName) {
    // The input is label|pattern pairs closed by "||". The pattern in a label is not doubled, and
    // "*.*" becomes "*", as it would leave out names without a dot.
    EXPECT_EQ(FileFilterToQt("zip files (*.zip)|*.zip|All files (*.*)|*.*||"),
              "zip files (*.zip);;All files (*)");
    // A label without a pattern gets it in brackets, with the ";" turned into a space.
    EXPECT_EQ(FileFilterToQt("Logs|*.log;*.txt||"), "Logs (*.log *.txt)");
    EXPECT_EQ(FileFilterToQt(""), "");
    std::tm local{};
    // tm_year counts from 1900 and tm_mon from 0, so month 0 appears as 01 in the name. Noon keeps
    // the day clear of midnight, and tm_isdst = -1 lets mktime find out about summer time.
    local.tm_year = 2026 - 1900;
    local.tm_mon = 0;
    local.tm_mday = 5;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    EXPECT_EQ(LogPackFileName(static_cast<int64_t>(std::mktime(&local))), "rep260105.zip");
}

}  // namespace
