// The "Items" of a "GenericPane" element: a pane's tabs as the layout file
// keeps them (key, caption, bitmap, visibility, slide sizes and floating
// rectangle), for every kind of pane that writes one.
#pragma once

#include <tinyxml2.h>

#include <cstddef>
#include <vector>

#include "xml_attr.h"

namespace Docking::xml {

template <class Tab>
void WritePaneItems(tinyxml2::XMLElement* pane, const std::vector<Tab>& tabs) {
    tinyxml2::XMLElement* items = pane->InsertNewChildElement("Items");
    for (const Tab& tab : tabs) {
        tinyxml2::XMLElement* item = items->InsertNewChildElement("Item");
        item->SetAttribute("key", tab.key.c_str());
        item->SetAttribute("caption", tab.caption.c_str());
        SetInt(item, "bitmap_id", tab.bitmap_id);
        SetInt(item, "visible", tab.visible ? 1 : 0);
        SetInt(item, "size_slide_x", tab.slide_x);
        SetInt(item, "size_slide_y", tab.slide_y);
        WriteRect(item, "RectFloating", tab.floating);
    }
}

// Hands `add` each item of the pane element, at most `limit`, as a hidden
// tab (shown again when its view opens).
template <class Tab, class Add>
void ReadPaneItems(const tinyxml2::XMLElement* pane, std::size_t limit, Add&& add) {
    const tinyxml2::XMLElement* items = pane->FirstChildElement("Items");
    std::size_t count = 0;
    for (const tinyxml2::XMLElement* item = items ? items->FirstChildElement("Item") : nullptr;
         item && count < limit; item = item->NextSiblingElement("Item"), ++count) {
        Tab tab;
        if (const char* key = item->Attribute("key")) tab.key = key;
        if (const char* caption = item->Attribute("caption")) tab.caption = caption;
        IntAttr(item, "bitmap_id", tab.bitmap_id);
        IntAttr(item, "size_slide_x", tab.slide_x);
        IntAttr(item, "size_slide_y", tab.slide_y);
        ReadRect(item, "RectFloating", tab.floating);
        tab.visible = false;
        add(tab);
    }
}

}  // namespace Docking::xml
