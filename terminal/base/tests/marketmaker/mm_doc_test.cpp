// The market-maker document without a connection: its column layouts
// written into the layout file's Grids element and read back (the file as
// xmllint reads it, a key of neither pane class skipped), and the panes it
// tells.
#include "base/marketmaker/mm_doc.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <cstdio>
#include <memory>
#include <string>

#include "testing/ext_fixture.h"

namespace mmtest {
namespace {

// Tests the document's column layouts and its list of panes on an XML document in memory, with no
// connection in the settings. The settings carry a function that looks up the Grids element
// whenever it is called and gives null if there is no root. Layouts enter through SetViewColumns,
// are written by SaveColumns and come back through RestoreColumns in a second document made from
// the same settings. A layout's key is the pane's view key, a # and a number, as in
// FutMMViewKey#0.
class MMDocTest : public exttest::ExtTest {
  protected:
    void SetUp() override {
        ExtTest::SetUp();
        m_xml.Parse("<Layout><Grids/></Layout>");
        m_settings.grids = [this] {
            const tinyxml2::XMLElement* root = m_xml.RootElement();
            return root != nullptr ? root->FirstChildElement("Grids") : nullptr;
        };
        m_doc = std::make_unique<CMarketMakerDoc>(m_settings);
    }
    void TearDown() override {
        m_doc.reset();
        ExtTest::TearDown();
    }
    // Returns what the command prints, without the line ends at its end, so a count can be
    // compared as plain "2". Error output is included only if the command redirects it.
    std::string Shell(const std::string& command) {
        std::string out;
        FILE* p = popen(command.c_str(), "r");
        if (p == nullptr) return "popen failed";
        char buf[256];
        while (fgets(buf, sizeof buf, p) != nullptr) out += buf;
        pclose(p);
        while (!out.empty() && out.back() == '\n') out.pop_back();
        return out;
    }
    // A layout of the first column's width and one hidden column.
    void SetLayout(const std::string& key, int32_t first_width, int32_t hidden) {
        CColumnLayout layout(mm::kColumnCount);
        layout.items[0].width = first_width;
        // The second number is the index of the hidden column; the other columns keep their
        // defaults.
        layout.items[hidden].visible = 0;
        m_doc->SetViewColumns(key, layout);
    }

    tinyxml2::XMLDocument m_xml;
    CMarketMakerDocSettings m_settings;
    std::unique_ptr<CMarketMakerDoc> m_doc;
};

TEST_F(MMDocTest, LayoutsAreWrittenOncePerKeyAndReadBack) {
    SetLayout(CMarketMakerDoc::PaneKey(mm::kFutViewKey, 0), 120, 3);
    SetLayout(CMarketMakerDoc::PaneKey(mm::kOptViewKey, 1), 80, 11);
    SetLayout("OtherViewKey#0", 50, 2);  // neither class: not written
    tinyxml2::XMLElement* grids = m_xml.RootElement()->FirstChildElement("Grids");
    m_doc->SaveColumns(grids);
    // The same key as the first layout, with width 130 in place of 120, so the later checks can
    // tell which save they see.
    SetLayout("FutMMViewKey#0", 130, 3);
    m_doc->SaveColumns(grids);  // the existing element is written again, not repeated
    const std::string path = m_dir.Path("layout.ap");
    ASSERT_EQ(m_xml.SaveFile(path.c_str()), tinyxml2::XML_SUCCESS);

    // For a well-formed file xmllint prints nothing with --noout, and its errors are redirected
    // into the compared text.
    EXPECT_EQ(Shell("xmllint --noout '" + path + "' 2>&1"), "");
    // Two elements, although three keys were set and the columns were saved twice.
    EXPECT_EQ(Shell("xmllint --xpath 'count(//Grids/MMColumns)' '" + path + "'"), "2");
    EXPECT_EQ(Shell("xmllint --xpath "
                    "'count(//MMColumns[@key=\"FutMMViewKey#0\"]/FutMMViewKey/Column)' '" +
                    path + "'"),
              "12");
    EXPECT_EQ(Shell("xmllint --xpath "
                    "'count(//MMColumns[@key=\"OptMMViewKey#1\"]/OptMMViewKey/Column)' '" +
                    path + "'"),
              "12");

    // A hand-written entry of neither class is skipped on reading.
    grids->InsertNewChildElement("MMColumns")->SetAttribute("key", "QuotesKey#0");
    grids->InsertNewChildElement("MMColumns");  // no key
    CMarketMakerDoc reread(m_settings);
    ASSERT_TRUE(reread.RestoreColumns());
    ASSERT_EQ(reread.ViewColumns().size(), 2u);
    const CColumnLayout* fut = reread.FindViewColumns("FutMMViewKey#0");
    ASSERT_NE(fut, nullptr);
    ASSERT_EQ(fut->count, mm::kColumnCount);
    // The width of the second save, which shows that the existing element was updated.
    EXPECT_EQ(fut->items[0].width, 130);
    EXPECT_EQ(fut->items[3].visible, 0);
    const CColumnLayout* opt = reread.FindViewColumns("OptMMViewKey#1");
    ASSERT_NE(opt, nullptr);
    EXPECT_EQ(opt->items[0].width, 80);
    EXPECT_EQ(opt->items[11].visible, 0);
}

TEST_F(MMDocTest, NoGridsElementRestoresNothing) {
    // Clearing removes the root as well, so the settings' function returns null.
    m_xml.Clear();
    CMarketMakerDoc doc(m_settings);
    // A layout set beforehand shows that a failed restore also drops what the document already
    // held.
    doc.SetViewColumns("FutMMViewKey#0", CColumnLayout(mm::kColumnCount));
    EXPECT_FALSE(doc.RestoreColumns());
    EXPECT_TRUE(doc.ViewColumns().empty());
}

TEST_F(MMDocTest, WithoutAConnectionTheDocumentDoesNotOpen) {
    EXPECT_FALSE(m_doc->OnNewDocument());
    EXPECT_NE(Log().find("CMarketMakerDoc::OnNewDocument() Runtime error"), std::string::npos);
}

TEST_F(MMDocTest, PanesAreToldOfLayoutsPropertiesAndToolTips) {
    // A minimal pane that counts or keeps what it is told. It stores its widths by calling back
    // into the document, under number 2, so those keys can come from nowhere else in this test.
    struct Pane : IMarketMakerView {
        Pane(CMarketMakerDoc* d, const char* k) : doc(d), key(k) {}
        const char* GetViewKey() const override { return key; }
        void StoreColumnWidths() override {
            doc->SetViewColumns(CMarketMakerDoc::PaneKey(key, 2), CColumnLayout(12));
        }
        void ApplyProperties() override { ++applied; }
        void EnableHeaderToolTips(bool on) override { tips = on; }
        CMarketMakerDoc* doc;
        const char* key;
        int applied = 0;
        bool tips = false;
    };
    Pane fut(m_doc.get(), mm::kFutViewKey), opt(m_doc.get(), mm::kOptViewKey);
    m_doc->AddMarketMakerView(&fut);
    m_doc->AddMarketMakerView(&opt);
    m_doc->AddMarketMakerView(&fut);  // once
    EXPECT_EQ(m_doc->FindMarketMakerView(mm::kOptViewKey), &opt);
    // The document holds no layouts until this call, which asks the panes to store theirs.
    m_doc->StoreViewsColumns();
    EXPECT_NE(m_doc->FindViewColumns("FutMMViewKey#2"), nullptr);
    EXPECT_NE(m_doc->FindViewColumns("OptMMViewKey#2"), nullptr);
    m_doc->ApplyPropertiesToViews();
    m_doc->SetViewsToolTips(true);
    // The pane was added twice, so a count of 1 also proves that the second call added nothing.
    EXPECT_EQ(fut.applied, 1);
    EXPECT_TRUE(opt.tips);
    m_doc->RemoveMarketMakerView(&opt);
    EXPECT_EQ(m_doc->FindMarketMakerView(mm::kOptViewKey), nullptr);
}

}  // namespace
}  // namespace mmtest
