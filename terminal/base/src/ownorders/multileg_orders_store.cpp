/*
 * Feeds the shared order store from a replication stream: rows collect in batches as they arrive,
 * and the end of a data portion merges them into the lists before the base class handles the
 * event.
 */
#include "base/ownorders/multileg_orders_store.h"

#include <utility>

#include "ext/scoped_lock.h"

namespace {

constexpr char kStreamName[] = "VALMO_FUTTRADE_REPL";
constexpr char kDisplayName[] = "multileg_orders_log";

}  // namespace

CZvMultilegOrdersDataStream::CZvMultilegOrdersDataStream(
    CZvMQConnection* connection, ext::ref_ptr<ext::CZvFutSessContentsDataStream> instruments,
    const CSharedCode* firm)
    : order_store(connection, firm), m_instruments(std::move(instruments)) {
    m_name = kStreamName;
}

CZvMultilegOrdersDataStream::~CZvMultilegOrdersDataStream() {
    // Waits for a thread inside a locked section while the members of this class still exist.
    ext::scoped_lock wait_for_holders(GetLock());
}

ext::basic_string<char> CZvMultilegOrdersDataStream::GetName() {
    return kDisplayName;
}

ZvErrCode CZvMultilegOrdersDataStream::CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return CreateFutTradeRepoOrdersScheme(scheme);
}

void CZvMultilegOrdersDataStream::OnData(ZvDBRecord* record, uint64_t table) {
    ext::scoped_lock lock(GetLock());
    OnOnlineRow(record, table);
}

void CZvMultilegOrdersDataStream::OnDataEnd() {
    ext::scoped_lock lock(GetLock());
    Merge();
    CZvDataStreamBase::OnDataEnd();
}

// The chosen price stays in the record, so a later volume change reaches the entry the order was
// added under even if the instrument's signs have changed since. `again` forces a new choice; an
// unknown instrument counts as having no signs and gives swap_price.
double CZvMultilegOrdersDataStream::IndexPrice(ownorders::MultilegOrderRecord& record, bool again) {
    if (record.index_price_set && !again) return record.index_price;
    uint32_t signs = 0;
    if (m_instruments) {
        const auto instrument = m_instruments->GetInstrument(record.isin_id());
        if (instrument) signs = instrument->signs;
    }
    record.index_price = (signs & kRatePriceSign) != 0 ? record.rate_price : record.swap_price;
    record.index_price_set = true;
    return record.index_price;
}
