// The instrument windows' settings of the trade document in the layout XML:
// reading hand-written layouts (repeated keys, missing attributes, values
// out of range), writing into an existing "Grids" element, and the written
// file as xmllint reads it.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "base/trade/grid_columns.h"
#include "base/trade/trade_doc.h"
#include "testing/ext_fixture.h"

namespace columnstest {
namespace {

// Drives CTradeDoc through both directions of its column settings. The fixture's XML tree is
// shared with the document by pointer, so Parse replaces what RestoreColumns reads, and
// SaveColumns writes into an element of that same tree. The save test then goes through a file,
// lets xmllint judge it from outside, loads it again and restores from it. CountingView stands
// apart from the XML: it counts the calls that reach registered form views in the last test.
class CountingView : public IFormView {
  public:
    void StoreColumnWidths() override { ++stored; }
    void ApplyProperties() override { ++applied; }
    int stored = 0, applied = 0;
};

class ColumnsTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        // Set before the trade document is built, which takes its settings in the constructor.
        m_settings.layout_document = &m_xml;
        m_doc = std::make_unique<CTradeDoc>(m_settings);
    }
    void TearDown() override {
        m_doc.reset();
        ExtTest::TearDown();
    }
    // Parsing clears the tree first, so element pointers from an earlier parse are no longer
    // valid. A failed ASSERT leaves just this method; the test itself runs on.
    void Parse(const std::string& text) {
        ASSERT_EQ(m_xml.Parse(text.c_str()), tinyxml2::XML_SUCCESS) << text;
    }
    // "order/visible/width" per item.
    static std::string Items(const CColumnLayout& l) {
        // Items are joined by blanks in index order. An item nothing has touched shows its own
        // index, visible 1 and width -1, so a fresh item 2 reads "2/1/-1".
        std::string out;
        for (int32_t j = 0; j < l.count; ++j)
            out += (j ? " " : "") + std::to_string(l.items[j].order) + "/" +
                   std::to_string(l.items[j].visible) + "/" + std::to_string(l.items[j].width);
        return out;
    }
    // Returns what the command printed and leaves its exit status in m_status, overwritten by the
    // next call. Standard error is not captured unless the command redirects it. If popen fails,
    // m_status keeps its old value.
    std::string Shell(const std::string& command) {
        std::string out;
        FILE* p = popen(command.c_str(), "r");
        if (p == nullptr) return "popen failed";
        char buf[256];
        while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
        m_status = pclose(p);
        return out;
    }

    tinyxml2::XMLDocument m_xml;
    CTradeAppSettings m_settings;
    std::unique_ptr<CTradeDoc> m_doc;
    int m_status = 0;
};

TEST_F(ColumnsTest, RestoreReadsHandWrittenLayouts) {
    Parse(R"(<Layout><Grids>
      <FutQuotesColumns key="SiZ6" sort="2">
        <FutFirstLVColumns>
          <Column pos="0" order="2" visible="1" width="80"/>
          <Column pos="1" order="0" visible="0" width="40"/>
          <Column pos="2" order="1" visible="1" width="-1"/>
        </FutFirstLVColumns>
        <FutSecondLVColumns><Column pos="0" order="0" visible="1" width="9"/></FutSecondLVColumns>
      </FutQuotesColumns>
      <FutQuotesColumns sort="5"><FutFirstLVColumns><Column pos="0"/></FutFirstLVColumns></FutQuotesColumns>
      <FutQuotesColumns key="SiZ6">
        <FutFirstLVColumns/>
        <FutSecondLVColumns>
          <Column pos="1" order="1" visible="0" width="33"/>
          <Column pos="0" order="7" visible="3" width="-9"/>
          <Column pos="5" order="0" visible="0" width="1"/>
          <Column order="0"/>
        </FutSecondLVColumns>
      </FutQuotesColumns>
      <FutQuotesColumns key="RIH7" sort="x"><FutSecondLVColumns/></FutQuotesColumns>
    </Grids></Layout>)");
    // Traced for the last SiZ6 element: its four Column children give a second layout of four
    // default items. Position 1 becomes 1/0/33; position 0 has order 7, visible 3 and width -9,
    // none taken, and stays 0/1/-1; position 5 lies outside, and the column without a position is
    // passed over. The width 9 of the earlier element is gone, as the layout is replaced and not
    // merged.
    ASSERT_TRUE(m_doc->RestoreColumns());
    const auto* si = m_doc->GetViewColumns("SiZ6");
    ASSERT_NE(si, nullptr);
    // The later element's empty first layout keeps the earlier one.
    EXPECT_EQ(Items(si->first), "2/1/80 0/0/40 1/1/-1");
    // Its second layout replaces the earlier one; values out of range and
    // positions outside the layout leave the item as it was.
    EXPECT_EQ(Items(si->second), "0/1/-1 1/0/33 2/1/-1 3/1/-1");
    // The later SiZ6 element has no sort, and the 2 of the earlier one stands.
    EXPECT_EQ(m_doc->GetViewSort("SiZ6"), 2);
    // No (integer) sort: reads as 0; an element without key is skipped.
    ASSERT_NE(m_doc->GetViewColumns("RIH7"), nullptr);
    EXPECT_EQ(m_doc->GetViewColumns("RIH7")->second.count, 0);
    EXPECT_EQ(m_doc->GetViewSort("RIH7"), 0);
    EXPECT_EQ(m_doc->GetViewColumns(""), nullptr);

    // Without "Grids": false, and nothing kept.
    Parse("<Layout><Other/></Layout>");
    // A failed restore also forgets what the earlier one loaded, so the old layout cannot linger
    // under a new file.
    EXPECT_FALSE(m_doc->RestoreColumns());
    EXPECT_EQ(m_doc->GetViewColumns("SiZ6"), nullptr);
    EXPECT_EQ(m_doc->GetViewSort("SiZ6"), 0);
}

TEST_F(ColumnsTest, SaveUpdatesTheFirstElementOfAKeyAndAppendsNewKeys) {
    Parse(R"(<Layout><Grids>
      <FutQuotesColumns key="A" sort="1"><FutFirstLVColumns><Column pos="0" order="0" visible="1" width="5"/></FutFirstLVColumns></FutQuotesColumns>
      <FutQuotesColumns key="A" sort="4"/>
      <FutQuotesColumns key="Z" sort="3"/>
    </Grids></Layout>)");
    // Layouts start with order equal to index, visible 1 and width -1; `none` has no items. Only
    // the values the checks look at are changed below.
    CColumnLayout first(2), second(3), none;
    first.items[0].width = 120;
    first.items[1].width = 64;
    first.items[1].visible = 0;
    second.items[2].order = 0;
    second.items[0].order = 2;
    // Key A gets columns but no sort, so saving writes 0 over the "1" its element had.
    m_doc->SetViewColumns("A", first, none);
    m_doc->SetViewColumns("B", first, second);
    m_doc->SetViewSort("B", 3);
    // The document keeps copies.
    first.items[0].width = 1;

    // Points into the tree of m_xml and is good until LoadFile below replaces that tree.
    tinyxml2::XMLElement* grids = m_xml.RootElement()->FirstChildElement("Grids");
    m_doc->SaveColumns(grids);
    m_doc->SaveColumns(nullptr);  // nothing
    const std::string path = m_dir.Path("layout.ap");
    ASSERT_EQ(m_xml.SaveFile(path.c_str()), tinyxml2::XML_SUCCESS);

    // Errors are sent to standard output, so a complaint by xmllint shows in the failed
    // comparison.
    EXPECT_EQ(Shell("xmllint --noout '" + path + "' 2>&1"), "");
    EXPECT_EQ(m_status, 0);
    const auto xpath = [&](const std::string& q) {
        // The query stands in double quotes for the shell, so the XPath texts must use single
        // quotes inside.
        std::string out = Shell("xmllint --xpath \"" + q + "\" '" + path + "' 2>/dev/null");
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    };
    const std::string a = "//FutQuotesColumns[@key='A'][1]";
    const std::string b = "//FutQuotesColumns[@key='B']";
    EXPECT_EQ(xpath("string(" + a + "/@sort)"), "0");
    EXPECT_EQ(xpath("string(" + a + "/FutFirstLVColumns/Column[@pos='0']/@width)"), "120");
    // Two and not three: the column with width 5 that was in the file is replaced, not added to.
    EXPECT_EQ(xpath("count(" + a + "/FutFirstLVColumns/Column)"), "2");
    EXPECT_EQ(xpath("count(" + a + "/FutSecondLVColumns)"), "0");  // empty: not written
    EXPECT_EQ(xpath("string(//FutQuotesColumns[@key='A'][2]/@sort)"), "4");
    // The document holds no settings for Z, and its element is left as it was.
    EXPECT_EQ(xpath("string(//FutQuotesColumns[@key='Z']/@sort)"), "3");
    EXPECT_EQ(xpath("string(" + b + "/@sort)"), "3");
    EXPECT_EQ(xpath("string(" + b + "/FutFirstLVColumns/Column[@pos='1']/@width)"), "64");
    EXPECT_EQ(xpath("string(" + b + "/FutFirstLVColumns/Column[@pos='1']/@visible)"), "0");
    EXPECT_EQ(xpath("string(" + b + "/FutSecondLVColumns/Column[@pos='0']/@order)"), "2");
    // Three elements were there; A is written into the first of its two, so B adds the fourth.
    EXPECT_EQ(xpath("count(//FutQuotesColumns)"), "4");
    // "key" before "sort" in the new element.
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(R"(<FutQuotesColumns key="B" sort="3">)"), std::string::npos) << text;

    // Read back.
    ASSERT_EQ(m_xml.LoadFile(path.c_str()), tinyxml2::XML_SUCCESS);
    ASSERT_TRUE(m_doc->RestoreColumns());
    // Width 120 and not 1, because the caller's later change did not reach the stored copy.
    EXPECT_EQ(Items(m_doc->GetViewColumns("B")->first), "0/1/120 1/0/64");
    EXPECT_EQ(m_doc->GetViewSort("B"), 3);
}

TEST_F(ColumnsTest, FormViewsAreAskedWhileRegistered) {
    CountingView a, b;
    m_doc->AddFormView(&a);
    m_doc->AddFormView(&b);
    // A second registration adds nothing: `a` is called once per round, and one removal is enough
    // to end its calls, which leaves `b` alone in the second update.
    m_doc->AddFormView(&a);
    m_doc->StoreFormViewColumnWidths();
    m_doc->UpdateAllFormViews();
    m_doc->RemoveFormView(&a);
    m_doc->UpdateAllFormViews();
    EXPECT_EQ(a.stored, 1);
    EXPECT_EQ(a.applied, 1);
    EXPECT_EQ(b.stored, 1);
    EXPECT_EQ(b.applied, 2);
}

}  // namespace
}  // namespace columnstest
