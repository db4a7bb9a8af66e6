// The instrument windows' settings the trade document keeps: the sort
// setting and the two column layouts per view key, read from and written to
// the main frame's layout document. GUI thread only.
#include <tinyxml2.h>

#include <algorithm>
#include <cstring>
#include <exception>

#include "base/protocol.h"
#include "base/trade/grid_columns.h"
#include "base/trade/trade_doc.h"

namespace {

// `to` becomes a copy of `from` (its flag, and its items or none).
void CopyWhole(CColumnLayout& to, const CColumnLayout& from) {
    // Emptying the target first matters when `from` has no items: Copy alone would then leave the
    // target's old items in place.
    to.SetSize(0);
    to.Copy(from);
}

}  // namespace

void CTradeDoc::SetViewSort(const std::string& key, int32_t sort) {
    m_view_sort[key] = sort;
}

int32_t CTradeDoc::GetViewSort(const std::string& key) const {
    // A key never set reads as 0, the same as a stored 0. SaveColumns writes that 0 for a view
    // that has columns but no sort.
    const auto it = m_view_sort.find(key);
    return it == m_view_sort.end() ? 0 : it->second;
}

void CTradeDoc::SetViewColumns(const std::string& key, const CColumnLayout& first,
                               const CColumnLayout& second) {
    view_columns& stored = m_view_columns[key];
    CopyWhole(stored.first, first);
    CopyWhole(stored.second, second);
}

// The pointer leads into the stored entry and is null for an unknown key. It must not be kept
// across RestoreColumns, which clears the map.
const CTradeDoc::view_columns* CTradeDoc::GetViewColumns(const std::string& key) const {
    const auto it = m_view_columns.find(key);
    return it == m_view_columns.end() ? nullptr : &it->second;
}

void CTradeDoc::SaveColumns(tinyxml2::XMLElement* node) {
    if (node == nullptr) return;
    const char* const view_element = m_variant.view_element;
    const char* const first_list = m_variant.first_list;
    const char* const second_list = m_variant.second_list;
    try {
        // The loop runs over the column layouts, so a key that has only a sort setting is not
        // written.
        for (const auto& [key, layouts] : m_view_columns) {
            tinyxml2::XMLElement* element = nullptr;
            for (tinyxml2::XMLElement* e = node->FirstChildElement(view_element); e != nullptr;
                 e = e->NextSiblingElement(view_element)) {
                // An element of the same key is updated in place, and elements with other keys are
                // left as they are. One without a key never matches.
                const char* k = e->Attribute("key");
                if (k != nullptr && key == k) {
                    element = e;
                    break;
                }
            }
            if (element == nullptr) {
                element = node->InsertNewChildElement(view_element);
                element->SetAttribute("key", key.c_str());
            }
            element->SetAttribute("sort", GetViewSort(key));
            SaveGridColumns(element, first_list, layouts.first);
            SaveGridColumns(element, second_list, layouts.second);
        }
    } catch (...) {
        ProtocolMessageBox("CTradeDoc::SaveColumns(). Exception");
    }
}

bool CTradeDoc::RestoreColumns() {
    const char* const view_element = m_variant.view_element;
    const char* const first_list = m_variant.first_list;
    const char* const second_list = m_variant.second_list;
    try {
        tinyxml2::XMLDocument* document = m_settings.layout_document;
        tinyxml2::XMLElement* root = document != nullptr ? document->RootElement() : nullptr;
        tinyxml2::XMLElement* grids = root != nullptr ? root->FirstChildElement("Grids") : nullptr;
        // Both maps are emptied before the check for "Grids", so a document without that element
        // leaves no settings at all, and the result is false. After an exception the views read so
        // far remain.
        m_view_columns.clear();
        m_view_sort.clear();
        if (grids == nullptr) return false;
        for (const tinyxml2::XMLElement* e = grids->FirstChildElement(view_element); e != nullptr;
             e = e->NextSiblingElement(view_element)) {
            const char* key = e->Attribute("key");
            if (key == nullptr) continue;
            CColumnLayout first, second;
            // Each layout is sized to the number of columns counted in the element before the
            // loader fills it.
            first.SetSize(CountGridColumns(e, first_list));
            second.SetSize(CountGridColumns(e, second_list));
            LoadGridColumns(e, first_list, first);
            LoadGridColumns(e, second_list, second);
            // Two elements with one key share this entry: the later one replaces the second
            // layout, but the first only if it has columns.
            view_columns& stored = m_view_columns[key];
            // An empty first layout keeps the one stored under the key.
            stored.first.Copy(first);
            CopyWhole(stored.second, second);
            int sort = 0;
            // A missing or non-integer attribute stores nothing, so GetViewSort gives 0 unless an
            // earlier element of the same key set a value.
            if (e->QueryIntAttribute("sort", &sort) == tinyxml2::XML_SUCCESS)
                m_view_sort[key] = sort;
        }
    } catch (...) {
        ProtocolMessageBox("CTradeDoc::RestoreColumns(). Exception");
        return false;
    }
    return true;
}

void CTradeDoc::AddFormView(IFormView* view) {
    // Null and repeated views are ignored, so a view is called once per pass. Only the pointer is
    // kept: a view has to be removed before it is destroyed.
    if (view != nullptr &&
        std::find(m_form_views.begin(), m_form_views.end(), view) == m_form_views.end())
        m_form_views.push_back(view);
}

void CTradeDoc::RemoveFormView(IFormView* view) {
    std::erase(m_form_views, view);
}

void CTradeDoc::StoreFormViewColumnWidths() {
    // A view must not add or remove views from within this call, since that would change the
    // container being walked. The same holds for UpdateAllFormViews.
    for (IFormView* view : m_form_views) view->StoreColumnWidths();
}

void CTradeDoc::UpdateAllFormViews() {
    for (IFormView* view : m_form_views) view->ApplyProperties();
}
