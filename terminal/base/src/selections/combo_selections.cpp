/*
 * Remembers what was chosen in keyed lists (texts by firm, isin ids and sort orders) and moves it
 * to and from an XML element. The choices live in this object's maps, while the hidden clients
 * belong to the store and are read and changed under its reader. Save replaces the element's
 * children with the current state; Restore reads them back and merges the hidden clients into the
 * store before it fills the maps. Both catch exceptions and report them in a message box.
 */
#include "base/selections/combo_selections.h"

#include <tinyxml2.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>
#include <vector>

#include "base/protocol.h"
#include "ext/stream_locker.h"
#include "ext/wire_text.h"

namespace t = futinfo::t;

namespace {

constexpr size_t kClientCodeChars = t::investr::client_code.chars;

// The text as an attribute value that keeps the document well-formed.
std::string AttributeText(const std::string& text) {
    std::string out = text;
    // Each control character becomes a blank, so the length stays the same, but a tab in a key
    // comes back as a blank. The unsigned cast keeps bytes from 0x80 up, which may be negative as
    // char, out of the test.
    for (char& c : out)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return out;
}

void AppendKeyed(tinyxml2::XMLElement* parent, const char* name, const std::string& key,
                 const std::string* selected) {
    tinyxml2::XMLElement* e = parent->InsertNewChildElement(name);
    e->SetAttribute("key", AttributeText(key).c_str());
    // A null pointer leaves the attribute out, as for hidden clients, which need only their key;
    // an empty text still writes the attribute.
    if (selected) e->SetAttribute("selected", AttributeText(*selected).c_str());
}

// A whole attribute as an int32: no blanks, signs other than a leading
// minus, trailing characters or overflow.
bool ParseInt(const char* text, int32_t& value) {
    if (!text || !*text) return false;
    const char* end = text + std::strlen(text);
    const auto [ptr, ec] = std::from_chars(text, end, value);
    return ec == std::errc() && ptr == end;
}

// A client row holding only its code (wire text, at most 7 bytes).
futinfo::client_ref Placeholder(const std::string& wire_code) {
    futinfo::client_ref row(new futinfo::row<t::investr>);
    // The min keeps the copy inside the code field even when a longer text is passed.
    std::memcpy(row->data() + t::investr::client_code.offset, wire_code.data(),
                std::min(wire_code.size(), kClientCodeChars));
    return row;
}

std::string_view CodeOf(const futinfo::client_ref& client) {
    return ext::TextView(client->data(), t::investr::client_code);
}

}  // namespace

CComboSelections::CComboSelections(const ext::ref_ptr<CZvFutInfoDataStream>& store)
    : m_store(store) {}

CComboSelections::~CComboSelections() {
    m_selections.clear();
    m_isins.clear();
    m_sort_orders.clear();
}

void CComboSelections::SetSelection(const std::string& key, const std::string& firm,
                                    const std::string& text) {
    m_selections[firm][key] = text;
}

std::string CComboSelections::GetSelection(const std::string& key, const std::string& firm) {
    // Looking up an unknown firm or key creates an empty entry, which the next Save writes out as
    // well.
    return m_selections[firm][key];
}

void CComboSelections::SetSelectedIsin(const std::string& key, int32_t isin_id) {
    m_isins[key] = isin_id;
}

int32_t CComboSelections::GetSelectedIsin(const std::string& key) {
    // An unknown key is added with the value 0 and returned as 0; GetSelectedSortOrder works the
    // same way.
    return m_isins[key];
}

void CComboSelections::SetSelectedSortOrder(const std::string& key, int32_t index) {
    m_sort_orders[key] = index;
}

int32_t CComboSelections::GetSelectedSortOrder(const std::string& key) {
    return m_sort_orders[key];
}

void CComboSelections::Save(tinyxml2::XMLElement* inv) {
    if (!inv) return;
    try {
        // Old children go first, otherwise each save into the same element would add a second copy
        // of every entry.
        inv->DeleteChildren();
        if (m_store) {
            // The reader lives only in this block, so the store is released before the object's
            // own maps are written.
            ext::CZvDSLockReader<CZvFutInfoDataStream> reader(m_store);
            for (const auto& [firm, clients] : reader->HiddenClients())
                for (const futinfo::client_ref& client : clients)
                    AppendKeyed(inv, "HiddenInvestor", ext::FromWireText(CodeOf(client)), nullptr);
        }
        for (const auto& [firm, selections] : m_selections) {
            tinyxml2::XMLElement* e = inv->InsertNewChildElement("BrokerageFirm");
            e->SetAttribute("key", AttributeText(firm).c_str());
            for (const auto& [key, text] : selections) AppendKeyed(e, "Selection", key, &text);
        }
        for (const auto& [key, isin_id] : m_isins) {
            const std::string value = std::to_string(isin_id);
            AppendKeyed(inv, "SelectedIsin", key, &value);
        }
        for (const auto& [key, index] : m_sort_orders) {
            const std::string value = std::to_string(index);
            AppendKeyed(inv, "SelectedSortOrder", key, &value);
        }
    } catch (...) {
        ProtocolMessageBox("CComboSelections::Save(). Exception");
    }
}

bool CComboSelections::Restore(const tinyxml2::XMLElement* combo_boxes) {
    try {
        // The firm texts are emptied even when the document has no matching element and false is
        // returned. The isin and sort order maps are not emptied: keys missing from the document
        // keep their values.
        m_selections.clear();
        const tinyxml2::XMLElement* inv =
            combo_boxes ? combo_boxes->FirstChildElement("InvComboBoxes") : nullptr;
        if (!inv) return false;
        RestoreHiddenInvestors(inv);
        for (const tinyxml2::XMLElement* firm = inv->FirstChildElement("BrokerageFirm"); firm;
             firm = firm->NextSiblingElement("BrokerageFirm")) {
            const char* firm_key = firm->Attribute("key");
            if (!firm_key) continue;
            for (const tinyxml2::XMLElement* s = firm->FirstChildElement("Selection"); s;
                 s = s->NextSiblingElement("Selection")) {
                const char* key = s->Attribute("key");
                const char* selected = s->Attribute("selected");
                if (key && selected) m_selections[firm_key][key] = selected;
            }
        }
        const auto read_ints = [inv](const char* name, std::map<std::string, int32_t>& into) {
            for (const tinyxml2::XMLElement* e = inv->FirstChildElement(name); e;
                 e = e->NextSiblingElement(name)) {
                const char* key = e->Attribute("key");
                int32_t value = 0;
                // A missing or malformed number leaves the key's present value alone, since the
                // map is touched only after a successful parse.
                if (key && ParseInt(e->Attribute("selected"), value)) into[key] = value;
            }
        };
        read_ints("SelectedIsin", m_isins);
        read_ints("SelectedSortOrder", m_sort_orders);
        return true;
    } catch (...) {
        ProtocolMessageBox("CComboSelections::Restore(). Exception");
        return false;
    }
}

void CComboSelections::RestoreHiddenInvestors(const tinyxml2::XMLElement* inv) {
    if (!m_store) return;
    ext::CZvDSLockReader<CZvFutInfoDataStream> reader(m_store);
    // The firms' hidden lists as they are, then each code of the document
    // not in them yet: the store's client, or a placeholder.
    std::map<std::string, std::vector<futinfo::client_ref>> hidden;
    std::map<std::string, std::set<std::string, std::less<>>> codes;
    for (const tinyxml2::XMLElement* e = inv->FirstChildElement("HiddenInvestor"); e;
         e = e->NextSiblingElement("HiddenInvestor")) {
        const char* key = e->Attribute("key");
        std::string wire;
        if (!key || !ext::ToWireText(key, &wire)) continue;
        // A code wider than the field is dropped here, because Placeholder would cut it and so
        // hide a different code.
        if (wire.empty() || wire.size() > kClientCodeChars) continue;
        if (wire.find('\0') != std::string::npos) continue;
        std::string firm;
        ext::SplitClientCode(wire, &firm, nullptr);
        // The firm's present hidden list is copied once, at its first code in the document.
        // SetHiddenInvestors later gets the whole list, so without this copy the clients already
        // hidden would be missing from it.
        if (!hidden.count(firm)) {
            auto& list = hidden[firm];
            auto& known = codes[firm];
            if (const auto it = reader->HiddenClients().find(firm);
                it != reader->HiddenClients().end())
                for (const futinfo::client_ref& client : it->second) {
                    list.push_back(client);
                    known.emplace(CodeOf(client));
                }
        }
        // A code already hidden, or repeated in the document, fails to insert and is skipped, so a
        // client is not listed twice.
        if (!codes[firm].emplace(wire).second) continue;
        const futinfo::client_list& all = reader->AllClients();
        // lower_bound finds the first code not less than the wanted one, hence the equality test
        // after it. With clients "A1" and "A3", looking for "A2" lands on "A3", and a placeholder
        // is made instead.
        const auto at = all.lower_bound(std::string_view(wire));
        hidden[firm].push_back(at != all.end() && CodeOf(*at) == wire ? *at : Placeholder(wire));
    }
    for (auto& [firm, clients] : hidden) reader->SetHiddenInvestors(firm, std::move(clients));
    // The firm names are copied first so that the rebuild loop does not walk the store's hidden
    // map while the store is being changed. Firms with hidden clients that the document does not
    // mention are rebuilt too.
    std::vector<std::string> firms;
    for (const auto& [firm, clients] : reader->HiddenClients()) firms.push_back(firm);
    for (const std::string& firm : firms) reader->RebuildVisibleInvestors(firm);
}
