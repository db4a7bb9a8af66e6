/*
 * Describes the order log, deal, user deal, multileg deal and position streams as settings for
 * CZvRecordDataStream, which does the receiving and notifying. The helper functions choose stream
 * name, display name, type, row size and scheme builder from the terminal kind and the start mode.
 * Several streams share one replication name, so the display name is what tells them apart. A row
 * size and its scheme builder belong together and must be changed as a pair.
 */
#include "ext/streams/trade_streams.h"

#include "ext/schemes/deals.h"
#include "ext/schemes/fut_trade_orders.h"
#include "ext/schemes/fut_trade_repo_deals.h"
#include "ext/schemes/fut_user_deal.h"
#include "ext/schemes/opt_trade_orders.h"
#include "ext/schemes/opt_user_deal.h"
#include "ext/schemes/pos.h"

namespace {

using ext::CZvRecordDataStream;
using ext::terminal_kind;
using Settings = CZvRecordDataStream::settings;
using Kind = CZvRecordDataStream::row_kind;
namespace schemes = ext::schemes;

constexpr uint32_t kOnline = ext::CZvDataStreamBase::kTypeOnline;
constexpr uint32_t kOnlyOnline = ext::CZvDataStreamBase::kTypeOnlyOnline;

// The options scheme builders take an extra leading argument, while the settings call a builder
// with the scheme pointer alone. This wrapper and the next one bridge the difference by passing
// null.
ZvErrCode BuildOptTradeOrders(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return CreateOptTradeOrdersScheme(nullptr, scheme);
}
ZvErrCode BuildOptUserDeal(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return CreateOptUserDealScheme(nullptr, scheme);
}

// Each terminal kind other than options falls through to the futures settings. The from_start flag
// alters only the display name; the starting point itself is set through SetStartRevision.
Settings OrdersLog(terminal_kind terminal, bool from_start) {
    if (terminal == terminal_kind::options)
        return {"VALMO_OPTTRADE_REPL",
                from_start ? "VALMO_OPTTRADE_REPL (orders_log from start)"
                           : "VALMO_OPTTRADE_REPL (orders_log)",
                kOnline,
                Kind::single_table,
                schemes::opt_trade_orders::orders_log::kRowSize,
                BuildOptTradeOrders};
    return {"VALMO_FUTTRADE_REPL",
            from_start ? "VALMO_FUTTRADE_REPL (orders_log from start)"
                       : "VALMO_FUTTRADE_REPL (orders_log)",
            kOnline,
            Kind::single_table,
            schemes::fut_trade_orders::orders_log::kRowSize,
            CreateFutTradeOrdersScheme};
}

// The flag changes the stream type as well as the display name: kOnline from scratch, kOnlyOnline
// otherwise.
Settings Deals(bool from_scratch) {
    return {"VALMO_DEALS_REPL",
            from_scratch ? "VALMO_DEALS_REPL (deal) from scratch" : "VALMO_DEALS_REPL (deal)",
            from_scratch ? kOnline : kOnlyOnline,
            Kind::single_table,
            schemes::deals::deal::kRowSize,
            CreateDealsScheme};
}

// Two independent choices meet here: from_scratch selects the type and name suffix, and the
// terminal selects the replication stream, row size and scheme. For options from scratch the
// result is VALMO_OPTTRADE_REPL with kOnline and the opt_user_deal row size.
Settings UserDeals(terminal_kind terminal, bool from_scratch) {
    const uint32_t type = from_scratch ? kOnline : kOnlyOnline;
    if (terminal == terminal_kind::options)
        return {"VALMO_OPTTRADE_REPL",
                from_scratch ? "VALMO_OPTTRADE_REPL (user_deal) from scratch"
                             : "VALMO_OPTTRADE_REPL (user_deal)",
                type,
                Kind::single_table,
                schemes::opt_user_deal::user_deal::kRowSize,
                BuildOptUserDeal};
    return {"VALMO_FUTTRADE_REPL",
            from_scratch ? "VALMO_FUTTRADE_REPL (user_deal) from scratch"
                         : "VALMO_FUTTRADE_REPL (user_deal)",
            type,
            Kind::single_table,
            schemes::fut_user_deal::user_deal::kRowSize,
            CreateFutUserDealScheme};
}

}  // namespace

CZvOrdersLogDataStream::CZvOrdersLogDataStream(CZvMQConnection* connection, terminal_kind terminal)
    : CZvRecordDataStream(connection, OrdersLog(terminal, false)) {}
// Lets the from-start variant supply its own settings while still being an orders log stream.
CZvOrdersLogDataStream::CZvOrdersLogDataStream(CZvMQConnection* connection, const settings& s)
    : CZvRecordDataStream(connection, s) {}
CZvOrdersLogFromStartDataStream::CZvOrdersLogFromStartDataStream(CZvMQConnection* connection,
                                                                 terminal_kind terminal)
    : CZvOrdersLogDataStream(connection, OrdersLog(terminal, true)) {}

// Sets the revision for table 0, the one table this single-table stream accepts.
void CZvOrdersLogFromStartDataStream::SetStartRevision(int64_t revision) {
    ext::scoped_lock lock(GetLock());
    // Whatever the vector held before, it now has exactly one element: a revision of 500 leaves
    // {500}. Deliver's bounds check therefore passes index 0 and nothing above it.
    m_next_revisions.assign(1, revision);
}

CZvDealDataStream::CZvDealDataStream(CZvMQConnection* connection)
    : CZvRecordDataStream(connection, Deals(false)) {}
CZvDealDataStream::CZvDealDataStream(CZvMQConnection* connection, const settings& s)
    : CZvRecordDataStream(connection, s) {}
CZvDealFromScratchDataStream::CZvDealFromScratchDataStream(CZvMQConnection* connection)
    : CZvDealDataStream(connection, Deals(true)) {}

CZvUserDealDataStream::CZvUserDealDataStream(CZvMQConnection* connection, terminal_kind terminal)
    : CZvRecordDataStream(connection, UserDeals(terminal, false)) {}
CZvUserDealDataStream::CZvUserDealDataStream(CZvMQConnection* connection, const settings& s)
    : CZvRecordDataStream(connection, s) {}
CZvUserDealFromScratchDataStream::CZvUserDealFromScratchDataStream(CZvMQConnection* connection,
                                                                   terminal_kind terminal)
    : CZvUserDealDataStream(connection, UserDeals(terminal, true)) {}

// Uses the same replication name as the futures orders log and user deals, but with its own scheme
// and row size, so rows are laid out differently.
CZvMultilegDealDataStream::CZvMultilegDealDataStream(CZvMQConnection* connection)
    : CZvRecordDataStream(
          connection, {"VALMO_FUTTRADE_REPL", "VALMO_FUTTRADE_REPL (multileg_deal)", kOnline,
                       Kind::single_table, schemes::fut_trade_repo_deals::multileg_deal::kRowSize,
                       CreateFutTradeRepoDealsScheme}) {}

// Rows are accepted by table index here, not limited to table 0 as in the other streams above.
CZvPosDataStream::CZvPosDataStream(CZvMQConnection* connection, terminal_kind terminal)
    : CZvRecordDataStream(
          connection,
          {"VALMO_POS_REPL",
           terminal == terminal_kind::futures ? "VALMO_POS_REPL filtered (opt_type = 0)"
                                              : "VALMO_POS_REPL",
           kOnline, Kind::by_index, schemes::pos::position::kRowSize, CreatePosScheme}) {
    // Only the futures terminal narrows the rows; the display name above says so under the same
    // condition, and the two must stay in step.
    if (terminal == terminal_kind::futures) {
        // Table index and filter text are pushed as a pair, so the entries at equal positions in
        // the two vectors belong together.
        m_filtered_tables.push_back(schemes::pos::position::kIndex);
        m_filters.emplace_back(kFuturesFilter);
    }
}
