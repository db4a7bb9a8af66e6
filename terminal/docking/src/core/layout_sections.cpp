// The owners' sections of the layout file: desks, column sets, keyed
// elements, selections and filters.
#include "docking/core/layout_sections.h"

#include "base/protocol.h"
#include "base/trade/grid_columns.h"
#include "xml_attr.h"

namespace Docking {
namespace {

void Tell(const CLayoutDocument::Reporter& report, const std::string& text) {
    if (report)
        report(text);
    else
        ProtocolMessageBox(1, text.c_str(), MB_OK);
}

// The instrument code of an instruments-window key: the text between its
// first and second "#"; empty for any other key.
bool InstrumentCodeOf(const std::string& key, std::string& code) {
    // "MyFormViewKey#ABC#0" and "MyFormViewKey#ABC" both give "ABC". A key without any "#" answers
    // false and leaves `code` as it was.
    if (key.find("MyFormViewKey") == std::string::npos) return false;
    const size_t first = key.find('#');
    if (first == std::string::npos) return false;
    const size_t second = key.find('#', first + 1);
    code =
        key.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    return true;
}

}  // namespace

// Replaces the desks in `out`, but keeps the caller's selection and alignment where the attributes
// are missing. Missing attributes are reported and loading goes on. A VirtDesks section without
// desks gives an empty list, while a file without the section gives exactly one desk, empty if
// there is no OpenPanes either.
void LoadVirtDesks(const CLayoutDocument& doc, const std::string& default_name, VirtDeskList& out,
                   const CLayoutDocument::Reporter& report) {
    out.desks.clear();
    if (const tinyxml2::XMLElement* desks = doc.FindSection("VirtDesks")) {
        int v = 0;
        if (xml::IntAttr(desks, "SelectedTab", v))
            out.selected = v;
        else
            Tell(report, "VirtDesks element SelectedTab property doesn't exist");
        if (xml::IntAttr(desks, "AlignedToTop", v))
            out.aligned_to_top = v == 1;
        else
            Tell(report, "VirtDesks element AlignedToTop property doesn't exist");
        // Numbers only the desks that have no Id: Ids of 5, none, none become 5, 0, 1.
        int counter = 0;
        for (const tinyxml2::XMLElement* e = desks->FirstChildElement("VirtDesk");
             e && out.desks.size() < kMaxLoadedDesks; e = e->NextSiblingElement("VirtDesk")) {
            VirtDesk desk{default_name, 0, {}};
            if (const char* name = e->Attribute("TabName"))
                desk.name = name;
            else
                Tell(report, "VirtDesk element TabName property doesn't exist");
            if (!xml::IntAttr(e, "Id", desk.id)) {
                Tell(report, "VirtDesk element Id property doesn't exist");
                desk.id = counter++;
            }
            for (const tinyxml2::XMLElement* p = e->FirstChildElement("Pane");
                 p && desk.keys.size() < kMaxLoadedDeskKeys; p = p->NextSiblingElement("Pane"))
                if (const char* key = p->Attribute("key")) desk.keys.push_back(key);
            out.desks.push_back(std::move(desk));
        }
        return;
    }
    // An older file: the open views of OpenPanes on one desk.
    VirtDesk desk{default_name, 0, {}};
    if (const tinyxml2::XMLElement* open = doc.FindSection("OpenPanes")) {
        for (const tinyxml2::XMLElement* p = open->FirstChildElement("Pane");
             p && desk.keys.size() < kMaxLoadedDeskKeys; p = p->NextSiblingElement("Pane")) {
            const char* key = p->Attribute("key");
            if (!key || !*key) continue;
            std::string k = key;
            // Brings the older key into the form with a second "#": "MyFormViewKey#ABC" becomes
            // "MyFormViewKey#ABC#0".
            if (k.find("MyFormViewKey") != std::string::npos) k += "#0";
            desk.keys.push_back(std::move(k));
        }
    }
    out.desks.push_back(std::move(desk));
}

// Rewrites the section in the document only; the file changes when the document is saved. Keys of
// instruments that `instrument_known` rejects are left out of the section but stay in `list`.
// Without that callback every key is written.
bool SaveVirtDesks(CLayoutDocument& doc, const VirtDeskList& list,
                   const std::function<bool(const std::string& code)>& instrument_known,
                   const CLayoutDocument::Reporter& report) {
    tinyxml2::XMLElement* desks = doc.GetSettingsNode("VirtDesks");
    if (!desks) {
        Tell(report, "Error occured while saving VirtDesks");
        return false;
    }
    xml::SetInt(desks, "SelectedTab", list.selected);
    xml::SetInt(desks, "AlignedToTop", list.aligned_to_top ? 1 : 0);
    // Removes the old desks but not the attributes just set, so saving twice does not double the
    // desks.
    desks->DeleteChildren();
    for (const VirtDesk& desk : list.desks) {
        tinyxml2::XMLElement* e = desks->InsertNewChildElement("VirtDesk");
        e->SetAttribute("TabName", desk.name.c_str());
        xml::SetInt(e, "Id", desk.id);
        for (const std::string& key : desk.keys) {
            std::string code;
            // The order matters: `code` is filled by the second test and used by the third. Keys
            // that carry no instrument code are always kept.
            if (instrument_known && InstrumentCodeOf(key, code) && !instrument_known(code))
                continue;
            e->InsertNewChildElement("Pane")->SetAttribute("key", key.c_str());
        }
    }
    return true;
}

// A saved set is used only if it has exactly as many columns as the layout: 7 saved columns are
// refused for a layout of 8. On such a mismatch, a null node or a layout without columns, `layout`
// is not touched.
bool LoadColumnSet(const tinyxml2::XMLElement* node, const char* name, CColumnLayout& layout) {
    if (!node || CountGridColumns(node, name) != layout.count || layout.count == 0) return false;
    return LoadGridColumns(node, name, layout);
}

// Answers the first child of that name with an equal key. Children without a key are passed over,
// and a null parent gives null, so the result of a failed section lookup can be passed straight
// in.
const tinyxml2::XMLElement* FindKeyedElement(const tinyxml2::XMLElement* parent, const char* name,
                                             const std::string& key) {
    if (!parent) return nullptr;
    for (const tinyxml2::XMLElement* e = parent->FirstChildElement(name); e;
         e = e->NextSiblingElement(name)) {
        const char* k = e->Attribute("key");
        if (k && key == k) return e;
    }
    return nullptr;
}

// Finds the element or appends a new one that already carries the key, so a second call with the
// same key answers the same element. Null only comes back for a null parent.
tinyxml2::XMLElement* GetKeyedElement(tinyxml2::XMLElement* parent, const char* name,
                                      const std::string& key) {
    if (!parent) return nullptr;
    if (const tinyxml2::XMLElement* e = FindKeyedElement(parent, name, key))
        return const_cast<tinyxml2::XMLElement*>(e);
    tinyxml2::XMLElement* e = parent->InsertNewChildElement(name);
    e->SetAttribute("key", key.c_str());
    return e;
}

// Both levels are created when absent, so asking for the element can add an empty one to the
// document. Null means that the outer section could not be made.
tinyxml2::XMLElement* GetInvComboBoxes(CLayoutDocument& doc) {
    tinyxml2::XMLElement* combos = doc.GetSettingsNode("ComboBoxes");
    if (!combos) return nullptr;
    tinyxml2::XMLElement* inv = combos->FirstChildElement("InvComboBoxes");
    return inv ? inv : combos->InsertNewChildElement("InvComboBoxes");
}

// Works like GetInvComboBoxes, one level below the Filters section.
tinyxml2::XMLElement* GetFutCommonFilters(CLayoutDocument& doc) {
    tinyxml2::XMLElement* filters = doc.GetSettingsNode("Filters");
    if (!filters) return nullptr;
    tinyxml2::XMLElement* f = filters->FirstChildElement("FutCommonFilters");
    return f ? f : filters->InsertNewChildElement("FutCommonFilters");
}

}  // namespace Docking
