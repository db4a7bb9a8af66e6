/*
 * Describes the options terminal's current report to the shared report dialog: control and string
 * ids as plain numbers, and three callbacks that read the settings, build the lists and assemble
 * the text report. UseOptReportForm is the entry point: it sets the deal text context in the
 * sources and then installs the form. The list callback holds a shared reference to the stores, so
 * they live as long as any copy of the form.
 */
#include "vireza/opt_report_dialog.h"

#include <utility>

namespace vireza {

using namespace currentreport;

CurrentReportForm OptReportForm(std::shared_ptr<const OptReportDialogStores> stores) {
    CurrentReportForm form;
    form.deals = kOptReportDeals;
    form.common = kOptReportCommon;
    form.positions = kOptReportPositions;
    form.money = kOptReportMoney;
    form.mm = kOptReportMarketMaker;
    form.tab = kOptReportTab;
    form.deals_title = 514;
    form.positions_title = 515;
    form.first_field = kOptReportFirstField;
    form.second_field = kOptReportSecondField;
    form.first_order = kOptReportFirstOrder;
    form.second_order = kOptReportSecondOrder;
    form.encoding = kOptReportEncoding;
    form.open_mode = kOptReportOpenMode;
    form.deal_choice = kOptReportDealKind;
    form.client = kOptReportClient;
    form.grouping = kOptReportGrouping;
    form.dbf = kOptReportDbf;
    form.txt = kOptReportTxt;
    form.save = kOptReportSave;
    form.fields[0] = 2640, form.fields[1] = 2641;
    form.orders[0] = 2642, form.orders[1] = 2643;
    form.encodings[0] = 2671, form.encodings[1] = 2672;
    form.open_modes[0] = 2673, form.open_modes[1] = 2674;
    form.groupings[0] = 2669, form.groupings[1] = 2670;
    form.deal_kinds[0] = 2664, form.deal_kinds[1] = 2665, form.deal_kinds[2] = 2666;
    const uint32_t tabs[5] = {2662, 2663, 2661, 2660, 2590};
    // Copies all five ids in the order written, so form.tabs needs room for at least five. The
    // order is by position, not by value.
    std::copy(std::begin(tabs), std::end(tabs), form.tabs);
    form.nothing_to_create = 2654;
    form.quick_start = 2683;
    form.deals_incomplete = 2682;
    form.filter = 2653;
    form.dbf_error = 2656;
    form.file_error = 2657;
    form.write_error = 2680;
    form.read_settings = [](const std::string& ini_file, bool firms) {
        return ReadOptReportSettings(ini_file, firms);
    };
    // Runs when the dialog wants its lists, not when the form is made. The deal and money lists
    // are built from the sources passed at that moment; the common, position and market-maker
    // lists come from the captured stores. Only the deal and position lists receive the choices.
    form.make_lists = [stores](const CurrentReportSources& sources, const ReportChoices& choices) {
        CurrentReportLists lists;
        lists.deals = std::make_unique<COptReportDealList>(sources.deals, sources.options, choices);
        lists.common = std::make_unique<COptReportCommonList>(stores->lists, stores->options);
        lists.positions = std::make_unique<COptReportPositionList>(stores->book, stores->positions,
                                                                   stores->options, choices);
        lists.money = std::make_unique<COptReportMoneyList>(sources.stores, sources.options);
        auto mm = std::make_unique<COptReportMarketMakerList>(stores->lists, stores->options);
        // The plain pointer is taken before mm is moved into lists.mm. Moving a unique_ptr hands
        // over ownership without relocating the object, so the pointer stays valid, but mm_image
        // must not be called once that list is destroyed.
        const COptReportMarketMakerList* rows = mm.get();
        lists.mm_image = [rows](int row) { return rows->ImageOf(row); };
        lists.mm = std::move(mm);
        return lists;
    };
    // Of the settings only the encoding and the deal choice are used here; the time, the two flags
    // and the client text come from the caller.
    form.text_parts = [](const ReportSettings& settings, const std::tm& time, bool firms,
                         bool market_maker, const std::string& client_text) {
        OptTextReportChoices choices;
        choices.time = time;
        choices.encoding = settings.encoding;
        choices.firms = firms;
        choices.market_maker = market_maker;
        choices.deal_kind = settings.deal_choice;
        choices.client_text = client_text;
        return MakeOptTextReportParts(choices);
    };
    return form;
}

void UseOptReportForm(CurrentReportSources& sources,
                      std::shared_ptr<const OptReportDialogStores> stores) {
    // This must stay ahead of the next line, which moves stores away and leaves the pointer empty.
    // The deal list later receives sources.options, and with it the context set here.
    sources.options.deals = MakeOptDealTextContext(stores->options);
    sources.form = OptReportForm(std::move(stores));
}

}  // namespace vireza
