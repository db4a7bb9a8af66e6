/*
 * Carries virtual desks between the layout document and the desk manager, with a plain
 * VirtDeskList as the go-between in both directions. Loading seeds that list with the manager's
 * own index and alignment, passes it to the section reader and then replaces the manager's desks;
 * saving copies the manager's state into a list for the section writer.
 */
#include "docking/core/desk_layout.h"

#include <utility>
#include <vector>

#include "base/virt_desk.h"
#include "docking/core/layout_sections.h"

namespace Docking {

void LoadVirtDesks(const CLayoutDocument& doc, CVirtDeskManager& desks,
                   const CLayoutDocument::Reporter& report) {
    // Without a document root the manager keeps the desks it has.
    if (!doc.Root()) return;
    VirtDeskList list{desks.GetCurrentDeskIndex(), desks.IsAlignedToTop(), {}};
    LoadVirtDesks(doc, desks.GetDefaultDeskName(), list, report);
    std::vector<CVirtDesk> read;
    read.reserve(list.desks.size());
    for (VirtDesk& d : list.desks) {
        CVirtDesk desk;
        desk.name = std::move(d.name);
        desk.number = d.id;
        desk.entries.reserve(d.keys.size());
        for (std::string& key : d.keys)
            desk.entries.push_back(
                ext::ref_ptr<CVirtDeskEntry>(new CVirtDeskEntry(std::move(key))));
        read.push_back(std::move(desk));
    }
    // Desks go in before the index, because the range check below asks the manager for its new
    // desk count.
    desks.SetDesks(read);
    desks.SetAlignedToTop(list.aligned_to_top);
    // A file's index beyond its desks would leave no current desk.
    desks.SetCurrentDeskIndex(
        list.selected >= 0 && list.selected < desks.GetDeskCount() ? list.selected : 0);
}

bool SaveVirtDesks(CLayoutDocument& doc, CVirtDeskManager& desks,
                   const std::function<bool(const std::string& code)>& instrument_known,
                   const CLayoutDocument::Reporter& report) {
    VirtDeskList list{desks.GetCurrentDeskIndex(), desks.IsAlignedToTop(), {}};
    list.desks.reserve(desks.GetDesks().size());
    for (const CVirtDesk& d : desks.GetDesks()) {
        VirtDesk desk{d.name, d.number, {}};
        desk.keys.reserve(d.entries.size());
        // Null entries are skipped, so fewer keys than entries may be saved.
        for (const auto& e : d.entries)
            if (e) desk.keys.push_back(e->key);
        list.desks.push_back(std::move(desk));
    }
    return SaveVirtDesks(doc, list, instrument_known, report);
}

}  // namespace Docking
