// The current report's files: names and opening, the dBASE file byte by byte
// (new, appended, refused, failing), the text report's sections, and both
// files read back by independent readers (dbfread, dbf, iconv).
#include "base/currentreport/report_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/res_string.h"
#include "plat/file.h"
#include "plat/text.h"
#include "report_fixture.h"
#include "zezize_ru.h"
#include "zvtest/child_process.h"
#include "zvtest/scratch_dir.h"

namespace {

using namespace currentreport;

// Drives the dBASE and text writers with a fixed set of deals and compares the resulting bytes
// with values worked out by hand, then with what other programs read from the same files. The
// usual path is to open a scratch file, pass its descriptor to a writer, read the whole file back
// and cut the string into little-endian numbers, fixed-width fields or CRLF lines. A missing file
// reads as an empty string, so it looks the same as an empty one here. The time zone and the
// resource module are process-wide and are set before each test, because the expected times and
// Russian messages depend on them.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Assembles a little-endian number by starting at the highest byte and shifting down to the
// lowest: bytes 08 00 00 00 give 8. The cast to unsigned char stops a byte of 0x80 or more from
// being sign-extended over the bits already gathered. The caller must make sure that four bytes
// exist from `at` on.
uint32_t U32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

class ReportFilesTest : public ::testing::Test {
  protected:
    // The zone must be fixed before a deal's time is formatted, and the resource table must be in
    // place before a message such as the name refusal is built.
    void SetUp() override {
        reporttest::UseUtc();
        SetResourceModule(&ZezizeRussianTable);
    }
    // The module pointer is global, so it is cleared here to keep the Russian table from carrying
    // over into tests that do not ask for it.
    void TearDown() override { SetResourceModule(nullptr); }

    // Writes the deals to a dBASE file at `path`; the result.
    DbfWriteResult Dbf(const std::string& path, const deal_list& deals, int32_t encoding,
                       int32_t mode) {
        std::error_code ec;
        // The descriptor belongs to this scope and is closed on return, so a test reads the file
        // back only after the writer's descriptor is gone.
        plat::UniqueFd fd = OpenReportFile(path, mode, ec);
        // EXPECT and a separate return are used because ASSERT macros cannot return from a
        // function with a result. The default result then goes on to the caller's own checks.
        EXPECT_TRUE(fd) << ec.message();
        if (!fd) return {};
        return WriteDbfFile(fd.get(), deals, encoding, mode, reporttest::ReportTime(),
                            reporttest::Context(m_instruments));
    }

    // A field of record `index` (its bytes as stored).
    static std::string Field(const std::string& file, size_t index, size_t at, size_t length) {
        // `at` counts from the start of the record, whose first byte is the deletion flag, so the
        // first field starts at 1. With a 929-byte header and 354-byte records, offset 209 of
        // record 1 is file byte 929 + 354 + 209 = 1492.
        return file.substr(kDbfHeaderSize + index * kDbfRecordSize + at, length);
    }

    // The context given to the writers refers to this object and does not copy it, so it has to
    // outlive each write.
    reporttest::Instruments m_instruments;
    zvtest::ScratchDir m_dir;
};

TEST_F(ReportFilesTest, NamesOfTheTwoFiles) {
    // Two digits each for year, month and day: 2026-12-16 gives 261216.
    EXPECT_EQ(DefaultReportName(reporttest::ReportTime()), "261216.txt");
    // Only a dot inside the last path component starts an extension: the dot in the folder `a.b`
    // and the leading dot of `.hidden` do not count, so both paths get `.dbf` added. A shorter
    // extension such as `.tx` is replaced as a whole. The upper-case `.DBF` is recognised as a
    // dBASE name, yet the derived path has it in lower case.
    const struct {
        const char* text;
        const char* dbf;
        bool is_dbf;
    } cases[] = {
        {"/r/report.txt", "/r/report.dbf", false},
        {"/r/report", "/r/report.dbf", false},  // no extension: appended
        {"/r/a.b/report", "/r/a.b/report.dbf", false},
        {"/r/report.tx", "/r/report.dbf", false},  // not four characters cut
        {"/r/.hidden", "/r/.hidden.dbf", false},
        {"/r/report.DBF", "/r/report.dbf", true},
        {"/r/x.dbf", "/r/x.dbf", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DbfPathFor(c.text), c.dbf) << c.text;
        EXPECT_EQ(IsDbfName(c.text), c.is_dbf) << c.text;
    }
    // An empty string means the name is accepted. Otherwise the text is the message for the user,
    // with the default name shown in both its .txt and .dbf forms.
    EXPECT_EQ(DbfNameRefusal("/r/report.txt", "261216.txt"), "");
    const std::string refusal = DbfNameRefusal("/r/report.dbf", "261216.txt");
    EXPECT_NE(refusal.find("Например 261216.txt\n"), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("расширением: 261216.dbf"), std::string::npos) << refusal;
    // The folder keeps its trailing slash, so a file name can be joined to it directly. A bare
    // name has no folder and gives an empty string.
    EXPECT_EQ(ReportFolderOf("/home/u/rep/x.txt"), "/home/u/rep/");
    EXPECT_EQ(ReportFolderOf("x.txt"), "");
}

TEST_F(ReportFilesTest, TheReportFolderIsKeptInTheSettingsFile) {
    const std::string ini = m_dir.Path("Zezize.ini");
    EXPECT_EQ(ReadReportFolder(ini), "");  // no file yet
    { std::ofstream(ini) << "[Zezize]\nOrderDealIsinTime=1\n"; }
    // A settings file that exists but has no folder entry gives the same empty answer as a missing
    // file.
    EXPECT_EQ(ReadReportFolder(ini), "");
    // The full report path is passed in, and only its folder part is stored, Cyrillic letters
    // included.
    ASSERT_TRUE(WriteReportFolder(ini, "/home/u/отчёты/261216.txt"));
    EXPECT_EQ(ReadReportFolder(ini), "/home/u/отчёты/");
    // Saving the folder must leave the other settings in the same section alone.
    EXPECT_NE(ReadBytes(ini).find("OrderDealIsinTime=1"), std::string::npos);
}

// Covers what OpenReportFile promises before a byte is written: the permissions of a new file,
// what each mode does to old contents, and the refusal of paths that are not plain files.
TEST_F(ReportFilesTest, OpeningIsOwnerOnlyRefusesLinksAndKeepsOrEmpties) {
    const std::string path = m_dir.Path("r.txt");
    std::error_code ec;
    {
        plat::UniqueFd fd = OpenReportFile(path, kOpenAppend, ec);
        ASSERT_TRUE(fd) << ec.message();
        ASSERT_EQ(::write(fd.get(), "old", 3), 3);
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask leaves just the permission bits. 0600 gives the owner read and write, and group and
    // others nothing.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The returned descriptor is a temporary that closes at the end of the statement, so opening
    // alone, with no write, decides what the next line reads.
    EXPECT_TRUE(OpenReportFile(path, kOpenAppend, ec));
    EXPECT_EQ(ReadBytes(path), "old");  // append mode keeps
    EXPECT_TRUE(OpenReportFile(path, kOpenCreate, ec));
    EXPECT_EQ(ReadBytes(path), "");  // create mode empties

    const std::string link = m_dir.Path("link.txt");
    const std::string victim = m_dir.Path("victim");
    { std::ofstream(victim) << "keep"; }
    std::filesystem::create_symlink(victim, link);
    // Create mode would empty the file it opens, so following the link would wipe the target. The
    // next check shows that the target's text survives.
    EXPECT_FALSE(OpenReportFile(link, kOpenCreate, ec));
    EXPECT_EQ(ReadBytes(victim), "keep");
    ASSERT_EQ(::mkfifo(m_dir.Path("fifo").c_str(), 0600), 0);
    // A path that exists but is not a regular file fails with invalid_argument, so the caller gets
    // an error code to report and no descriptor.
    EXPECT_FALSE(OpenReportFile(m_dir.Path("fifo"), kOpenAppend, ec));
    EXPECT_EQ(ec, std::errc::invalid_argument);
}

TEST_F(ReportFilesTest, NewDbfFileByteByByteInBothEncodings) {
    for (const int32_t encoding : {kEncodingDos, kEncodingWindows}) {
        SCOPED_TRACE(encoding);
        const std::string path = m_dir.Path("d" + std::to_string(encoding) + ".dbf");
        const DbfWriteResult r = Dbf(path, reporttest::FixtureDeals(), encoding, kOpenCreate);
        EXPECT_EQ(r.error, 0u);
        EXPECT_EQ(r.records, 4u);
        // An overflow does not fail the write: the record is still counted among the four, and its
        // field is filled with stars, as checked below.
        EXPECT_EQ(r.overflows, 1);  // the 11-digit id
        const std::string b = ReadBytes(path);
        // 929 header bytes, four records of 354 and one end byte make 2346.
        ASSERT_EQ(b.size(), kDbfHeaderSize + 4 * kDbfRecordSize + 1);
        // Byte 0 is the dBASE version, followed by the date as year, month and day in one byte
        // each: 0x1A = 26, 0x0C = 12, 0x10 = 16.
        EXPECT_EQ(b.substr(0, 4), std::string("\x03\x1a\x0c\x10", 4));  // 2026-12-16
        EXPECT_EQ(U32(b, 4), 4u);
        // Two little-endian 16-bit lengths: 0x03A1 = 929 for the header and 0x0162 = 354 for a
        // record. The header is 32 bytes, 28 field descriptors of 32 bytes and the closing 0x0D:
        // 32 + 896 + 1 = 929.
        EXPECT_EQ(b.substr(8, 4), std::string("\xA1\x03\x62\x01", 4));
        // The language byte tells a reader which code page the texts use, so it has to follow the
        // encoding that was chosen.
        EXPECT_EQ(static_cast<unsigned char>(b[29]),
                  encoding == kEncodingDos ? kDbfLanguageDos : kDbfLanguageWindows);
        EXPECT_EQ(b[kDbfHeaderSize - 1], '\x0D');
        EXPECT_EQ(b.back(), '\x1A');

        // Eleven bytes take in the blank deletion flag and the ten-wide number, which is aligned
        // to the right.
        EXPECT_EQ(Field(b, 0, 0, 11), "       1001");
        // The ten bytes hold the firm and client codes joined together, then the empty field that
        // lies between this code and the one at 101.
        EXPECT_EQ(Field(b, 0, 91, 10), "FZ00001   ");  // 7-character code
        EXPECT_EQ(Field(b, 0, 101, 7), "FZ00002");
        // The 28-letter comment keeps its first 20 letters, one byte each.
        const std::string comment = "Комментарий продавца";
        // The cut is made by letters and not by UTF-8 bytes: 20 Cyrillic letters take about twice
        // as many bytes in UTF-8 but exactly 20 in either target code page.
        EXPECT_EQ(Field(b, 0, 210, 20), EncodeReportText(comment, encoding));
        EXPECT_EQ(Field(b, 1, 209, 1), "N");
        EXPECT_EQ(Field(b, 1, 101, 7), "       ");  // the other firm's side
        // Record 2 is a deal between two other firms, so both code fields stay blank although the
        // deal itself carries codes.
        EXPECT_EQ(Field(b, 2, 91, 7), "       ");
        EXPECT_EQ(Field(b, 2, 101, 7), "       ");
        // A cut-off id would look like a valid but different deal, whereas a field full of stars
        // cannot be read as a number.
        EXPECT_EQ(Field(b, 3, 1, 10), "**********");
        // Twenty bytes wide with five decimals, padded on the left.
        EXPECT_EQ(Field(b, 0, 61, 20), "        112345.00000");
        // Date and time are neighbouring fields of 10 and 8 bytes with no separator. The time is
        // one second past the fixture's base moment, since id 1001 adds 1001 % 1000 = 1.
        EXPECT_EQ(Field(b, 0, 111, 18), "2026/12/1610:11:13");
    }
}

TEST_F(ReportFilesTest, NoDealsGiveTheHeaderAndTheEndByte) {
    const std::string path = m_dir.Path("e.dbf");
    // Append mode on a file that does not exist yet must still produce a complete header, even
    // with no record to follow.
    EXPECT_EQ(Dbf(path, {}, kEncodingDos, kOpenAppend).error, 0u);
    const std::string b = ReadBytes(path);
    // 929 header bytes plus the end byte.
    ASSERT_EQ(b.size(), 930u);
    EXPECT_EQ(U32(b, 4), 0u);
    EXPECT_EQ(b.back(), '\x1A');
}

TEST_F(ReportFilesTest, AppendingKeepsTheFilesCodePageAndCounts) {
    const std::string path = m_dir.Path("a.dbf");
    ASSERT_EQ(Dbf(path, reporttest::FixtureDeals(), kEncodingDos, kOpenAppend).error, 0u);
    // Appended with "WINDOWS" chosen: the records stay CP866 like the file.
    const DbfWriteResult r = Dbf(path, reporttest::FixtureDeals(), kEncodingWindows, kOpenAppend);
    EXPECT_EQ(r.error, 0u);
    // `total` counts the records now in the file, 4 old and 4 new.
    EXPECT_EQ(r.total, 8u);
    const std::string b = ReadBytes(path);
    ASSERT_EQ(b.size(), kDbfHeaderSize + 8 * kDbfRecordSize + 1);
    EXPECT_EQ(U32(b, 4), 8u);
    // The existing file's language byte wins over the encoding asked for, because one file can
    // declare only one code page. Mixed records would be misread by any reader that trusts the
    // byte.
    EXPECT_EQ(static_cast<unsigned char>(b[29]), kDbfLanguageDos);
    // Record 4 is the first appended one. Its comment must match record 0 byte for byte, which
    // fails if the new text was encoded as CP1251.
    EXPECT_EQ(Field(b, 4, 210, 20), Field(b, 0, 210, 20));
    // The search starts after the header because the header holds a 0x1A of its own: the year byte
    // for 26.
    EXPECT_EQ(b.find('\x1A', kDbfHeaderSize), b.size() - 1);  // the old end byte overwritten
}

// Each case spoils one property that append mode relies on to place new records. The file must be
// refused before any byte of it changes.
TEST_F(ReportFilesTest, AForeignHeadIsRefusedAndLeftAsItWas) {
    const std::string good = BuildDbfHeader(kDbfLanguageDos, reporttest::ReportTime(), 0) + "\x1A";
    // Copies the valid head and changes a single byte, so a refusal can only come from that byte.
    // For example, 0xA1 at offset 8 becomes 0xA2 and the header claims 930 bytes in place of 929.
    auto with = [&](size_t at, char v) {
        std::string s = good;
        s[at] = v;
        return s;
    };
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"header length", with(8, '\xA2')},  {"record length", with(10, '\x63')},
        {"language byte", with(29, '\x57')}, {"count past the end", with(4, '\x02')},
        {"short head", good.substr(0, 20)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one path, which is why the stream below truncates: leftovers of a longer
        // case would otherwise follow a shorter one.
        const std::string path = m_dir.Path("bad.dbf");
        {
            // The inner block closes the stream, which flushes the bytes to disk before the file
            // is opened again for appending.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << c.bytes;
        }
        const DbfWriteResult r = Dbf(path, reporttest::FixtureDeals(), kEncodingDos, kOpenAppend);
        EXPECT_EQ(r.error, kIdsDbfWriteError);
        EXPECT_EQ(ReadBytes(path), c.bytes);
    }
}

TEST_F(ReportFilesTest, AWriteErrorIsReported) {
    // Linux's /dev/full opens normally and fails each write with "no space left", which gives a
    // real write error without filling a disk. It is opened directly, and the writer gets the bare
    // descriptor.
    const int fd = ::open("/dev/full", O_RDWR | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    const DbfWriteResult r =
        WriteDbfFile(fd, reporttest::FixtureDeals(), kEncodingDos, kOpenCreate,
                     reporttest::ReportTime(), reporttest::Context(m_instruments));
    ::close(fd);
    // A failed write has a different error id from a refused head and also sets `io`, so the
    // caller can tell the two apart.
    EXPECT_EQ(r.error, kIdsFileWriteError);
    EXPECT_TRUE(r.io);
}

// The parts of a report of a firm's user, with tables that write one line.
TextReportParts Parts(int32_t encoding, bool firms, bool market_maker) {
    TextReportParts p;
    p.time = reporttest::ReportTime();
    p.encoding = encoding;
    p.firms = firms;
    p.market_maker = market_maker;
    p.money_title = "Состояние счета";
    p.positions_title = "Позиции";
    p.deals_title = "Все свои сделки";
    // Longer than the 67-dash limit of an underline, so the cap becomes visible.
    p.instruments_title = std::string(70, 'I');
    p.mm_title = "Обязательства Маркет-Мейкера";
    // The line brings its own line end, unlike the titles.
    p.code_line = "Выбранный код Клиента:  ' Все свои коды'\r\n";
    // The 18th caption is empty. It gives the header row a closing tab, while the rows of deals
    // end with their 17th field.
    p.deal_captions = {"Инструмент", "Цена ",    "К-во",      "Прод",   "Куп",     " Время  ",
                       "USD",        "КомПр",    "КомКуп",    "Идент",  "КтоПр",   "КтоКуп",
                       "Тип",        "ВнешНмПр", "ВнешНмКуп", "СборПр", "СборКуп", ""};
    // Each table writer only emits a marker line, so a test can see where the report calls it
    // without depending on real table contents. The lambda keeps just the pointer, which is fine
    // for string literals because they live for the whole program.
    auto table = [](const char* line) { return [line](IListOutput& out) { out.Write(line); }; };
    p.money_table = table("money\r\n");
    p.positions_table = table("positions\r\n");
    p.common_table = table("common\r\n");
    p.mm_table = table("mm\r\n");
    return p;
}

// Splits at CRLF and drops the separators. Blank lines are kept, a final CRLF adds no extra empty
// entry, and an unterminated tail becomes the last line: "a\r\n\r\nb" gives "a", "" and "b".
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            lines.push_back(text.substr(at));
            break;
        }
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// A row of n fields joined by tabs has n - 1 of them, so 17 fields mean 16 tabs.
size_t Tabs(const std::string& line) {
    return std::count(line.begin(), line.end(), '\t');
}

TEST_F(ReportFilesTest, TextReportSectionsInOrder) {
    const std::string path = m_dir.Path("r.txt");
    std::error_code ec;
    {
        plat::UniqueFd fd = OpenReportFile(path, kOpenCreate, ec);
        ASSERT_TRUE(fd);
        WriteTextReport(fd.get(), Parts(kEncodingWindows, true, true), reporttest::FixtureDeals(),
                        reporttest::Context(m_instruments));
    }
    // Converting the whole file to UTF-8 first lets the expected strings stand as they are in this
    // source. Tabs and line ends are the same bytes in both encodings.
    const std::string text = plat::Cp1251ToUtf8(ReadBytes(path));
    const std::vector<std::string> l = Lines(text);
    ASSERT_GE(l.size(), 30u);
    EXPECT_EQ(l[0], "");
    EXPECT_EQ(l[1], "");
    EXPECT_EQ(l[2], "=========================  14:05:06  16/12/26  =========================");
    EXPECT_EQ(l[3], "Состояние счета");
    // The underline has one dash per letter of the title, 15 here, and not one per UTF-8 byte.
    EXPECT_EQ(l[4], std::string(15, '-'));
    EXPECT_EQ(l[5], "money");
    EXPECT_EQ(l[6], "");
    EXPECT_EQ(l[7], "");
    EXPECT_EQ(l[8], "Позиции");
    EXPECT_EQ(l[9], std::string(7, '-'));
    EXPECT_EQ(l[10], "Выбранный код Клиента:  ' Все свои коды'");
    EXPECT_EQ(l[11], "positions");
    EXPECT_EQ(l[14], "Все свои сделки");
    EXPECT_EQ(l[15], std::string(15, '-'));
    EXPECT_EQ(l[16], "Выбранный код Клиента:  ' Все свои коды'");
    // The header: 18 captions, ending with a TAB; then 17 fields a deal.
    EXPECT_EQ(Tabs(l[17]), 17u);
    EXPECT_EQ(l[17].back(), '\t');
    // `rfind` with position 0 can match only at the start, so this tests a prefix without
    // searching the rest of the line.
    EXPECT_EQ(l[17].rfind("Инструмент\tЦена \tК-во\t", 0), 0u);
    for (int i = 18; i < 22; ++i) EXPECT_EQ(Tabs(l[i]), 16u) << l[i];
    // The price has two decimals from the instrument's `roundto`, and the contract value 112345 /
    // 100 is shown with the context's three profit digits as 1123.450. The comment appears in full
    // here, all 28 letters, while the dBASE field holds 20.
    EXPECT_EQ(l[18],
              "RIZ6\t112345.00\t3\t001\t002\t10:11:13\t1123.450\tКомментарий продавца "
              "длинный\tok\t1001\ttrader1\ttrader2\t\t17\t0\t1.5\t0.25");
    // A negotiated deal of an instrument with bit 0x4: five decimals.
    EXPECT_EQ(l[19].substr(0, 17), "SiZ6\t64.12345\t7\tA");
    EXPECT_EQ(l[20].substr(0, 19), "RIZ6\t112000.00\t1\t\t\t");  // other firms: no codes
    EXPECT_EQ(l[24], std::string(70, 'I'));
    EXPECT_EQ(l[25], std::string(67, '-'));  // a long title: all 67
    EXPECT_EQ(l[26], "common");
    EXPECT_EQ(l[29], "Обязательства Маркет-Мейкера");
    EXPECT_EQ(l[31], "mm");
    // Nothing may follow the market maker's table.
    EXPECT_EQ(l.size(), 32u);
}

TEST_F(ReportFilesTest, TextReportWithoutFirmsAppendsAfterTheOldText) {
    const std::string path = m_dir.Path("r.txt");
    { std::ofstream(path) << "old"; }
    std::error_code ec;
    {
        plat::UniqueFd fd = OpenReportFile(path, kOpenAppend, ec);
        ASSERT_TRUE(fd);
        WriteTextReport(fd.get(), Parts(kEncodingDos, false, false), {},
                        reporttest::Context(m_instruments));
    }
    const std::string bytes = ReadBytes(path);
    // The old text has no line end of its own. The report opens with two CRLFs, so its heading
    // never runs on from the last old line.
    EXPECT_EQ(bytes.substr(0, 7), "old\r\n\r\n");
    // CP866: "Все свои сделки" underlined by 15 dashes, no code line.
    const std::string title = plat::AnsiToCp866(plat::Utf8ToAnsi("Все свои сделки"));
    // The expected string runs from the title through the dashes straight to the first caption, so
    // a code line in between would break the match.
    EXPECT_NE(bytes.find("\r\n\r\n" + title + "\r\n" + std::string(15, '-') + "\r\n" +
                         EncodeReportText("Инструмент\t", kEncodingDos)),
              std::string::npos);
    // With `firms` and `market_maker` off, neither table writer may be called, although both are
    // set in the parts.
    EXPECT_EQ(bytes.find("money"), std::string::npos);
    EXPECT_EQ(bytes.find("mm\r\n"), std::string::npos);
}

TEST_F(ReportFilesTest, ATableWriteErrorStopsTheReport) {
    const int fd = ::open("/dev/full", O_RDWR | O_CLOEXEC);
    if (fd < 0) GTEST_SKIP() << "no /dev/full";
    // The text writer reports a failed write by throwing, unlike the dBASE writer, which returns
    // an error. EXPECT_THROW catches the exception, so the close below still runs.
    EXPECT_THROW(WriteTextReport(fd, Parts(kEncodingDos, true, false), reporttest::FixtureDeals(),
                                 reporttest::Context(m_instruments)),
                 std::system_error);
    ::close(fd);
}

// Independent readers: dbfread for every field and the count, dbf for the
// code page and record length, iconv for the text report.
TEST_F(ReportFilesTest, FilesReadBackByIndependentReaders) {
    const std::string py = "/usr/bin/python3";
    // Importing both modules serves as a probe: a non-zero exit means that one is missing, and the
    // test is skipped.
    if (zvtest::RunProgram({py, "-c", "import dbfread, dbf"}) != 0)
        GTEST_SKIP() << "python3-dbfread or python3-dbf missing";
    for (const int32_t encoding : {kEncodingDos, kEncodingWindows}) {
        SCOPED_TRACE(encoding);
        const std::string path = m_dir.Path("x" + std::to_string(encoding) + ".dbf");
        ASSERT_EQ(Dbf(path, reporttest::FixtureDeals(), encoding, kOpenAppend).error, 0u);
        // The second call appends to the file made by the first, so the readers also meet a header
        // whose count was updated.
        ASSERT_EQ(Dbf(path, reporttest::FixtureDeals(), encoding, kOpenAppend).error, 0u);
        const std::string codec = encoding == kEncodingDos ? "cp866" : "cp1251";
        // Prints the record count, one line per record with the fields joined by bars, then a
        // summary from the second library. Strict decoding turns a byte that does not fit the code
        // page into an error, not a replacement character.
        const std::string script =
            "import sys, dbfread, dbf\n"
            "t = dbfread.DBF(sys.argv[1], encoding='" +
            codec +
            "', char_decode_errors='strict')\n"
            "print(len(t))\n"
            "for r in t:\n"
            "  print('|'.join(str(v).strip() for v in r.values()))\n"
            "d = dbf.Table(sys.argv[1])\n"
            "d.open()\n"
            "print(d.codepage.name, d.record_length, len(d))\n";
        std::string out;
        ASSERT_EQ(zvtest::RunProgram({py, "-c", script, path}, &out), 0) << out;
        std::vector<std::string> l;
        std::istringstream in(out);
        for (std::string s; std::getline(in, s);) l.push_back(s);
        // One count line, eight records and one summary line.
        ASSERT_EQ(l.size(), 10u) << out;
        EXPECT_EQ(l[0], "8");
        // All 28 fields in file order. 337035.0 is the price times the amount, 112345 * 3, and
        // 1123.45 is the fixture's contract value.
        const std::string first =
            "1001|RTS-12.26|RIZ6|112345.0|3|FZ00001||FZ00002||2026/12/16|10:11:13|337035.0|0.0|"
            "1123.45|0.0||Комментарий продавца|ok|0|0|trader1|trader2|0|0|17|0|1.5|0.25";
        EXPECT_EQ(l[1], first);
        EXPECT_EQ(l[5], first);  // appended
        EXPECT_EQ(l[2].substr(0, 28), "1002|Si-12.26|SiZ6|64.12345|");
        EXPECT_NE(l[2].find("|N|"), std::string::npos) << l[2];
        // The starred field is not a number, so dbfread gives None for it.
        EXPECT_EQ(l[4].substr(0, 5), "None|");  // the 11-digit id
        // Code page, record length and record count as the second library understands them from
        // the header.
        EXPECT_EQ(l[9], (encoding == kEncodingDos ? "cp866 354 8" : "cp1251 354 8"));
    }
}

TEST_F(ReportFilesTest, TextReportReadBackByIconv) {
    const std::string path = m_dir.Path("r.txt");
    std::error_code ec;
    {
        plat::UniqueFd fd = OpenReportFile(path, kOpenCreate, ec);
        ASSERT_TRUE(fd);
        WriteTextReport(fd.get(), Parts(kEncodingDos, true, false), reporttest::FixtureDeals(),
                        reporttest::Context(m_instruments));
    }
    std::string out;
    // The conversion runs outside the program's own code page tables, so an error in those tables
    // cannot hide itself.
    ASSERT_EQ(zvtest::RunProgram({"iconv", "-f", "CP866", "-t", "UTF-8", path}, &out), 0);
    EXPECT_NE(out.find("Все свои сделки\r\n" + std::string(15, '-') + "\r\n"), std::string::npos);
    EXPECT_NE(out.find("Комментарий продавца длинный"), std::string::npos);
}

}  // namespace

namespace {

// LibreOffice's dBASE import (libreoffice-calc-nogui with its dBASE driver,
// libreoffice-base-drivers) reads the same fields and numbers; it takes the
// texts' code page from its import options, not from the language byte, so
// the Cyrillic comment is left out of the comparison.
TEST_F(ReportFilesTest, LibreOfficeReadsTheSameValues) {
    if (!std::filesystem::exists("/usr/bin/soffice")) GTEST_SKIP() << "soffice missing";
    for (const int32_t encoding : {kEncodingDos, kEncodingWindows}) {
        SCOPED_TRACE(encoding);
        // The converter names its output after the input, so a different base name for each
        // encoding keeps the two CSV files apart.
        const std::string name = "lo" + std::to_string(encoding);
        const std::string path = m_dir.Path(name + ".dbf");
        ASSERT_EQ(Dbf(path, reporttest::FixtureDeals(), encoding, kOpenCreate).error, 0u);
        std::string out;
        // A profile inside the scratch folder keeps the run apart from the user's own LibreOffice
        // settings.
        ASSERT_EQ(zvtest::RunProgram({"/usr/bin/soffice", "--headless",
                                      "-env:UserInstallation=file://" + m_dir.Path("profile"),
                                      "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76",
                                      "--outdir", m_dir.dir().string(), path},
                                     &out, 120000),
                  0)
            << out;
        const std::string csv = ReadBytes(m_dir.Path(name + ".csv"));
        std::vector<std::string> lines;
        std::istringstream in(csv);
        for (std::string s; std::getline(in, s);) lines.push_back(s);
        // A header line and four records.
        ASSERT_EQ(lines.size(), 5u) << csv;
        // The import shows each column as name, type, width and decimals, so this also confirms
        // the field descriptors.
        EXPECT_EQ(lines[0].rfind("\"ID_DEAL,N,10,0\",\"ISIN,C,25\",", 0), 0u) << lines[0];
        // Text such as the instrument name is stored aligned to the right: 16 blanks and 9 letters
        // fill the 25-byte ISIN field. The prefix stops just before the Cyrillic comment.
        EXPECT_EQ(lines[1].rfind("1001,                RTS-12.26,                     RIZ6,"
                                 "112345.00000,3,FZ00001,,FZ00002,,2026/12/16,10:11:13,"
                                 "337035.0000,0.0000,1123.4500,0.0000,,",
                                 0),
                  0u)
            << lines[1];
        // Picks up again after the Cyrillic comment, hence a search anywhere in the line and not
        // at its start.
        EXPECT_NE(lines[1].find(",                  ok,0,0,             trader1,             "
                                "trader2,0,0,17,0,1.50,0.25"),
                  std::string::npos)
            << lines[1];
        EXPECT_EQ(lines[2].rfind("1002,                 Si-12.26,                     SiZ6,"
                                 "64.12345,7,FZ00ABC,,,,",
                                 0),
                  0u)
            << lines[2];
        // Four empty cells follow the amount: the codes of both foreign firms are withheld.
        EXPECT_EQ(lines[3].rfind("1003,                RTS-12.26,                     RIZ6,"
                                 "112000.00000,1,,,,,",
                                 0),
                  0u)
            << lines[3];
    }
}

}  // namespace
