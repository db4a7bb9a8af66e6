// The orders-log document without an exchange: its column layouts in the
// layout file (read by hand-written files, checked with xmllint), and a
// user without brokerage firms, who gets no connection but still a cache
// and the layouts.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <filesystem>
#include <memory>
#include <string>

#include "base/orderslog/orders_log_doc.h"
#include "zvtest/child_process.h"
#include "zvtest/files.h"
#include "zvtest/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// The document gets pointers to app and layout, so both must outlive it; the tests hold it in a
// local variable. Documents made in one test share the same layout, which is how one can read what
// another saved.
class OrdersLogDocTest : public ::testing::Test {
  protected:
    // Sets the node, session and layout but leaves the rest of app alone, so a test changes other
    // settings, such as firm_count, before calling this.
    std::unique_ptr<CFutOrdersLogDoc> Make() {
        app.node_name = "N1";
        app.fut_sess_id = 7001;
        app.layout_document = &layout;
        CFutOrdersLogDoc::Settings s;
        s.app = &app;
        s.cache_folder = scratch.Path("log/orders") + "/";
        return std::make_unique<CFutOrdersLogDoc>(s);
    }
    // Parsing replaces the whole tree, so element pointers taken earlier are no longer valid.
    // ASSERT leaves only this helper, not the calling test.
    void Load(const std::string& xml) { ASSERT_EQ(layout.Parse(xml.c_str()), tinyxml2::XML_SUCCESS); }
    // The layout document saved to `name` in the scratch folder: its path.
    std::string Save(const std::string& name) {
        const std::string path = scratch.Path(name);
        EXPECT_EQ(layout.SaveFile(path.c_str()), tinyxml2::XML_SUCCESS);
        return path;
    }
    // A non-zero exit code fails the test and shows the tool's output. Trailing newlines and
    // spaces are stripped so that a count can be compared as plain text.
    static std::string Lint(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {ZV_XMLLINT};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        EXPECT_EQ(zvtest::RunProgram(argv, &out), 0) << out;
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }

    zvtest::ScratchDir scratch;
    CTradeAppSettings app;
    tinyxml2::XMLDocument layout;
};

TEST_F(OrdersLogDocTest, HandWrittenGridsReadByClass) {
    // Five elements: one with 2 of its 15 columns, one with a single column, one with none, one
    // without a key and one with an unknown key. The first three give layouts, each with its
    // class's full column count.
    Load(R"(<Workplace><Grids>
  <FutOrdersLogColumns key="FutOrdersLogViewKey#0"><FutOrdersLogViewKey>
    <Column pos="0" order="3" visible="0" width="77"/>
    <Column pos="1" order="0" visible="1" width="50"/>
  </FutOrdersLogViewKey></FutOrdersLogColumns>
  <FutOrdersLogColumns key="FutOrdersViewKey#2"><FutOrdersViewKey>
    <Column pos="8" order="0" visible="1" width="12"/>
  </FutOrdersViewKey></FutOrdersLogColumns>
  <FutOrdersLogColumns key="MultilegOrdersViewKey#1"><MultilegOrdersViewKey/></FutOrdersLogColumns>
  <FutOrdersLogColumns><FutOrdersLogViewKey><Column pos="0" width="9"/></FutOrdersLogViewKey></FutOrdersLogColumns>
  <FutOrdersLogColumns key="SomethingElse#0"><FutOrdersLogViewKey/></FutOrdersLogColumns>
</Grids></Workplace>)");
    auto doc = Make();
    ASSERT_TRUE(doc->RestoreColumns());
    struct Case {
        const char* key;
        int32_t count;
    };
    for (const Case& c : {Case{"FutOrdersLogViewKey#0", 15}, Case{"FutOrdersViewKey#2", 9},
                          Case{"MultilegOrdersViewKey#1", 10}}) {
        const CColumnLayout* layout = doc->ViewColumns(c.key);
        ASSERT_NE(layout, nullptr) << c.key;
        EXPECT_EQ(layout->count, c.count) << c.key;
    }
    EXPECT_EQ(doc->ViewColumns("SomethingElse#0"), nullptr);
    // Fewer Column children than the class has: the others keep their
    // initial values.
    const CColumnLayout& log = *doc->ViewColumns("FutOrdersLogViewKey#0");
    // Still 77, so the element without a key, whose width is 9, did not replace this layout.
    EXPECT_EQ(log.items[0].width, 77);
    EXPECT_EQ(log.items[0].visible, 0);
    EXPECT_EQ(log.items[0].order, 3);
    EXPECT_EQ(log.items[1].width, 50);
    EXPECT_EQ(log.items[14].width, -1);
    // The only Column child has pos 8 and lands in items[8]: pos picks the item, not the order of
    // the children.
    EXPECT_EQ(doc->ViewColumns("FutOrdersViewKey#2")->items[8].width, 12);

    // Without a Grids element nothing is read and the map is emptied.
    Load("<Workplace/>");
    // The document made earlier sees the new content because it holds a pointer to the same layout
    // object.
    EXPECT_FALSE(doc->RestoreColumns());
    EXPECT_EQ(doc->ViewColumns("FutOrdersLogViewKey#0"), nullptr);
}

TEST_F(OrdersLogDocTest, SaveLintsAndRoundTrips) {
    // One key is already there with an empty element, so saving has to deal with both an existing
    // element and new ones.
    Load("<Workplace><Grids><FutOrdersLogColumns key=\"FutOrdersViewKey#0\"/></Grids></Workplace>");
    auto doc = Make();
    ASSERT_TRUE(doc->RestoreColumns());
    const std::vector<std::string> keys = {"FutOrdersLogViewKey#0", "FutOrdersViewKey#0",
                                           "MultilegOrdersViewKey#3", "FutOrdersLogViewKey#1"};
    for (const std::string& key : keys) {
        // ClassOfKey gives null for an unknown key, so every key in the list must contain a known
        // class name.
        CColumnLayout layout(CFutOrdersLogDoc::ClassOfKey(key)->columns);
        // The width depends on the key's length, which gives a known figure to look for later:
        // FutOrdersLogViewKey#1 has 21 characters, so 61.
        layout.items[1].width = 40 + static_cast<int32_t>(key.size());
        layout.items[1].order = 2;
        layout.items[2].order = 1;
        doc->SetViewColumns(key, layout);
    }
    // Points into layout and is used for both saves, so Load must not be called in between.
    tinyxml2::XMLElement* grids = layout.RootElement()->FirstChildElement("Grids");
    doc->SaveColumns(grids);
    const std::string first = Save("first.xml");
    Lint({"--noout", first});
    // The existing element is reused: one element per key.
    EXPECT_EQ(Lint({"--xpath", "count(//Grids/FutOrdersLogColumns)", first}),
              std::to_string(keys.size()));

    // Load and save again: the same canonical document.
    auto again = Make();
    // A new document holds none of the layouts set above, so the 61 below can only have come from
    // the saved XML.
    ASSERT_TRUE(again->RestoreColumns());
    EXPECT_EQ(again->ViewColumns("FutOrdersLogViewKey#1")->items[1].width, 61);
    again->SaveColumns(grids);
    const std::string second = Save("second.xml");
    // Canonical form evens out differences such as attribute order, so only a change in content
    // fails the comparison.
    EXPECT_EQ(Lint({"--c14n", first}), Lint({"--c14n", second}));
}

TEST_F(OrdersLogDocTest, WithoutFirmsNoConnectionButCacheAndLayouts) {
    Load(R"(<Workplace><Grids><FutOrdersLogColumns key="FutOrdersLogViewKey#0"><FutOrdersLogViewKey>
      <Column pos="0" order="0" visible="1" width="33"/></FutOrdersLogViewKey></FutOrdersLogColumns>
      </Grids></Workplace>)");
    // Has to be set before OnNewDocument, which then succeeds without making a connection or
    // stores.
    app.firm_count = 0;
    auto doc = Make();
    ASSERT_TRUE(doc->OnNewDocument());
    EXPECT_EQ(doc->Connection(), nullptr);
    EXPECT_EQ(doc->Stores(), nullptr);
    // The test never calls RestoreColumns: OnNewDocument itself has read the layouts, and the
    // cache folder was created as well.
    ASSERT_NE(doc->ViewColumns("FutOrdersLogViewKey#0"), nullptr);
    EXPECT_TRUE(fs::is_directory(scratch.Path("log/orders")));
    // No connection: opening the pane makes no stream.
    doc->StartOrdersLogStream();
    EXPECT_FALSE(doc->OrdersLogStream());
    // With no stream open these calls have nothing to undo; the test only requires that they
    // return normally.
    doc->StopOrdersLogStream();
    doc->DetachStreams();
}

TEST_F(OrdersLogDocTest, PaneKeysAndClasses) {
    EXPECT_EQ(CFutOrdersLogDoc::PaneKey("FutOrdersLogViewKey", 0), "FutOrdersLogViewKey#0");
    struct Case {
        const char* key;
        const char* cls;
    };
    // The class name may stand anywhere in the key. The fourth key contains two of them, and the
    // log class wins although the other comes first, so position in the key does not decide. The
    // last key is only the tail of a class name and matches nothing.
    for (const Case& c : {Case{"FutOrdersLogViewKey#4", "FutOrdersLogViewKey"},
                          Case{"FutOrdersViewKey#0", "FutOrdersViewKey"},
                          Case{"MultilegOrdersViewKey#0", "MultilegOrdersViewKey"},
                          Case{"xFutOrdersViewKeyFutOrdersLogViewKey", "FutOrdersLogViewKey"},
                          Case{"OrdersViewKey#0", nullptr}}) {
        const auto* cls = CFutOrdersLogDoc::ClassOfKey(c.key);
        // The null case is handled apart because EXPECT_STREQ compares texts. In the other branch
        // an unexpected null is turned into an empty string, so the test fails with a message and
        // does not crash.
        if (c.cls == nullptr)
            EXPECT_EQ(cls, nullptr) << c.key;
        else
            EXPECT_STREQ(cls ? cls->key : "", c.cls) << c.key;
    }
}

}  // namespace
