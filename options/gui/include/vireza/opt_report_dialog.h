// The options terminal's form of the current report dialog (269): its
// control ids, its texts, its settings' defaults and its five lists over the
// options stores.
#pragma once

#include <memory>

#include "gui/current_report.h"
#include "vireza/opt_report.h"

namespace vireza {

// What the options lists read; kept by the form while the dialog lives.
struct OptReportDialogStores {
    OptReportOptions options;
    COptPositionBook* book = nullptr;  // null: no positions
    OptPositionStores positions;
    OptListStores lists;
};

// The options form's control ids.
enum : int {
    kOptReportDeals = 386,
    kOptReportCommon = 512,
    kOptReportPositions = 478,
    kOptReportMoney = 477,
    kOptReportMarketMaker = 513,
    kOptReportTab = 1600,
    kOptReportFirstField = 500,
    kOptReportSecondField = 501,
    kOptReportFirstOrder = 502,
    kOptReportSecondOrder = 503,
    kOptReportEncoding = 504,
    kOptReportOpenMode = 505,
    kOptReportDealKind = 506,
    kOptReportClient = 436,
    kOptReportGrouping = 517,
    kOptReportDbf = 510,
    kOptReportTxt = 511,
    kOptReportSave = 509,
};

CurrentReportForm OptReportForm(std::shared_ptr<const OptReportDialogStores> stores);

// The sources' options and form for the options terminal: the deals'
// texts of the options, the form above.
void UseOptReportForm(CurrentReportSources& sources,
                      std::shared_ptr<const OptReportDialogStores> stores);

}  // namespace vireza
