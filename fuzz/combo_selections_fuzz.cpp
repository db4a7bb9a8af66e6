// Any XML text as the layout document's "ComboBoxes": the remembered choices
// and hidden clients read into a reference-data store, written back and read
// again, without a fault or a leak; every hidden code stays a client code.
#include <tinyxml2.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/selections/combo_selections.h"
#include "base/stores/fut_info_store.h"
#include "ext/row.h"
#include "ext/stream_locker.h"

namespace {

// The selections keep a reference to the store's pointer: one for the
// process's life.
const ext::ref_ptr<CZvFutInfoDataStream>& Store() {
    static const ext::ref_ptr<CZvFutInfoDataStream> store = [] {
        ext::ref_ptr<CZvFutInfoDataStream> s(new CZvFutInfoDataStream(nullptr));
        s->Create();
        return s;
    }();
    return store;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    tinyxml2::XMLDocument doc;
    if (doc.Parse(text.c_str(), text.size()) != tinyxml2::XML_SUCCESS) return 0;
    const tinyxml2::XMLElement* root = doc.RootElement();
    if (!root) return 0;
    CComboSelections selections(Store());
    selections.Restore(root->FirstChildElement("ComboBoxes"));
    {
        ext::CZvDSLockReader<CZvFutInfoDataStream> reader(Store());
        for (const auto& [firm, clients] : reader->HiddenClients())
            for (const auto& client : clients)
                if (ext::TextView(client->data(), futinfo::t::investr::client_code).size() > 7)
                    std::abort();
    }
    tinyxml2::XMLDocument out;
    out.Parse("<R><ComboBoxes><InvComboBoxes/></ComboBoxes></R>");
    tinyxml2::XMLElement* inv =
        out.RootElement()->FirstChildElement("ComboBoxes")->FirstChildElement("InvComboBoxes");
    selections.Save(inv);
    tinyxml2::XMLPrinter printer;
    out.Print(&printer);
    tinyxml2::XMLDocument again;
    if (again.Parse(printer.CStr()) != tinyxml2::XML_SUCCESS) std::abort();
    CComboSelections(Store()).Restore(again.RootElement()->FirstChildElement("ComboBoxes"));
    return 0;
}
