// Any XML text as the layout document of the traded contracts windows: the
// filters and column layouts read, written back into the same document and
// read again, without a fault or a leak.
#include <tinyxml2.h>

#include <cstdint>
#include <string>

#include "base/futcommon/fut_common_doc.h"
#include "base/stores/fut_sess_contents_store.h"

namespace {

// The session's instruments, empty: every row's code is unknown.
ext::CZvFutSessContentsDataStream* Instruments() {
    static const ext::ref_ptr<ext::CZvFutSessContentsDataStream> store = [] {
        ext::ref_ptr<ext::CZvFutSessContentsDataStream> s(
            new ext::CZvFutSessContentsDataStream(nullptr));
        s->Create();
        return s;
    }();
    return store.get();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS) return 0;
    tinyxml2::XMLElement* root = doc.RootElement();
    if (!root) return 0;
    CFutCommonSettings settings(Instruments());
    settings.RestoreFilters(root);
    tinyxml2::XMLElement* grids = root->FirstChildElement("Grids");
    settings.RestoreColumns(grids);
    settings.SaveFilters(root);
    if (grids) settings.SaveColumns(grids);
    settings.RestoreFilters(root);
    settings.RestoreColumns(grids);
    return 0;
}
