// The trading system's messages as the launcher keeps them: the rows of
// table sys_messages of the replication stream VALMO_FUTINFO_REPL, read with
// the launcher's own scheme "SysMessages".
//
// SysMessageRecord is one message: the row in the record library's plain
// layout of the table (4320 bytes, zero-filled first), shared through
// ext::ref_ptr holders, so that a reader that took a holder under the
// store's lock keeps its message after the lock is left, whatever the
// message thread does with the list meanwhile.
//
// CZvSysMessagesDataStream is the store. It is registered with the
// launcher's router connection, whose message thread creates, opens and
// feeds it. The list is sorted by replID with at most one message per
// replID: a live row (replAct 0) replaces the message of its replID in place
// or is inserted at its sorted place; a deletion removes the message of its
// replID, or changes nothing when there is none. A row of an old revision
// is logged and applied all the same (the expected revision stays). Every
// applied row goes to the record listeners, newest listener first; they run
// on the message thread under the store's lock and must only post. A
// life-number change empties the list without telling them.
//
// Locks: OnData, ClearDeleted and LifeNumChanged take the store's lock
// (the base's, re-entrant); other threads read the list only through a
// lock reader (ext::CZvDSLockReader<CZvSysMessagesDataStream>), by
// position, and keep a message beyond it by copying its holder.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "ext/data_stream.h"
#include "ext/listener_list.h"
#include "ext/ref_ptr.h"
#include "ext/row.h"
#include "ext/scoped_lock.h"
#include "zvsys/errors.h"
#include "zvsys/scheme.h"

// Builds the scheme of the messages (named `name`, "SysMessages" when null)
// into *scheme; the library's code. The new handle is the caller's.
ZvErrCode CreateSysMessagesScheme(NS_ZvSysScheme::ZvDBScheme** scheme, const char* name = nullptr);

namespace sys_messages {

inline constexpr char kSchemeName[] = "SysMessages";

// The layout of a row of sys_messages (the library's; a test holds it to
// the library).
struct sys_messages : ext::repl_fields {
    static constexpr uint32_t kIndex = 0;
    static constexpr uint32_t kRowSize = 4320;
    static constexpr ext::int_field<int32_t> msg_id{"msg_id", 24};
    static constexpr ext::time_field moment{"moment", 28};
    static constexpr ext::text_field lang_code{"lang_code", 38, 8};
    static constexpr ext::int_field<int8_t> urgency{"urgency", 47};
    static constexpr ext::int_field<int8_t> status{"status", 48};
    static constexpr ext::text_field text{"text", 49, 255};
    static constexpr ext::time_field cancel_moment{"cancel_moment", 306};
    static constexpr ext::text_field message_body{"message_body", 316, 4000};
    static constexpr auto kFields =
        std::tuple_cat(kReplFields, std::tuple(msg_id, moment, lang_code, urgency, status, text,
                                               cancel_moment, message_body));
};

}  // namespace sys_messages

// One message.
struct SysMessageRecord : ext::row_buffer<sys_messages::sys_messages> {
    using Table = sys_messages::sys_messages;

    int64_t ReplID() const { return ext::ReadField(data(), Table::replID); }
    int64_t ReplRev() const { return ext::ReadField(data(), Table::replRev); }
    int64_t ReplAct() const { return ext::ReadField(data(), Table::replAct); }
    int32_t MsgID() const { return ext::ReadField(data(), Table::msg_id); }
    ZvTIME Moment() const { return ext::ReadField(data(), Table::moment); }
    // The texts as the program's own (UTF-8; the row holds CP1251).
    std::string LangCode() const { return ext::ReadField(data(), Table::lang_code); }
    std::string Text() const { return ext::ReadField(data(), Table::text); }
    std::string MessageBody() const { return ext::ReadField(data(), Table::message_body); }
};

using SysMessageHolder = ext::ref_ptr<SysMessageRecord>;

class CZvSysMessagesDataStream : public ext::CZvDataStreamBase {
  public:
    static constexpr char kStreamName[] = "VALMO_FUTINFO_REPL";
    static constexpr char kDisplayName[] = "VALMO_FUTINFO_REPL (sys_messages)";

    // A null connection serves a store that is fed by hand (tests).
    explicit CZvSysMessagesDataStream(CZvMQConnection* connection);
    // Waits for a callback in progress (one pass through the lock), then
    // lets the messages go.
    ~CZvSysMessagesDataStream() override;

    ext::basic_string<char> GetName() override;
    ZvErrCode CreateScheme(NS_ZvSysScheme::ZvDBScheme** scheme) override;
    void LifeNumChanged(uint32_t life_num) override;
    void ClearDeleted(uint32_t table, int64_t revision) override;
    // May throw ext::zv_error (a row that cannot be read): the base's
    // callback logs it and the list is unchanged.
    void OnData(ZvDBRecord* record, uint64_t table) override;

    // A listener called with each applied message, on the message thread
    // under the store's lock; 0.
    template <class Owner>
    int AddRecordListener(Owner* owner, void (Owner::*handler)(const SysMessageRecord&)) {
        ext::scoped_lock lock(GetLock());
        m_record_listeners.add(owner, handler);
        return 0;
    }
    // Every record listener bound to `owner`.
    void RemoveRecordListener(const void* owner);
    void NotifyRecord(const SysMessageRecord& record);

    // The list; under the store's lock (a lock reader).
    size_t Size() const { return m_messages.size(); }
    const SysMessageHolder& At(size_t position) const { return m_messages[position]; }

  private:
    void Apply(const SysMessageHolder& record);

    std::vector<SysMessageHolder> m_messages;
    ext::listener_list<const SysMessageRecord&> m_record_listeners;
};
