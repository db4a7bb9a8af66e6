// The options terminal's current report over the futures terminal's.
#include "vireza/opt_report.h"

#include <cmath>

#include "base/res_string.h"

namespace vireza {

namespace {

constexpr int32_t kLeft = 0, kRight = 1, kCentre = 2;
constexpr uint32_t kTipPrice = 2634, kTipSeller = 2635, kTipBuyer = 2636, kTipUsd = 2637,
                   kTipWho = 2638, kTipType = 2639;

// The deals list: texts left, numbers right, codes, type and external
// numbers centred.
ListColumnDef g_opt_deal_columns[] = {
    {nullptr, kLeft, 2610, 1, nullptr, 0},
    {nullptr, kRight, 2611, 1, nullptr, kTipPrice},
    {nullptr, kRight, 2612, 1, nullptr, 0},
    {nullptr, kCentre, 2613, 1, nullptr, kTipSeller},
    {nullptr, kCentre, 2614, 1, nullptr, kTipBuyer},
    {nullptr, kLeft, 2615, 1, nullptr, 0},
    {nullptr, kRight, 2618, 1, nullptr, kTipUsd},
    {nullptr, kLeft, 2619, 1, nullptr, 0},
    {nullptr, kLeft, 2620, 1, nullptr, 0},
    {nullptr, kRight, 2623, 1, nullptr, 0},
    {nullptr, kLeft, 2624, 1, nullptr, kTipWho},
    {nullptr, kLeft, 2625, 1, nullptr, kTipWho},
    {nullptr, kCentre, 2626, 1, nullptr, kTipType},
    {nullptr, kCentre, 2629, 1, nullptr, 0},
    {nullptr, kCentre, 2630, 1, nullptr, 0},
    {nullptr, kRight, 2631, 1, nullptr, 0},
    {nullptr, kRight, 2632, 1, nullptr, 0},
    // Its caption and tip have no text: the column stays empty.
    {nullptr, kLeft, 2633, 1, nullptr, 4183},
    {nullptr, 0, 0, 0, nullptr, 0},
};

std::string Utf8Res(uint32_t id) {
    return currentreport::AnsiToUtf8Text(LoadResString(id));
}

}  // namespace

// Only the text file is switched on, and it is appended to; ReadOptReportSettings hands these
// values to the shared reader as its defaults.
currentreport::ReportSettings OptReportDefaults() {
    currentreport::ReportSettings d;
    d.sort_field = 1;
    d.time_order = 0;
    d.encoding = currentreport::kEncodingWindows;
    d.open_mode = currentreport::kOpenAppend;
    d.grouping = 0;
    d.dbf_file = 0;
    d.txt_file = 1;
    return d;
}

currentreport::ReportSettings ReadOptReportSettings(const std::string& ini_file, bool firms) {
    return currentreport::ReadReportSettings(ini_file, firms, OptReportDefaults());
}

// Each kind listed here needs a case in OptDealsTitleId, otherwise its deals section gets an empty
// title.
std::vector<int32_t> OptDealKinds(bool firms) {
    if (firms) return {6, 7, 11};
    return {7, 11};
}

// Returns 0 for a kind it does not know, which MakeOptTextReportParts turns into an empty title
// instead of loading a resource.
uint32_t OptDealsTitleId(int32_t kind) {
    switch (kind) {
        case 6:
            return 2664;
        case 7:
            return 2665;
        case 11:
            return 2666;
        default:
            return 0;
    }
}

double OptUsdValue(const OptSessContentsRecord& option, double price, double usd_rate) {
    // Without a step, a step price or a finite nonzero rate there is nothing to work out. Callers
    // that have no rate source pass 0 and rely on this.
    if (option.min_step == 0 || option.step_price == 0 || usd_rate == 0 || !std::isfinite(usd_rate))
        return 0;
    const double money = std::floor(price / option.min_step * option.step_price * 100 + 0.5) / 100;
    return money / usd_rate;
}

// Fills a fresh futures record from the option, so that the shared report code can read it. A null
// option yields a blank record, never a null reference, and a field not copied here keeps what the
// constructor gave it.
currentreport::instrument_ref OptionAsInstrument(const OptSessContentsRecord* option) {
    auto r = ext::make_ref<FutSessContentsRecord>(static_cast<ext::IInstrumentLookup*>(nullptr));
    if (option == nullptr) return r;
    r->sess_id = option->sess_id;
    r->isin_id = option->isin_id;
    r->isin = option->isin;
    r->short_isin = option->short_isin;
    r->name = option->name;
    r->code_vcb = option->code_vcb;
    r->roundto = option->roundto;
    r->min_step = option->min_step;
    r->step_price = option->step_price;
    r->lot_volume = option->lot_volume;
    r->d_pg = option->d_pg;
    return r;
}

currentreport::DealTextContext MakeOptDealTextContext(const OptReportOptions& options) {
    currentreport::DealTextContext c;
    c.firm_code = options.firm_code;
    c.profit_digits = options.profit_digits;
    c.full_isin = options.short_isin_names;
    c.type_first_char = true;
    // The callbacks are copied out of options and captured by value, so the context can outlive
    // the argument.
    const auto option = options.option;
    c.instrument = [option](int32_t isin_id) {
        const option_ref o = option ? option(isin_id) : option_ref();
        return OptionAsInstrument(o.get());
    };
    const auto rate = options.usd_rate;
    // The view carries the option's step and step price, which is all the
    // value reads.
    c.contract_value = [rate](const currentreport::instrument_ref& instrument, double price) {
        OptSessContentsRecord o(static_cast<ext::ISeriesStrikeLookup*>(nullptr));
        // A null instrument leaves both steps at 0, and OptUsdValue then answers 0.
        o.min_step = instrument ? instrument->min_step : 0;
        o.step_price = instrument ? instrument->step_price : 0;
        // The rate is asked for on each call, so a changed rate shows in the next value.
        return OptUsdValue(o, price, rate ? rate() : 0);
    };
    return c;
}

ListColumnDef* COptReportDealList::Columns() const {
    return g_opt_deal_columns;
}

std::vector<std::string> OptDealCaptions() {
    std::vector<std::string> out;
    // The walk ends at the first title id of 0, so a real column needs a nonzero id or the
    // captions from it onwards are lost. The empty last column still adds its entry, which keeps
    // one caption per column.
    for (const ListColumnDef* c = g_opt_deal_columns; c->titleId != 0; ++c)
        out.push_back(Utf8Res(static_cast<uint32_t>(c->titleId)));
    return out;
}

currentreport::TextReportParts MakeOptTextReportParts(const OptTextReportChoices& choices) {
    currentreport::TextReportParts parts;
    parts.time = choices.time;
    parts.encoding = choices.encoding;
    parts.firms = choices.firms;
    parts.market_maker = choices.market_maker;
    parts.money_title = Utf8Res(2660);
    parts.positions_title = Utf8Res(2661);
    const uint32_t title = OptDealsTitleId(choices.deal_kind);
    parts.deals_title = title != 0 ? Utf8Res(title) : std::string();
    parts.instruments_title = Utf8Res(2663);
    parts.mm_title = Utf8Res(2590);
    // The conversion runs after client_text has gone in, so the client's text passes through it
    // together with the resource.
    parts.code_line = currentreport::AnsiToUtf8Text(LoadResStringWith(2677, choices.client_text));
    parts.deal_captions = OptDealCaptions();
    return parts;
}

}  // namespace vireza
