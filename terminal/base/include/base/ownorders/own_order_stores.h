// COwnOrderStores: the two own-orders stores that the orders-log document
// owns, and the lock readers through which every window reads them.
//
// Create makes both stores on the document's "orders" connection, filters
// their table 0 with the session's filter, sets their node filter and hands
// them to the connection. Until then (a user with no firm) the holders are
// empty and a reader holds nothing.
//
// Lock order: the own-orders store, then the multi-leg store, then (inside
// either) the instruments store, whose lock never leads to a store's. A
// reader holds its store's lock for its whole life: take one for one step
// of a window and never keep it across a message box or a wait. SwitchFirm
// takes both stores' locks, sets the firm code and rebuilds the lists that
// depend on it, so no merge or rebuild of either store sees two firms.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/ownorders/fut_order_book_store.h"
#include "base/ownorders/multileg_orders_store.h"
#include "base/shared_code.h"
#include "ext/ref_ptr.h"
#include "ext/stream_locker.h"

class COwnOrderStores {
  public:
    COwnOrderStores() = default;
    COwnOrderStores(const COwnOrderStores&) = delete;
    COwnOrderStores& operator=(const COwnOrderStores&) = delete;

    // `connection` null: the stores are made but given to no connection.
    // `firm` null: g_szFirmCode. The options terminal's own-orders store
    // reads its own streams, and it has no multi-leg store.
    void Create(CZvMQConnection* connection,
                ext::ref_ptr<ext::CZvFutSessContentsDataStream> instruments, int32_t sess_id,
                const std::string& node, const CSharedCode* firm = nullptr,
                ext::terminal_kind terminal = ext::terminal_kind::futures);

    ext::CZvDSLockReader<CZvFutOrderBookDataStream> GetOrderBookReader() const {
        return ext::CZvDSLockReader<CZvFutOrderBookDataStream>(m_order_book);
    }
    ext::CZvDSLockReader<CZvMultilegOrdersDataStream> GetMultilegOrdersReader() const {
        return ext::CZvDSLockReader<CZvMultilegOrdersDataStream>(m_multileg);
    }

    // The change of firm: `firm` (the code the stores were made with) is set
    // to `code` with both stores' locks held, then each store's filtered and
    // firm lists are rebuilt.
    void SwitchFirm(CSharedCode& firm, std::string_view code);

    // Asks both stores to close (the connection's thread closes them).
    void RequestClose();
    // Both stores are closed (or were never made).
    bool AreClosed() const;

    const ext::ref_ptr<CZvFutOrderBookDataStream>& OrderBook() const { return m_order_book; }
    const ext::ref_ptr<CZvMultilegOrdersDataStream>& MultilegOrders() const { return m_multileg; }

  private:
    ext::ref_ptr<CZvFutOrderBookDataStream> m_order_book;
    ext::ref_ptr<CZvMultilegOrdersDataStream> m_multileg;
};
