/*
 * Presents options through the instrument interface used for futures, by copying an option record
 * into a FutSessContentsRecord. GetInstrument fetches the option from the store, and m_made keeps
 * the copy until the store hands out a different record for the same id. One shared empty
 * instrument is returned for whatever can't be found, so callers get an object back in that case
 * too.
 */
#include "vireza/opt_instruments.h"

#include <utility>

COptInstrumentLookup::COptInstrumentLookup(ext::ref_ptr<CZvOptSessContentsDataStream> options)
    : m_options(std::move(options)),
      m_empty(ext::ref_ptr<FutSessContentsRecord>(new FutSessContentsRecord(this))) {}

COptInstrumentLookup::~COptInstrumentLookup() = default;

ext::ref_ptr<FutSessContentsRecord> COptInstrumentLookup::FromOption(
    const OptSessContentsRecord& o, ext::IInstrumentLookup* owner) {
    ext::ref_ptr<FutSessContentsRecord> r(new FutSessContentsRecord(owner));
    r->replID = o.replID;
    r->replRev = o.replRev;
    r->replAct = o.replAct;
    r->sess_id = o.sess_id;
    r->isin_id = o.isin_id;
    r->short_isin = o.short_isin;
    r->isin = o.isin;
    r->name = o.name;
    r->code_vcb = o.code_vcb;
    r->is_limited = o.is_limited;
    r->limit_up = o.limit_up;
    r->limit_down = o.limit_down;
    r->old_kotir = o.old_kotir;
    r->roundto = o.roundto;
    r->min_step = o.min_step;
    r->lot_volume = o.lot_volume;
    r->step_price = o.step_price;
    r->d_pg = o.d_pg;
    r->d_exp = o.d_exec_end;
    r->signs = o.signs;
    r->last_cl_quote = o.last_cl_quote;
    r->sort_order = o.sort_order;
    r->d_start = o.d_start;
    r->exch_pay = o.exch_pay;
    r->defaultValue = o.defaultValue;
    return r;
}

ext::ref_ptr<FutSessContentsRecord> COptInstrumentLookup::GetInstrument(int32_t isin_id) {
    if (!m_options || isin_id == 0) return m_empty;
    const optstore::record_ref option = m_options->GetRecord(isin_id);
    if (!option || option->isin_id == 0) return m_empty;
    std::lock_guard<std::mutex> guard(m_guard);
    made& entry = m_made[isin_id];
    // The comparison is by record identity, not content. Holding the option in the entry keeps its
    // address from being reused, so a new record can't be mistaken for the old one.
    if (entry.option.get() != option.get()) {
        entry.instrument = FromOption(*option, this);
        entry.option = option;
    }
    return entry.instrument;
}
