// The record streams of trading: the orders log, all market deals, own
// deals, repo (multi-leg) deals and positions. Each hands every new row of
// its one table to its record listeners (ext/streams/record_stream.h); the
// trade document and the orders-log document listen.
//
//   class (stream, table, type)                      display name
//   CZvOrdersLogDataStream                            "VALMO_FUTTRADE_REPL (orders_log)"
//     (VALMO_FUTTRADE_REPL, orders_log, 0x101)
//   CZvOrdersLogFromStartDataStream (the same)        "VALMO_FUTTRADE_REPL (orders_log from start)"
//   CZvDealDataStream                                 "VALMO_DEALS_REPL (deal)"
//     (VALMO_DEALS_REPL, deal, 0x102)
//   CZvDealFromScratchDataStream (the same, 0x101)    "VALMO_DEALS_REPL (deal) from scratch"
//   CZvUserDealDataStream                             "VALMO_FUTTRADE_REPL (user_deal)"
//     (VALMO_FUTTRADE_REPL, user_deal, 0x102)
//   CZvUserDealFromScratchDataStream (the same, 0x101)
//                                           "VALMO_FUTTRADE_REPL (user_deal) from scratch"
//   CZvMultilegDealDataStream                         "VALMO_FUTTRADE_REPL (multileg_deal)"
//     (VALMO_FUTTRADE_REPL, multileg_deal, 0x101)
//   CZvPosDataStream                                  "VALMO_POS_REPL filtered (opt_type = 0)"
//     (VALMO_POS_REPL, position, 0x101)
//
// The position stream is the only one of these to read its rows by index;
// the others take table 0 only. For the options terminal the orders-log and
// own-deal streams read VALMO_OPTTRADE_REPL (schemes "OptTradeOrders" and
// "OptUserDeal", display names after that stream), and the position stream
// reads every position under the display name "VALMO_POS_REPL"; the futures
// position stream lets through the futures positions only (opt_type 0).
#pragma once

#include "ext/streams/record_stream.h"

class CZvOrdersLogDataStream : public ext::CZvRecordDataStream {
  public:
    explicit CZvOrdersLogDataStream(CZvMQConnection* connection,
                                    ext::terminal_kind terminal = ext::terminal_kind::futures);

  protected:
    CZvOrdersLogDataStream(CZvMQConnection* connection, const settings& s);
};

// The orders log asked for from a start revision the owner sets.
class CZvOrdersLogFromStartDataStream : public CZvOrdersLogDataStream {
  public:
    explicit CZvOrdersLogFromStartDataStream(
        CZvMQConnection* connection, ext::terminal_kind terminal = ext::terminal_kind::futures);

    // The revision of table 0 the stream asks for data from when it opens
    // (0, the default, the log from its start). Set before the stream is
    // registered with its connection; the stream keeps its next revision
    // from then on.
    void SetStartRevision(int64_t revision);
};

class CZvDealDataStream : public ext::CZvRecordDataStream {
  public:
    explicit CZvDealDataStream(CZvMQConnection* connection);

  protected:
    CZvDealDataStream(CZvMQConnection* connection, const settings& s);
};

class CZvDealFromScratchDataStream : public CZvDealDataStream {
  public:
    explicit CZvDealFromScratchDataStream(CZvMQConnection* connection);
};

class CZvUserDealDataStream : public ext::CZvRecordDataStream {
  public:
    explicit CZvUserDealDataStream(CZvMQConnection* connection,
                                   ext::terminal_kind terminal = ext::terminal_kind::futures);

  protected:
    CZvUserDealDataStream(CZvMQConnection* connection, const settings& s);
};

class CZvUserDealFromScratchDataStream : public CZvUserDealDataStream {
  public:
    explicit CZvUserDealFromScratchDataStream(
        CZvMQConnection* connection, ext::terminal_kind terminal = ext::terminal_kind::futures);
};

class CZvMultilegDealDataStream : public ext::CZvRecordDataStream {
  public:
    explicit CZvMultilegDealDataStream(CZvMQConnection* connection);
};

class CZvPosDataStream : public ext::CZvRecordDataStream {
  public:
    // The futures stream sets its filter of table 0 here.
    explicit CZvPosDataStream(CZvMQConnection* connection,
                              ext::terminal_kind terminal = ext::terminal_kind::futures);

    static constexpr char kFuturesFilter[] = "(if(= (field rec opt_type) 0)(set res 1)(set res 0))";
};
