// The options terminal's market-maker panes: caption 2590, headings 2591 to
// 2604 with tips 5030 to 5043; its window command opens the options pane.
#include "base/language_modules.h"
#include "controls/list_view_ctrl.h"
#include "vireza/opt_windows.h"

namespace vireza {
namespace {

namespace qc = QorControls;

// The first ten rows repeat those of g_opt_columns one for one; the tables part only in the last
// two, 2601 and 2602 here against 2603 and 2604 there. The zero row must stay last, because the
// form gets a bare pointer with no count.
ListColumnDef g_fut_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 2591, 1, nullptr, 5030},
    {nullptr, qc::LVCFMT_RIGHT, 2592, 1, nullptr, 5031},
    {nullptr, qc::LVCFMT_RIGHT, 2593, 1, nullptr, 5032},
    {nullptr, qc::LVCFMT_RIGHT, 2594, 1, nullptr, 5033},
    {nullptr, qc::LVCFMT_RIGHT, 2595, 1, nullptr, 5034},
    {nullptr, qc::LVCFMT_RIGHT, 2596, 1, nullptr, 5035},
    {nullptr, qc::LVCFMT_RIGHT, 2597, 1, nullptr, 5036},
    {nullptr, qc::LVCFMT_RIGHT, 2598, 1, nullptr, 5037},
    {nullptr, qc::LVCFMT_RIGHT, 2599, 1, nullptr, 5038},
    {nullptr, qc::LVCFMT_LEFT, 2600, 1, nullptr, 5039},
    {nullptr, qc::LVCFMT_CENTER, 2601, 1, nullptr, 5040},
    {nullptr, qc::LVCFMT_CENTER, 2602, 1, nullptr, 5041},
    {nullptr, 0, 0, 0, nullptr, 0},
};

// The shared rows are written out twice, so a change to one of the first ten usually belongs in
// g_fut_columns too.
ListColumnDef g_opt_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 2591, 1, nullptr, 5030},
    {nullptr, qc::LVCFMT_RIGHT, 2592, 1, nullptr, 5031},
    {nullptr, qc::LVCFMT_RIGHT, 2593, 1, nullptr, 5032},
    {nullptr, qc::LVCFMT_RIGHT, 2594, 1, nullptr, 5033},
    {nullptr, qc::LVCFMT_RIGHT, 2595, 1, nullptr, 5034},
    {nullptr, qc::LVCFMT_RIGHT, 2596, 1, nullptr, 5035},
    {nullptr, qc::LVCFMT_RIGHT, 2597, 1, nullptr, 5036},
    {nullptr, qc::LVCFMT_RIGHT, 2598, 1, nullptr, 5037},
    {nullptr, qc::LVCFMT_RIGHT, 2599, 1, nullptr, 5038},
    {nullptr, qc::LVCFMT_LEFT, 2600, 1, nullptr, 5039},
    {nullptr, qc::LVCFMT_RIGHT, 2603, 1, nullptr, 5042},
    {nullptr, qc::LVCFMT_LEFT, 2604, 1, nullptr, 5043},
    {nullptr, 0, 0, 0, nullptr, 0},
};

}  // namespace

const CMMViewForm& OptMMViewForm() {
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // The order matters: the futures table goes before the options one.
    static const CMMViewForm form{2590, g_fut_columns, g_opt_columns, true};
    return form;
}

}  // namespace vireza
