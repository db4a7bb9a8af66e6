/*
 * Sets up the part, index and money transfer streams on top of CZvRecordDataStream, with rows
 * accepted by table index. The constructors only supply settings and, in one case, a filter;
 * reading and notifying happen in the base class. A null display name makes GetName fall back to
 * the base stream's name.
 */
#include "ext/streams/window_streams.h"

#include "ext/schemes/money_transfers.h"
#include "ext/schemes/part.h"
#include "ext/schemes/vqn_index.h"

namespace {

using Kind = ext::CZvRecordDataStream::row_kind;
namespace schemes = ext::schemes;

constexpr uint32_t kOnline = ext::CZvDataStreamBase::kTypeOnline;

}  // namespace

CZvPartDataStream::CZvPartDataStream(CZvMQConnection* connection)
    : CZvRecordDataStream(connection, {"VALMO_PART_REPL", nullptr, kOnline, Kind::by_index,
                                       schemes::part::part::kRowSize, CreatePartScheme}) {}

// The settings keep display_name as a pointer that GetName reads later, so its characters must
// outlive the stream. The filter text is copied.
CZvPartDataStream::CZvPartDataStream(CZvMQConnection* connection, const char* display_name,
                                     const std::string& part_filter)
    : CZvRecordDataStream(connection, {"VALMO_PART_REPL", display_name, kOnline, Kind::by_index,
                                       schemes::part::part::kRowSize, CreatePartScheme}) {
    // Both vectors grow by one so that the filter lines up with its table index. An empty
    // part_filter is added like any other.
    m_filtered_tables.push_back(schemes::part::part::kIndex);
    m_filters.push_back(part_filter);
}

CZvIndexDataStream::CZvIndexDataStream(CZvMQConnection* connection)
    : CZvRecordDataStream(connection,
                          {"VQN_INDEX_REPL", nullptr, kOnline, Kind::by_index,
                           schemes::vqn_index::vqn_index::kRowSize, CreateVQNIndexScheme}) {}

CZvMoneyTransfersDataStream::CZvMoneyTransfersDataStream(CZvMQConnection* connection)
    : CZvRecordDataStream(
          connection,
          {"VALMO_FUTINFO_REPL", "VALMO_FUTINFO_REPL (money_transfers)", kOnline, Kind::by_index,
           schemes::money_transfers::money_transfers::kRowSize, CreateMoneyTransfersScheme}) {}
