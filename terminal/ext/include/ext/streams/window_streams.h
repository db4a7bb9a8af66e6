// The record streams of single windows: the money window's (part), the
// indices window's (vqn_index) and the money deposit and withdrawal
// dialog's (money_transfers). Each hands every new row of its table to its
// record listeners (ext/streams/record_stream.h), reading rows by index.
//
//   class                        stream              table            display name
//   CZvPartDataStream            VALMO_PART_REPL     part             the stream's name
//   CZvIndexDataStream           VQN_INDEX_REPL      vqn_index        the stream's name
//   CZvMoneyTransfersDataStream  VALMO_FUTINFO_REPL  money_transfers  "VALMO_FUTINFO_REPL
//   (money_transfers)"
//
// All three ask for the stored rows, then the online ones (type 0x101).
#pragma once

#include <string>

#include "ext/streams/record_stream.h"

class CZvPartDataStream : public ext::CZvRecordDataStream {
  public:
    explicit CZvPartDataStream(CZvMQConnection* connection);
    // The same stream under its own display name (a string that outlives
    // the stream) with a filter text on the part table.
    CZvPartDataStream(CZvMQConnection* connection, const char* display_name,
                      const std::string& part_filter);
};

class CZvIndexDataStream : public ext::CZvRecordDataStream {
  public:
    explicit CZvIndexDataStream(CZvMQConnection* connection);
};

class CZvMoneyTransfersDataStream : public ext::CZvRecordDataStream {
  public:
    explicit CZvMoneyTransfersDataStream(CZvMQConnection* connection);
};
