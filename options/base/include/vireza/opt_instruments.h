// COptInstrumentLookup: the options of the options session seen as
// instruments, for the code of the futures terminal that files deals and
// books by instrument (the trade document): an option's record of the
// options store read into an instrument record with the option's id, codes,
// name, contract, price band, decimals, step, lot, last trading day,
// expiration (its exercise end), signs and order. An id the store does not
// know gives the empty record, as the futures store does.
//
// The instrument record of an option is made once and kept while the store
// holds the same record of it (a new revision of the option makes it anew);
// the store never forgets an option, so what is kept is bounded by the
// options of the day. Any thread: the store's lock, then this object's.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "base/stores/opt_sess_contents_store.h"
#include "ext/records/fut_sess_contents_record.h"

class COptInstrumentLookup : public ext::IInstrumentLookup {
  public:
    explicit COptInstrumentLookup(ext::ref_ptr<CZvOptSessContentsDataStream> options);
    ~COptInstrumentLookup();

    ext::ref_ptr<FutSessContentsRecord> GetInstrument(int32_t isin_id) override;

    // The instrument record of an option record (its owner: `owner`).
    static ext::ref_ptr<FutSessContentsRecord> FromOption(const OptSessContentsRecord& option,
                                                          ext::IInstrumentLookup* owner);

  private:
    struct made {
        optstore::record_ref option;
        ext::ref_ptr<FutSessContentsRecord> instrument;
    };
    ext::ref_ptr<CZvOptSessContentsDataStream> m_options;
    std::mutex m_guard;
    std::unordered_map<int32_t, made> m_made;
    ext::ref_ptr<FutSessContentsRecord> m_empty;
};
