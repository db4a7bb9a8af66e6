// The desk manager's desks in the layout file: what the main frame reads at
// creation and writes at each save of the configuration (the structure of
// VirtDesks is layout_sections.h's).
#pragma once

#include <functional>
#include <string>

#include "docking/core/layout_document.h"

class CVirtDeskManager;

namespace Docking {

// Reads the desks into the manager before it makes its tabs: nothing when
// the document has no element at all; otherwise the desks of VirtDesks (or
// of an older file's OpenPanes), the current-desk index and the alignment,
// and one default desk when the file lists none. A current-desk index the
// desks do not have becomes 0. Missing attributes are reported one line
// each through `report`.
void LoadVirtDesks(const CLayoutDocument& doc, CVirtDeskManager& desks,
                   const CLayoutDocument::Reporter& report);

// Writes the manager's desks, current-desk index and alignment into
// VirtDesks; an instruments-window key whose code `instrument_known` does not
// know is left out. False, reported, when the element cannot be made.
bool SaveVirtDesks(CLayoutDocument& doc, CVirtDeskManager& desks,
                   const std::function<bool(const std::string& code)>& instrument_known,
                   const CLayoutDocument::Reporter& report);

}  // namespace Docking
