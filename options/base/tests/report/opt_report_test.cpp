// The options current report: its settings and deal kinds, the deals
// list's cells and the dBASE records of option deals over a stand-in
// options store, the text report's sections, and the files read back by
// independent readers where they are installed.
#include "vireza/opt_report.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "base/res_string.h"
#include "ext/records/common_records.h"
#include "ext/records/exchange_records.h"
#include "plat/file.h"
#include "plat/text.h"
#include "report_fixture.h"
#include "vireza/vireza_names.h"
#include "zezize_ru.h"
#include "zvtest/child_process.h"
#include "zvtest/scratch_dir.h"

namespace {

using namespace currentreport;

// Binary mode keeps "\r\n" and the closing 0x1A byte as they are on disk. A file that cannot be
// opened gives an empty string, so the caller sees a failed comparison and not an error here.
std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A stand-in options store: a call on RTS with whole-number premiums and a
// put on Si with two decimals.
class Options {
  public:
    Options() {
        // The last two numbers turn a price into money as price / min_step * step_price: 1230 / 10
        // * 13 = 1599 for this option, and 12.5 / 0.01 * 10 = 12500 for the next one.
        Put(201, "RTS-12.26M151226CA100000", "RI100000BL6", 0, 10, 13);
        Put(202, "Si-12.26M151226PA90000", "Si90000BX6", 2, 0.01, 10);
    }
    // Makes a new record each time and replaces the one under the same id; a reference taken
    // earlier goes on pointing to the old record.
    void Put(int32_t id, const std::string& isin, const std::string& short_isin, int32_t roundto,
             double min_step, double step_price) {
        auto o =
            ext::make_ref<OptSessContentsRecord>(static_cast<ext::ISeriesStrikeLookup*>(nullptr));
        o->isin_id = id;
        o->isin = isin;
        o->short_isin = short_isin;
        o->roundto = roundto;
        o->min_step = min_step;
        o->step_price = step_price;
        m_options[id] = o;
    }
    // Returns a shared reference, not a copy: a field set through it, such as the put flag or the
    // last trading day in later tests, is seen by every later look-up of the same id. An unknown
    // id gives a null reference.
    vireza::option_ref Get(int32_t id) const {
        const auto it = m_options.find(id);
        return it == m_options.end() ? vireza::option_ref() : it->second;
    }

  private:
    std::map<int32_t, vireza::option_ref> m_options;
};

// Own deals of FZ00, a deal of two other firms, a 32-bit-overflowing id
// and an 11-digit one.
deal_list OptionDeals() {
    using reporttest::Deal;
    deal_list deals;
    // The arguments are id, option, price, quantity, then firm and client code of the seller and
    // of the buyer. Cut to a signed 32-bit number this id would read -1294967296, so any narrowing
    // on the way to a cell or a file shows up.
    auto a = Deal(3000000000, 201, 1230, 3, "FZ00", "001", "FZ00", "002");
    a->kind = "E";
    a->seller_comment = "Комментарий";
    a->buyer_comment = "ok";
    a->seller_fee = 1.5;
    deals.push_back(a);
    // Only the seller is of FZ00. The deal counts as an own one, but the buyer's code 777 must not
    // appear in any output. The kind stays empty, which tests a blank type field.
    auto b = Deal(12345678901, 202, 12.5, 7, "FZ00", "003", "FZ99", "777");
    deals.push_back(b);
    // Neither side is of FZ00, so both codes must come out blank, and the deal must drop out of a
    // list of own deals only.
    auto c = Deal(1003, 201, 1240, 1, "FZ11", "001", "FZ22", "002");
    c->kind = "D";
    c->buyer_comment = "theirs";
    deals.push_back(c);
    return deals;
}

class OptReportTest : public ::testing::Test {
  protected:
    // The time zone, the resource table and the terminal's names are set for the whole process,
    // not for this object. Captions, times and the settings section in the expected texts depend
    // on them, so they must be set before a test body runs.
    void SetUp() override {
        reporttest::UseUtc();
        SetResourceModule(&ZezizeRussianTable);
        SelectTerminal(kVirezaNames);
    }
    // Puts back the names and the resource module, so that tests which run later in the same
    // process do not inherit the options terminal's.
    void TearDown() override {
        SelectTerminal(kZezizeNames);
        SetResourceModule(nullptr);
    }

    DealTextContext Context(double usd_rate, int digits = 2, bool short_names = false) {
        vireza::OptReportOptions o;
        o.firm_code = "FZ00";
        o.profit_digits = digits;
        o.short_isin_names = short_names;
        // The look-up goes to the fixture's store at the time of the call, so the returned context
        // may not outlive the fixture. The rate is captured by value and stays fixed for that
        // context.
        o.option = [this](int32_t id) { return m_options.Get(id); };
        o.usd_rate = [usd_rate] { return usd_rate; };
        return vireza::MakeOptDealTextContext(o);
    }

    // Record `index` of a dBASE file and a field of it.
    static std::string Field(const std::string& record, size_t at, size_t length) {
        return record.substr(at, length);
    }
    // Takes the option through the context, the same way the lists do, and formats one record. The
    // overflow counter may be left out; when given, it is added to, so one counter can serve
    // several records.
    std::string Record(const deal_ref& deal, const DealTextContext& context, int32_t encoding,
                       int* overflows = nullptr) {
        return FormatDbfDealRecord(*deal, context.instrument(deal->isin_id), context, encoding,
                                   overflows);
    }

    Options m_options;
    zvtest::ScratchDir m_dir;
};

TEST_F(OptReportTest, SettingsOfTheVirezaSectionWithTheOptionsDefaults) {
    // Both keys stand under another section and differ from the defaults expected below: a reader
    // that took its values from there would give dbf_file 1 instead of 0.
    const std::string ini = m_dir.Path("Vireza.ini");
    { std::ofstream(ini) << "[Zezize]\nOrderDealIsinTime=0\nReportDealDbfFile=1\n"; }
    const ReportSettings d = vireza::ReadOptReportSettings(ini, true);
    EXPECT_EQ(d.sort_field, 1);
    EXPECT_EQ(d.time_order, 0);
    EXPECT_EQ(d.encoding, kEncodingWindows);
    EXPECT_EQ(d.open_mode, kOpenAppend);
    EXPECT_EQ(d.dbf_file, 0);
    EXPECT_EQ(d.txt_file, 1);
    EXPECT_EQ(d.deal_choice, 6);  // a missing key reads as 6
    EXPECT_EQ(d.grouping, 0);

    // Stored kinds: another value becomes 6, and 6 becomes 7 without firms;
    // the grouping is forced to 0 without firms.
    struct Case {
        const char* stored;
        bool firms;
        int32_t kind, grouping;
    };
    // The kind 9 is not on offer, so it is first replaced by 6 and then, without firms, by 7. The
    // kind 11 is on offer either way and stays.
    for (const Case& c : {Case{"6", true, 6, 1}, Case{"6", false, 7, 0}, Case{"11", false, 11, 0},
                          Case{"9", true, 6, 1}, Case{"9", false, 7, 0}}) {
        SCOPED_TRACE(std::string(c.stored) + (c.firms ? " firms" : " no firms"));
        {
            // Opening the stream empties the file, so no case sees the keys of the one before, and
            // the inner block closes it before the settings are read. The stored grouping is 1 in
            // each case, so a 0 can come only from the rule for "no firms".
            std::ofstream(ini) << "[Vireza]\nOwnAllDealsInReport=" << c.stored
                               << "\nReportCodeSeparate=1\nAnsiOemReportFile=0\n";
        }
        const ReportSettings s = vireza::ReadOptReportSettings(ini, c.firms);
        EXPECT_EQ(s.deal_choice, c.kind);
        EXPECT_EQ(s.grouping, c.grouping);
        EXPECT_EQ(s.encoding, kEncodingDos);
    }
    EXPECT_EQ(vireza::OptDealKinds(true), (std::vector<int32_t>{6, 7, 11}));
    EXPECT_EQ(vireza::OptDealKinds(false), (std::vector<int32_t>{7, 11}));

    // Written back into the same section.
    ReportSettings w = d;
    w.sort_field = 0;
    ASSERT_TRUE(WriteReportSettings(ini, w));
    EXPECT_NE(ReadBytes(ini).find("[Vireza]"), std::string::npos);
    // A missing key reads as 1, so a 0 here proves that the value was written and found again.
    EXPECT_EQ(vireza::ReadOptReportSettings(ini, true).sort_field, 0);
}

TEST_F(OptReportTest, DealsListCellsOverTheOptionsStore) {
    reporttest::FakeDeals deals(OptionDeals());
    ReportChoices choices;
    // With kind 11 the deal between two other firms is listed too, which the cells of row 2 need.
    choices.deal_choice = 11;
    ReportListOptions options;
    options.deals = Context(75);
    // The list keeps references to the options and the choices, not copies: the changes made to
    // both further down take effect in this same list. They must therefore live as long as it
    // does.
    vireza::COptReportDealList list(&deals, options, choices);
    list.SetReady(true);
    list.Refresh();
    ASSERT_EQ(list.ItemCount(), 3);
    ASSERT_EQ(list.ColumnCount(), 18);
    const ListColumnDef* columns = list.Columns();
    EXPECT_EQ(columns[1].titleId, 2611);
    EXPECT_EQ(columns[17].titleId, 2633);
    // The column table ends with an entry whose title is 0, one place after the last of the 18
    // columns.
    EXPECT_EQ(columns[18].titleId, 0);

    // Row, column, text.
    struct Cell {
        int row, column;
        const char* text;
    };
    // Prices follow each option's own decimals: 1230 with none for the first, 12.50 with two for
    // the second. The USD column follows the context's profit digits instead, so both rows show
    // two.
    for (const Cell& c : {
             Cell{0, 0, "RI100000BL6"},
             Cell{0, 1, "1230"},  // the option's decimals
             Cell{0, 2, "3"},
             Cell{0, 3, "001"},
             Cell{0, 4, "002"},
             Cell{0, 5, "10:11:12"},
             Cell{0, 6, "21.32"},  // 1230 / 10 * 13 = 1599 money, / 75
             Cell{0, 7, "Комментарий"},
             Cell{0, 9, "3000000000"},
             Cell{0, 12, "E"},
             Cell{0, 15, "1.5"},
             Cell{0, 17, ""},
             Cell{1, 1, "12.50"},
             Cell{1, 4, ""},
             Cell{1, 9, "12345678901"},
             Cell{1, 6, "166.67"},  // 12.5 / 0.01 * 10 = 12500, / 75
             Cell{2, 3, ""},
             Cell{2, 4, ""},  // another firm's deal
             Cell{2, 8, ""},
             Cell{2, 12, "D"},
         }) {
        EXPECT_EQ(list.CellText(c.row, c.column), c.text) << c.row << "," << c.column;
    }
    // With the short-names switch on the isin is shown.
    options.deals = Context(75, 2, true);
    // No Refresh is needed here, as the cell text is made from the current options on each call.
    // Refresh only decides which deals are rows.
    EXPECT_EQ(list.CellText(0, 0), "RTS-12.26M151226CA100000");
    // A USD rate of 0 gives 0.
    options.deals = Context(0, 0);
    // The amount would be 1599 / 0; the zero rate has to be caught before the division. With 0
    // profit digits the result is "0", not "0.00".
    EXPECT_EQ(list.CellText(0, 6), "0");
    // Own deals only (kind 6): the deal of other firms is left out.
    choices.deal_choice = 6;
    // The kind is applied when the rows are collected, so the count changes only after this call.
    // Deals 3000000000 and 12345678901 remain, the second because its seller is of the firm.
    list.Refresh();
    EXPECT_EQ(list.ItemCount(), 2);
}

TEST_F(OptReportTest, DbaseRecordsOfOptionDeals) {
    const deal_list deals = OptionDeals();
    const DealTextContext context = Context(75);
    // The counter runs on over all three records, so the final check also shows that the first and
    // third add nothing to it.
    int overflows = 0;
    const std::string a = Record(deals[0], context, kEncodingWindows, &overflows);
    const std::string b = Record(deals[1], context, kEncodingWindows, &overflows);
    const std::string c = Record(deals[2], Context(0), kEncodingWindows, &overflows);
    for (const std::string* r : {&a, &b, &c}) EXPECT_EQ(r->size(), kDbfRecordSize);
    // Field offsets as the header's descriptors give them.
    struct Expect {
        const std::string* record;
        size_t at, length;
        std::string text;
    };
    // Offsets count from the start of the record, whose byte 0 is the dBASE deletion mark; the
    // first field therefore begins at 1. Texts and numbers alike are padded with blanks on the
    // left. The USD field has four decimals, 21.3200, though the context asks for two.
    for (const Expect& e : {
             Expect{&a, 1, 10, "3000000000"},  // the full 64-bit id
             Expect{&b, 1, 10, "**********"},  // 11 digits do not fit
             Expect{&c, 1, 10, "      1003"},
             Expect{&a, 11, 25, " RTS-12.26M151226CA100000"},
             Expect{&a, 36, 25, "              RI100000BL6"},
             Expect{&a, 61, 20, "          1230.00000"},
             Expect{&a, 81, 10, "         3"},
             Expect{&a, 91, 7, "FZ00001"},
             Expect{&a, 101, 7, "FZ00002"},
             Expect{&b, 101, 7, "       "},
             Expect{&c, 91, 7, "       "},  // another firm: 7 blanks
             Expect{&c, 101, 7, "       "},
             Expect{&a, 169, 20, "             21.3200"},
             Expect{&c, 169, 20, "              0.0000"},  // a USD rate of 0
             Expect{&a, 209, 1, "E"},
             Expect{&b, 209, 1, " "},  // an empty type
             Expect{&c, 209, 1, "D"},
         }) {
        EXPECT_EQ(e.record->substr(e.at, e.length), e.text) << e.at;
    }
    // Only the 11-digit id of the second deal is too wide. Its field is filled with asterisks to
    // the full width, so the record keeps its size and the fields after it their places.
    EXPECT_EQ(overflows, 1);

    // The type's first character, where the futures record takes its last.
    deal_ref two = reporttest::Deal(1, 201, 1, 1, "FZ00", "001", "FZ00", "002");
    two->kind = "EN";
    EXPECT_EQ(Record(two, context, kEncodingDos).substr(209, 1), "E");
}

// Splits at "\r\n" and also keeps what follows the last one: "a\r\nb" gives "a" and "b", "a\r\n"
// gives "a" and an empty line, and an empty text gives one empty line. Expected line numbers
// therefore count blank lines too.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t end = text.find("\r\n", at);
        if (end == std::string::npos) {
            out.push_back(text.substr(at));
            break;
        }
        out.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return out;
}

// Writes one text report of the options wording into `path`.
void WriteReport(const std::string& path, int32_t mode, int32_t encoding, bool firms, int32_t kind,
                 const DealTextContext& context) {
    vireza::OptTextReportChoices choices;
    choices.time = reporttest::ReportTime();
    choices.encoding = encoding;
    choices.firms = firms;
    // The market-maker section is switched together with the firms, so one flag decides between
    // the full report and the short one.
    choices.market_maker = firms;
    choices.deal_kind = kind;
    choices.client_text = " all";
    TextReportParts parts = vireza::MakeOptTextReportParts(choices);
    // Makes a writer that puts out one fixed word as its table. The inner function keeps only the
    // pointer, which is enough because the words passed in are string literals and last as long as
    // the program.
    auto table = [](const char* text) {
        return [text](IListOutput& out) { out.Write(std::string(text) + "\r\n"); };
    };
    // All four tables are set whatever the choices are. When a section is missing from the report,
    // it is the choices that dropped it and not a table left unset.
    parts.money_table = table("money");
    parts.positions_table = table("positions");
    parts.common_table = table("common");
    parts.mm_table = table("mm");
    std::error_code ec;
    plat::UniqueFd fd = OpenReportFile(path, mode, ec);
    ASSERT_TRUE(fd) << ec.message();
    WriteTextReport(fd.get(), parts, OptionDeals(), context);
}

TEST_F(OptReportTest, TextReportSectionsWithAndWithoutFirms) {
    const std::string path = m_dir.Path("r.txt");
    WriteReport(path, kOpenCreate, kEncodingWindows, true, 6, Context(75));
    // The file is in code page 1251 while the literals here are UTF-8, so the text is converted
    // before it is split and compared.
    const std::vector<std::string> l = Lines(plat::Cp1251ToUtf8(ReadBytes(path)));
    // The highest index read below is 30, so a shorter report must stop the test here, before any
    // line is indexed.
    ASSERT_GE(l.size(), 31u);
    EXPECT_EQ(l[2], "=========================  14:05:06  16/12/26  =========================");
    EXPECT_EQ(l[3], "Состояние счета");
    EXPECT_EQ(l[5], "money");
    EXPECT_EQ(l[8], "Позиции");
    EXPECT_EQ(l[10], "Выбранный код Клиента:  ' all'");
    EXPECT_EQ(l[11], "positions");
    EXPECT_EQ(l[14], "Все свои сделки");
    EXPECT_EQ(l[16], "Выбранный код Клиента:  ' all'");
    EXPECT_EQ(l[17].rfind("Инструмент\tПремия \tК-во\tПрод\tКуп\t Время  \tUSD\t", 0), 0u) << l[17];
    EXPECT_EQ(l[17].back(), '\t');  // the 18th caption is empty
    // Both comments as stored, the deal id in full.
    EXPECT_EQ(l[18],
              "RI100000BL6\t1230\t3\t001\t002\t10:11:12\t21.32\tКомментарий\tok\t3000000000\t"
              "trader1\ttrader2\tE\t0\t0\t1.5\t0");
    // Two empty fields stand where the client codes would be. The comparison stops after 27
    // characters, in the middle of the time.
    EXPECT_EQ(l[20].substr(0, 27), "RI100000BL6\t1240\t1\t\t\t10:11:");
    EXPECT_NE(l[20].find("\ttheirs\t1003\t"), std::string::npos) << l[20];
    EXPECT_EQ(l[23], "Информация из окна текущих инструментов");
    EXPECT_EQ(l[25], "common");
    EXPECT_EQ(l[28], "Обязательства Маркет-Мейкера");
    EXPECT_EQ(l[30], "mm");

    // Without firms, appended: the old text stays, then a new banner and
    // the deals and instruments sections only, without the client line.
    WriteReport(path, kOpenAppend, kEncodingWindows, false, 7, Context(75));
    const std::string both = plat::Cp1251ToUtf8(ReadBytes(path));
    const size_t second = both.find("=========", both.find("mm\r\n"));
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(both.substr(0, second).find("Все сделки (только безадресные)"), std::string::npos);
    const std::vector<std::string> t = Lines(both.substr(second));
    ASSERT_GE(t.size(), 11u);
    EXPECT_EQ(t[3], "Все сделки (только безадресные)");
    // The title has 31 characters, one dash for each. Counting its UTF-8 bytes would give a longer
    // line.
    EXPECT_EQ(t[4], std::string(31, '-'));
    EXPECT_EQ(t[5].rfind("Инструмент\t", 0), 0u);
    const std::string rest = both.substr(second);
    // The last word is looked for with its line end: "mm" alone is also found inside "common",
    // which this report does contain.
    for (const char* absent : {"Состояние счета", "Позиции", "Выбранный код", "money", "positions",
                               "Обязательства", "mm\r\n"})
        EXPECT_EQ(rest.find(absent), std::string::npos) << absent;
    EXPECT_NE(rest.find("common"), std::string::npos);
}

// The "DOS" report: every title and table in CP866 (iconv reads them back),
// the line of equal signs the same bytes as the "WINDOWS" report's.
TEST_F(OptReportTest, DosReportReadBackByIconv) {
    const std::string dos = m_dir.Path("dos.txt");
    const std::string win = m_dir.Path("win.txt");
    WriteReport(dos, kOpenCreate, kEncodingDos, true, 6, Context(75));
    WriteReport(win, kOpenCreate, kEncodingWindows, true, 6, Context(75));
    const std::string banner = Lines(ReadBytes(dos))[2];
    // Digits, blanks and equal signs have the same codes in both code pages, so the raw bytes can
    // be compared without converting either file.
    EXPECT_EQ(banner, Lines(ReadBytes(win))[2]);
    EXPECT_EQ(banner.substr(0, 25), std::string(25, '='));
    std::string out;
    // iconv is an outside program that may not be installed. The test is then skipped, but only
    // after the banner checks above, which do not need it.
    if (zvtest::RunProgram({"iconv", "-f", "CP866", "-t", "UTF-8", dos}, &out) != 0)
        GTEST_SKIP() << "iconv missing or failed";
    for (const char* text :
         {"Все свои сделки\r\n", "Состояние счета\r\n", "Позиции\r\n",
          "Информация из окна текущих инструментов\r\n", "Обязательства Маркет-Мейкера\r\n",
          "Инструмент\tПремия \t", "Комментарий"})
        EXPECT_NE(out.find(text), std::string::npos) << text;
}

// Appending to a "DOS" file with "WINDOWS" chosen keeps the file's own code
// page: one file never mixes two; the count and records follow on.
TEST_F(OptReportTest, AppendingKeepsTheDbaseFilesCodePage) {
    const std::string path = m_dir.Path("a.dbf");
    // The first pass creates the file in the DOS encoding and the second appends the same three
    // deals with the Windows encoding asked for. The file is closed at the end of each pass and
    // opened again for the next.
    for (const auto& [encoding, mode] :
         {std::pair{kEncodingDos, kOpenCreate}, std::pair{kEncodingWindows, kOpenAppend}}) {
        std::error_code ec;
        plat::UniqueFd fd = OpenReportFile(path, mode, ec);
        ASSERT_TRUE(fd);
        const DbfWriteResult r = WriteDbfFile(fd.get(), OptionDeals(), encoding, mode,
                                              reporttest::ReportTime(), Context(75));
        ASSERT_EQ(r.error, 0u);
    }
    const std::string bytes = ReadBytes(path);
    // Six records and a single closing byte: the end mark of the first pass must be overwritten by
    // the first appended record. Were it left in place, the file would be one byte longer and the
    // later records would be shifted.
    ASSERT_EQ(bytes.size(), kDbfHeaderSize + 6 * kDbfRecordSize + 1);
    EXPECT_EQ(static_cast<unsigned char>(bytes[29]), kDbfLanguageDos);
    // Byte 4 is the lowest byte of the record count in a dBASE header, which is enough for a count
    // of 6.
    EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 6);
    const std::string first = bytes.substr(kDbfHeaderSize, kDbfRecordSize);
    // Record 3 is the first appended one and holds the same deal as record 0, with a Cyrillic
    // comment. The two can be equal byte for byte only if the second pass also wrote the DOS code
    // page.
    EXPECT_EQ(bytes.substr(kDbfHeaderSize + 3 * kDbfRecordSize, kDbfRecordSize), first);
    EXPECT_EQ(bytes.back(), '\x1A');
}

// A "DOS" dBASE file read back by dbfread (CP866), dbf (the code page of
// byte 29) and LibreOffice's import, each where installed.
TEST_F(OptReportTest, DosDbaseFileReadBackByIndependentReaders) {
    const std::string path = m_dir.Path("r.dbf");
    {
        std::error_code ec;
        plat::UniqueFd fd = OpenReportFile(path, kOpenCreate, ec);
        ASSERT_TRUE(fd);
        ASSERT_EQ(WriteDbfFile(fd.get(), OptionDeals(), kEncodingDos, kOpenCreate,
                               reporttest::ReportTime(), Context(75))
                      .error,
                  0u);
    }
    const std::string bytes = ReadBytes(path);
    ASSERT_EQ(bytes.size(), kDbfHeaderSize + 3 * kDbfRecordSize + 1);
    EXPECT_EQ(static_cast<unsigned char>(bytes[29]), kDbfLanguageDos);
    // The literal is UTF-8 and the conversion to CP866 starts from the ANSI code page, hence the
    // two steps. The result has one byte for each letter: 11 bytes, so 9 blanks come before it in
    // the 20-byte field.
    const std::string comment = plat::AnsiToCp866(plat::Utf8ToAnsi("Комментарий"));
    EXPECT_EQ(bytes.substr(kDbfHeaderSize + 210, 20),
              std::string(20 - comment.size(), ' ') + comment);

    const std::string py = "/usr/bin/python3";
    // Records whether at least one reader was found. The test is reported as skipped only if none
    // was, and by then the checks of the raw bytes have already been made.
    bool any = false;
    // Importing the module alone tells whether it is installed; a non-zero exit passes over this
    // reader without failing the test.
    if (zvtest::RunProgram({py, "-c", "import dbfread"}) == 0) {
        any = true;
        std::string out;
        ASSERT_EQ(zvtest::RunProgram({py, "-c",
                                      "import sys, dbfread\n"
                                      "for r in dbfread.DBF(sys.argv[1], encoding='cp866'):\n"
                                      "  print('|'.join(str(r[k]).strip() for k in "
                                      "('ID_DEAL','ISIN','VOL','PRICE','KOD_SELL','KOD_BUY','TYPE',"
                                      "'COMM_SELL','PROFIT_USD')))\n",
                                      path},
                                     &out),
                  0)
            << out;
        // The field of asterisks reads back as None, as it holds no number. The third deal's
        // profit is 1240 / 10 * 13 = 1612, and 1612 / 75 = 21.4933; the codes of other firms come
        // back empty.
        EXPECT_EQ(out,
                  "3000000000|RTS-12.26M151226CA100000|3|1230.0|FZ00001|FZ00002|E|Комментарий|"
                  "21.32\n"
                  "None|Si-12.26M151226PA90000|7|12.5|FZ00003||||166.6667\n"
                  "1003|RTS-12.26M151226CA100000|1|1240.0|||D||21.4933\n");
    }
    if (zvtest::RunProgram({py, "-c", "import dbf"}) == 0) {
        any = true;
        std::string out;
        // No encoding is passed to this reader, unlike the one above: it has to find CP866 from
        // the file's header by itself, so the Cyrillic comment checks that byte as well.
        ASSERT_EQ(zvtest::RunProgram({py, "-c",
                                      "import sys, dbf\n"
                                      "d = dbf.Table(sys.argv[1])\n"
                                      "d.open()\n"
                                      "print(d.codepage.name, d.record_length, len(d))\n"
                                      "print(d[0].comm_sell.strip(), d[2].type)\n",
                                      path},
                                     &out),
                  0)
            << out;
        EXPECT_EQ(out, "cp866 354 3\nКомментарий D\n");
    }
    if (std::filesystem::exists("/usr/bin/soffice")) {
        any = true;
        std::string out;
        // The profile is kept in the scratch folder, so the run neither reads nor changes the
        // user's own settings and does not clash with a copy already open. Starting the program
        // can be slow, hence the long time limit.
        ASSERT_EQ(zvtest::RunProgram({"/usr/bin/soffice", "--headless",
                                      "-env:UserInstallation=file://" + m_dir.Path("profile"),
                                      "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,76",
                                      "--outdir", m_dir.dir().string(), path},
                                     &out, 120000),
                  0)
            << out;
        const std::string csv = ReadBytes(m_dir.Path("r.csv"));
        // The blank before the name is part of the value: the name has 24 characters in a field of
        // 25 and is padded on the left.
        EXPECT_NE(csv.find("\n3000000000, RTS-12.26M151226CA100000,"), std::string::npos) << csv;
        EXPECT_NE(csv.find("1230.00000,3,FZ00001,,FZ00002,,"), std::string::npos) << csv;
    }
    if (!any) GTEST_SKIP() << "python3-dbfread, python3-dbf and soffice all missing";
}

}  // namespace

namespace {

// The position book's look-ups: the two options of the fixture, no orders.
class BookLookup : public IOptPositionLookup {
  public:
    option_info Option(int32_t isin_id) override {
        option_info o;
        o.known = isin_id == 201 || isin_id == 202;
        o.short_isin = isin_id == 201 ? "RI100000BL6" : "Si90000BX6";
        return o;
    }
    std::string FuturesShortName(int32_t) override { return {}; }
    bool HasExpirationOrder(const std::string&, const std::string&, int32_t) override {
        return false;
    }
};

ext::ref_ptr<OptPositionRecord> Position(int64_t id, const std::string& firm,
                                         const std::string& client, int32_t open, int32_t buys,
                                         int32_t sells, double net) {
    auto p = ext::make_ref<OptPositionRecord>();
    p->replID = id;
    p->replRev = id;
    p->firm = firm;
    p->client = client;
    p->isin_id = 201;
    p->opt_type = 1;
    p->open_qty = open;
    p->buys_qty = buys;
    p->sells_qty = sells;
    // The current position is the start plus buys minus sells, and its sign puts it on one side
    // only: 5 + 3 - 1 = 7 is long 7 and short 0, 0 + 0 - 4 = -4 is short 4 and long 0. A position
    // of 0 leaves both at 0.
    p->pos = open + buys - sells;
    p->short_qty = p->pos <= 0 ? -p->pos : 0;
    p->long_qty = p->pos > 0 ? p->pos : 0;
    p->net_volume_rur = net;
    return p;
}

TEST_F(OptReportTest, PositionsListSummedPerClientAndOfOneClient) {
    m_options.Put(201, "RTS-12.26M151226CA100000", "RI100000BL6", 0, 10, 13);
    // The option's last trading day: 2026-12-15.
    auto o = m_options.Get(201);
    // Midnight UTC of that day: 20802 days of 86400 seconds each from the start of 1970.
    o->d_pg = 1797292800;
    BookLookup lookup;
    // The book is given a pointer to the look-up, which is declared first and so is destroyed
    // after the book.
    COptPositionBook book(&lookup, 1);
    book.AddPosition(Position(1, "FZ00", "001", 5, 3, 1, 1000.5), false);
    book.AddPosition(Position(2, "FZ00", "002", 0, 0, 4, -200), false);
    // If this row were let in, the summed start position would be 14 instead of 5.
    book.AddPosition(Position(3, "FZ11", "001", 9, 9, 9, 1), false);  // another firm

    vireza::OptReportOptions options;
    options.firm_code = "FZ00";
    options.option = [this](int32_t id) { return m_options.Get(id); };
    vireza::OptPositionStores stores;
    // An empty client code asks for the figure of the whole firm, 20.25, which is also 12.5 + 7.75
    // of its two clients. The 99 would show up in a cell if the list asked for a different firm.
    stores.option_vm = [](const std::string& firm, int32_t, const std::string& client) {
        return firm != "FZ00" ? 99.0 : client.empty() ? 20.25 : client == "001" ? 12.5 : 7.75;
    };
    // Here too the answer for an empty code is the total of both clients: 2 + 3 = 5 and 1 + 0 = 1.
    stores.exp_orders = [](const std::string&, int32_t, const std::string& client) {
        if (client == "001") return vireza::OptPositionStores::ExpAmounts{2, 1};
        if (client == "002") return vireza::OptPositionStores::ExpAmounts{3, 0};
        return vireza::OptPositionStores::ExpAmounts{5, 1};
    };
    ReportChoices choices;
    vireza::COptReportPositionList list(&book, stores, options, choices);
    list.SetReady(true);
    auto row = [&list](int r) {
        std::string out;
        for (int c = 0; c < list.ColumnCount(); ++c) out += (c ? "|" : "") + list.CellText(r, c);
        return out;
    };
    // Summed per instrument: the firm's margin and all its clients' orders;
    // the change is the start minus the current position.
    list.Refresh();
    ASSERT_EQ(list.ItemCount(), 1);
    // After the empty client code come the start 5, sells 1 + 4 = 5, buys 3 and their total 8. The
    // current position is 7 - 4 = 3, and the short and long cells are worked out from that net
    // figure: 0 and 3, not 4 and 7. The change is 5 - 3 = 2 and the net volume 1000.50 - 200 =
    // 800.50.
    EXPECT_EQ(row(0), "RI100000BL6|15/12/26||5|5|3|8|0|3|3|2|800.50|20.25|5|1");
    // Per client code.
    choices.grouping = 1;
    list.Refresh();
    ASSERT_EQ(list.ItemCount(), 2);
    EXPECT_EQ(row(0), "RI100000BL6|15/12/26|001|5|1|3|4|0|7|7|-2|1000.50|12.50|2|1");
    EXPECT_EQ(row(1), "RI100000BL6|15/12/26|002|0|4|0|4|4|0|-4|4|-200.00|7.75|3|0");
    // One client's rows.
    choices.code_key = "002";
    // Both fields are needed to narrow the list: the code names the client, and this flag turns
    // off the choice of all codes. The grouping is still per client.
    choices.all_codes = false;
    list.Refresh();
    ASSERT_EQ(list.ItemCount(), 1);
    EXPECT_EQ(list.CellText(0, 2), "002");
    EXPECT_EQ(list.CellText(5, 0), "");  // past the rows
    EXPECT_EQ(list.Columns()[3].titleId, 8148);
    EXPECT_EQ(AnsiToUtf8Text(LoadResString(8154)), "Изменение");
}

}  // namespace

namespace {

TEST_F(OptReportTest, CurrentInstrumentsAndMarketMakerCells) {
    // Changes the fixture's own record through the shared reference. The market-maker list below
    // reads it back as PUT for option 202, while 201 keeps its initial value and shows CALL.
    m_options.Get(202)->put = 1;
    vireza::OptReportOptions options;
    options.firm_code = "FZ00";
    options.profit_digits = 2;
    options.option = [this](int32_t id) { return m_options.Get(id); };
    options.usd_rate = [] { return 75.0; };

    // The current-instruments window's options: 201 with market data, 202
    // without (its row stays empty).
    auto common = ext::make_ref<OptCommonRecord>(static_cast<CZvOptCommonDataStream*>(nullptr));
    common->isin_id = 201;
    common->best_sell = 1250;
    common->best_buy = 1230;
    common->price = 1240;
    common->amount = 4;
    common->orders_buy_amount = 17;
    vireza::OptListStores stores;
    stores.option_count = [] { return 2; };
    stores.option_id_at = [](int i) { return i == 0 ? 201 : 202; };
    // Option 202 is known to the store but gets a null record, so the whole row must be blank, its
    // name included, although the row is still counted.
    stores.common = [common](int32_t id) {
        return id == 201 ? common : ext::ref_ptr<OptCommonRecord>();
    };
    std::vector<ext::ref_ptr<OptMMInfoRecord>> mm;
    // The four pairs of spread sign and amount sign are ordered so that spread + 2 * amount equals
    // the row number: 0, 1, 2, 3. That is why the image check at the end can compare each image
    // with its row.
    const int8_t signs[][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (const auto& sign : signs) {
        // The record is made over a raw block of bytes. The block is static and so outlives all
        // the records made over it, and it is aligned for 8-byte fields.
        alignas(8) static unsigned char zero[4096] = {};
        auto r = ext::make_ref<OptMMInfoRecord>(zero);
        // The size is read before the record is added, so rows 0 and 2 belong to option 201 and
        // rows 1 and 3 to option 202.
        r->isin_id = mm.size() % 2 == 0 ? 201 : 202;
        r->spread_sign = sign[0];
        r->amount_sign = sign[1];
        r->client_code = "FZ00001";
        mm.push_back(r);
    }
    // Only row 1 gets figures, so row 0 can show the empty spread cell. The third decimal of
    // 87.126 checks rounding to 87.13, and -1.5 checks that two decimals are always written.
    mm[1]->spread = 0.25;
    mm[1]->cstrike_offset = -1.5;
    mm[1]->percent_time = 87.126;
    stores.mm_count = [&mm] { return static_cast<int>(mm.size()); };
    // An index past the end gives a null record instead of reading beyond the vector, as the count
    // and the rows are asked for separately.
    stores.mm_record = [&mm](int i) {
        return i < static_cast<int>(mm.size()) ? mm[i] : ext::ref_ptr<OptMMInfoRecord>();
    };

    vireza::COptReportCommonList list(stores, options);
    list.SetReady(true);
    list.Refresh();
    ASSERT_EQ(list.ItemCount(), 2);
    std::string row;
    for (int c = 0; c < list.ColumnCount(); ++c) row += (c ? "|" : "") + list.CellText(0, c);
    // 1250 / 10 * 13 = 1625, / 75 = 21.67; 1230: 21.32.
    EXPECT_EQ(row, "RI100000BL6|1250|21.67|1230|21.32|1240|0|4|0|0|0|0|0|0|0|0|0|0|17");
    EXPECT_EQ(list.CellText(1, 0), "");
    EXPECT_EQ(list.Columns()[1].titleId, 8222);
    EXPECT_EQ(list.Columns()[19].titleId, 0);

    vireza::COptReportMarketMakerList mms(stores, options);
    mms.SetReady(true);
    mms.Refresh();
    ASSERT_EQ(mms.ItemCount(), 4);
    EXPECT_EQ(mms.CellText(0, 1), "");  // no spread
    EXPECT_EQ(mms.CellText(0, 11), "CALL");
    EXPECT_EQ(mms.CellText(1, 0), "Si90000BX6");
    EXPECT_EQ(mms.CellText(1, 1), "0.25");
    EXPECT_EQ(mms.CellText(1, 6), "87.13");
    EXPECT_EQ(mms.CellText(1, 9), "FZ00001");
    EXPECT_EQ(mms.CellText(1, 10), "-1.50");
    EXPECT_EQ(mms.CellText(1, 11), "PUT");
    EXPECT_EQ(mms.CellText(4, 0), "");
    for (int r = 0; r < 4; ++r) EXPECT_EQ(mms.ImageOf(r), r);
    EXPECT_EQ(AnsiToUtf8Text(LoadResString(static_cast<uint32_t>(mms.Columns()[10].titleId))),
              "СЦС");
}

}  // namespace
