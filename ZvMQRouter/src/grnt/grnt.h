// Guaranteed delivery: the router of the sender's node (the source node)
// keeps a guaranteed message in its database and sends it to the router of
// the receiver's node (the destination node) until that router has stored it
// too; the destination router posts it to the receiving program until the
// program acknowledges it. A confirmation, when asked for, travels back the
// same way. Finished and expired messages leave their id among the
// duplicates, so that a message or confirmation arriving again is answered
// without being delivered twice.
//
// Frames: 0x8000 message (router to router, with a reply), 0x8001
// confirmation (router to router, with a reply), 0x8002 the receiving
// program's acknowledgement, 0x8003 the sending program's acknowledgement of
// the confirmation; 0x4010 and 0x4011 go to the programs. Log category
// "mqgrnt".
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "module/module_interfaces.h"
#include "module/router_interfaces.h"
#include "zvdb/zvdb.h"
#include "zvsys/lock.h"
#include "zvsys/msg.h"
#include "zvsys/zv_time.h"

namespace module {
class CModule;
}

namespace NS_RouterGRNT {

// Message states, also stored.
enum : uint8_t {
    kSending = 10,           // source: being sent to the destination node
    kWaitConfirmation = 11,  // source: the destination node has it
    kConfirming = 12,        // source: the confirmation goes to the sending program
    kPosting = 20,           // destination: posted to the receiving program
    kConfirmBack = 21,       // destination: confirmation sent to the source node
    kFinished = 100,         // memory only
};

constexpr uint32_t kDbVersion = 12;
constexpr uint32_t kPartSize = 4096;
constexpr int32_t kDupKeepSeconds = 5184000;  // 60 days

// A row of "grnt_msg", its fields in the table's order.
struct DbRec_Grnt_msg {
    uint64_t grnt_id = 0;
    uint8_t msg_state = 0;
    char addr_from[256] = {};
    char addr_to[256] = {};
    uint32_t block_size = 0;
    ZvTIME expire_moment{};
    uint32_t repeat_period = 0;
    uint32_t msg_flags = 0;
    uint32_t llmsg_flags = 0;
};

class CGRNT;

// The module's database: one connection and its three tables. Every
// operation runs under the module's lock.
class CGrntStore {
  public:
    CGrntStore() = default;
    ~CGrntStore() { Close(); }
    CGrntStore(const CGrntStore&) = delete;
    CGrntStore& operator=(const CGrntStore&) = delete;

    // Opens the database (and its tables); `created` tells whether the
    // tables were just made (nothing to load then).
    ZvErrCode Open(const std::string& connect, bool must_exist, bool* created);
    void Close();
    bool IsOpen() const { return m_conn != nullptr; }

    // Reads every stored row in the driver's order.
    ZvErrCode LoadRows(void (*row)(void* user, const DbRec_Grnt_msg& rec), void* user);

    ZvErrCode Begin();
    ZvErrCode Commit();
    void Rollback();

    ZvErrCode StoreMessage(const DbRec_Grnt_msg& rec, const void* block, bool in_transaction);
    // `damaged` is set (code 3) when the stored parts do not make the block.
    ZvErrCode LoadBlock(const DbRec_Grnt_msg& rec, std::string* block, bool* damaged);
    ZvErrCode DeleteBlock(const DbRec_Grnt_msg& rec);
    ZvErrCode DeleteMessage(const DbRec_Grnt_msg& rec);
    ZvErrCode MoveToDups(const DbRec_Grnt_msg& rec, bool in_transaction);
    ZvErrCode UpdateState(const DbRec_Grnt_msg& rec, uint8_t state);
    ZvErrCode IsInDups(uint64_t id, bool* found);
    ZvErrCode DeleteExpiredDups(const ZvTIME& now);

  private:
    ZvErrCode OpenDatabase(const std::string& connect, NS_ZvSysScheme::ZvDBScheme* scheme,
                           bool must_exist, bool* created);
    ZvErrCode ReadVersion(uint32_t* version);
    ZvErrCode SetAsideOldTables(NS_ZvSysScheme::ZvDBScheme* scheme, uint32_t version);
    ZvErrCode DeleteById(ZvDBTable* table, uint64_t id, const char* where_failure,
                         const char* delete_failure);

    ZvDBConnection* m_conn = nullptr;
    ZvDBTable* m_msg = nullptr;
    ZvDBTable* m_block = nullptr;
    ZvDBTable* m_dup = nullptr;
    bool m_started = false;  // ZvDBStartup counted
};

class CGRNT : public IGRNT, public ILLMsgTypeProc {
  public:
    class CMsgInfo;
    class CMsgTimeout;
    class CTimer;

    explicit CGRNT(IModuleServices* services);
    ~CGRNT() override;
    CGRNT(const CGRNT&) = delete;
    CGRNT& operator=(const CGRNT&) = delete;

    // IGRNT
    ZvErrCode Start() override;
    void Stop() override;
    ZvErrCode Post(ZvMsg* msg, uint32_t flags, uint64_t* id) override;

    // ILLMsgTypeProc
    ZvErrCode ProcessLLMsg(const LLMsgHeader* header, const void* body,
                           IMsgConnection* from) override;

    bool RegisterTypes();

    // For the message objects and tasks (under the lock).
    CZvLock& Lock() { return m_lock; }
    void OnReply(CMsgInfo* msg, const LLMsgHeader* header, const void* reply);
    void OnReplyFailed(CMsgInfo* msg, ZvErrCode code);
    void OnRetry(CMsgInfo* msg, uint32_t generation);
    void Sweep();

  private:
    using Map = std::map<uint64_t, CMsgInfo*>;

    ZvErrCode EnsureOpen();
    ZvErrCode Open(bool must_exist);
    void Close();
    void ReadSettings();

    void SendToNode(CMsgInfo* msg, bool destination, const void* data, uint32_t size);
    void PostToApp(CMsgInfo* msg, bool destination, const void* data, uint32_t size);
    ZvErrCode ReadAddresses(const void* block, uint32_t size, const char* failure,
                            char (&full_to)[1025], char (&full_from)[1025], bool* same_node);
    ZvErrCode FindAcknowledged(const void* body, uint32_t size, IMsgConnection* from,
                               bool destination, CMsgInfo** out);
    void SendToDestinationNode(CMsgInfo* msg, const std::string* block);
    void SendConfirmationToSourceNode(CMsgInfo* msg);
    void PostToDestinationApp(CMsgInfo* msg, const std::string* block);
    void PostConfirmationToSourceApp(CMsgInfo* msg);
    void DeliveredToDestinationNode(CMsgInfo* msg);
    void RepeatStep(CMsgInfo* msg);
    void ScheduleRetry(CMsgInfo* msg);
    void CancelJob(CMsgInfo* msg);
    void Drop(CMsgInfo* msg);
    // Loads the block of a message not in hand; false when there is none to
    // send now (damaged: the message was dropped; else a retry is scheduled).
    bool BlockFor(CMsgInfo* msg, const std::string* in_hand, std::string* loaded,
                  const std::string** block);
    // The node's router address of a message's destination or source (cached).
    ZvErrCode RouterAddressOf(CMsgInfo* msg, bool destination, const char** out);
    // Whether `from` is the program the message belongs to ("to" or "from").
    bool IsProgramOf(IMsgConnection* from, const char* address);
    bool FromLocalLink(IMsgConnection* from);

    ZvErrCode OnMessageFrame(const LLMsgHeader* header, const void* body);
    ZvErrCode OnConfirmationFrame(const LLMsgHeader* header, const void* body);
    ZvErrCode OnDestinationAck(const void* body, uint32_t size, IMsgConnection* from);
    ZvErrCode OnSourceAck(const void* body, uint32_t size, IMsgConnection* from);

    IModuleServices* m_services;
    CZvLock m_lock;
    bool m_started = false;
    CGrntStore m_store;
    Map m_source;       // states below 19
    Map m_destination;  // states 20 to 28
    uint32_t m_expire_period = 2592000;
    uint32_t m_repeat_period = 300;
    uint32_t m_sweep_ms = 300000;
    std::string m_connect;
    ISchJob* m_sweep_job = nullptr;
};

// Creates the module for the process object and registers its frame types
// (the built-in module table's row).
bool LoadGrntModule(module::CModule* host);
void UnloadGrntModule(module::CModule* host);

}  // namespace NS_RouterGRNT
