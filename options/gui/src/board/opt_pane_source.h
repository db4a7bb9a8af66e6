// What the option board reads in the program: the options and futures
// stores and the traded-contracts document's three streams, taken again
// when the document holds other streams than at the last look-up. A
// document that went (Detach) leaves only the two stores. GUI thread.
#pragma once

#include <memory>

#include "vireza/option_board.h"

class COptCommonDoc;

class COptPaneSource final : public vireza::board::IBoardSource {
  public:
    COptPaneSource(COptCommonDoc* document, ext::ref_ptr<CZvOptSessContentsDataStream> options,
                   ext::ref_ptr<ext::CZvFutSessContentsDataStream> futures);
    ~COptPaneSource() override;
    void Detach();

    std::vector<int32_t> ListedOptions() override { return Stores().ListedOptions(); }
    optstore::record_ref Option(int32_t isin_id) override { return Stores().Option(isin_id); }
    ext::ref_ptr<OptCommonRecord> OptCommon(int32_t isin_id) override {
        return Stores().OptCommon(isin_id);
    }
    ext::ref_ptr<CommonRecord> FutCommon(int32_t isin_id) override {
        return Stores().FutCommon(isin_id);
    }
    ext::ref_ptr<VolatRecord> Volat(int32_t isin_id) override { return Stores().Volat(isin_id); }
    ext::ref_ptr<FutSessContentsRecord> Future(int32_t isin_id) override {
        return Stores().Future(isin_id);
    }

  private:
    vireza::board::CBoardStores& Stores();

    COptCommonDoc* m_document;
    ext::ref_ptr<CZvOptSessContentsDataStream> m_options;
    ext::ref_ptr<ext::CZvFutSessContentsDataStream> m_futures;
    std::unique_ptr<vireza::board::CBoardStores> m_stores;
    const void* m_seen[3] = {nullptr, nullptr, nullptr};
};
