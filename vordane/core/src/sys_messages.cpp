/*
 * Keeps an ordered in-memory copy of the replicated sys_messages table and passes its changes on
 * to listeners. CreateScheme describes the table from the constants below; OnData reads a received
 * row into a new record, Apply merges it into m_messages, and NotifyRecord then tells the
 * listeners. LifeNumChanged empties the copy, and ClearDeleted drops records of old revisions.
 * These callbacks share m_messages under the stream's lock, which must be re-entrant because
 * NotifyRecord takes it again while OnData holds it.
 */
#include "vordane/sys_messages.h"

#include <algorithm>

#include "ext/log.h"
#include "ext/row_reader.h"
#include "zvsys/log.h"
#include "zvsys/print.h"
#include "zvsys/scheme_text.h"
#include "zvsys/trace.h"

namespace {

using Key = ZvSchemeImageKey;

// The size of each section name's buffer.
constexpr size_t kSectionNameSize = 136;

constexpr Key kDbScheme[] = {
    {"table", "sys_messages"},
    {nullptr, nullptr},
};

constexpr Key kTable[] = {
    {"field", "replID,i8"},
    {"field", "replRev,i8"},
    {"field", "replAct,i8"},
    {"field", "msg_id,i4"},
    {"field", "moment,t"},
    {"field", "lang_code,c8"},
    {"field", "urgency,i1"},
    {"field", "status,i1"},
    {"field", "text,c255"},
    {"field", "cancel_moment,t"},
    {"field", "message_body,c4000"},
    {"index", "IDX_fut_tp_message_ID_U,UNIQUE,replID"},
    {"index", "IDX_fut_tp_message_REV_U,UNIQUE,replRev"},
    {"index", "IDX_fut_tp_message_KEYFIELDS_U,UNIQUE,msg_id,replAct"},
    {nullptr, nullptr},
};

void LogUnexpectedTable(uint64_t table) {
    ZV_TRACE(ZvLogErrorEx, ext::kLogCategory, "Recieved unexpected table index : '%d'",
             static_cast<int>(table));
}

}  // namespace

ZvErrCode CreateSysMessagesScheme(NS_ZvSysScheme::ZvDBScheme** scheme, const char* name) {
    if (name == nullptr) name = sys_messages::kSchemeName;
    char dbscheme[kSectionNameSize];
    char table[kSectionNameSize];
    ZvSysSNPrintf(dbscheme, sizeof dbscheme, "dbscheme:%s", name);
    // The fixed text takes 19 characters and the closing zero one more, so a name of up to 116
    // characters fits whole in the 136 bytes.
    ZvSysSNPrintf(table, sizeof table, "table:%s:sys_messages", name);
    const ZvSchemeImageSection sections[] = {
        {dbscheme, kDbScheme},
        {table, kTable},
        {nullptr, nullptr},
    };
    const ZvSchemeImageSection* image = sections;
    return ZvSchemeCreateSchemeFromStruct(scheme, &image, name);
}

CZvSysMessagesDataStream::CZvSysMessagesDataStream(CZvMQConnection* connection)
    : CZvDataStreamBase(connection) {
    m_name = kStreamName;
}

// Taking and dropping the lock once lets a callback that holds it on another thread finish with
// m_messages before the list is cleared.
CZvSysMessagesDataStream::~CZvSysMessagesDataStream() {
    { ext::scoped_lock wait_for_callback(GetLock()); }
    m_messages.clear();
}

ext::basic_string<char> CZvSysMessagesDataStream::GetName() {
    return kDisplayName;
}

ZvErrCode CZvSysMessagesDataStream::CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) {
    return CreateSysMessagesScheme(scheme);
}

void CZvSysMessagesDataStream::LifeNumChanged(uint32_t) {
    ext::scoped_lock lock(GetLock());
    m_messages.clear();
}

// A record at exactly the given revision stays; lower ones go. Listeners are told even for a table
// other than 0, for which nothing is removed here.
void CZvSysMessagesDataStream::ClearDeleted(uint32_t table, int64_t revision) {
    ext::scoped_lock lock(GetLock());
    if (table != 0) {
        LogUnexpectedTable(table);
    } else {
        std::erase_if(m_messages,
                      [revision](const SysMessageHolder& m) { return m->ReplRev() < revision; });
    }
    NotifyClearDeleted(table, revision);
}

void CZvSysMessagesDataStream::OnData(ZvDBRecord* record, uint64_t table) {
    ext::scoped_lock lock(GetLock());
    ext::table_scheme scheme;
    if (scheme.Get(m_scheme, table) != 0) return;
    if (table != 0) {
        LogUnexpectedTable(table);
        return;
    }
    SysMessageHolder message = ext::make_ref<SysMessageRecord>();
    ext::CountRowFields(record);
    // An old revision is logged inside and applied all the same.
    ext::ReadRow(record, scheme.get(), message->data(), SysMessageRecord::kSize,
                 m_next_revisions[0], ext::row_failure::raise);
    Apply(message);
    NotifyRecord(*message);
}

// m_messages stays sorted by ReplID with one entry per id. An id above the last one skips the
// binary search and is appended. With ids 3, 5 and 9 held, a record for 7 goes in before 9 and one
// for 5 replaces its entry. A nonzero ReplAct removes the entry, or does nothing when the id is
// not held.
void CZvSysMessagesDataStream::Apply(const SysMessageHolder& record) {
    const int64_t id = record->ReplID();
    auto at = m_messages.end();
    if (!m_messages.empty() && m_messages.back()->ReplID() >= id)
        at = std::lower_bound(
            m_messages.begin(), m_messages.end(), id,
            [](const SysMessageHolder& m, int64_t wanted) { return m->ReplID() < wanted; });
    const bool found = at != m_messages.end() && (*at)->ReplID() == id;
    if (record->ReplAct() == 0) {
        if (found)
            *at = record;
        else
            m_messages.insert(at, record);
    } else if (found) {
        m_messages.erase(at);
    }
}

void CZvSysMessagesDataStream::RemoveRecordListener(const void* owner) {
    ext::scoped_lock lock(GetLock());
    m_record_listeners.remove(owner);
}

void CZvSysMessagesDataStream::NotifyRecord(const SysMessageRecord& record) {
    ext::scoped_lock lock(GetLock());
    m_record_listeners.notify(record);
}
