// The workplace file's bytes: golden dumps, the independent python3 reader
// and writer in both directions, the escapes of long texts and big
// indexes, the schemas, and the refusals of malformed files.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>

#include "base/workplace_doc.h"
#include "base/workplace_records.h"
#include "workplace_fixture.h"

namespace {

using namespace std::string_literals;
using wptest::Hex;

// The lines of a dump in key order (the python writer keeps its own order).
std::string SortedLines(const std::string& text) {
    // Sorting makes two dumps comparable by content when their entries stand in a different order;
    // a last line without a line feed gains one.
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::sort(lines.begin(), lines.end());
    std::string out;
    for (const std::string& line : lines) out += line + "\n";
    return out;
}

// Both positions are set to -1, -1, so the tests that use this helper vary just the show command
// and the rectangle.
std::unique_ptr<CFrameProp> Frame(int32_t show, WinRect rect) {
    auto prop = std::make_unique<CFrameProp>();
    prop->showCmd = show;
    prop->ptMinPosition = prop->ptMaxPosition = {-1, -1};
    prop->rcNormalPosition = rect;
    return prop;
}

// What the python reader prints for a document.
std::string Dump(const CWorkplaceDoc& doc) {
    std::ostringstream out;
    out << "schema 2\n";
    for (const auto& [key, object] : doc.Entries()) {
        // The key goes out in hex so that blanks, colons and Cyrillic letters in it can't break
        // the line into more words.
        out << "entry " << Hex(key) << " " << object->GetSerialClass().name;
        if (auto* f = dynamic_cast<CFrameProp*>(object.get())) {
            // The nine numbers stand in the order of the record's fields in the file: show
            // command, the two positions, then the rectangle.
            for (int32_t v :
                 {f->showCmd, f->ptMinPosition.x, f->ptMinPosition.y, f->ptMaxPosition.x,
                  f->ptMaxPosition.y, f->rcNormalPosition.left, f->rcNormalPosition.top,
                  f->rcNormalPosition.right, f->rcNormalPosition.bottom})
                out << " " << v;
        } else if (auto* o = dynamic_cast<CWindowOpen*>(object.get())) {
            out << " " << o->open;
        } else if (auto* s = dynamic_cast<CCurrentShare*>(object.get())) {
            out << " " << Hex(s->code);
        }
        out << "\n";
    }
    return out.str();
}

class WorkplaceFileTest : public wptest::WorkplaceTest {
  protected:
    // Returns the path and not the bytes, because the python script and Xxd both work on a file.
    std::string Save(CWorkplaceDoc& doc, const std::string& name) {
        const std::string path = dir_.Path(name);
        zvtest::WriteFile(path, doc.SaveToBytes());
        return path;
    }
};

TEST_F(WorkplaceFileTest, WritesTheGoldenBytes) {
    struct Case {
        const char* golden;
        std::function<void(CWorkplaceDoc&)> fill;
    };
    const Case cases[] = {
        {"empty", [](CWorkplaceDoc&) {}},
        {"one_frame",
         [](CWorkplaceDoc& d) {
             d.SetEntry("CStatusWnd", Frame(1, {10, 20, 410, 320}));
         }},
        {"two_frames",
         [](CWorkplaceDoc& d) {
             // Set in the reverse of alphabetical order, so the golden dump also fixes the order
             // in which entries are written.
             d.SetEntry("CTickerWnd", Frame(3, {0, 0, 200, 100}));
             d.SetEntry("CStatusWnd", Frame(1, {10, 20, 410, 320}));
         }},
        {"current_share",
         [](CWorkplaceDoc& d) {
             d.SetEntry("CurrentShare", std::make_unique<CCurrentShare>("RIH5"));
         }},
        {"long_key",
         [](CWorkplaceDoc& d) {
             // 300 characters don't fit the one-byte length, so this dump covers the longer form:
             // 0xFF and then two bytes.
             d.SetEntry(std::string(300, 'K'), std::make_unique<CWindowOpen>(1));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.golden);
        CWorkplaceDoc doc;
        c.fill(doc);
        const std::string golden =
            zvtest::ReadFile(std::string(ZV_WORKPLACE_GOLDEN) + "/" + c.golden + ".xxd");
        EXPECT_EQ(Xxd(Save(doc, c.golden)), golden);
    }
}

TEST_F(WorkplaceFileTest, PythonReadsWhatTheProgramWrites) {
    CWorkplaceDoc doc;
    doc.SetEntry("MainWindowPosition", Frame(3, {-4, -4, 1604, 1204}));
    doc.SetEntry("CMDIMyChildWnd::RU000A0JX0J2", Frame(2, {5, 6, 7, 8}));
    doc.SetEntry("CMainFrame::CMDIDealChildWnd", std::make_unique<CWindowOpen>(1));
    doc.SetEntry("CurrentShare", std::make_unique<CCurrentShare>("Сбер-6.25"));
    doc.SetEntry("Окно котировок", Frame(0, {1, 2, 3, 4}));
    // 254 is the longest text with a one-byte length, since 0xFF announces a longer form.
    doc.SetEntry(std::string(254, 'a'), std::make_unique<CWindowOpen>(1));
    // 0xFFFD is the last length that fits the two-byte form: 0xFFFE there marks a wide text and
    // 0xFFFF a four-byte length.
    doc.SetEntry(std::string(0xFFFD, 'b'), std::make_unique<CWindowOpen>(1));
    // 70,000 is past the two-byte range and takes the four-byte length, while the 300 characters
    // of the code take the two-byte one.
    doc.SetEntry(std::string(70000, 'c'), std::make_unique<CCurrentShare>(std::string(300, 'd')));
    // The dumps are compared unsorted, so the order of entries in the file must be that of
    // Entries() too.
    EXPECT_EQ(Python({"dump", Save(doc, "ours.wnd")}), Dump(doc));
}

TEST_F(WorkplaceFileTest, ReadsWhatPythonWrites) {
    const std::string wide_key = Hex("Окно сделок");
    // Each line names a record kind, then a for a narrow or w for a wide key, the key in hex and
    // the fields. In the second frame, 2 is the show command, 1 2 and 3 4 are the two positions
    // and 5 6 7 8 the rectangle, which is why ptMaxPosition is expected to be 3, 4 below.
    const std::string spec = "frame a " + Hex("CMDIDealChildWnd") + " 1 -1 -1 -1 -1 10 20 30 40\n" +
                             "frame w " + wide_key + " 2 1 2 3 4 5 6 7 8\n" + "open w " +
                             Hex(std::string(300, 'w')) + " 1\n" + "share w " +
                             Hex("CurrentShare") + " w " + Hex("Газ-9.25") + "\n" + "open a " +
                             Hex("CMainFrame::CMDIMoneyWnd") + " 1\n";
    zvtest::WriteFile(dir_.Path("spec.txt"), spec);
    const std::string file = dir_.Path("theirs.wnd");
    Python({"write", file, dir_.Path("spec.txt")});

    CWorkplaceDoc doc;
    doc.LoadFromBytes(zvtest::ReadFile(file), g_serialClasses);
    ASSERT_EQ(doc.Entries().size(), 5u);
    auto* deal = doc.LookupAs<CFrameProp>("CMDIDealChildWnd");
    ASSERT_NE(deal, nullptr);
    EXPECT_EQ(deal->rcNormalPosition, (WinRect{10, 20, 30, 40}));
    auto* wide = doc.LookupAs<CFrameProp>("Окно сделок");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->showCmd, 2);
    EXPECT_EQ(wide->ptMaxPosition, (WinPoint{3, 4}));
    EXPECT_NE(doc.LookupAs<CWindowOpen>(std::string(300, 'w')), nullptr);
    ASSERT_NE(doc.LookupAs<CCurrentShare>("CurrentShare"), nullptr);
    EXPECT_EQ(doc.LookupAs<CCurrentShare>("CurrentShare")->code, "Газ-9.25");
    // Its dump is the python reader's dump of the same file.
    EXPECT_EQ(SortedLines(Python({"dump", file})), SortedLines(Dump(doc)));

    // Wide texts come in the ANSI code page in force.
    plat::SetAnsiCodePage(plat::AnsiCodePage::Cp1251);
    // The same bytes are read again: wide texts are converted while loading, so both the key to
    // look up and the expected code are now in CP1251.
    doc.LoadFromBytes(zvtest::ReadFile(file), g_serialClasses);
    EXPECT_NE(doc.LookupAs<CFrameProp>(plat::Utf8ToCp1251("Окно сделок")), nullptr);
    EXPECT_EQ(doc.LookupAs<CCurrentShare>("CurrentShare")->code, plat::Utf8ToCp1251("Газ-9.25"));
}

TEST_F(WorkplaceFileTest, ClassIndexesFrom0x7FFFTakeTheEscape) {
    // 32800 placements make CWindowOpen's class index 32802.
    CWorkplaceDoc doc;
    // Classes and objects share one numbering: CFrameProp is 1, its 32,800 objects are 2 to 32801,
    // and the next class gets 32802. That is past 0x7FFE, the last index the short form can hold.
    for (int i = 0; i < 32800; ++i) {
        char key[16];
        std::snprintf(key, sizeof key, "a%05d", i);
        doc.SetEntry(key, Frame(1, {i, 0, i + 1, 1}));
    }
    // Two of them are needed: z1 writes the class by name, and z2 is the first to refer to it by
    // index.
    doc.SetEntry("z1", std::make_unique<CWindowOpen>(1));
    doc.SetEntry("z2", std::make_unique<CWindowOpen>(1));
    const std::string bytes = doc.SaveToBytes();
    // 13 bytes are the whole last entry: 3 for the key with its length, 2 for the escape, 4 for
    // the index and 4 for the field. 32802 is 0x8022, so with the top bit set and the low byte
    // first it reads 22 80 00 80.
    const std::string tail = bytes.substr(bytes.size() - 13);
    // The key "z2", 0x7FFF and 0x80000000 | 32802, then the field.
    EXPECT_EQ(Hex(tail),
              "027a32"
              "ff7f"
              "22800080"
              "01000000");

    CWorkplaceDoc read;
    read.LoadFromBytes(bytes, g_serialClasses);
    EXPECT_EQ(read.Entries().size(), 32802u);
    EXPECT_NE(read.LookupAs<CWindowOpen>("z2"), nullptr);
    EXPECT_EQ(read.LookupAs<CFrameProp>("a32799")->rcNormalPosition.left, 32799);
    // Python's reading of the file is held against the document that was loaded, not the one that
    // was saved, so both readers have to agree on the big index.
    EXPECT_EQ(Python({"dump", Save(doc, "big.wnd")}), Dump(read));
}

// Hand-made files: the schema word, then what follows.
std::string File(uint32_t schema, const std::string& rest) {
    // The schema is laid out low byte first by shifts, so the result doesn't depend on the byte
    // order of the machine.
    std::string bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((schema >> (8 * i)) & 0xFF);
    return bytes + rest;
}

// Builds a first-version record of eleven 4-byte words: the length 44 = 11 * 4, then seed + 1 to
// seed + 10. With seed 100 the flags are 101, the show command 102 and the bottom edge 110, so a
// field read from the wrong place shows up as a wrong number.
std::string Placement(int32_t seed) {
    std::string out;
    for (int32_t v = 0; v < 11; ++v) {
        const int32_t value = v == 0 ? 44 : seed + v;
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
    return out;
}

// 36 bytes are the nine 4-byte fields of a placement; unlike a first-version record it has no
// length and no flags.
const std::string kFrameFields(36, '\x01');
// The head of an object whose class appears for the first time: the mark 0xFFFF, class schema 1,
// the name's length 10 and the name. The explicit 6 keeps the zero bytes, at which a plain literal
// would end.
const std::string kNewFrameProp = std::string("\xFF\xFF\x01\x00\x0A\x00", 6) + "CFrameProp";

TEST_F(WorkplaceFileTest, SchemasAboveTwoLoadEmptyAndBelowTwoTheFirstVersion) {
    CWorkplaceDoc doc;
    doc.SetEntry("old", std::make_unique<CWindowOpen>(1));
    // The count promises one entry and garbage follows, so reading on would fail; a newer schema
    // has to stop the load before that, without an exception. The entry set before must be gone as
    // well.
    doc.LoadFromBytes(File(3, std::string("\x01\x00", 2) + "garbage"), g_serialClasses);
    EXPECT_TRUE(doc.Entries().empty());

    for (uint32_t schema : {0u, 1u}) {
        std::string five;
        for (int i = 0; i < 5; ++i) five += Placement(i * 100);
        doc.LoadFromBytes(File(schema, five), g_serialClasses);
        EXPECT_EQ(doc.Entries().size(), 5u);
        // The keys stand in the order of the records in the file: record i was made with seed i *
        // 100, and the loop below finds it under keys[i].
        const char* keys[] = {"CInputClaimDlg::Buy", "CInputClaimDlg::Sell", "CMDIDealChildWnd",
                              "CMDIMoneyWnd", "MainWindowPosition"};
        for (int i = 0; i < 5; ++i) {
            auto* prop = doc.LookupAs<CFrameProp>(keys[i]);
            ASSERT_NE(prop, nullptr) << keys[i];
            // Length and flags dropped: showCmd is the third word.
            EXPECT_EQ(prop->showCmd, i * 100 + 2);
            EXPECT_EQ(prop->rcNormalPosition.bottom, i * 100 + 10);
        }
        EXPECT_EQ(doc.Lookup("BuySellPlacement"), nullptr);
        // Whatever schema was loaded, a save writes schema 2, so an old file is converted by its
        // next save.
        EXPECT_EQ(Python({"dump", Save(doc, "v1.wnd")}).find("schema 2"), 0u);
    }
    EXPECT_TRUE(box_.shown.empty());
}

TEST_F(WorkplaceFileTest, AFirstVersionCutShortKeepsWhatCameBeforeAndSaysSo) {
    // The third record has 20 of its 44 bytes. It is dropped as a whole, so no half-filled
    // placement gets into the document.
    const std::string bytes = File(1, Placement(0) + Placement(100) + Placement(200).substr(0, 20));
    CWorkplaceDoc doc;
    doc.LoadFromBytes(bytes, g_serialClasses);
    EXPECT_EQ(doc.Entries().size(), 2u);
    EXPECT_NE(doc.Lookup("CInputClaimDlg::Sell"), nullptr);
    EXPECT_EQ(doc.Lookup("CMDIDealChildWnd"), nullptr);
    // A short first-version file is told in a message box and the load returns normally, unlike a
    // short schema 2 file, which throws endOfFile.
    ASSERT_EQ(box_.shown.size(), 1u);
    EXPECT_EQ(box_.shown[0], CWorkplaceDoc::kVersion1Incomplete);
    EXPECT_EQ(box_.types[0], MB_OK);
    EXPECT_NE(Protocol().find(CWorkplaceDoc::kVersion1Incomplete), std::string::npos);
}

TEST_F(WorkplaceFileTest, AReferenceToAnObjectReadBeforeGivesACopy) {
    // A (new class 1, object 2), B names object 2 again.
    const std::string bytes = File(2, std::string("\x02\x00", 2) +
                                          "\x01"
                                          "A" +
                                          kNewFrameProp + kFrameFields +
                                          "\x01"
                                          "B" +
                                          std::string("\x02\x00", 2));
    CWorkplaceDoc doc;
    doc.LoadFromBytes(bytes, g_serialClasses);
    auto* a = doc.LookupAs<CFrameProp>("A");
    auto* b = doc.LookupAs<CFrameProp>("B");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Each entry owns its record, so a second key must get an object of its own; sharing one would
    // delete it twice.
    EXPECT_NE(a, b);
    EXPECT_EQ(b->rcNormalPosition, a->rcNormalPosition);
}

TEST_F(WorkplaceFileTest, RefusesMalformedFiles) {
    // An entry count of 1 in two bytes; the s suffix keeps the zero byte in the string.
    const std::string one = "\x01\x00"s;
    const std::string key =
        "\x01"
        "K"s;
    struct Case {
        const char* what;
        std::string bytes;
        CArchiveException::Cause cause;
    };
    // Some rows decoded: 05 80 is 0x8005, a class reference to index 5, and 09 00 an object
    // reference to 9, where neither index has been given out. After one new placement, index 1 is
    // its class and 2 the object, so 01 00 asks for an object and finds a class, while FF 7F 02 00
    // 00 80 asks for a class and finds the object. In the oversized count, FF FF leads to the
    // four-byte value 0x7FFFFFFF; it must end as endOfFile.
    const Case cases[] = {
        {"an unknown class",
         File(2, one + key +
                     "\xFF\xFF\x01\x00\x08\x00"
                     "CNotMine"s +
                     kFrameFields),
         CArchiveException::badClass},
        {"the document's class",
         File(2, one + key +
                     "\xFF\xFF\x02\x00\x0D\x00"
                     "CWorkplaceDoc"s),
         CArchiveException::badClass},
        {"a class name of 64",
         File(2, one + key + "\xFF\xFF\x01\x00\x40\x00"s + std::string(64, 'C')),
         CArchiveException::badClass},
        {"another schema",
         File(2, one + key +
                     "\xFF\xFF\x02\x00\x0A\x00"
                     "CFrameProp"s +
                     kFrameFields),
         CArchiveException::badSchema},
        {"a class index naming nothing", File(2, one + key + "\x05\x80"s + kFrameFields),
         CArchiveException::badIndex},
        {"an object index naming nothing", File(2, one + key + "\x09\x00"s),
         CArchiveException::badIndex},
        {"an object index naming a class",
         File(2, std::string("\x02\x00", 2) + key + kNewFrameProp + kFrameFields +
                     "\x01"
                     "L" +
                     std::string("\x01\x00", 2)),
         CArchiveException::badIndex},
        {"a big class index naming an object",
         File(2, std::string("\x02\x00", 2) + key + kNewFrameProp + kFrameFields +
                     "\x01"
                     "L" +
                     std::string("\xFF\x7F\x02\x00\x00\x80", 6) + kFrameFields),
         CArchiveException::badIndex},
        {"a placement cut short", File(2, one + key + kNewFrameProp + kFrameFields.substr(0, 35)),
         CArchiveException::endOfFile},
        {"a count beyond the file", File(2, std::string("\xFF\xFF\xFF\xFF\xFF\x7F", 6) + key),
         CArchiveException::endOfFile},
        {"a key beyond the file", File(2, one + std::string("\xFF\xF0\xFF", 3) + "K"),
         CArchiveException::endOfFile},
        {"a 4-byte key length beyond the file",
         File(2, one + std::string("\xFF\xFF\xFF\xFF\xFF\xFF\x7F", 7) + "K"),
         CArchiveException::endOfFile},
        {"a wide key beyond the file", File(2, one + std::string("\xFF\xFE\xFF\x10", 4) + "K"),
         CArchiveException::endOfFile},
        {"no schema", std::string("\x02\x00", 2), CArchiveException::endOfFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new document for each case, so nothing carries over from a load that broke off midway.
        CWorkplaceDoc doc;
        try {
            doc.LoadFromBytes(c.bytes, g_serialClasses);
            // Reached when the load returns without throwing, which would otherwise let the case
            // pass unnoticed.
            ADD_FAILURE() << "read";
        } catch (const CArchiveException& e) {
            // The cause is compared, not just the type, so a file refused for a different reason
            // than the intended one fails the test.
            EXPECT_EQ(e.cause(), c.cause) << e.what();
        }
    }
}

}  // namespace
