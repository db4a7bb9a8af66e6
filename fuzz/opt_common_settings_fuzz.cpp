// Any XML text as the layout document of the option contracts windows: the
// filters, the unfolded series and the column layouts read, written back
// into the same document and read again, without a fault or a leak.
#include <tinyxml2.h>

#include <cstdint>
#include <string>

#include "base/stores/opt_sess_contents_store.h"
#include "vireza/opt_common_doc.h"

namespace {

// The session's options, empty: every row's code and series is unknown.
CZvOptSessContentsDataStream* Options() {
    static const ext::ref_ptr<CZvOptSessContentsDataStream> store = [] {
        ext::ref_ptr<ext::CZvFutSessContentsDataStream> futures(
            new ext::CZvFutSessContentsDataStream(nullptr));
        futures->Create();
        ext::ref_ptr<CZvOptSessContentsDataStream> s(
            new CZvOptSessContentsDataStream(nullptr, futures));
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
    COptCommonSettings settings(Options());
    settings.RestoreFilters(root);
    settings.RestoreExpandedFuts(root);
    tinyxml2::XMLElement* grids = root->FirstChildElement("Grids");
    settings.RestoreColumns(grids);
    settings.SaveFilters(root);
    settings.SaveExpandedFuts(root);
    if (grids) settings.SaveColumns(grids);
    settings.RestoreFilters(root);
    settings.RestoreExpandedFuts(root);
    settings.RestoreColumns(grids);
    return 0;
}
