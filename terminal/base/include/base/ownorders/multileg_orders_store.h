// CZvMultilegOrdersDataStream: the multi-leg (repo) orders store of the
// orders-log document: table multileg_orders_log of VALMO_FUTTRADE_REPL
// (scheme "FutTradeRepoOrders") from its start, then online, with the
// lists, merge and indexes of order_store.h. An order is counted in the
// volume indexes at its rate price when its instrument's signs has bit
// 0x1000, else at its swap price; the instrument is looked up in the
// instruments-of-session store given to the constructor (under that
// store's lock, taken inside this store's: the instruments store never
// takes a store's lock). The price is fixed when the order is first
// counted, so its later updates find the entries it made.
#pragma once

#include "base/ownorders/order_store.h"
#include "base/stores/fut_sess_contents_store.h"

class CZvMultilegOrdersDataStream : public ownorders::order_store<ownorders::MultilegOrderRecord> {
  public:
    static constexpr uint32_t kRatePriceSign = 0x1000;

    CZvMultilegOrdersDataStream(CZvMQConnection* connection,
                                ext::ref_ptr<ext::CZvFutSessContentsDataStream> instruments,
                                const CSharedCode* firm = nullptr);
    ~CZvMultilegOrdersDataStream() override;

    ext::basic_string<char> GetName() override;
    ZvErrCode CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) override;
    void OnDataEnd() override;
    void OnData(ZvDBRecord* record, uint64_t table) override;

  protected:
    double IndexPrice(ownorders::MultilegOrderRecord& record, bool again) override;

  private:
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_instruments;
};
