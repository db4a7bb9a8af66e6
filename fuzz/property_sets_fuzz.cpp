// Any XML text as a layout document's window property sets: its root's
// "Additional" element (or, without one, the root itself) loaded into a
// container, every set written back and loaded again, without a fault or a
// leak; every face name fits its 31 bytes and its zero.
#include <tinyxml2.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "controls/core/qor_properties.h"

namespace {

using namespace QorControls;

class Owner : public ISettingsOwner {
  public:
    explicit Owner(tinyxml2::XMLElement* root) : root_(root) {}
    tinyxml2::XMLElement* GetSettingsNode(const char* name) override {
        tinyxml2::XMLElement* e = root_->FirstChildElement(name);
        return e ? e : root_;
    }

  private:
    tinyxml2::XMLElement* root_;
};

void CheckFaces(const CQorPropertiesContainerBase& c) {
    for (size_t i = 0; i < c.GetCount(); ++i) {
        const LogFont& f = c.GetAt(i)->font;
        if (::strnlen(f.lfFaceName, LogFont::kFaceSize) >= LogFont::kFaceSize) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS || !doc.RootElement())
        return 0;
    Owner owner(doc.RootElement());
    CQorPropertiesContainerBase first("", &owner);
    first.LoadXml();
    CheckFaces(first);
    for (size_t i = 0; i < first.GetCount(); ++i) {
        CQorProperties copy;
        copy.CopyFrom(*first.GetAt(i));
        if (!copy.IsEqual(*first.GetAt(i))) std::abort();
    }

    tinyxml2::XMLDocument out;
    tinyxml2::XMLElement* root = out.NewElement("Root");
    out.InsertEndChild(root);
    root->InsertNewChildElement("Additional");
    Owner written(root);
    first.SaveXml();  // back into the document read, over what it holds
    CQorPropertiesContainerBase second("", &written);
    for (size_t i = 0; i < first.GetCount(); ++i) second.Set(first.GetAt(i));
    second.SaveXml();
    tinyxml2::XMLPrinter printer;
    out.Print(&printer);
    tinyxml2::XMLDocument again;
    if (again.Parse(printer.CStr()) != tinyxml2::XML_SUCCESS) std::abort();
    Owner reread(again.RootElement());
    CQorPropertiesContainerBase third("", &reread);
    third.LoadXml();
    CheckFaces(third);
    if (third.GetCount() != second.GetCount()) std::abort();
    return 0;
}
