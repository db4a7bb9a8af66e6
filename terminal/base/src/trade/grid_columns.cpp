/*
 * Stores the column layout of a grid as "Column" children of a named XML element and reads it back
 * into a layout whose items exist already. Loading checks each attribute by itself, so a damaged
 * setting costs one value and not the whole layout.
 */
#include "base/trade/grid_columns.h"

#include <tinyxml2.h>

void SaveGridColumns(tinyxml2::XMLElement* node, const char* name, const CColumnLayout& layout) {
    if (node == nullptr || !layout.HasItems() || layout.count <= 0) return;
    tinyxml2::XMLElement* element = node->FirstChildElement(name);
    // An existing element is emptied and used again, so a second save doesn't add a twin and the
    // element's own attributes survive.
    if (element != nullptr)
        element->DeleteChildren();
    else
        element = node->InsertNewChildElement(name);
    for (int32_t j = 0; j < layout.count; ++j) {
        const ColumnLayoutItem& item = layout.items[j];
        tinyxml2::XMLElement* column = element->InsertNewChildElement("Column");
        column->SetAttribute("pos", j);
        column->SetAttribute("order", item.order);
        column->SetAttribute("visible", item.visible);
        column->SetAttribute("width", item.width);
    }
}

bool LoadGridColumns(const tinyxml2::XMLElement* node, const char* name, CColumnLayout& layout) {
    const tinyxml2::XMLElement* element = node != nullptr ? node->FirstChildElement(name) : nullptr;
    // False means only that the element is absent. An element without one usable column still
    // gives true and leaves the layout as it was.
    if (element == nullptr) return false;
    for (const tinyxml2::XMLElement* column = element->FirstChildElement("Column");
         column != nullptr; column = column->NextSiblingElement("Column")) {
        int pos = -1;
        // The position picks the item to change, so it must lie within the layout: with a count of
        // 5, positions 0 to 4 are taken and others skipped.
        if (column->QueryIntAttribute("pos", &pos) != tinyxml2::XML_SUCCESS || pos < 0 ||
            pos >= layout.count || !layout.HasItems())
            continue;
        ColumnLayoutItem& item = layout.items[pos];
        int value = 0;
        if (column->QueryIntAttribute("order", &value) == tinyxml2::XML_SUCCESS && value >= 0 &&
            value < layout.count)
            item.order = value;
        if (column->QueryIntAttribute("visible", &value) == tinyxml2::XML_SUCCESS &&
            (value == 0 || value == 1))
            item.visible = value;
        // A width of -1 is accepted as well as zero and above; lower values keep the present
        // width.
        if (column->QueryIntAttribute("width", &value) == tinyxml2::XML_SUCCESS && value >= -1)
            item.width = value;
    }
    return true;
}

int32_t CountGridColumns(const tinyxml2::XMLElement* node, const char* name) {
    const tinyxml2::XMLElement* element = node != nullptr ? node->FirstChildElement(name) : nullptr;
    int32_t n = 0;
    if (element != nullptr)
        for (const tinyxml2::XMLElement* c = element->FirstChildElement("Column"); c != nullptr;
             c = c->NextSiblingElement("Column"))
            ++n;
    return n;
}

tinyxml2::XMLElement* KeyedGridElement(tinyxml2::XMLElement* grids, const char* name,
                                       const std::string& key) {
    // Elements of one name are told apart by their key. One without a key attribute matches no
    // key, not even an empty one. The parent must not be null here.
    for (tinyxml2::XMLElement* e = grids->FirstChildElement(name); e;
         e = e->NextSiblingElement(name)) {
        const char* k = e->Attribute("key");
        if (k && key == k) return e;
    }
    tinyxml2::XMLElement* element = grids->InsertNewChildElement(name);
    element->SetAttribute("key", key.c_str());
    return element;
}
