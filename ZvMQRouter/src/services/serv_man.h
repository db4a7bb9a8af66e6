// NS_RouterServices::CServMan, the router's service registry: programs
// register service names with their addresses, any node of the router tree
// resolves a name to an address. Four tables: this router's programs
// (local), the ini file's [ZvMqSvcInfo] (static), what directly linked
// routers announce (direct) and what down links announce (down). Routers
// exchange the tables in LL messages 0x6000 to 0x6FFF.
//
// Threads: every table, the node name and role and the up link belong to the
// main thread. The IServices operations and ProcessLLMsg only queue a call
// object there; link notifications and SetNodeName arrive there. Answers to
// a resolution asked up the tree come from the reply service's threads and
// touch only their own request object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "module/router_interfaces.h"
#include "services/services_info.h"
#include "zvsys/mq_transport.h"

namespace module {
class CModule;
}

namespace NS_RouterServices {

inline constexpr uint32_t kResolveType = 0x6000;
inline constexpr uint32_t kAddedUpType = 0x6001;
inline constexpr uint32_t kAddedDirectType = 0x6002;
inline constexpr uint32_t kRemovedUpType = 0x6003;
inline constexpr uint32_t kRemovedDirectType = 0x6004;
inline constexpr uint32_t kLastType = 0x6FFF;
inline constexpr uint32_t kDirectServiceRemovedType = 0x12004;
inline constexpr uint32_t kFlags = 0xD00;  // send priority 13

class CServMan : public IServices, public ILinkNotifHandler, public ILLMsgTypeProc {
  public:
    explicit CServMan(IModuleServices* services);
    ~CServMan() override;

    // IServices
    ZvErrCode Resolve(IServResolveCallback* callback, const char* service, int32_t timeout_ms,
                      const char* const* exclude, uint32_t exclude_count) override;
    ZvErrCode Register(IServOperCallback* callback, const char* service, const char* address,
                       int32_t service_type, IMsgConnection* owner) override;
    ZvErrCode Unregister(IServOperCallback* callback, const char* service, const char* address,
                         IMsgConnection* owner) override;
    void SetNodeName(const char* node, uint32_t role) override;

    // ILinkNotifHandler
    void OnLoginSucceeded(IMsgConnection*, bool, bool, const char*) override {}
    void OnLoginSucceededAfterUser(IMsgConnection* connection, bool local, bool opos_def,
                                   const char* peer) override;
    void OnLoginFailed(IMsgConnection*, ZvErrCode) override {}
    void OnClose(IMsgConnection* connection, uint32_t code, uint32_t link_kind,
                 const char* peer) override;

    // ILLMsgTypeProc: copies the frame into a call to the main thread.
    ZvErrCode ProcessLLMsg(const LLMsgHeader* header, const void* body,
                           IMsgConnection* from) override;

    // Fills the static table from [ZvMqSvcInfo] of the router's ini; the
    // enumeration's result.
    ZvErrCode LoadStaticServices();

    class CRegisterData;
    class CResolveData;
    class CProcessData;
    class CResolveRequestCb;

    // Read-only views for the router's own checks.
    const CSvcsInfo& LocalTable() const { return m_local; }
    const CSvcsInfo& StaticTable() const { return m_static; }
    const CSvcsInfo& DirectTable() const { return m_direct; }
    const CSvcsInfo& DownTable() const { return m_down; }
    const std::string& NodeName() const { return m_node_name; }
    const std::string& UpLinkPeer() const { return m_uplink_peer; }

  private:
    // Main-thread work of the call objects.
    void DoRegister(IServOperCallback* callback, const std::string& service, std::string address,
                    int32_t type, IMsgConnection* owner);
    void DoUnregister(IServOperCallback* callback, const std::string& service, std::string address,
                      IMsgConnection* owner);
    void DoResolve(IServResolveCallback* callback, const std::string& service, int32_t timeout_ms,
                   const std::vector<std::string>& exclude);
    void DoProcess(const LLMsgHeader& header, const std::vector<unsigned char>& body,
                   IMsgConnection* from);

    ZvErrCode OwnerAddress(IMsgConnection* owner, const std::string& service, int reg,
                           std::string* address);
    ZvErrCode AskUpLink(IServResolveCallback* callback, const std::string& service,
                        int32_t timeout_ms, const std::vector<ExcludeEntry>& exclude);
    void AnswerDown(const ResolveRequest& request, ZvErrCode code, const std::string& address);
    void ProcessResolveRequest(const std::vector<unsigned char>& body);
    // Services info comes from down links (0x6001, 0x6003) and direct links
    // (0x6002, 0x6004) only; a frame from any other connection is logged and
    // dropped, so that no program can plant or withdraw learned records.
    bool FromExpectedLink(uint32_t type, IMsgConnection* from);
    void AddFromBlock(CSvcsInfo& table, const std::vector<unsigned char>& body,
                      IMsgConnection* from, int32_t type, const char* block_error);
    void RemoveByBlock(CSvcsInfo& table, const std::vector<unsigned char>& body,
                       IMsgConnection* from, const char* block_error);
    // Tells the up link (type 1) and the direct links (types 1 and 2) of a
    // local record's one-pair block.
    void Announce(const CZvComposeBuffer& block, int32_t type, const std::string& service,
                  const std::string& address, uint32_t up_type, uint32_t direct_type,
                  const char* up_error, const char* direct_error);
    void PassUp(uint32_t type, const std::vector<unsigned char>& body);
    // Tells every local program of removed records (a notification body, or one record).
    void PostDirectServiceRemoved(const std::string& body);
    void PostDirectServiceRemoved(std::string_view name, std::string_view address);
    void RemoveConnectionRecords(CSvcsInfo& table, IMsgConnection* connection);
    // Sends the selected records of `table`; nothing when they are none.
    void SendTable(const CSvcsInfo& table, Selection selection, IMsgConnection* owner,
                   IMsgConnection* on, uint32_t type, bool post_direct, const char* compose_error,
                   const char* send_error);
    void SetUpLink(IMsgConnection* connection, const char* peer);

    IModuleServices* m_services;
    CSvcsInfoLocal m_local;
    CSvcsInfoStatic m_static;
    CSvcsInfo m_direct;
    CSvcsInfoDown m_down;
    int32_t m_role = 0;
    std::string m_node_name;
    IMsgConnection* m_uplink = nullptr;
    std::string m_uplink_peer;
    IRouter* m_router;
};

// The load and unload functions of the module table's row.
bool LoadServicesModule(module::CModule* host);
void UnloadServicesModule(module::CModule* host);

}  // namespace NS_RouterServices
