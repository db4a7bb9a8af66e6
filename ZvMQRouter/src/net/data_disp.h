// CDataDisp: a link's data dispatcher, one per connection (TCP or local
// queue). Toward the modules it is the connection (IMsgConnection); toward
// the link's crypto object (IConnCrypto) it is the handler of the decrypted
// byte stream, of the login's end and of the close (ICryptoConnHandler).
//
// Received bytes are cut into frames (a frame may span chunks); each frame's
// header is checked, and the frames go to the module services' SendLLMsg one
// thread at a time per link, in the order their bytes arrived. A body that
// arrived whole is handed on in place (borrowed from the chunk); only bodies
// split over chunks, or handed to another thread's pass, are copied.
//
// Frames to send wait in the link's out queue (one FIFO) until the crypto
// object takes them (send-now), either at once under the caller's thread
// (Send) or from a worker of the completion port (Post, Execute). From the
// login on, frames are taken in (the routing module may pass the link frames
// as soon as it has registered it), but the crypto object takes them only
// once the login has completed: until then they wait, and the completion
// sends them, in their order and before anything queued after it.
//
// Locks: the connection lock (this object's CCSI) guards the state flags,
// the crypto object and the send-now step. A caller's held lock is handed
// over: the hand-over section is entered, the caller's lock released, the
// connection lock taken, and the section left; calls into the crypto object
// hand the connection lock over the same way, so no thread holds both. The
// host, name, pending-list and out-queue locks guard only their own data and
// are taken last. No dispatcher lock is held while a module runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "frame/link_notif.h"
#include "module/router_interfaces.h"
#include "runtime/instance_count.h"
#include "runtime/iocp.h"
#include "runtime/lock.h"
#include "runtime/queue_man.h"
#include "zvsys/mqstat.h"

class ILoginCallback;
class CSchDummyPingTask;

// One received frame: an aligned copy of its header and its body, either
// borrowed from the received chunk or a block of the frame block pool that
// this record owns.
struct OwnedBuffer {
    LLMsgHeader header{};
    unsigned char* body = nullptr;
    bool owned = false;
    size_t capacity = 0;

    // A block of header.size bytes (none for 0, still owned);
    // COMMON:NO_MEMORY when memory runs out.
    ZvErrCode Alloc();
    void Borrow(const unsigned char* bytes) {
        body = const_cast<unsigned char*>(bytes);
        owned = false;
    }
    // Copies a borrowed body into a block of its own; 1 when memory runs out.
    ZvErrCode MakeOwned();
    void Free();
};

// The link's out queue: one FIFO of frame buffers with its own lock.
class COutSendQueue : public IBytesPriorProtPtrList {
  public:
    ~COutSendQueue() override { Clear(true); }
    IBytesWLen* Pop(bool lock) override;
    void Clear(bool lock) override;
    bool Push(IBytesWLen* buffer, bool lock) override;
    bool Empty() const { return m_fifo.Count() == 0; }

  private:
    CQueueManRc<IBytesWLen> m_fifo;
};

// While one lives on a thread, the posts that send the frames queued on
// that thread wait for its end or for Flush: a thread that takes frames in
// a row wakes a sending worker once per connection for them, not once per
// frame. Nested ones add nothing. A thread that is to wait for anything
// flushes first.
class SendBatch {
  public:
    SendBatch();
    ~SendBatch();
    SendBatch(const SendBatch&) = delete;
    SendBatch& operator=(const SendBatch&) = delete;
    // Makes the posts held so far.
    static void Flush();
};

class CDataDisp final : public ICryptoConnHandler,
                        public IMsgConnection,
                        public CCSI,
                        public IIocpTask,
                        private module::CInstanceCounted<module::Counted::CDataDisp> {
  public:
    // `services` and `notif` outlive the dispatcher. Reads [ZvMQROUTER]
    // "connection_check_delay" (ms, at least 1000).
    CDataDisp(IModuleServices* services, CLinkNotifMan* notif, bool is_default);

    // One count for every base.
    int32_t AddRef() override { return m_rc.fetch_add(1, std::memory_order_relaxed) + 1; }
    int32_t Release() override;
    // A reference unless the count already reached 0 (the object is going).
    bool TryAddRef();

    // Called once, right after the link's crypto object was made.
    void Attach(IConnCrypto* crypto);
    // Hands the crypto object (with its reference) to the caller.
    void Detach(IConnCrypto** crypto);

    // IMsgConnection
    int64_t GetLUID() override { return m_luid; }
    uint64_t GetRouteKey() override;
    bool IsOutgoing() override { return m_outgoing; }
    const char* GetHost(char* buffer, size_t size) override;
    uint32_t GetPort() override;
    bool IsDefault() override { return m_is_default; }
    void GetName(char* buffer, size_t size) override;
    bool CheckSender(uint32_t system_type, const void* body, uint32_t size) override;
    ZvErrCode Connect(ICs* held) override;
    void Disconnect(bool set_dead, bool graceful, ICs* held) override;
    ZvErrCode SendLLMsg(uint32_t system_type, const void* body, uint32_t size, ICs* held,
                        uint32_t flags) override;
    ZvErrCode Send(IBytesWLen* frame, ICs* held) override;
    ZvErrCode Post(IBytesWLen* frame) override;
    ZvErrCode PostLLMsg(uint32_t system_type, const void* body, uint32_t size,
                        uint32_t flags) override;
    void PostDisconnect(bool set_dead, bool graceful) override;
    void Login(ILoginCallback* callback, IBytesWLen* login_data) override;
    uint32_t IsLoggedIn() override { return m_logged_in.load(std::memory_order_acquire); }
    bool IsPeerGone() override;

    // ICryptoConnHandler
    void OnLoginSucceeded(bool local, bool opos_def, bool trusted, const char* peer, ICs* held,
                          ICall* completion) override;
    void OnLoginFailed(ZvErrCode code, ICs* held) override;
    void OnClose(uint32_t code, bool final, ICs* held) override;
    void OnDataReceived(const void* data, uint32_t length, ICs* held) override;

    // IIocpTask: sends what is queued.
    void Execute(ICs* held) override;
    const char* GetName() override { return "CDataDisp"; }

    // For tests and statistics.
    int32_t CheckDelay() const { return m_check_delay; }
    int64_t MessagesReceived() const { return m_msgs_received.load(); }
    int64_t MessagesSent() const { return m_msgs_sent.load(); }

    class CIocpMsg_post_Disconnect;
    class CLoginCompletion;

  private:
    ~CDataDisp() override;

    // The login numbered `login` has completed: the crypto object takes
    // frames from now on, and what waits goes out.
    void OnLoginCompleted(uint32_t login);

    // Takes the connection lock, handing the caller's held lock over.
    void HandOver(ICs* held);
    // Queues a buffer for sending (no lock needed).
    ZvErrCode QueueForSend(IBytesWLen* frame);
    // Connection lock held on entry, released on every path.
    ZvErrCode SendNow();
    // Posts the dispatcher to the completion port to send; held while a
    // SendBatch lives on the thread.
    void PostSelf();
    void PostSelfNow();
    friend class SendBatch;
    // Cuts the chunk into `out`; connection lock held.
    ZvErrCode Parse(const unsigned char* data, size_t length, std::vector<OwnedBuffer>& out);
    void ResetParser();
    // Connection lock held: appends to the pending list, or takes the whole
    // list into `work` when no other thread dispatches (*dispatch true).
    // COMMON:NO_MEMORY when bodies could not be kept (the frames are lost).
    ZvErrCode Enqueue(std::vector<OwnedBuffer>& local, std::vector<OwnedBuffer>& work,
                      bool* dispatch);
    void Dispatch(std::vector<OwnedBuffer>& work);
    void RegisterNameStat();
    void UnregisterNameStat();
    void EnablePing(uint32_t enabled);

    std::atomic<int32_t> m_rc{1};
    IModuleServices* m_services;
    CLinkNotifMan* m_notif;

    IConnCrypto* m_crypto = nullptr;
    bool m_attached = false;
    std::mutex m_host_lock;
    IConnectionHostsInfo* m_hosts_info = nullptr;
    bool m_recv_stopped = true;
    std::atomic<bool> m_send_locked{true};
    // Under the connection lock: the current login (counted from 1) and
    // whether it has completed, so that send-now hands frames on.
    uint32_t m_login_count = 0;
    bool m_send_ready = false;
    std::atomic<uint32_t> m_logged_in{0};
    const bool m_is_default;
    std::atomic<bool> m_local{false};
    std::atomic<bool> m_trusted{false};
    int64_t m_luid = 0;
    bool m_outgoing = false;
    std::atomic<uint64_t> m_route_key{0};
    std::mutex m_name_lock;
    std::string m_peer_name;
    std::string m_addr_text;

    // Frame parser: state survives between chunks.
    bool m_reading_header = true;
    uint64_t m_bytes_needed = NS_ZvMQ::kLLMsgHeaderSize;
    OwnedBuffer m_current;
    unsigned char m_header_bytes[NS_ZvMQ::kLLMsgHeaderSize] = {};
    uint64_t m_body_filled = 0;

    std::mutex m_pending_lock;
    std::vector<OwnedBuffer> m_pending;
    bool m_dispatching = false;

    COutSendQueue m_out;

    ZvMQStatModule* m_stat_handle = nullptr;
    std::atomic<int64_t> m_msgs_received{0};
    std::atomic<int64_t> m_msgs_sent{0};
    ZvMQStatModule* m_name_stat_handle = nullptr;
    const char* m_name_stat_text = nullptr;

    std::mutex m_hand_over;

    ISchJob* m_check_job = nullptr;
    CSchDummyPingTask* m_check_task = nullptr;
    int32_t m_check_delay;
};

// The connection check: posts a 0x1005 frame on its link while enabled.
class CSchDummyPingTask final
    : public iocp::CIocpTask,
      private module::CInstanceCounted<module::Counted::CSchDummyPingTask> {
  public:
    explicit CSchDummyPingTask(CDataDisp* disp);
    ~CSchDummyPingTask() override;
    void Execute(ICs* held) override;
    const char* GetName() override { return "CSchDummyPingTask"; }
    void SetEnabled(uint32_t enabled) { m_enabled.store(enabled); }
    // Drops the dispatcher's reference (at detach).
    void Clear();

  private:
    std::mutex m_lock;
    CDataDisp* m_disp;
    std::atomic<uint32_t> m_enabled{1};
};

// Runs a posted Disconnect on a worker of the completion port.
class CDataDisp::CIocpMsg_post_Disconnect final : public iocp::CIocpTask {
  public:
    CIocpMsg_post_Disconnect(CDataDisp* disp, bool set_dead, bool graceful);
    ~CIocpMsg_post_Disconnect() override;
    void Execute(ICs* held) override;
    const char* GetName() override { return "CIocpMsg_post_Disconnect"; }

  private:
    CDataDisp* m_disp;
    bool m_set_dead;
    bool m_graceful;
};

// The statistics actions "disconnect" and "disconnect_dead": post a graceful
// disconnect of the link. Holds no reference (the dispatcher unregisters
// its statistics before it goes).
class IStatFunctorDisconnect final
    : public IStatFunctor,
      private module::CInstanceCounted<module::Counted::IStatFunctorDisconnect> {
  public:
    IStatFunctorDisconnect(bool dead, CDataDisp* disp) : m_dead(dead), m_disp(disp) {}
    char* Call(bool by_name) override;
    void FreeText(char* text) override;

  private:
    bool m_dead;
    CDataDisp* m_disp;
};
