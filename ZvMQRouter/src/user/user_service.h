// NS_RouterUser::CMqUserService: the router module that serves the programs
// connected to this router on the same machine. It takes every frame of the
// types 0x4001-0x400F, 0x7000-0x7001 and 0x4012-0x4016 from the type
// registry, checks it, hands the work to the routing module, the reply
// service, the service registry, guaranteed delivery or the log-in
// machinery, and answers the program with an operation result. It answers
// pings and trace routes addressed to the router, and gives the other
// modules IUser: post, send and reply as the router, and the node-status
// notifications (node_status.h).
//
// Concurrency: Process runs on the I/O thread of the connection whose frame
// it is; frames of different connections run at the same time. The service
// keeps no mutable state of its own; everything that changes state is
// handed to the main thread.
#pragma once

#include <cstdint>
#include <string>

#include "module/router_interfaces.h"
#include "user/node_status.h"

namespace module {
class CModule;
}

namespace NS_RouterUser {

class CMqUserService final : public ILLMsgTypeProc, public IUser {
  public:
    // Takes the reply service and the routing module from `services`.
    explicit CMqUserService(IModuleServices* services);
    ~CMqUserService() override;

    // Registers the three type ranges, in order; false when one is refused.
    bool RegisterTypes();

    // ILLMsgTypeProc: one received frame of the module's types.
    ZvErrCode ProcessLLMsg(const LLMsgHeader* header, const void* body,
                           IMsgConnection* from) override;

    // IUser
    ZvErrCode PostMsg(ZvMsg* msg, uint32_t ll_type, uint64_t* grnt_id) override;
    ZvErrCode SendMsg(ZvMsg* msg, IReplyCallback* callback, uint32_t timeout_ms, uint64_t* send_id,
                      uint32_t ll_type) override;
    ZvErrCode PostReply(ZvMsg* reply) override;
    void LinkConnected(uint32_t count, uint64_t luid) override;
    void LinkDisconnected(uint32_t count) override;
    void LinkEstablished(uint32_t count, uint64_t luid) override;
    void SetEstablishedCount(uint32_t count) override;
    void SetLoginFailed() override;
    void ClearLoginFailed() override;
    void SetNodeName(const char* name, uint32_t node_type, uint32_t login_id) override;
    void ResetLinkCounts(uint64_t luid) override;
    void PostRouterStateTo(IMsgConnection* connection) override;

    CNodeStatus& NodeStatus() { return m_node_status; }

  private:
    struct Fields;
    struct Destination {
        bool is_router = false;
        bool is_this_node = false;
    };

    static Fields FieldsOf(const std::string& block);
    ZvErrCode Malformed(IMsgConnection* from, const char* text);
    ZvErrCode CheckDestination(const char* category, const char* to, uint32_t type,
                               bool check_router, bool check_node, Destination* out);
    // The block with Zv_From set to the connection's address: `block` and
    // `size` are moved to `rebuilt` when it had to change.
    ZvErrCode ApplySenderAddress(const void** block, uint32_t* size, IMsgConnection* from,
                                 std::string* rebuilt);
    ZvErrCode PostGuaranteed(ZvMsg* msg, uint32_t flags, uint64_t* grnt_id);
    ZvErrCode PostFromProgram(const void* block, uint32_t size, IMsgConnection* from,
                              uint64_t* grnt_id);
    ZvErrCode ReplyFromProgram(const void* block, uint32_t size, IMsgConnection* from);
    ZvErrCode SendFromProgram(const void* block, uint32_t size, uint32_t timeout_ms,
                              IMsgConnection* from, uint64_t* send_id);
    ZvErrCode RegisterService(IMsgConnection* from, const void* rest, uint32_t size,
                              uint32_t oper_num, bool unregister);
    ZvErrCode ResolveService(IMsgConnection* from, const Fields& fields, uint32_t timeout_ms);
    ZvErrCode DeliverSend(const LLMsgHeader* header, const void* body);
    ZvErrCode AnswerPing(const void* block, uint32_t size);
    ZvErrCode StartTrace(const void* block, uint32_t size, IMsgConnection* from);
    ZvErrCode TraceHop(const void* body, uint32_t size, uint32_t direction);
    ZvErrCode PostTraceFrame(const char* destination, uint32_t type, const void* body,
                             uint64_t size);

    IModuleServices* m_services;
    IReplyService* m_reply;
    IRouter* m_router;
    CNodeStatus m_node_status;
};

// The module table's row.
bool LoadUserModule(module::CModule* host);
void UnloadUserModule(module::CModule* host);

}  // namespace NS_RouterUser
