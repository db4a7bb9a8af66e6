// The window property sets' container: the defaults of the known kinds made
// at the first look-up, sets read from the layout kept as read, unknown
// names refused, and the saved "Additional" element.
#include "settings/view_properties.h"

#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>
#include <vector>

namespace {

namespace qc = QorControls;

// The layout document's settings elements, as the main frame keeps them.
class LayoutOwner final : public qc::ISettingsOwner {
  public:
    // GetSettingsNode() works on the root element without a check, so the document gets one at
    // once.
    LayoutOwner() { doc.InsertEndChild(doc.NewElement("Root")); }
    // Makes the element when it is missing, so a container can be saved into an empty document and
    // a test can fill the layout before loading.
    tinyxml2::XMLElement* GetSettingsNode(const char* name) override {
        tinyxml2::XMLElement* root = doc.RootElement();
        tinyxml2::XMLElement* node = root->FirstChildElement(name);
        return node ? node : root->InsertNewChildElement(name);
    }
    // The names come in document order, which lets a test check the order of saving as well.
    std::vector<std::string> AdditionalNames() {
        std::vector<std::string> names;
        for (auto* e = GetSettingsNode("Additional")->FirstChildElement(); e;
             e = e->NextSiblingElement())
            names.push_back(e->Name());
        return names;
    }
    tinyxml2::XMLDocument doc;
};

TEST(ViewProperties, KnownKindsMadeOnceUnknownRefused) {
    LayoutOwner owner;
    auto container = LoadViewProperties("./ini/Zezize.ap", &owner);
    EXPECT_EQ(container->FilePath(), "./ini/Zezize.ap");
    qc::CQorProperties* set = container->Lookup("CFutOrdersView");
    ASSERT_NE(set, nullptr);
    EXPECT_EQ(set->windowName, "CFutOrdersView");
    EXPECT_EQ(set->gridStyle, 4);
    EXPECT_EQ(set->clrGridZebra, 0xE0FFFFu);
    EXPECT_EQ(container->GetCount(), 1u);
    // The same pointer and an unchanged count: a second look-up returns the set made by the first
    // and does not make another.
    EXPECT_EQ(container->Lookup("CFutOrdersView"), set);
    EXPECT_EQ(container->GetCount(), 1u);
    // A dialog other than the order entry's, and a near miss.
    EXPECT_EQ(container->Lookup("CFirmChoiceDlg"), nullptr);
    // Names are matched with their case. A refused name gives null and adds nothing to the
    // container.
    EXPECT_EQ(container->Lookup("cfutordersview"), nullptr);
    EXPECT_EQ(container->GetCount(), 1u);

    const struct {
        const char* name;
        qc::COLORREF zebra;
    } kinds[] = {{"CDealFormView", 0xE1E4FF},
                 {"COwnDealFormView", 0xFFFFE1},
                 {"CFutCommonView", 0xE1FFE1},
                 {"CDialogWnd", 0xFAE6E6},
                 {"CMoney", 0xF7F7F7}};
    for (const auto& k : kinds) {
        const qc::CQorProperties* s = container->Lookup(k.name);
        ASSERT_NE(s, nullptr) << k.name;
        EXPECT_EQ(s->clrGridZebra, k.zebra) << k.name;
    }
    container->SaveXml();
    // The sets are saved in the order of their first look-up, and the two refused names leave no
    // element behind.
    EXPECT_EQ(owner.AdditionalNames(),
              (std::vector<std::string>{"CFutOrdersView", "CDealFormView", "COwnDealFormView",
                                        "CFutCommonView", "CDialogWnd", "CMoney"}));
}

TEST(ViewProperties, OrderEntryFontByScreenResolution) {
    LayoutOwner owner;
    // Both heights are nine points: 9 * 120 / 72 = 15 and 9 * 96 / 72 = 12, negative as character
    // heights.
    for (const auto& [dpi, height] : {std::pair{120, -15}, std::pair{96, -12}}) {
        // Each turn needs a container of its own: a set is made once, so a shared one would still
        // give the first resolution's font. The kinds are passed here to reach the resolution
        // argument after them.
        auto container = LoadViewProperties("./ini/Zezize.ap", &owner, FutureViewPropertiesKinds(),
                                            [dpi = dpi] { return dpi; });
        const qc::CQorProperties* set = container->Lookup("CInputClaimDialog");
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->font.FaceName(), "MS Sans Serif");
        EXPECT_EQ(set->font.lfHeight, height);
        EXPECT_EQ(set->clrGridZebra, 0xF7F7F7u);
    }
}

TEST(ViewProperties, SetReadFromLayoutComesBackAsRead) {
    LayoutOwner owner;
    // The layout is filled before LoadXml(), with values unlike the defaults: this kind's own
    // zebra colour is 0xE1E4FF.
    tinyxml2::XMLElement* additional = owner.GetSettingsNode("Additional");
    tinyxml2::XMLElement* saved = additional->InsertNewChildElement("CDealFormView");
    saved->SetAttribute("windowName", "CDealFormView");
    saved->SetAttribute("gridStyle", 1);
    saved->SetAttribute("clrGridZebra", 0x123456);
    auto container = LoadViewProperties("./ini/Zezize.ap", &owner);
    container->LoadXml();
    // Checked before any look-up, so the one set can only have come from the layout.
    ASSERT_EQ(container->GetCount(), 1u);
    const qc::CQorProperties* set = container->Lookup("CDealFormView");
    ASSERT_NE(set, nullptr);
    // Still one: the look-up found the set that was read and did not put a default one beside it.
    EXPECT_EQ(container->GetCount(), 1u);
    EXPECT_EQ(set->gridStyle, 1);
    EXPECT_EQ(set->clrGridZebra, 0x123456u);
}

}  // namespace
