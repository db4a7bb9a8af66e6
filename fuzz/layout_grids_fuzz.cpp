// Any XML text as the window-layout document whose "Grids" element the
// trade document reads its instrument windows' columns from: read, written
// back into the same element and read again, without a fault or a leak.
#include <tinyxml2.h>

#include <cstdint>
#include <string>

#include "base/trade/trade_doc.h"

namespace {

struct Fixture {
    tinyxml2::XMLDocument xml;
    CTradeAppSettings settings;
    CTradeDoc* doc;
    Fixture() {
        settings.layout_document = &xml;
        doc = new CTradeDoc(settings);  // kept for the process's life
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Fixture* f = new Fixture;
    const std::string text(reinterpret_cast<const char*>(data), size);
    f->xml.Clear();
    if (f->xml.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS) return 0;
    if (!f->doc->RestoreColumns()) return 0;
    tinyxml2::XMLElement* grids = f->xml.RootElement()->FirstChildElement("Grids");
    f->doc->SaveColumns(grids);
    f->doc->RestoreColumns();
    return 0;
}
