// The list text export: the text as written with and without conversion to
// CP866 (read back by iconv), chunks that end at row ends, cells with tabs,
// no columns and no rows; the display code of an instrument.
#include "base/list_export.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/app_globals.h"
#include "base/instrument_codes.h"
#include "ext/records/fut_sess_contents_record.h"
#include "zvtest/scratch_dir.h"

namespace {

// Runs OneTableToFile over small in-memory tables and compares the bytes it hands to its output.
// Rows supplies the cells, Columns makes column records that point into the caller's titles, and
// Recorder keeps each Write apart, so that the tests can check both the joined text and where it
// was split. The last test is separate: it switches the global g_bFullIsin and looks at the code
// shown for an instrument.
struct Rows {
    std::vector<std::vector<std::string>> cells;
    int ItemCount() const { return static_cast<int>(cells.size()); }
    std::string CellText(int row, int column) const { return cells[row][column]; }
};

struct Recorder : IListOutput {
    std::vector<std::string> chunks;
    void Write(std::string_view bytes) override { chunks.emplace_back(bytes); }
    std::string All() const {
        std::string all;
        for (const auto& c : chunks) all += c;
        return all;
    }
};

// Each record keeps t.data(), not a copy, so titles must outlive the result and stay unchanged
// while it is in use.
std::vector<ListColumnDef> Columns(std::vector<std::string>& titles) {
    std::vector<ListColumnDef> defs;
    for (std::string& t : titles) defs.push_back({t.data(), 0, 0, 0, nullptr, 0});
    return defs;
}

TEST(ListExport, CyrillicTextAsItIsAndInCp866) {
    std::vector<std::string> titles = {" Код ", "Цена"};
    const auto columns = Columns(titles);
    const Rows rows{{{"  Si-3.27 ", "Покупка ё"}, {"RTS", "\t\n"}}};
    // Cells lose blanks at both ends, and the cell of just a tab and a line feed becomes empty;
    // the first title keeps its blanks.
    const std::string expected = " Код \tЦена\r\nSi-3.27\tПокупка ё\r\nRTS\t\r\n";
    Recorder as_is;
    OneTableToFile(as_is, columns.data(), rows, 2, 1);
    EXPECT_EQ(as_is.All(), expected);

    zvtest::ScratchDir dir;
    const std::string path = dir.Path("oem.txt");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    CFdListOutput file(fd);
    // The last argument 0 asks for CP866, where 1 above left the text as it was; iconv turns it
    // back, so one expected text serves both.
    OneTableToFile(file, columns.data(), rows, 2, 0);
    ::close(fd);
    std::string back;
    if (FILE* p = popen(("iconv -f CP866 -t UTF-8 '" + path + "'").c_str(), "r")) {
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) back.append(buf, n);
        pclose(p);
    }
    EXPECT_EQ(back, expected);
}

TEST(ListExport, ChunksEndAtRowEndsAndCellsStayOneColumn) {
    std::vector<std::string> titles = {"A", "B"};
    const auto columns = Columns(titles);
    Rows rows;
    for (int i = 0; i < 3000; ++i)
        rows.cells.push_back({std::string(40, 'x') + std::to_string(i), "a\tb\rc\nd"});
    Recorder out;
    OneTableToFile(out, columns.data(), rows, 2, 1);
    ASSERT_GT(out.chunks.size(), 1u);
    for (size_t i = 0; i < out.chunks.size(); ++i) {
        EXPECT_TRUE(out.chunks[i].ends_with("\r\n"));
        if (i + 1 < out.chunks.size()) {
            EXPECT_GT(out.chunks[i].size(), 65000u);
        }
        // A row here takes at most 40 + 4 + 1 + 7 + 2 = 54 bytes, so a chunk that passes 65,000
        // and ends with its row stays under 65,100.
        EXPECT_LT(out.chunks[i].size(), 65000u + 100);
    }
    const std::string all = out.All();
    // One tab for the title row and one for each of the 3,000 rows; the tab inside the second cell
    // must have become a blank.
    EXPECT_EQ(std::count(all.begin(), all.end(), '\t'), 3001);
    EXPECT_NE(all.find("x0\ta b c d\r\n"), std::string::npos);
}

TEST(ListExport, NoColumnsAndNoRows) {
    std::vector<std::string> titles = {"A", "B"};
    const auto columns = Columns(titles);
    Recorder empty_list;
    OneTableToFile(empty_list, columns.data(), Rows{}, 2, 1);
    EXPECT_EQ(empty_list.All(), "A\tB\r\n");
    Recorder no_columns;
    // With no columns the title row and both rows still write their line ends, three in total.
    OneTableToFile(no_columns, columns.data(), Rows{{{"1", "2"}, {"3", "4"}}}, 0, 0);
    EXPECT_EQ(no_columns.All(), "\r\n\r\n\r\n");
}

TEST(ListExport, AFailingWriteKeepsWhatWasWritten) {
    struct Failing : Recorder {
        void Write(std::string_view bytes) override {
            if (!chunks.empty()) throw std::runtime_error("disk full");
            Recorder::Write(bytes);
        }
    } out;
    std::vector<std::string> titles = {"A"};
    const auto columns = Columns(titles);
    Rows rows;
    // 20,000 rows of 12 bytes make 240,000 bytes, enough to need a second chunk and so reach the
    // throw.
    for (int i = 0; i < 20000; ++i) rows.cells.push_back({std::string(10, 'y')});
    // The exception must not leave this call.
    OneTableToFile(out, columns.data(), rows, 1, 1);
    EXPECT_EQ(out.chunks.size(), 1u);
}

TEST(InstrumentCodes, DisplayCodeFollowsTheSwitch) {
    FutSessContentsRecord r(nullptr);
    r.isin = "Si-3.27";
    r.short_isin = "SiH7";
    std::string out;
    g_bFullIsin = true;
    EXPECT_EQ(GetIsinForDisplay(r, out), "Si-3.27");
    g_bFullIsin = false;
    // The short code is written into the caller's string and that same string is returned, so the
    // result lives no longer than out.
    EXPECT_EQ(&GetIsinForDisplay(r, out), &out);
    EXPECT_EQ(out, "SiH7");
}

}  // namespace
