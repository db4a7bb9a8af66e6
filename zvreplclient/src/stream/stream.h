// CStream: the object behind a data stream handle. It holds where the stream
// is connected, the protocol state, the agreed schemes, the session and
// message counters, the storage and the stored state.
//
// Locks: every field is read and written under the stream's lock (re-entrant).
// The registry's lock may be taken while the stream's is held, never the
// reverse. The storage's Notify is called with the stream's lock left
// completely (PendingNotification); afterwards the stream compares its state
// and change counter and abandons the step when they moved.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "record/cli_record.h"
#include "state/binary_state.h"
#include "state/scheme_ptr.h"
#include "stats/stream_stats.h"
#include "stats/time_profile.h"
#include "stream/layouts.h"
#include "zvreplclient/repl.h"
#include "zvreplclient/repl_msg.h"
#include "zvsys/composer.h"
#include "zvsys/lock.h"
#include "zvsys/mq.h"
#include "zvsys/msg.h"
#include "zvsys/rc.h"

namespace nm_ZvReplClient {

// Raised by a step that found no storage; callers turn it into
// COMMON:INVALID_OBJECT_STATE and a line naming the operation.
struct NullStoragePointerX {};
// Raised by the handling of a server CLOSE, a RECONNECT and a completed
// snapshot: the dispatcher closes the stream with the reason.
struct StreamMustBeClosedX {
    ZvErrCode reason;
};

class PendingNotification;
class CByteReader;
class CStream;
struct ReplyHolder;

class CStream final : public IRc, public IStreamTools {
  public:
    static constexpr uint32_t kPingAfterMs = 10000;
    static constexpr size_t kMaxServiceName = 63;

    // A table's entry in the DATA message in hand, and the message's parts.
    struct MsgTable {
        uint32_t count = 0;
        uint32_t records_offset = 0;
        uint32_t nulls_offset = 0;
        bool eof = false;
        bool raw = false;
        bool present = false;
    };
    struct DataMsg {
        const unsigned char* data = nullptr;  // the record data
        uint64_t size = 0;
        uint32_t flags = 0;
        const void* info = nullptr;  // the table entries of the data-info block
        uint64_t info_size = 0;
        const void* nulls = nullptr;
        uint64_t nulls_size = 0;
        bool has_nulls = false;
        const void* rdi2 = nullptr;
        uint64_t rdi2_size = 0;
    };

    CStream();
    ~CStream() override;

    // IStreamTools.
    uint32_t GetState() override;
    bool Notify(uint32_t code, uint32_t value) override;
    bool NotifyEx(uint32_t code, uint32_t value, uint64_t index, const void* body,
                  uint64_t body_size, ZvDBRecord* record, bool with_message) override;
    uint32_t GetBusyRetryCount() override;
    uint32_t GetBusyRetryOption() override;
    void* GetRowData(ZvDBRecord* record) override;
    int64_t GetRecordRevision(ZvDBRecord* record) override;

    // The stream's lock, counted so that a notification can leave it whole.
    void Lock();
    void Unlock();
    // Leaves every level this thread holds; returns how many to enter again.
    int LeaveAll();
    void EnterAgain(int depth);

    // The state machine; every change counts.
    void SetState(uint32_t state);
    uint32_t State() const { return m_state; }
    uint32_t Counter() const { return m_counter; }

    // The storage with a new reference; NullStoragePointerX without one.
    CZvRcPtr<IReplClientStorage> GetStorage();
    IReplClientStorage* Storage() const { return m_storage.get(); }

    // Procedures (under the lock).
    void EnterErrorState(ZvErrCode code);
    ZvErrCode CloseStream(ZvErrCode reason);
    // The caller's close: CLOSE with reason 0 past state 14, then CloseStream.
    ZvErrCode CloseByCaller();
    void ResetStream();
    void CheckTimers();
    // Saves the binary state through a storage that keeps it.
    ZvErrCode SaveBinaryState();

    // Protocol posts (under the lock), each returning the post's result.
    ZvErrCode PostRequest();
    ZvErrCode PostAck();
    ZvErrCode PostPing();
    ZvErrCode PostClose(ZvErrCode reason);

    // One message offered by the dispatcher: true when it belongs to this
    // stream (its channel and sender).
    bool ProcessMessage(const IReplLLMsg& msg, const char* sender, uint64_t channel);
    // The counted-message check: true when the message is the next one of
    // the session (the DATA counter moved on).
    bool CheckCountedMessage(const IReplLLMsg& msg, PendingNotification& pn);

    // The open procedure's checks and the attachment of the storage (steps
    // of StartOpening; tests use it to put a stream into a state).
    ZvErrCode Attach(ZvMQConnHandle connection, const char* service, uint32_t flags,
                     NS_ZvSysScheme::ZvDBScheme* scheme, IReplClientStorage* storage);

    // The synchronous part of every open: the checks, the storage attached,
    // state 10 and the service resolution started. Failures after the
    // storage was attached reset the stream.
    ZvErrCode StartOpening(ZvMQConnHandle connection, const char* service, uint32_t flags,
                           NS_ZvSysScheme::ZvDBScheme* scheme, IReplClientStorage* storage);
    // The caller's scheme choice in state 15, then negotiation and request.
    ZvErrCode SetSchemeByCaller(NS_ZvSysScheme::ZvDBScheme* scheme);
    ZvErrCode NegotiateScheme();
    ZvErrCode SendSetScheme();
    // Compiles the filter texts into a new filter set (filters.cpp). On any
    // error the stream is left without filters and the error is returned.
    ZvErrCode SetFilters(uint32_t count, const uint64_t* table_indexes, const char* const* texts);
    // Adds "Zv_Repl_Filter" to a set-scheme request when a filter set is
    // held; on failure the filter set is dropped.
    ZvErrCode AddFilterField(ZvMsg* msg);
    // The replies of the three asynchronous requests (under no lock).
    void OnResolveReply(ZvMsg* reply, const ReplyHolder& holder);
    void OnOpenReply(ZvMsg* reply, const ReplyHolder& holder);
    void OnSetSchemeReply(ZvMsg* reply, const ReplyHolder& holder);

    const char* Tag() const { return m_tag; }

    // ---- Fields (under the lock).
    std::string m_service;
    uint32_t m_flags = 0xFFFFFFFFu;
    ZvMQConnHandle m_connection = nullptr;
    CSchemePtr m_server_scheme;
    CSchemePtr m_desired_scheme;
    CBinaryState m_binary_state;
    std::string m_server_address;
    uint64_t m_channel = ~uint64_t{0};
    uint32_t m_session = 0xFFFFFFFFu;
    uint32_t m_server_version = 0xFFFFFFFFu;
    uint32_t m_server_flags = 0;
    std::string m_server_token;
    uint32_t m_data_counter = 0;
    uint32_t m_last_send = 0;
    uint32_t m_last_recv = 0;
    uint32_t m_last_data = 0;
    uint32_t m_recv_timeout = 0;
    std::string m_extra_info;
    // The compiled filters ("u4b" per filter: table index, byte code); none
    // when null. Kept across closes until replaced.
    CZvRcPtr<IZvSysComposer> m_filters;
    bool m_resume_mode = false;
    bool m_life_num_changed = false;
    uint32_t m_offered_version = 14;
    // Scheme agreement: per desired table its server table and the server
    // field of each of its fields; the raw-copy plans (server version 14 on);
    // the decoding layouts, the server-to-desired table map and a client
    // record per desired table.
    std::vector<uint32_t> m_table_map;
    std::vector<std::vector<uint32_t>> m_field_maps;
    std::vector<RawCopyPlan> m_raw_plans;
    std::vector<TableLayout> m_layouts;
    std::vector<int32_t> m_server_to_client;
    std::vector<CZvRcPtr<CCliRecord>> m_records;
    // The tables of the DATA message in hand, and the decompression buffer
    // (256 KiB at first, grown to what a message needs, never shrunk).
    std::vector<MsgTable> m_msg_tables;
    std::unique_ptr<unsigned char[]> m_unpacked;
    uint64_t m_unpacked_size = 0;

    // ---- DATA (under the lock).
    ZvErrCode ParseData(const IReplLLMsg& msg, DataMsg* out);
    // Decodes one table's records into its client record and hands each over.
    ZvErrCode DecodeTable(uint32_t table, const MsgTable& entry, CByteReader& records,
                          CByteReader& nulls, bool has_nulls);
    // The raw-copy plans and the decoding layouts of the agreed scheme.
    ZvErrCode PlanRawCopies();
    ZvErrCode BuildLayouts();
    // The storage's Notify with the lock left; false when the stream moved.
    bool NotifyUnlocked(uint32_t code, uint32_t value, uint64_t index, ZvDBRecord* record,
                        bool with_message);
    // The same with a storage the caller holds a reference to (the rows).
    bool NotifyUnlocked(IReplClientStorage* storage, uint32_t code, uint32_t value, uint64_t index,
                        ZvDBRecord* record, bool with_message);

  private:
    void HandleData(const IReplLLMsg& msg, PendingNotification& pn);
    // CLEAR_DELETED (clear_deleted.cpp): the purge of the listed tables in
    // one storage transaction, then the state save.
    void HandleClearDeleted(const IReplLLMsg& msg, PendingNotification& pn);
    ZvErrCode PurgeDeleted(const void* body, uint64_t size);
    ZvErrCode ProcessRecords(const DataMsg& m);
    ZvErrCode RunTransaction(const DataMsg& m, CByteReader& records, CByteReader& nulls);
    ZvErrCode ApplyDataInfo2(const DataMsg& m);
    // `parsed`: the clock (CTimeProfile::Now) when the record's decoding
    // ended; *done: when the hand-over's last stage ended. The stages are
    // timed with one clock reading at each boundary between them.
    ZvErrCode HandOver(uint32_t table, CCliRecord* record, int64_t parsed, int64_t* done);
    ZvErrCode SendOpenRequest();
    ZvErrCode AcceptOpenReply(ZvMsg* reply);
    ZvErrCode PrepareStorage(PendingNotification& pn);
    void RequestAuto(PendingNotification& pn);
    void HandleCountedPing(const IReplLLMsg& msg, PendingNotification& pn);
    void HandleClose(const IReplLLMsg& msg, PendingNotification& pn);
    void HandleReconnect(const IReplLLMsg& msg, PendingNotification& pn);
    // A message of category "Zv_Replication_C2S" of the type, to the server.
    ZvErrCode NewMessage(uint32_t type, CZvMsgPtr* out) const;
    ZvErrCode Post(ZvMsg* msg);

    CZvLock m_lock;
    int m_depth = 0;  // levels held by the owning thread
    uint32_t m_state = 0;

  public:
    // The statistics and the time profile; the state as the statistics
    // registry reads it (without the stream's lock).
    CStreamStats m_stats;
    CTimeProfile m_profile;
    std::atomic<uint32_t> m_stat_state{0};

  private:
    uint32_t m_counter = 0;
    CZvRcPtr<IReplClientStorage> m_storage;
    char m_tag[32] = {};
};

// Takes the stream's lock for a scope.
class CStreamLock {
  public:
    explicit CStreamLock(CStream& s) : m_s(s) { m_s.Lock(); }
    ~CStreamLock() { m_s.Unlock(); }
    CStreamLock(const CStreamLock&) = delete;
    CStreamLock& operator=(const CStreamLock&) = delete;

  private:
    CStream& m_s;
};

// What an asynchronous request of a stream carries to its reply: the
// stream, and its state and change counter when the request left. A reply
// that finds either moved is dropped.
struct ReplyHolder {
    CZvRcPtr<CStream> stream;
    uint32_t state;
    uint32_t counter;

    // Under the stream's lock.
    static ReplyHolder Of(CStream& s) {
        return {CZvRcPtr<CStream>::Share(&s), s.State(), s.Counter()};
    }
    bool Current() const { return stream->State() == state && stream->Counter() == counter; }
};

// The options read once per process from "options:zvrepl".
uint32_t OfferedProtocolVersion(const char* tag);
uint32_t ConfiguredRecvTimeout();
// The value of "new_protocol" as a version (wrong values logged, then 14).
uint32_t MapProtocolOption(int32_t value, const char* tag);

}  // namespace nm_ZvReplClient
