// The remembered choices in the layout document: the written order as
// xmllint reads it, a save-restore-save round trip, hidden codes known and
// unknown to the store, malformed values and missing attributes.
#include "base/selections/combo_selections.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ext/stream_locker.h"
#include "selections_fixture.h"

namespace selectionstest {
namespace {

using Strings = std::vector<std::string>;

// Drives CComboSelections through its round trip: choices set in memory go through Save into an
// XML document, and Restore brings them into another object and hides clients in the store. Save
// is given the InvComboBoxes element itself, but Restore is given its parent ComboBoxes and looks
// for the child. The helpers turn a document or a client list into strings for comparison, and the
// external xmllint tool, run through the shell, gives a second opinion on the written files. The
// tests go from well-formed data through missing parts to randomly damaged documents.
class ComboSelectionsTest : public ClientStoreTest {
  protected:
    void SetUp() override {
        ClientStoreTest::SetUp();
        m_doc.Parse("<Root><ComboBoxes/></Root>");
    }
    tinyxml2::XMLElement* ComboBoxes(tinyxml2::XMLDocument& doc) {
        return doc.RootElement()->FirstChildElement("ComboBoxes");
    }
    // Creates the element if the document has none, so calling this changes a fresh document. That
    // matters where a test checks what happens without the element.
    tinyxml2::XMLElement* Inv(tinyxml2::XMLDocument& doc) {
        tinyxml2::XMLElement* combos = ComboBoxes(doc);
        tinyxml2::XMLElement* inv = combos->FirstChildElement("InvComboBoxes");
        return inv ? inv : combos->InsertNewChildElement("InvComboBoxes");
    }
    // "Name key[=selected]" of each child of InvComboBoxes, children of a
    // firm indented.
    static Strings Children(const tinyxml2::XMLElement* inv) {
        Strings out;
        // A missing key shows as "-". A missing selected attribute leaves out the "=", while an
        // empty one still shows it, so the two can be told apart in the expected lists.
        const auto line = [](const tinyxml2::XMLElement* e) {
            std::string s =
                std::string(e->Name()) + " " + (e->Attribute("key") ? e->Attribute("key") : "-");
            if (const char* v = e->Attribute("selected")) s += std::string("=") + v;
            return s;
        };
        for (const auto* e = inv->FirstChildElement(); e; e = e->NextSiblingElement()) {
            out.push_back(line(e));
            for (const auto* c = e->FirstChildElement(); c; c = c->NextSiblingElement())
                out.push_back("  " + line(c));
        }
        return out;
    }
    // The rows hold only the client code, as placeholders do. The visible list is not rebuilt
    // here.
    void Hide(const std::string& firm, const Strings& codes) {
        std::vector<futinfo::client_ref> rows;
        for (const std::string& code : codes) {
            exttest::RowMaker<t::investr> row(CreateFutInfoScheme);
            row.Set(t::investr::client_code, code);
            rows.emplace_back(new futinfo::row<t::investr>(row.Row()));
        }
        m_store->SetHiddenInvestors(firm, rows);
    }
    Strings Codes(const std::map<std::string, futinfo::client_list>& lists,
                  const std::string& firm) {
        // Holds the store's read lock while the rows are read.
        ext::CZvDSLockReader<CZvFutInfoDataStream> reader(m_store);
        Strings codes;
        // A firm that isn't in the map gives an empty list, the same as a firm without clients.
        if (const auto it = lists.find(firm); it != lists.end())
            for (const auto& r : it->second)
                codes.push_back(ext::ReadField(r->data(), t::investr::client_code));
        return codes;
    }
    std::string SaveFile(tinyxml2::XMLDocument& doc, const std::string& name) {
        const std::string path = m_dir.Path(name);
        EXPECT_EQ(doc.SaveFile(path.c_str()), tinyxml2::XML_SUCCESS);
        return path;
    }
    // Returns what the command writes to standard output, without the line breaks at its end. The
    // exit status is not looked at, so a caller that wants to see errors adds 2>&1 to the command.
    static std::string Shell(const std::string& command) {
        std::string out;
        FILE* p = popen(command.c_str(), "r");
        if (!p) return "popen failed";
        char buf[512];
        while (fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }

    tinyxml2::XMLDocument m_doc;
};

TEST_F(ComboSelectionsTest, SaveWritesTheGroupsInOrderAndTheRoundTripKeepsThem) {
    PutClients(3);
    PutClients(2, "FZ01");
    // The firms and the codes are hidden in reverse order on purpose: the written list must come
    // out sorted by firm and code.
    Hide("FZ01", {"FZ01002"});
    Hide("FZ00", {"FZ00003", "FZ00001"});
    CComboSelections s(m_store);
    s.SetSelection("DefaultInvestorCode", "FZ01", "001 c1");
    s.SetSelection("DefaultComment", "FZ01", "a <b> & \"c\"");
    s.SetSelection("LastDeal", "FZ00", "002 c2");
    // Reading a selection that was never set also records it as empty, which is why OnlyRead
    // appears in the expected document.
    EXPECT_EQ(s.GetSelection("OnlyRead", "FZ00"), "");
    s.SetSelectedIsin("OwnOrders", 200);
    s.SetSelectedIsin("Deals", -5);
    s.SetSelectedSortOrder("Pos", 3);
    s.SetSelectedSortOrder("B", 0);
    s.Save(Inv(m_doc));
    // Hidden clients come first, then the firms with their selections, the instruments and the
    // sort orders. Within each group the entries are sorted by key, whatever order they were set
    // in.
    const Strings expected = {
        "HiddenInvestor FZ00001",
        "HiddenInvestor FZ00003",
        "HiddenInvestor FZ01002",
        "BrokerageFirm FZ00",
        "  Selection LastDeal=002 c2",
        "  Selection OnlyRead=",
        "BrokerageFirm FZ01",
        "  Selection DefaultComment=a <b> & \"c\"",
        "  Selection DefaultInvestorCode=001 c1",
        "SelectedIsin Deals=-5",
        "SelectedIsin OwnOrders=200",
        "SelectedSortOrder B=0",
        "SelectedSortOrder Pos=3",
    };
    EXPECT_EQ(Children(Inv(m_doc)), expected);

    const std::string first = SaveFile(m_doc, "first.ap");
    // The query stands in double quotes for the shell, so the queries themselves use single
    // quotes.
    const auto xpath = [&](const std::string& q) {
        return Shell("xmllint --xpath \"" + q + "\" '" + first + "' 2>&1");
    };
    // XPath counts from 1, so this is the third hidden client.
    EXPECT_EQ(xpath("string(//InvComboBoxes/*[3]/@key)"), "FZ01002");
    EXPECT_EQ(xpath("name(//InvComboBoxes/*[4])"), "BrokerageFirm");
    EXPECT_EQ(xpath("string(//BrokerageFirm[@key='FZ00']/Selection[2]/@selected)"), "");
    // Counts the firms before the first SelectedIsin: both must precede it.
    EXPECT_EQ(xpath("count(//InvComboBoxes/SelectedIsin[1]/preceding-sibling::BrokerageFirm)"),
              "2");
    EXPECT_EQ(xpath("string(//InvComboBoxes/*[last()]/@key)"), "Pos");

    // Into an empty application: a new store whose clients come later, new
    // choices; saved again it is the same document.
    ext::ref_ptr<CZvFutInfoDataStream> store2 = storetest::MakeStore<CZvFutInfoDataStream>();
    // This store has no clients, so the hidden codes can survive only as placeholders.
    CComboSelections s2(store2);
    tinyxml2::XMLDocument read;
    ASSERT_EQ(read.LoadFile(first.c_str()), tinyxml2::XML_SUCCESS);
    EXPECT_TRUE(s2.Restore(ComboBoxes(read)));
    tinyxml2::XMLDocument again;
    again.Parse("<Root><ComboBoxes/></Root>");
    s2.Save(Inv(again));
    const std::string second = SaveFile(again, "second.ap");
    // The canonical form removes differences in how the XML is written, such as quoting or
    // empty-element tags, so the comparison is about content and order.
    const std::string c14n = Shell("xmllint --c14n '" + first + "'");
    // If xmllint couldn't run, both outputs would be empty and the comparison below would pass
    // without proving a thing.
    EXPECT_FALSE(c14n.empty());
    EXPECT_EQ(Shell("xmllint --c14n '" + second + "'"), c14n);
}

TEST_F(ComboSelectionsTest, RestoreHidesKnownCodesAndKeepsUnknownOnesAsPlaceholders) {
    PutClients(5);  // FZ00001 .. FZ00005
    PutClient("FZ01001", "x");
    // The hidden codes mix known, unknown, repeated, overlong, empty and missing keys. The
    // selections lack a key, a value or a firm in turn, and the numbers include trailing letters,
    // a leading blank, a value beyond 32 bits and an empty text.
    ASSERT_EQ(m_doc.Parse(R"(<Root><ComboBoxes><InvComboBoxes>
        <HiddenInvestor key="FZ00000"/>
        <HiddenInvestor key="FZ00002"/>
        <HiddenInvestor key="FZ00002"/>
        <HiddenInvestor key="FZ00003x"/>
        <HiddenInvestor key="FZ00003"/>
        <HiddenInvestor key="FZ0000A"/>
        <HiddenInvestor key="FZ00004"/>
        <HiddenInvestor key="FZ00009"/>
        <HiddenInvestor key="FZ01001"/>
        <HiddenInvestor key=""/>
        <HiddenInvestor/>
        <BrokerageFirm key="FZ00">
          <Selection key="A" selected="one"/>
          <Selection key="B"/>
          <Selection selected="no key"/>
        </BrokerageFirm>
        <BrokerageFirm><Selection key="C" selected="no firm"/></BrokerageFirm>
        <SelectedIsin key="ok" selected="42"/>
        <SelectedIsin key="neg" selected="-7"/>
        <SelectedIsin key="junk" selected="12abc"/>
        <SelectedIsin key="blank" selected=" 5"/>
        <SelectedIsin key="big" selected="99999999999"/>
        <SelectedIsin key="none"/>
        <SelectedIsin selected="3"/>
        <SelectedSortOrder key="sort" selected="2"/>
        <SelectedSortOrder key="bad" selected=""/>
      </InvComboBoxes></ComboBoxes></Root>)"),
              tinyxml2::XML_SUCCESS);
    CComboSelections s(m_store);
    s.SetSelection("Old", "FZ02", "gone");  // firm selections are replaced
    s.SetSelectedIsin("kept", 1);           // the others are added to
    EXPECT_TRUE(s.Restore(ComboBoxes(m_doc)));
    ext::CZvDSLockReader<CZvFutInfoDataStream> reader(m_store);
    // The repeated FZ00002 is listed once, and no eight-character code gets in. The list is sorted
    // by character, so FZ0000A comes after FZ00009.
    EXPECT_EQ(Codes(reader->HiddenClients(), "FZ00"),
              (Strings{"FZ00000", "FZ00002", "FZ00003", "FZ00004", "FZ00009", "FZ0000A"}));
    // Of the five clients 2, 3 and 4 are hidden, and the visible list already reflects that after
    // Restore.
    EXPECT_EQ(Codes(reader->VisibleClients(), "FZ00"), (Strings{"FZ00001", "FZ00005"}));
    EXPECT_EQ(Codes(reader->HiddenClients(), "FZ01"), (Strings{"FZ01001"}));
    EXPECT_EQ(Codes(reader->VisibleClients(), "FZ01"), Strings{});
    // A known code brings the store's record (its name), a placeholder only
    // its code.
    const auto& hidden = reader->HiddenClients().at("FZ00");
    EXPECT_EQ(ext::ReadField(hidden[1]->data(), t::investr::name), "c2");
    EXPECT_EQ(ext::ReadField(hidden[0]->data(), t::investr::name), "");
    // The unknown client that comes later stays hidden.
    PutClient("FZ00009", "late");
    EXPECT_EQ(Codes(reader->VisibleClients(), "FZ00"), (Strings{"FZ00001", "FZ00005"}));

    // Only the selection with a firm, a key and a value is kept. The earlier one of firm FZ02 is
    // gone.
    EXPECT_EQ(s.Selections(), (CComboSelections::FirmSelections{{"FZ00", {{"A", "one"}}}}));
    // A number must fill the whole attribute and fit 32 bits, so "12abc", " 5" and 99999999999 are
    // dropped and not cut or clamped.
    EXPECT_EQ(s.SelectedIsins(),
              (std::map<std::string, int32_t>{{"kept", 1}, {"neg", -7}, {"ok", 42}}));
    EXPECT_EQ(s.SelectedSortOrders(), (std::map<std::string, int32_t>{{"sort", 2}}));
}

TEST_F(ComboSelectionsTest, MissingElementsRestoreNothingAndSaveNowhere) {
    CComboSelections s(m_store);
    s.SetSelection("A", "FZ00", "x");
    EXPECT_FALSE(s.Restore(nullptr));
    // The document has ComboBoxes but no InvComboBoxes yet, so there is nothing to restore.
    EXPECT_FALSE(s.Restore(ComboBoxes(m_doc)));
    // The firm selections are gone even though both calls reported false.
    EXPECT_TRUE(s.Selections().empty());
    s.Save(nullptr);  // nothing to write into
    const ext::ref_ptr<CZvFutInfoDataStream> none;
    CComboSelections without_store(none);
    without_store.SetSelection("K", "FZ00", "v");
    // Without a store no hidden clients are written, but the selections still are. Inv also adds
    // the element here, which is why the Restore below succeeds on the same document that was
    // refused above.
    without_store.Save(Inv(m_doc));
    EXPECT_EQ(Children(Inv(m_doc)), (Strings{"BrokerageFirm FZ00", "  Selection K=v"}));
    EXPECT_TRUE(without_store.Restore(ComboBoxes(m_doc)));
}

TEST_F(ComboSelectionsTest, ControlCharactersAreWrittenAsBlanks) {
    CComboSelections s(m_store);
    // The literal is split after \x1f because a hexadecimal escape takes in every hex digit that
    // follows, and "d" is one.
    s.SetSelection("Comment\x01", "FZ00",
                   "a\tb\nc\x1f"
                   "d");
    s.Save(Inv(m_doc));
    const std::string path = SaveFile(m_doc, "controls.ap");
    // With --noout the tool prints only errors, so empty output means the file is well-formed. A
    // raw \x01 or \x1f is not allowed in XML 1.0.
    EXPECT_EQ(Shell("xmllint --noout '" + path + "' 2>&1"), "");
    EXPECT_EQ(Shell("xmllint --xpath \"string(//Selection/@selected)\" '" + path + "'"), "a b c d");
    // The blank at the end stands for the \x01. Shell strips only line breaks, so it survives the
    // comparison.
    EXPECT_EQ(Shell("xmllint --xpath \"string(//Selection/@key)\" '" + path + "'"), "Comment ");
}

}  // namespace
}  // namespace selectionstest

namespace selectionstest {
namespace {

// Layout documents of any text: whatever parses goes through Restore; every
// hidden code it leaves is a client code (at most 7 characters) and the
// store stays consistent.
TEST_F(ComboSelectionsTest, AnyDocumentRestoresOnlyClientCodes) {
    PutClients(3);
    // The seeds hold overlong codes, control characters, non-Latin letters, numbers at and just
    // past the 32-bit limit, an empty element and one InvComboBoxes nested in another.
    const std::string seeds[] = {
        R"(<R><ComboBoxes><InvComboBoxes><HiddenInvestor key="FZ00001234567890"/>)"
        R"(<HiddenInvestor key="&#1;&#2;"/><HiddenInvestor key="ЖЖЖЖЖЖЖЖ"/>)"
        R"(<HiddenInvestor key="FZ0"/><HiddenInvestor key="FZ00002"/>)"
        R"(<SelectedIsin key="" selected="-2147483648"/><SelectedSortOrder key="k" selected="2147483648"/>)"
        R"(<BrokerageFirm key=""><Selection key="" selected=""/></BrokerageFirm></InvComboBoxes></ComboBoxes></R>)",
        "<R><ComboBoxes><InvComboBoxes/></ComboBoxes></R>",
        "<R><ComboBoxes><InvComboBoxes><InvComboBoxes><HiddenInvestor key=\"X\"/></InvComboBoxes>"
        "</InvComboBoxes></ComboBoxes></R>",
    };
    // The fixed start value makes each run damage the documents in the same way, so a failure can
    // be repeated.
    uint32_t seed = 12345;
    const auto next = [&seed] {
        // The multiplication wraps at 32 bits by design. The low eight bits are dropped since they
        // repeat after short cycles in this kind of generator.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    int parsed = 0;
    for (const std::string& base : seeds)
        for (int round = 0; round < 300; ++round) {
            std::string text = base;
            // Makes 0 to 3 changes, so every fourth round uses the seed as it stands.
            for (int m = round % 4; m > 0; --m) {
                // The position can be one past the last character. That is valid for inserting,
                // but erasing and replacing have to check for it.
                const size_t at = next() % (text.size() + 1);
                switch (next() % 3) {
                    case 0:
                        text.insert(at, 1, static_cast<char>(next() & 0xFF));
                        break;
                    case 1:
                        if (at < text.size()) text.erase(at, 1);
                        break;
                    default:
                        if (at < text.size()) text[at] = static_cast<char>(next() & 0xFF);
                }
            }
            tinyxml2::XMLDocument doc;
            // The length is passed because an inserted byte may be zero. Text the parser refuses
            // is skipped, as Restore only ever gets a parsed document.
            if (doc.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS) continue;
            ++parsed;
            // The choices are new in each round but the store is shared, so what earlier rounds
            // left hidden is checked again with the rest.
            CComboSelections s(m_store);
            const tinyxml2::XMLElement* root = doc.RootElement();
            // A document may lack a root or the ComboBoxes element, and Restore is then given
            // null.
            s.Restore(root ? root->FirstChildElement("ComboBoxes") : nullptr);
            ext::CZvDSLockReader<CZvFutInfoDataStream> reader(m_store);
            for (const auto& [firm, clients] : reader->HiddenClients())
                for (const auto& client : clients) {
                    const std::string_view code =
                        ext::TextView(client->data(), t::investr::client_code);
                    EXPECT_FALSE(code.empty());
                    EXPECT_LE(code.size(), 7u);
                }
            tinyxml2::XMLDocument out;
            out.Parse("<R><ComboBoxes/></R>");
            // Whatever was restored, odd bytes included, must be written so that it parses again.
            s.Save(Inv(out));
            tinyxml2::XMLPrinter printer;
            out.Print(&printer);
            tinyxml2::XMLDocument again;
            EXPECT_EQ(again.Parse(printer.CStr()), tinyxml2::XML_SUCCESS);
        }
    // Guards against a run in which nearly no document parsed and the checks above were hardly
    // reached. Of the 900 rounds 225 use an unchanged seed.
    EXPECT_GT(parsed, 100);
}

}  // namespace
}  // namespace selectionstest
