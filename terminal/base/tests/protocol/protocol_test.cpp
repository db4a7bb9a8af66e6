// The protocol file, byte for byte: entries split at their zero bytes by an
// outside reader, the day's rotation, the size limit, files it must not
// touch, and entries of many threads.
#include "base/protocol.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <thread>

#include "base/app_globals.h"
#include "plat/text.h"
#include "testing/protocol_box.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

using basetest::FakeBox;

// Returns the pieces without their zero bytes and expects the last byte to be a zero: "a\0b\0"
// gives "a" and "b" and leaves start at 4, the size. Bytes after the last zero fail the test but
// are not returned. Empty input gives no pieces and passes.
std::vector<std::string> SplitAtZeros(const std::string& bytes) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (size_t zero; (zero = bytes.find('\0', start)) != std::string::npos; start = zero + 1)
        pieces.push_back(bytes.substr(start, zero - start));
    EXPECT_EQ(start, bytes.size()) << "bytes after the last zero";
    return pieces;
}

// Takes two digits at a time, so "0a0d" becomes "\n\r". A lone last digit is dropped, and a pair
// that does not start with a hex digit makes std::stoi throw.
std::string FromHex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Checks only the shape of the stamp. Its value is compared with the clock in
// StampFollowsTheServerClock.
const std::regex kShownHead(
    "\n\r\n\r ===== \\d\\d/\\d\\d/\\d\\d  \\d\\d:\\d\\d:\\d\\d ===== : \n\r");
const std::string kSilentTail = "    * Нет выдачи на экран \n\r";

class ProtocolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The folder has to exist before the first entry, because writing an entry does not create
        // it.
        fs::create_directory(dir_.Path("log"));
        g_strProtocolFile = file_;
        g_strOldProtocolFile = old_;
        SetProtocolBoxUi(&box_);
    }
    void TearDown() override {
        // The global setting must let go of box_ here, since the box dies with the fixture while
        // the global lives on into the next test.
        SetProtocolBoxUi(nullptr);
        g_strProtocolFile = "./log/Zezize.log";
        g_strOldProtocolFile = "./log/old.Zezize.log";
        g_nServerTimeOffset = 0;
        // One test switches to Cp1251. Left in place, that would break the UTF-8 texts the other
        // tests compare with.
        plat::SetAnsiCodePage(plat::AnsiCodePage::Utf8);
    }
    std::string Contents() const { return zvtest::ReadFile(file_); }

    // Must stay ahead of file_ and old_: members are initialised in order of declaration, and both
    // paths are built from dir_.
    zvtest::ScratchDir dir_{"protocol"};
    const std::string file_ = dir_.Path("log/Zezize.log");
    const std::string old_ = dir_.Path("log/old.Zezize.log");
    FakeBox box_;
};

TEST_F(ProtocolTest, EntriesSplitIntoTheirPiecesAtTheZeroBytes) {
    box_.answer = IDRETRY;
    EXPECT_EQ(ProtocolMessageBox(1, "Повторить?", MB_RETRYCANCEL | MB_ICONQUESTION), IDRETRY);
    // This overload shows no box, so it returns IDOK although the box is set to answer IDRETRY,
    // and box_.shown keeps only the first text.
    EXPECT_EQ(ProtocolMessageBox(std::string("CTradeApp::OnIdle(). Exception")), IDOK);
    EXPECT_EQ(box_.shown, std::vector<std::string>{"Повторить?"});
    EXPECT_EQ(box_.types, std::vector<uint32_t>{MB_RETRYCANCEL | MB_ICONQUESTION});

    std::string hex;
    ASSERT_EQ(zvtest::RunProgram({ZV_PYTHON3, ZV_SPLIT_PROTOCOL, file_}, &hex), 0);
    std::vector<std::string> pieces;
    // The script prints one line of hex per piece. The pieces contain line feeds themselves, so
    // hex keeps those apart from the line ends that separate pieces.
    for (size_t start = 0, end; (end = hex.find('\n', start)) != std::string::npos; start = end + 1)
        pieces.push_back(FromHex(hex.substr(start, end - start)));
    // Three pieces from the shown entry (head, text, answer) and two from the silent one (head
    // with the silent tail, text).
    ASSERT_EQ(pieces.size(), 5u) << hex;
    EXPECT_TRUE(std::regex_match(pieces[0], kShownHead)) << pieces[0];
    EXPECT_EQ(pieces[1], "Повторить?");
    EXPECT_EQ(pieces[2], "\n\r * Ответ:  IDRETRY");
    EXPECT_EQ(pieces[3].substr(0, 4), "\n\r\n\r");
    EXPECT_EQ(pieces[3].substr(pieces[3].size() - kSilentTail.size()), kSilentTail);
    EXPECT_EQ(pieces[4], "CTradeApp::OnIdle(). Exception");
    EXPECT_EQ(pieces, SplitAtZeros(Contents()));

    std::string dump;
    ASSERT_EQ(zvtest::RunProgram({"od", "-c", file_}, &dump), 0);
    size_t zeros = 0;
    // od -c prints a zero byte as \0 and other unprintable bytes as three octal digits without a
    // backslash, so each match is one terminator.
    for (size_t at = 0; (at = dump.find("\\0", at)) != std::string::npos; at += 2) ++zeros;
    EXPECT_EQ(zeros, 5u) << dump;
    // od gives each byte four columns and puts 16 bytes on a line, so the ten bytes looked for
    // here all fall on the first line of the dump.
    EXPECT_NE(dump.find("\\n  \\r  \\n  \\r       =   =   =   =   ="), std::string::npos) << dump;

    struct stat st {};
    ASSERT_EQ(::stat(file_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ProtocolTest, WhoShowsDecidesTheEntrysForm) {
    // `answer` is what the box would return and `result` what the caller must get. They differ
    // when the box is not used: both such cases expect IDOK in spite of IDNO.
    struct Case {
        const char* what;
        bool installed, here;
        int answer, result;
        std::vector<std::string> tail;  // the pieces after the text
        bool silent;
    };
    const Case cases[] = {
        {"shown and answered", true, true, IDNO, IDNO, {"\n\r * Ответ:  IDNO"}, false},
        {"an answer outside the seven", true, true, 10, 10, {}, false},
        {"not the GUI thread: silent", true, false, IDNO, IDOK, {}, true},
        {"no interface: shown as IDOK", false, true, IDNO, IDOK, {"\n\r * Ответ:  IDOK"}, false},
    };
    for (const Case& c : cases) {
        // Each case starts with no file, so the pieces counted below belong to its single entry.
        fs::remove(file_);
        box_.here = c.here;
        box_.answer = c.answer;
        box_.shown.clear();
        SetProtocolBoxUi(c.installed ? &box_ : nullptr);
        EXPECT_EQ(ProtocolMessageBox(1, "text", MB_YESNO), c.result) << c.what;
        EXPECT_EQ(box_.shown.size(), c.installed && c.here ? 1u : 0u) << c.what;
        const auto pieces = SplitAtZeros(Contents());
        // Head and text are present in every case. The answer piece is there only for an entry of
        // the shown form whose answer has a name, so the answer 10 leaves two pieces.
        ASSERT_EQ(pieces.size(), 2 + c.tail.size()) << c.what;
        EXPECT_EQ(pieces[0].ends_with(kSilentTail), c.silent) << c.what;
        EXPECT_EQ(pieces[1], "text");
        EXPECT_EQ(std::vector(pieces.begin() + 2, pieces.end()), c.tail) << c.what;
    }
}

TEST_F(ProtocolTest, StampFollowsTheServerClock) {
    g_nServerTimeOffset = 3600;
    const auto stamp = [](time_t t) {
        std::tm tm{};
        localtime_r(&t, &tm);
        char text[32];
        std::strftime(text, sizeof text, "%d/%m/%y  %H:%M:%S", &tm);
        return std::string(text);
    };
    const time_t before = std::time(nullptr);
    ProtocolMessageBox(0, "late", MB_OK);
    const time_t after = std::time(nullptr);
    const std::string head = SplitAtZeros(Contents()).at(0);
    bool matched = false;
    // The second may change between the two clock readings, so every second from before to after
    // is accepted. The offset is subtracted: with 3600 the stamp is one hour behind the local
    // clock.
    for (time_t t = before; t <= after; ++t)
        matched |= head.find(" ===== " + stamp(t - 3600) + " ===== : ") != std::string::npos;
    EXPECT_TRUE(matched) << head;
}

TEST_F(ProtocolTest, FirstEntryOfADayMovesYesterdaysFileAside) {
    zvtest::WriteFile(old_, "the day before yesterday");
    ProtocolMessageBox(0, "yesterday", MB_OK);
    const std::string yesterday = Contents();
    // The age of the file is taken from its modification time. Going back 25 hours lands on an
    // earlier date even on a day made 25 hours long by a clock change.
    fs::last_write_time(file_, fs::file_time_type::clock::now() - std::chrono::hours(25));

    ProtocolMessageBox(0, "today", MB_OK);
    EXPECT_EQ(zvtest::ReadFile(old_), yesterday);
    const auto pieces = SplitAtZeros(Contents());
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[1], "today");

    ProtocolMessageBox(0, "later today", MB_OK);
    EXPECT_EQ(zvtest::ReadFile(old_), yesterday);
    // Writing "today" renewed the modification time, so this entry is appended: two entries of two
    // pieces each.
    EXPECT_EQ(SplitAtZeros(Contents()).size(), 4u);
}

// A day's rotation that cannot move yesterday's file aside keeps it and
// writes on at its end, with a note why; the file keeps its mode, while a
// file a rotation starts afresh is the owner's only.
TEST_F(ProtocolTest, YesterdaysFileThatCannotBeMovedIsKeptAndWrittenOn) {
    const auto mode = [](const std::string& path) {
        return fs::status(path).permissions() & fs::perms::all;
    };
    fs::create_directory(old_);
    // A directory with something in it cannot be replaced by renaming a file onto it, which forces
    // the move to fail.
    zvtest::WriteFile(old_ + "/inside", "x");
    ProtocolMessageBox(0, "yesterday", MB_OK);
    // A mode other than the 0600 of a new file shows below whether the old file was kept or
    // created again.
    fs::permissions(file_, fs::perms(0644));
    const std::string yesterday = Contents();
    fs::last_write_time(file_, fs::file_time_type::clock::now() - std::chrono::hours(25));

    ProtocolMessageBox(0, "today", MB_OK);
    const std::string now = Contents();
    ASSERT_EQ(now.compare(0, yesterday.size(), yesterday), 0) << "yesterday's text was lost";
    const auto pieces = SplitAtZeros(now.substr(yesterday.size()));
    // Two silent entries follow yesterday's text: the note, whose text names the file that could
    // not be replaced, and then "today".
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_NE(pieces[1].find("old.Zezize.log"), std::string::npos) << pieces[1];
    EXPECT_EQ(pieces[3], "today");
    EXPECT_EQ(mode(file_), fs::perms(0644));
    EXPECT_TRUE(fs::is_directory(old_));

    // Once the old name is free again, the next day rotates as ever.
    fs::remove_all(old_);
    fs::last_write_time(file_, fs::file_time_type::clock::now() - std::chrono::hours(25));
    ProtocolMessageBox(0, "tomorrow", MB_OK);
    // The whole kept file moves, with yesterday's entry, the note and "today" in it, and it takes
    // its 0644 along.
    EXPECT_EQ(zvtest::ReadFile(old_), now);
    EXPECT_EQ(mode(old_), fs::perms(0644));
    EXPECT_EQ(SplitAtZeros(Contents()).size(), 2u);
    EXPECT_EQ(mode(file_), fs::perms(0600));
}

TEST_F(ProtocolTest, SilentEntriesStopAboveOneHundredMebibytes) {
    // The limit itself still admits a silent entry; one byte more does not.
    for (const auto& [size, silent_written] :
         {std::pair{kProtocolSilentLimit, true}, std::pair{kProtocolSilentLimit + 1, false}}) {
        fs::remove(file_);
        zvtest::WriteFile(file_, "");
        fs::resize_file(file_, static_cast<uintmax_t>(size));  // sparse
        ProtocolMessageBox(0, "silent", MB_OK);
        const auto after_silent = fs::file_size(file_);
        EXPECT_EQ(after_silent > static_cast<uintmax_t>(size), silent_written) << size;
        // Shown entries are not bound by the limit. Growth is measured from after_silent, so a
        // silent entry written just before cannot pass for this one.
        ProtocolMessageBox(1, "shown", MB_OK);
        EXPECT_GT(fs::file_size(file_), after_silent) << size;
    }
}

TEST_F(ProtocolTest, NothingIsWrittenWithoutTheFolderOrThroughALink) {
    g_strProtocolFile = dir_.Path("nolog/Zezize.log");
    box_.answer = IDYES;
    // The user's answer comes back even when the entry cannot be written.
    EXPECT_EQ(ProtocolMessageBox(1, "anyone there?", MB_YESNO), IDYES);
    EXPECT_FALSE(fs::exists(dir_.Path("nolog")));

    g_strProtocolFile = file_;
    zvtest::WriteFile(dir_.Path("elsewhere"), "kept");
    // Nothing has created file_ yet in this test, since the first entry went to the missing
    // folder, so the name is free for the link.
    fs::create_symlink(dir_.Path("elsewhere"), file_);
    EXPECT_EQ(ProtocolMessageBox(1, "through a link", MB_YESNO), IDYES);
    EXPECT_EQ(zvtest::ReadFile(dir_.Path("elsewhere")), "kept");
}

TEST_F(ProtocolTest, FixedTextsFollowTheAnsiCodePage) {
    plat::SetAnsiCodePage(plat::AnsiCodePage::Cp1251);
    box_.answer = IDYES;
    ProtocolMessageBox(0, "silent", MB_OK);
    ProtocolMessageBox(1, "shown", MB_OK);
    const auto pieces = SplitAtZeros(Contents());
    // Two pieces of the silent entry, then three of the shown one, which puts the answer at index
    // 4.
    ASSERT_EQ(pieces.size(), 5u);
    EXPECT_TRUE(pieces[0].ends_with(plat::Utf8ToCp1251(kSilentTail)));
    EXPECT_EQ(pieces[4], plat::Utf8ToCp1251("\n\r * Ответ:  IDYES"));
}

TEST_F(ProtocolTest, DefaultNamesAreUnderTheWorkingFolder) {
    g_strProtocolFile = "./log/Zezize.log";
    g_strOldProtocolFile = "./log/old.Zezize.log";
    const fs::path previous = fs::current_path();
    // SetUp made "log" in this folder, so the relative name leads to the same file as file_ and
    // Contents() can read it.
    fs::current_path(dir_.dir());
    ProtocolMessageBox(0, "relative", MB_OK);
    // The working folder belongs to the whole process, so it is put back before the check.
    fs::current_path(previous);
    EXPECT_EQ(SplitAtZeros(Contents()).at(1), "relative");
}

// Entries never mix: eight threads, a thousand entries each, all whole.
TEST_F(ProtocolTest, EntriesOfManyThreadsStayWhole) {
    constexpr int kThreads = 8;
    constexpr int kEntries = 1000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEntries; ++i)
                ProtocolMessageBox(
                    0, ("thread " + std::to_string(t) + " entry " + std::to_string(i)).c_str(),
                    MB_OK);
        });
    for (auto& thread : threads) thread.join();

    // A run across midnight moves the first part aside: both files count.
    auto pieces =
        fs::exists(old_) ? SplitAtZeros(zvtest::ReadFile(old_)) : std::vector<std::string>{};
    for (std::string& piece : SplitAtZeros(Contents())) pieces.push_back(std::move(piece));
    // 8 threads with 1000 entries of two pieces each make 16000 pieces. Each file holds whole
    // entries, so after joining them heads stay at even indexes and texts at odd ones.
    ASSERT_EQ(pieces.size(), 2u * kThreads * kEntries);
    std::set<std::string> texts;
    for (size_t i = 0; i < pieces.size(); i += 2) {
        ASSERT_TRUE(pieces[i].ends_with(kSilentTail)) << i;
        ASSERT_TRUE(pieces[i + 1].starts_with("thread ")) << pieces[i + 1];
        texts.insert(pieces[i + 1]);
    }
    // The set drops repeats, so 8000 distinct texts show that no entry was lost and another
    // written twice in its place.
    EXPECT_EQ(texts.size(), static_cast<size_t>(kThreads * kEntries));
}

}  // namespace
