// Window property sets in the layout document: every attribute written and
// read back, one element per set however often it is written, malformed
// numbers and long face names, names that are no XML names, and the
// container's Add, Set, SaveXml and LoadXml. The written files are checked
// by xmllint.
#include <gtest/gtest.h>
#include <tinyxml2.h>

#include <string>

#include "controls/core/qor_properties.h"
#include "zvtest/child_process.h"
#include "zvtest/scratch_dir.h"

namespace QorControls {
namespace {

// The layout document as the main frame keeps it: settings elements under
// "Root", created when asked for.
class Document : public ISettingsOwner {
  public:
    // GetSettingsNode uses RootElement() without a check, so the document must have a root from
    // the start. A file loaded later replaces this one with its own.
    Document() { doc.InsertEndChild(doc.NewElement("Root")); }
    // Answers the same element on repeated calls: the first child with that name is reused, and
    // only a name not found yet gets a new one.
    tinyxml2::XMLElement* GetSettingsNode(const char* name) override {
        tinyxml2::XMLElement* root = doc.RootElement();
        tinyxml2::XMLElement* e = root->FirstChildElement(name);
        return e ? e : root->InsertNewChildElement(name);
    }
    // Counts the direct children of "Additional" with this name. A null name matches any element
    // in tinyxml2, so Count(nullptr) counts all sets. Going through GetSettingsNode means that
    // counting also creates "Additional" if it was absent.
    int Count(const char* name) {
        int n = 0;
        for (auto* e = GetSettingsNode("Additional")->FirstChildElement(name); e;
             e = e->NextSiblingElement(name))
            ++n;
        return n;
    }
    tinyxml2::XMLDocument doc;
};

// Gives a set with the grid style, flags, colours and face moved off the defaults (11 instead of
// 4, 1 instead of 0), so that a value lost between writing and reading shows up as an inequality.
// The negative height and escapement make the sign part of that check.
CQorProperties Sample(const char* name) {
    CQorProperties p;
    p.windowName = name;
    p.gridStyle = 11;
    p.drawNonClient = 1;
    p.divideOnTriads = 1;
    p.clrGridZebra = 0x00123456;
    p.clrGridZebraText = 0x00FFFFFF;
    p.font.lfHeight = -13;
    p.font.lfWidth = 7;
    p.font.lfEscapement = -900;
    p.font.lfOrientation = 450;
    p.font.lfWeight = FW_BOLD;
    p.font.lfItalic = 1;
    p.font.lfUnderline = 1;
    p.font.lfStrikeOut = 1;
    p.font.lfCharSet = RUSSIAN_CHARSET;
    p.font.lfOutPrecision = 3;
    p.font.lfClipPrecision = 2;
    p.font.lfQuality = CLEARTYPE_QUALITY;
    p.font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
    p.font.SetFaceName("DejaVu Sans Mono");
    return p;
}

// xmllint's output, without the line end some versions add.
std::string Xmllint(const std::vector<std::string>& args) {
    std::vector<std::string> argv{ZV_XMLLINT};
    argv.insert(argv.end(), args.begin(), args.end());
    std::string out;
    // EXPECT, not ASSERT: a fatal assertion needs a function that returns void, and this one
    // returns the output.
    EXPECT_EQ(zvtest::RunProgram(argv, &out), 0);
    while (!out.empty() && out.back() == '\n') out.pop_back();  // as some versions end it
    return out;
}

TEST(PropertySets, DefaultsAndEquality) {
    const CQorProperties p;
    EXPECT_EQ(p.gridStyle, 4);
    EXPECT_EQ(p.clrGridZebra, 16443110u);
    EXPECT_EQ(p.clrGridZebraText, RGB(0, 0, 0));
    EXPECT_EQ(p.font.FaceName(), "Segoe UI");
    EXPECT_EQ(p.drawNonClient + p.divideOnTriads, 0);

    CQorProperties a = Sample("CPosView");
    CQorProperties b;
    EXPECT_FALSE(a.IsEqual(b));
    b.CopyFrom(a);
    EXPECT_TRUE(a.IsEqual(b));
    b.font.SetFaceName("dejavu sans mono");  // byte for byte, not by locale
    EXPECT_FALSE(a.IsEqual(b));
}

TEST(PropertySets, EveryAttributeRoundTripsInTheWrittenOrder) {
    Document d;
    const CQorProperties written = Sample("CPosView");
    // WriteXml is given the parent element and makes the child named after the set itself, whereas
    // ReadXml below takes that child directly.
    written.WriteXml(d.GetSettingsNode("Additional"));
    const tinyxml2::XMLElement* e = d.GetSettingsNode("Additional")->FirstChildElement("CPosView");
    ASSERT_NE(e, nullptr);
    std::vector<std::string> names;
    for (const auto* a = e->FirstAttribute(); a; a = a->Next()) names.emplace_back(a->Name());
    // tinyxml2 keeps attributes in the order they were first set, so this list pins the order of
    // the writing calls as well as the names. A new attribute has to be added here at its written
    // place.
    EXPECT_EQ(names, (std::vector<std::string>{
                         "windowName",      "gridStyle",        "divideOnTriads",   "drawNonClient",
                         "clrGridZebra",    "clrGridZebraText", "lfFaceName",       "lfCharSet",
                         "lfClipPrecision", "lfEscapement",     "lfHeight",         "lfItalic",
                         "lfOrientation",   "lfOutPrecision",   "lfPitchAndFamily", "lfQuality",
                         "lfStrikeOut",     "lfUnderline",      "lfWeight",         "lfWidth"}));
    EXPECT_STREQ(e->Attribute("lfEscapement"), "-900");

    CQorProperties read;
    read.ReadXml(e);
    EXPECT_TRUE(read.IsEqual(written));
    // A null element is accepted and leaves the values as they were.
    read.ReadXml(nullptr);
    EXPECT_TRUE(read.IsEqual(written));
}

TEST(PropertySets, WritingTwiceLeavesOneElementWithTheLatestValues) {
    Document d;
    tinyxml2::XMLElement* additional = d.GetSettingsNode("Additional");
    CQorProperties p = Sample("CMoney");
    p.WriteXml(additional);
    // The stray child stands for old content: after the second write it must be gone, which shows
    // that the element is emptied or replaced and not just given new attribute values.
    additional->FirstChildElement("CMoney")->InsertNewChildElement("Stray");
    p.gridStyle = 3;
    p.WriteXml(additional);
    EXPECT_EQ(d.Count("CMoney"), 1);
    const tinyxml2::XMLElement* e = additional->FirstChildElement("CMoney");
    EXPECT_STREQ(e->Attribute("gridStyle"), "3");
    EXPECT_EQ(e->FirstChildElement(), nullptr);
}

TEST(PropertySets, MalformedInputKeepsValuesAndBounds) {
    struct Case {
        const char* attribute;
        const char* text;
        // A pointer to the member lets one loop check different fields.
        int32_t CQorProperties::*field;
        int32_t expected;
    };
    const CQorProperties base = Sample("CPosView");
    // The base grid style is 11, so a result of 11 means the text was refused as a whole: "12abc"
    // does not give 12, and 99999999999 does not fit 32 bits. Blanks around the number and a plus
    // sign are accepted, so " +7 " gives 7.
    const Case cases[] = {
        {"gridStyle", "12abc", &CQorProperties::gridStyle, 11},
        {"gridStyle", "", &CQorProperties::gridStyle, 11},
        {"gridStyle", "99999999999", &CQorProperties::gridStyle, 11},
        {"gridStyle", " +7 ", &CQorProperties::gridStyle, 7},
        {"drawNonClient", "0x1", &CQorProperties::drawNonClient, 1},
        {"divideOnTriads", "-1", &CQorProperties::divideOnTriads, -1},
    };
    for (const Case& c : cases) {
        tinyxml2::XMLDocument doc;
        tinyxml2::XMLElement* e = doc.NewElement("CPosView");
        e->SetAttribute(c.attribute, c.text);
        // Each case starts from a fresh copy of the base, so a value read in one case cannot carry
        // over to the next.
        CQorProperties p = base;
        p.ReadXml(e);
        EXPECT_EQ(p.*(c.field), c.expected) << c.attribute << "=\"" << c.text << '"';
    }

    tinyxml2::XMLDocument doc;
    tinyxml2::XMLElement* e = doc.NewElement("X");
    e->SetAttribute("lfItalic", "257");
    e->SetAttribute("lfCharSet", "-52");  // 204 as a signed byte
    e->SetAttribute("lfHeight", "-13.5");
    // A negative text is accepted for the unsigned colour and wraps: -1 becomes 0xFFFFFFFF.
    e->SetAttribute("clrGridZebra", "-1");
    // The face name holds at most 31 bytes, so 40 letters are cut to 31.
    e->SetAttribute("lfFaceName", std::string(40, 'F').c_str());
    CQorProperties p = base;
    p.ReadXml(e);
    EXPECT_EQ(p.font.lfItalic, 1);
    EXPECT_EQ(p.font.lfCharSet, 204);
    EXPECT_EQ(p.font.lfHeight, -13);
    EXPECT_EQ(p.clrGridZebra, 0xFFFFFFFFu);
    EXPECT_EQ(p.font.FaceName(), std::string(31, 'F'));
    EXPECT_EQ(p.windowName, "CPosView");  // no windowName: the name stays

    // A face of two-byte characters is cut at a character's start.
    std::string cyrillic;
    // Twenty characters of two bytes make 40 bytes. A cut at 31 would split the sixteenth
    // character, so the result is the first 15, which is 30 bytes.
    for (int i = 0; i < 20; ++i) cyrillic += "\xD0\x96";
    e->SetAttribute("lfFaceName", cyrillic.c_str());
    p.ReadXml(e);
    EXPECT_EQ(p.font.FaceName(), cyrillic.substr(0, 30));
}

TEST(PropertySets, AnElementWithoutAFaceKeepsTheMenuFontsFace) {
    tinyxml2::XMLDocument doc;
    ASSERT_EQ(doc.Parse("<CDialogWnd windowName=\"CDialogWnd\" lfHeight=\"-11\"/>"),
              tinyxml2::XML_SUCCESS);
    CQorProperties p;
    p.ReadXml(doc.RootElement());
    EXPECT_EQ(p.windowName, "CDialogWnd");
    EXPECT_EQ(p.font.lfHeight, -11);
    // ReadXml leaves the face alone when lfFaceName is absent, so the face a new set starts with
    // remains, while lfHeight is still taken from the element.
    EXPECT_EQ(p.font.FaceName(), CurrentPropertyDefaults().menu_font.FaceName());
}

TEST(PropertySets, ContainerAddSetAndTheApplicationWideOne) {
    // Add, Set and Lookup work on the container's memory alone, so no settings owner is needed
    // while nothing is saved or loaded.
    CQorPropertiesContainerBase c("layout.xml", nullptr);
    const CQorProperties a = Sample("CPosView");
    CQorProperties* added = c.Add(&a);
    ASSERT_NE(added, nullptr);
    // The container keeps its own copy and answers a pointer to that copy; later changes to the
    // caller's set do not reach it.
    EXPECT_NE(added, &a);
    EXPECT_EQ(c.Add(nullptr), nullptr);

    CQorProperties changed = a;
    changed.gridStyle = 1;
    // Add refuses a name that is already there and leaves the stored set as it was, still with
    // style 11. Set overwrites the set of that name, or adds it when the name is new.
    EXPECT_EQ(c.Add(&changed), nullptr);
    EXPECT_EQ(c.GetCount(), 1u);
    EXPECT_EQ(c.Lookup("CPosView")->gridStyle, 11);
    EXPECT_TRUE(c.Set(&changed));
    EXPECT_EQ(c.GetCount(), 1u);
    EXPECT_EQ(c.Lookup("CPosView")->gridStyle, 1);
    const CQorProperties other = Sample("CMoney");
    EXPECT_TRUE(c.Set(&other));
    EXPECT_EQ(c.GetAt(1)->windowName, "CMoney");
    // Names are compared with case.
    EXPECT_EQ(c.Lookup("cmoney"), nullptr);
    c.RemoveAll();
    EXPECT_EQ(c.GetCount(), 0u);

    // Replacing the application's container deletes the one before.
    struct Counted : CQorPropertiesContainerBase {
        explicit Counted(int* deaths) : CQorPropertiesContainerBase("", nullptr), deaths_(deaths) {}
        // Counts how often a container is destroyed, also when it is deleted through the base
        // class pointer.
        ~Counted() override { ++*deaths_; }
        int* deaths_;
    };
    int deaths = 0;
    SetPropertiesContainer(std::make_unique<Counted>(&deaths));
    EXPECT_NE(PropertiesContainer(), nullptr);
    SetPropertiesContainer(std::make_unique<Counted>(&deaths));
    EXPECT_EQ(deaths, 1);
    // The container must go before the test ends: it holds a pointer to the local counter, which
    // its destructor writes to.
    SetPropertiesContainer(nullptr);
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(PropertiesContainer(), nullptr);
}

TEST(PropertySets, SavedFileIsWellFormedAndReadsBack) {
    zvtest::ScratchDir dir;
    const std::string file = dir.Path("f.xml");
    {
        // The inner block ends the first document and container before the file is read, so what
        // the second pair finds can only come from the file.
        Document d;
        CQorPropertiesContainerBase c(file, &d);
        CQorProperties pos = Sample("CPosView");
        c.Add(&pos);
        // A blank cannot stand in an element name, so this set goes to the fallback element and is
        // found again by its windowName attribute.
        CQorProperties bad = Sample("bad name");
        bad.gridStyle = 2;
        c.Add(&bad);
        CQorProperties quote = Sample("a<\"&'>");
        c.Add(&quote);
        // The fallback element's own name does not take a fallback set's place.
        CQorProperties fallback = Sample(CQorProperties::kFallbackElement);
        fallback.gridStyle = 5;
        c.Add(&fallback);
        c.SaveXml();
        c.SaveXml();  // again: still one element per set
        EXPECT_EQ(d.Count(nullptr), 4);
        // SaveXml only fills the document in memory; writing the file is a separate step.
        ASSERT_EQ(d.doc.SaveFile(file.c_str()), tinyxml2::XML_SUCCESS);
    }
    // With --noout, xmllint prints nothing for a well-formed file.
    EXPECT_EQ(Xmllint({"--noout", file}), "");
    EXPECT_EQ(Xmllint({"--xpath", "string(//Additional/CPosView/@gridStyle)", file}), "11");
    EXPECT_EQ(Xmllint({"--xpath", "string(//Additional/CPosView/@lfHeight)", file}), "-13");

    Document d;
    ASSERT_EQ(d.doc.LoadFile(file.c_str()), tinyxml2::XML_SUCCESS);
    CQorPropertiesContainerBase c(file, &d);
    c.LoadXml();
    ASSERT_EQ(c.GetCount(), 4u);
    ASSERT_NE(c.Lookup("bad name"), nullptr);
    EXPECT_EQ(c.Lookup(CQorProperties::kFallbackElement)->gridStyle, 5);
    EXPECT_EQ(c.Lookup("bad name")->gridStyle, 2);
    CQorProperties expected = Sample("a<\"&'>");
    ASSERT_NE(c.Lookup("a<\"&'>"), nullptr);
    // The name with quotes, an ampersand and angle brackets must survive escaping on saving and
    // unescaping on loading.
    EXPECT_TRUE(c.Lookup("a<\"&'>")->IsEqual(expected));
    expected = Sample("CPosView");
    EXPECT_TRUE(c.Lookup("CPosView")->IsEqual(expected));
    // Loading again appends the sets once more; Find answers the first.
    c.LoadXml();
    // LoadXml does not refuse known names as Add does: 4 sets plus the same 4 make 8, and Lookup
    // still answers the one at index 0.
    EXPECT_EQ(c.GetCount(), 8u);
    EXPECT_EQ(c.Lookup("CPosView"), c.GetAt(0));
}

TEST(PropertySets, AMissingAdditionalIsCreatedAndAnEmptyOneLoadsNothing) {
    Document d;
    CQorPropertiesContainerBase c("", &d);
    c.LoadXml();
    EXPECT_EQ(c.GetCount(), 0u);
    // Looks below the root directly, because GetSettingsNode would create the missing element
    // itself and the check would prove nothing.
    EXPECT_NE(d.doc.RootElement()->FirstChildElement("Additional"), nullptr);
}

TEST(PropertySets, XmlElementNames) {
    for (const char* good : {"CPosView", "CDialogWnd", "_a", "a-b.c9"})
        EXPECT_TRUE(IsXmlElementName(good)) << good;
    // The rule is narrower than XML's own: a colon and a Cyrillic letter are refused although XML
    // allows both in names. Digits and hyphens are refused only as the first character.
    for (const char* bad : {"", "bad name", "9a", "-a", "a:b", "a<b", "\xD0\x96"})
        EXPECT_FALSE(IsXmlElementName(bad)) << bad;
}

}  // namespace
}  // namespace QorControls
