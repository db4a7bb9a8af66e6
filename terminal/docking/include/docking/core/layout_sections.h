// The sections of the layout file that belong to owners outside the docking
// frame, as far as the file fixes them: the virtual desks (VirtDesks, or
// OpenPanes of older files), the column sets and keyed elements of Grids,
// and the ComboBoxes and Filters sections. The owners give the elements
// their meaning; these read and write the structure.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/column_layout.h"
#include "docking/core/layout_document.h"

namespace Docking {

// At most this many desks, and keys per desk, are read from a file.
inline constexpr size_t kMaxLoadedDesks = 1024;
inline constexpr size_t kMaxLoadedDeskKeys = 4096;

struct VirtDesk {
    std::string name;
    int id = 0;
    std::vector<std::string> keys;
};

struct VirtDeskList {
    int selected = 0;
    bool aligned_to_top = false;
    std::vector<VirtDesk> desks;
};

// Reads the desks: VirtDesks when the root has one (a missing attribute is
// reported with the protocol texts and keeps its default; a desk without an
// Id takes the next number of a counter from 0), else one desk named
// `default_name` (numbered 0) holding the non-empty keys of OpenPanes, an
// instruments-window key with "#0" appended. `out` keeps its selection and
// alignment where the file has none.
void LoadVirtDesks(const CLayoutDocument& doc, const std::string& default_name, VirtDeskList& out,
                   const CLayoutDocument::Reporter& report);
// Rewrites VirtDesks: attributes set, children replaced. An instruments-window
// key ("MyFormViewKey#<code>#<n>") is written only when `instrument_known`
// says its code is known (every key when it is empty). False, reported, when
// the element cannot be made.
bool SaveVirtDesks(CLayoutDocument& doc, const VirtDeskList& desks,
                   const std::function<bool(const std::string& code)>& instrument_known,
                   const CLayoutDocument::Reporter& report);

// A column set of `node` read into `layout` only when it has exactly as
// many Column elements as the layout has columns; false (the layout as it
// was) otherwise.
bool LoadColumnSet(const tinyxml2::XMLElement* node, const char* name, CColumnLayout& layout);

// Keyed elements of Grids (FutCommonColumns, FutQuotesColumns, MMColumns,
// FutOrdersLogColumns): the first child `name` of `parent` whose key
// attribute equals `key`, or null; the second makes one at the end when
// none is there.
const tinyxml2::XMLElement* FindKeyedElement(const tinyxml2::XMLElement* parent, const char* name,
                                             const std::string& key);
tinyxml2::XMLElement* GetKeyedElement(tinyxml2::XMLElement* parent, const char* name,
                                      const std::string& key);

// ComboBoxes/InvComboBoxes and Filters/FutCommonFilters, made when missing.
tinyxml2::XMLElement* GetInvComboBoxes(CLayoutDocument& doc);
tinyxml2::XMLElement* GetFutCommonFilters(CLayoutDocument& doc);

}  // namespace Docking
