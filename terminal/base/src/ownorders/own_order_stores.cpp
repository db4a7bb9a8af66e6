/*
 * Sets up the order book stream and, for a futures terminal, the multileg stream beside it, then
 * steers both as a pair. Each stream gets its session and node filters before the connection
 * receives it. Closing takes two steps: a request, then a check until both are closed.
 */
#include "base/ownorders/own_order_stores.h"

#include <utility>

#include "base/stores/store_rows.h"
#include "ext/mq_connection.h"
#include "ext/scoped_lock.h"

void COwnOrderStores::Create(CZvMQConnection* connection,
                             ext::ref_ptr<ext::CZvFutSessContentsDataStream> instruments,
                             int32_t sess_id, const std::string& node, const CSharedCode* firm,
                             ext::terminal_kind terminal) {
    const std::string filter = stores::SessionFilter(sess_id);
    m_order_book.reset(new CZvFutOrderBookDataStream(connection, firm, terminal));
    m_order_book->AddFilter(0, filter);
    if (terminal == ext::terminal_kind::futures) {
        m_multileg.reset(new CZvMultilegOrdersDataStream(connection, std::move(instruments), firm));
        m_multileg->AddFilter(0, filter);
    }
    // The node filter is in place before the first row can arrive.
    GetOrderBookReader()->SetNodeFilter(node);
    if (m_multileg) GetMultilegOrdersReader()->SetNodeFilter(node);
    if (connection != nullptr) {
        // The connection comes last, when the streams are fully set up.
        connection->AddDataStream(ext::ref_ptr<ext::CZvDataStreamBase>(m_order_book));
        if (m_multileg) connection->AddDataStream(ext::ref_ptr<ext::CZvDataStreamBase>(m_multileg));
    }
}

// The code must change first, since both rebuilds read it. `firm` has to be the object the stores
// were created with, or they would rebuild for the old firm. The indexes are keyed by firm and
// need no rebuild.
void COwnOrderStores::SwitchFirm(CSharedCode& firm, std::string_view code) {
    const auto book = GetOrderBookReader();
    const auto multileg = GetMultilegOrdersReader();
    firm.Set(code);
    if (book) {
        book->ApplyFilter();
        book->RebuildFirmOrders();
    }
    if (multileg) {
        multileg->ApplyFilter();
        multileg->RebuildFirmOrders();
    }
}

void COwnOrderStores::RequestClose() {
    if (m_order_book) m_order_book->RequestClose();
    if (m_multileg) m_multileg->RequestClose();
}

// A stream that was not created counts as closed.
bool COwnOrderStores::AreClosed() const {
    return (!m_order_book || m_order_book->IsClosed()) && (!m_multileg || m_multileg->IsClosed());
}
