/*
 * Passes each accepted row of a replicated stream to the registered record listeners and stores
 * none of them. The settings given at construction fix the stream name, scheme builder, row size
 * and how table indexes are treated. OnData resolves the table under the stream lock, then Deliver
 * reads the row into a stack buffer and notifies. Adding up to one rule for listeners, they run
 * with that lock held.
 */
#include "ext/streams/record_stream.h"

#include <stdexcept>

#include "ext/log.h"
#include "ext/row_reader.h"
#include "zvsys/trace.h"

namespace ext {

namespace {

void LogUnexpectedIndex(uint64_t index) {
    ZV_TRACE(ZvLogErrorEx, kLogCategory, "Recieved unexpected table index : '%d'",
             static_cast<int>(index));
}

}  // namespace

CZvRecordDataStream::CZvRecordDataStream(CZvMQConnection* connection, const settings& s)
    : CZvDataStreamBase(connection), m_settings(s) {
    // Deliver reads into a fixed buffer of kMaxRowSize bytes, so a larger row size would overrun
    // it.
    if (s.row_size == 0 || s.row_size > kMaxRowSize)
        throw std::invalid_argument("row buffer size out of range");
    m_name = s.stream;
}

CZvRecordDataStream::~CZvRecordDataStream() {
    // A subclass may listen to itself: no list keeps a node of it.
    RemoveAllListeners(this);
    // RemoveAllListeners has already released the lock, so it is taken once more to wait for a
    // thread that got in between.
    scoped_lock wait_for_holders(GetLock());
}

// Notification holds the same lock, so a removal from another thread waits until the running round
// of callbacks has ended.
void CZvRecordDataStream::RemoveRecordListener(const void* owner) {
    scoped_lock lock(GetLock());
    m_record_listeners.remove(owner);
}

void CZvRecordDataStream::RemoveAllListeners(const void* owner) {
    scoped_lock lock(GetLock());
    m_record_listeners.remove(owner);
    RemoveListenersBoundTo(owner);
}

void CZvRecordDataStream::NotifyRecord(const void* row) {
    scoped_lock lock(GetLock());
    m_record_listeners.notify(row);
}

basic_string<char> CZvRecordDataStream::GetName() {
    return m_settings.display_name != nullptr ? basic_string<char>(m_settings.display_name)
                                              : CZvDataStreamBase::GetName();
}

ZvErrCode CZvRecordDataStream::CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return m_settings.build_scheme(scheme);
}

uint32_t CZvRecordDataStream::GetStreamType() {
    return m_settings.type;
}

void CZvRecordDataStream::OnData(ZvDBRecord* record, uint64_t index) {
    scoped_lock lock(GetLock());
    NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
    // The two kinds differ in when fields are counted: a single-table stream counts only rows of
    // table 0, while a by-index stream counts a row even if its table is then not found.
    if (m_settings.kind == row_kind::single_table) {
        if ((table = m_tables.Get(m_scheme, index)) == nullptr) return;
        if (index != 0) {
            LogUnexpectedIndex(index);
            return;
        }
        CountRowFields(record);
    } else {
        CountRowFields(record);
        if ((table = m_tables.Get(m_scheme, index)) == nullptr) return;
    }
    Deliver(record, table, index);
}

void CZvRecordDataStream::Deliver(ZvDBRecord* record, NS_ZvSysScheme::ZvDBTableScheme* table,
                                  uint64_t index) {
    if (index >= m_next_revisions.size()) {  // a scheme the stream was not created with
        LogUnexpectedIndex(index);
        return;
    }
    // The buffer lives only for this call, so a listener must copy whatever it wants to keep.
    alignas(8) unsigned char buffer[kMaxRowSize];
    if (m_reader.Read(record, m_scheme, table, index, buffer, m_settings.row_size,
                      m_next_revisions[index], row_failure::drop) != row_read::accepted)
        return;
    // The state is checked after the read, so a row arriving during removal is still read but
    // reaches no listener.
    const int32_t state = GetState();
    if (state == kRemoveRequested || state == kRemoved) return;
    m_record_listeners.notify(buffer);
}

}  // namespace ext
