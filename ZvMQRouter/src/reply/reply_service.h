// NS_RouterReply::ReplyService: sends that expect a reply travel between
// routers as frames 0x3000 and their replies as 0x3001 (reply_frames.h). The
// sending side keeps a source job per internal send until its reply or its
// time-out; the destination side keeps a destination job per delivered send
// until the program replies or the time-out passes.
//
// Each job is one scheduler entry (one-shot, due at the time-out) and one
// entry of its side's table; each table has its own lock, held only while an
// entry is added or taken out, never while a callback or a send runs. A job
// is answered once: the answer and the time-out race on a compare-and-swap
// of its flag, and only the winner acts.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "module/router_interfaces.h"
#include "runtime/instance_count.h"
#include "zvsys/compose.h"
#include "zvsys/lock.h"

namespace module {
class CModule;
}

namespace NS_RouterReply {

class ReplyService;

// A send buffer built in a compose buffer that starts with the LL header.
class CComposerAsIBytesWLenPriority final
    : public module::CCounted<IBytesWLenPriority, module::Counted::CComposerAsIBytesWLenPriority> {
  public:
    ~CComposerAsIBytesWLenPriority() override;
    // Starts the buffer with `size` bytes of `data` in a block of the frame
    // block pool with room for `capacity` bytes or more.
    ZvErrCode Start(const void* data, uint64_t size, uint64_t capacity);
    ZvErrCode CopyFrom(IBytesWLen* other) override;
    ZvErrCode Assign(const void* data, uint64_t length) override;
    void* GetData() override { return m_buffer.data; }
    const void* GetConstData() const override { return m_buffer.data; }
    uint64_t GetLength() const override { return m_buffer.length; }
    ZvErrCode Alloc(uint64_t length) override { return Resize(length); }
    ZvErrCode Resize(uint64_t length) override;
    uint8_t GetPriority() override { return m_priority; }
    void SetPriority(uint8_t priority) override { m_priority = priority; }

    CZvComposeBuffer& Buffer() { return m_buffer; }

  private:
    CZvComposeBuffer m_buffer;
    uint8_t m_priority = 0;
    // The pooled block the buffer started in, while it still holds it.
    void* m_pooled = nullptr;
    size_t m_pooled_capacity = 0;
};

// One side's jobs by send id; each entry holds the scheduler job's reference.
// A delivered send's entry also names the program that asked and the one it
// went to; the entries of each asking program are counted.
class JobTable {
  public:
    struct Parties {
        std::string requester;    // the message's Zv_From (empty: not a program's send)
        std::string destination;  // its Zv_To
    };
    bool Put(uint64_t send_id, ISchJob* job);
    // An entry with its parties: COMMON:OVERFLOW when the requester has
    // `limit` entries already, COMMON:WRONG_ARGUMENTS for an id already waiting.
    ZvErrCode PutFor(uint64_t send_id, ISchJob* job, Parties parties, uint32_t limit);
    // The entry's job with its reference, or null.
    ISchJob* Take(uint64_t send_id);
    // The entry's job and parties, the entry left in place: false without one.
    bool Peek(uint64_t send_id, ISchJob** job, Parties* parties);
    // Takes the entry only while it still holds `job`.
    ISchJob* TakeExact(uint64_t send_id, ISchJob* job);
    // Every entry's id, job and parties, left in place.
    struct Row {
        uint64_t send_id;
        ISchJob* job;
        Parties parties;
    };
    std::vector<Row> Snapshot();
    // How many entries a requester has.
    uint32_t PendingOf(const std::string& requester);
    // Cancels and releases every job left.
    void Clear(IScheduler* scheduler);

  private:
    struct Entry {
        ISchJob* job;
        Parties parties;
    };
    void ForgetLocked(const Entry& entry);

    CZvLock m_lock;
    std::map<uint64_t, Entry> m_jobs;
    std::unordered_map<std::string, uint32_t> m_per_requester;
};

// The source job of an internal send.
class ReplyCallbackWrapper : public IIocpTask {
  public:
    ReplyCallbackWrapper(IReplyCallback* callback, JobTable* table, uint64_t send_id);
    ~ReplyCallbackWrapper() override;
    void Execute(ICs* dispatch) override;
    const char* GetName() override { return "ReplyCallbackWrapper"; }
    // The reply's delivery; nothing when the time-out came first.
    void Deliver(const LLMsgHeader* header, const void* reply, IMsgConnection* from);
    bool Pending() const { return m_pending.load(std::memory_order_acquire) == 1; }

  private:
    IReplyCallback* m_callback;
    JobTable* m_table;
    uint64_t m_send_id;
    std::atomic<uint32_t> m_pending{1};
};

// The destination job of a delivered send.
class DestReplyCallbackWrapper : public IIocpTask {
  public:
    static constexpr uint32_t kPending = 0, kAnswered = 3;
    DestReplyCallbackWrapper(JobTable* table, uint64_t send_id, IMsgConnection* from,
                             const char* sender, uint64_t timeout);
    ~DestReplyCallbackWrapper() override;
    void Execute(ICs* dispatch) override;
    const char* GetName() override { return "DestReplyCallbackWrapper"; }
    // 0 when this call answers the job, else the state it already had.
    uint32_t Answer();

    JobTable* m_table;
    uint64_t m_send_id;
    IMsgConnection* m_connection;
    std::string m_sender;
    std::atomic<uint32_t> m_state{kPending};
    uint64_t m_timeout;
};

class ReplyService : public IReplyService, public ILLMsgTypeProc {
  public:
    explicit ReplyService(IModuleServices* services);
    ~ReplyService() override;
    ReplyService(const ReplyService&) = delete;
    ReplyService& operator=(const ReplyService&) = delete;

    ZvErrCode SendWithNewId(const char* to, const void* block, uint32_t size, uint64_t timeout,
                            uint32_t type, IReplyCallback* callback, uint64_t* send_id,
                            uint32_t flags) override;
    ZvErrCode PostReplyFor(const void* block, uint32_t size, const LLMsgHeader* ext) override;
    ZvErrCode PostReply(const void* block, uint32_t size, uint64_t send_id,
                        uint32_t flags) override;
    ZvErrCode GetSendId(const LLMsgHeader* ext, uint64_t* send_id) override;
    ZvErrCode GetSenderAddress(const LLMsgHeader* ext, char* buffer, size_t size) override;
    ZvErrCode NewSendId(uint64_t* send_id) override;
    ZvErrCode Send(const char* to, const void* block, uint32_t size, uint64_t timeout,
                   uint32_t type, IReplyCallback* callback, uint64_t send_id,
                   uint32_t flags) override;
    ZvErrCode ReSendFor(const char* to, const void* block, uint32_t size, const LLMsgHeader* ext,
                        uint32_t flags) override;
    ZvErrCode ReSend(const char* to, const void* block, uint32_t size, uint32_t type,
                     uint64_t send_id, uint32_t flags) override;
    ZvErrCode ReceiveSend(const char* own_application, const LLMsgHeader* header, const void* body,
                          IMsgConnection* from, LLMsgHeader* inner, const void** message) override;
    ZvErrCode BuildReply(IBytesWLen* buffer, uint64_t send_id, const char* sender,
                         const void* block, uint32_t size) override;
    ZvErrCode BuildReplyNew(IBytesWLenPriority** out, uint64_t send_id, const char* sender,
                            const void* block, uint32_t size) override;
    ZvErrCode SendFromLocal(const char* to, const void* block, uint32_t size, uint64_t timeout,
                            uint32_t type, uint64_t send_id, uint32_t flags) override;

    ZvErrCode ProcessLLMsg(const LLMsgHeader* header, const void* body,
                           IMsgConnection* from) override;

    // The low 32 bits of every id this service makes.
    uint32_t IdNodePart() const { return m_id_node; }

    // A program of this node went: the sends it asked or was asked and has
    // not answered are dropped.
    void DropJobsOf(const char* address);
    // How many sends the program at `address` waits on.
    uint32_t PendingOf(const std::string& address) { return m_dest.PendingOf(address); }

  private:
    ZvErrCode ReceiveSendFrame(const char* own_application, const LLMsgHeader* header,
                               const void* body, IMsgConnection* from, LLMsgHeader* inner,
                               const void** message);
    ZvErrCode ReceiveReplyFrame(const LLMsgHeader* header, const void* body, IMsgConnection* from);
    // Takes the destination job out of its table and cancels it (null: none).
    // `expected`: only while the entry still holds that job.
    DestReplyCallbackWrapper* TakeDestJob(uint64_t send_id, ISchJob* expected = nullptr);
    ZvErrCode OwnRouterAddress(char* buffer, uint32_t size);
    // Whether two addresses name one program (an empty node: this one).
    bool SameAddress(const char* a, const char* b);

    IModuleServices* m_services;
    uint32_t m_max_pending_per_program;
    JobTable m_source;
    std::atomic<uint32_t> m_id_counter{0};
    uint32_t m_id_node;
    JobTable m_dest;
};

// The module table's row: creates the service, registers its frame types
// (0x3000..0x3FFF) and stores it; false when the registration fails.
// The sends one program may wait on at once unless the ini says otherwise
// ("max_pending_sends_per_program" of [ZvMQROUTER]).
inline constexpr uint32_t kDefaultMaxPendingPerProgram = 10000;

bool LoadReplyModule(module::CModule* host);
void UnloadReplyModule(module::CModule* host);

}  // namespace NS_RouterReply
