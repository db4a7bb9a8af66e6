// A list window's column layout in the window-layout XML document: under a
// named element, one "Column" element per column with the attributes
// "pos" (the entry), "order", "visible" and "width".
#pragma once

#include <string>

#include "base/column_layout.h"

namespace tinyxml2 {
class XMLElement;
}

// Writes the layout under the child `name` of `node`, replacing the
// children of an existing one, else creating it; nothing for a layout
// without columns (or no node).
void SaveGridColumns(tinyxml2::XMLElement* node, const char* name, const CColumnLayout& layout);

// The first child `name` of `grids` whose "key" attribute is `key`, else a
// new one appended with that key.
tinyxml2::XMLElement* KeyedGridElement(tinyxml2::XMLElement* grids, const char* name,
                                       const std::string& key);

// Reads the child `name` of `node` into the layout, which the caller has
// sized: a "Column" whose pos lies outside the layout is passed over, and
// an order outside it, a visible other than 0 or 1 or a width below -1
// leaves that item's value as it was. False when the element is missing.
bool LoadGridColumns(const tinyxml2::XMLElement* node, const char* name, CColumnLayout& layout);

// The number of "Column" children of the child `name` of `node` (0 when
// it is missing).
int32_t CountGridColumns(const tinyxml2::XMLElement* node, const char* name);
