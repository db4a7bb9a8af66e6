/*
 * Keeps one revision per table in memory and passes rows and notifications to a callback, with no
 * database behind it. The revisions come from the constructor or InitRevisions; PrepareScheme then
 * checks their number against the scheme, or fills in zeros if there are none. Transactions and
 * record checks are inherited from the base class, whose database steps simply succeed here.
 */
#include "storage/baseless_storage.h"

#include "storage/revision_list.h"
#include "zvsys/log.h"
#include "zvsys/msg.h"
#include "zvsys/trace.h"

namespace nm_ZvReplClientTools {

CBaselessStorage::CBaselessStorage(ZvReplDatastreamCallback callback, void* user, uint32_t flags)
    : CCommonReplClientStorage(flags), m_callback(callback), m_user(user) {
    ZV_TRACE(ZvLogInfoEx, "ZvReplStorage", "Basic policy created;policy 0x%p;%s",
             static_cast<void*>(this), m_tag);
}

CBaselessStorage::CBaselessStorage(NS_ZvSysScheme::ZvDBScheme* scheme,
                                   ZvReplDatastreamCallback callback, void* user,
                                   const int64_t* revisions, uint32_t count, uint32_t flags)
    : CBaselessStorage(callback, user, flags) {
    // The scheme is only tested for presence: the count is not compared with its tables until
    // PrepareScheme. If the condition fails the list stays empty, which PrepareScheme takes as
    // "start from zero".
    if ((flags & 0x100) == 0 && scheme != nullptr && revisions != nullptr && count != 0) {
        m_revisions.assign(revisions, revisions + count);
        DumpRevisions("Revs were inited");
    }
}

CBaselessStorage::~CBaselessStorage() {
    ZV_TRACE(ZvLogInfoEx, "ZvReplStorage", "Basic policy deleted;policy 0x%p;%s",
             static_cast<void*>(this), m_tag);
    m_revisions.clear();
    m_stream = nullptr;
    m_callback = nullptr;
    m_user = nullptr;
}

ZvErrCode CBaselessStorage::ZeroRevisions(NS_ZvSysScheme::ZvDBScheme* scheme) {
    uint32_t tables = 0;
    // The count is taken first, so a failure leaves the old revisions as they were.
    if (ZvErrCode rc = SchemeTableCount(scheme, m_tag, &tables)) return rc;
    m_revisions.assign(tables, 0);
    return 0;
}

ZvErrCode CBaselessStorage::OnLifeNumChanged(NS_ZvSysScheme::ZvDBScheme*,
                                             NS_ZvSysScheme::ZvDBScheme* desired) {
    // The zeros are sized by the desired scheme, as its number of tables may differ from the old
    // one's.
    if (ZvErrCode rc = ZeroRevisions(desired)) return rc;
    DumpRevisions("Revs were cleared after lifenum change");
    return 0;
}

ZvErrCode CBaselessStorage::PrepareScheme(NS_ZvSysScheme::ZvDBScheme* scheme) {
    uint32_t tables = 0;
    if (ZvErrCode rc = SchemeTableCount(scheme, m_tag, &tables)) return rc;
    // For a scheme of 3 tables an empty list becomes 0, 0, 0 and a list of 3 is kept as it is,
    // while a list of 2 is refused, because revisions are matched to tables by position alone.
    if (m_revisions.empty()) {
        m_revisions.assign(tables, 0);
        return 0;
    }
    if (m_revisions.size() == tables) return 0;
    ZV_TRACE(ZvLogErrorEx, "ZvReplStorage",
             "Number of passed revisions %u don't equal to table count in scheme %u;%s",
             static_cast<uint32_t>(m_revisions.size()), tables, m_tag);
    return zverr::REPL_INCORRECT_REVISION;
}

ZvErrCode CBaselessStorage::InitRevisions(NS_ZvSysScheme::ZvDBScheme* scheme,
                                          const int64_t* revisions, uint32_t count) {
    // Given revisions replace the whole list without a check of their number; a null pointer or a
    // zero count falls back to zeros for the scheme's tables.
    if (revisions != nullptr && count != 0) {
        m_revisions.assign(revisions, revisions + count);
    } else if (ZvErrCode rc = ZeroRevisions(scheme)) {
        return rc;
    }
    DumpRevisions("Revs were inited");
    return 0;
}

ZvErrCode CBaselessStorage::ClearDeleted(NS_ZvSysScheme::ZvDBScheme*, uint32_t table,
                                         int64_t revision) {
    // Only the revision is touched: there are no stored rows to delete.
    return ClearDeletedRevision(table, revision);
}

void CBaselessStorage::Notify(uint32_t code, uint32_t value, uint64_t index, const void* body,
                              uint64_t body_size, ZvDBRecord* record, bool with_message,
                              const char* redirect, va_list) {
    NotifyCallback(m_callback, m_user, record, code, value, index, body, body_size, with_message,
                   redirect);
}

}  // namespace nm_ZvReplClientTools
