/*
 * Describes the options orders log pane as data for the shared futures pane: a column table plus a
 * set of names and resource ids. The constructor hands both to CFutOrdersLogView together with the
 * options document, and the behaviour comes from that base class.
 */
#include "vireza/opt_orders_log_view.h"

#include "base/language_modules.h"
#include "controls/list_view_ctrl.h"
#include "vireza/opt_orders_log_doc.h"

namespace qc = QorControls;

namespace {

// The futures pane's columns with the options titles and tips.
ListColumnDef g_opt_orders_log_columns[] = {
    {nullptr, qc::LVCFMT_LEFT, 2810, 1, nullptr, 4000},
    {nullptr, qc::LVCFMT_RIGHT, 2811, 1, nullptr, 4001},
    {nullptr, qc::LVCFMT_RIGHT, 2812, 1, nullptr, 4002},
    {nullptr, qc::LVCFMT_RIGHT, 2813, 1, nullptr, 4003},
    {nullptr, qc::LVCFMT_CENTER, 2814, 1, nullptr, 4004},
    {nullptr, qc::LVCFMT_LEFT, 2815, 1, nullptr, 4005},
    {nullptr, qc::LVCFMT_LEFT, 2816, 1, nullptr, 4006},
    {nullptr, qc::LVCFMT_CENTER, 2817, 1, nullptr, 4007},
    {nullptr, qc::LVCFMT_RIGHT, 2818, 1, nullptr, 4008},
    {nullptr, qc::LVCFMT_LEFT, 2819, 1, nullptr, 4009},
    {nullptr, qc::LVCFMT_LEFT, 2820, 1, nullptr, 4010},
    {nullptr, qc::LVCFMT_LEFT, 2821, 1, nullptr, 4011},
    {nullptr, qc::LVCFMT_RIGHT, 2822, 1, nullptr, 4012},
    {nullptr, qc::LVCFMT_CENTER, 2825, 1, nullptr, 4015},
    {nullptr, qc::LVCFMT_CENTER, 2826, 1, nullptr, 4016},
    {nullptr, 0, 0, 0, nullptr, 0},
};

}  // namespace

// Filled by position, so the entries must keep the order of the fields in Ids. The status text is
// the base pane's, while the caption and the not-online text are this class's own. The table goes
// in as a pointer and therefore needs static storage.
const CFutOrdersLogView::Ids COptOrdersLogView::kOptIds{"COptOrdersLogView",
                                                        "OptOrdersLogViewKey",
                                                        IDC_LIST,
                                                        IDC_PROGRESS,
                                                        IDR_MENU,
                                                        CFutOrdersLogView::IDS_STATUS,
                                                        IDS_CAPTION,
                                                        IDS_NOT_ONLINE,
                                                        g_opt_orders_log_columns};

// The options are taken by value and moved on, so the caller's copy is untouched.
COptOrdersLogView::COptOrdersLogView(COptOrdersLogDoc* document, Options options, QWidget* parent)
    : CFutOrdersLogView(kOptIds, document, std::move(options), parent) {}
