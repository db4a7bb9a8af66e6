// The service tables of the router's service registry and the byte forms
// it exchanges with other routers.
//
// A table maps a service name (byte-wise order, case-sensitive) to the
// addresses that offer it, in the order they were added, with a pick index
// for round-robin choice. Records are held by pointer: a local record's
// statistics text is read in place by the statistics registry, so a record
// never moves while it lives.
//
// Services-info block: composer texts grouped by service, the name, then
// each address, then an empty text before the next group's name (none after
// the last group). Every table is used on the router's main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "module/router_interfaces.h"
#include "zvsys/compose.h"

struct ZvMQStatModule;

namespace NS_RouterServices {

// Types of records: known to this router only; announced up and to direct
// links; announced to direct links only.
inline constexpr int32_t kTypeLocalOnly = 0;
inline constexpr int32_t kTypeUpAndDirect = 1;
inline constexpr int32_t kTypeDirectOnly = 2;

// One address of one service.
struct ServiceAddressInfo {
    ServiceAddressInfo(std::string_view addr, IMsgConnection* conn, int32_t type);
    ~ServiceAddressInfo();
    ServiceAddressInfo(const ServiceAddressInfo&) = delete;
    ServiceAddressInfo& operator=(const ServiceAddressInfo&) = delete;

    std::string stat_text;                  // read in place while published
    ZvMQStatModule* stat_handle = nullptr;  // "ServiceName" module, null when none
    std::string address;
    IMsgConnection* owner = nullptr;  // one reference; null for static records
    int32_t serviceType = kTypeLocalOnly;
};

struct ServiceAddressList {
    std::vector<std::unique_ptr<ServiceAddressInfo>> records;
    uint32_t pick = 0;
};

// An address a resolution must not give: a node and an application, or a
// whole node.
struct ExcludeEntry {
    std::string address;
    bool node_only = false;
};

// Which records a composed block takes.
enum class Selection { All, Type1, NotType0, Owner, OwnerType1, OwnerNotType0 };

class CSvcsInfo {
  public:
    using Map = std::map<std::string, ServiceAddressList, std::less<>>;

    explicit CSvcsInfo(IModuleServices* services) : m_services(services) {}
    virtual ~CSvcsInfo();
    CSvcsInfo(const CSvcsInfo&) = delete;
    CSvcsInfo& operator=(const CSvcsInfo&) = delete;

    // Appends a record (the owner gets a reference of the record's);
    // SERV:ALREADY_REGISTERED when the service has that address already.
    ZvErrCode AddAddress(std::string_view name, std::string_view address, IMsgConnection* owner,
                         int32_t type);
    // The service's list, created empty when there is none.
    ServiceAddressList& ListOf(std::string_view name);
    ServiceAddressInfo* Find(std::string_view name, std::string_view address);
    // Removes the record of that name and address (of `only_owner` when it
    // is given) and the name when its list becomes empty; false when there
    // is no such record. The removed record's type goes to `type`.
    bool Remove(std::string_view name, std::string_view address, IMsgConnection* only_owner,
                int32_t* type);
    // Removes every record of the connection; the first type-2 record of
    // each name is appended to `removed` as name, zero, address, zero.
    void RemoveConnection(IMsgConnection* connection, std::string* removed);
    void Clear();

    // Appends the selected records as services-info groups; an empty text
    // goes before the first group when the buffer already holds something.
    ZvErrCode Compose(CZvComposeBuffer* buffer, Selection selection,
                      IMsgConnection* owner = nullptr) const;

    // Round-robin choice of an address of `name` that no entry excludes.
    // With `expand_self` a static "$(SELF)." address is expanded first, and
    // the expanded form is what `address` receives.
    bool PickAddress(std::string_view name, const std::vector<ExcludeEntry>& exclude,
                     bool expand_self, std::string* address);

    Map& Entries() { return m_map; }
    const Map& Entries() const { return m_map; }

  protected:
    IModuleServices* m_services;
    Map m_map;
};

// Records of this router's own programs: their statistics modules go with them.
class CSvcsInfoLocal : public CSvcsInfo {
  public:
    using CSvcsInfo::CSvcsInfo;
    ~CSvcsInfoLocal() override;
    // Publishes the record's address as the statistic named after the service.
    void Publish(const std::string& name, ServiceAddressInfo* record);
    // Withdraws the record's statistics; a failure is logged.
    void Unpublish(ServiceAddressInfo* record, bool log_failure);
};

// Records of the router's ini file.
class CSvcsInfoStatic : public CSvcsInfo {
  public:
    using CSvcsInfo::CSvcsInfo;
    ~CSvcsInfoStatic() override;
};

// Records announced from below by down links.
class CSvcsInfoDown : public CSvcsInfo {
  public:
    using CSvcsInfo::CSvcsInfo;
    ~CSvcsInfoDown() override;
};

// One removed record in a Direct_Service_Removed notification's body: the
// name, a zero, the address, a zero.
void AppendRemovedPair(std::string* out, std::string_view name, std::string_view address);

// "$(SELF).app" (the prefix in any case) as "<node>.app" with the router's
// current node name; unchanged without a node name.
std::string ExpandSelf(IRouter* router, std::string_view address);

// Reads a services-info block: `on_name` for every group's name,
// `on_address` for each of its addresses. A null text reads as an empty
// one; a text without its zero or past the end is MSG:BAD_PARSE_BLOCK
// (what was read before it has been handed on).
ZvErrCode ReadServicesInfo(
    const void* body, uint64_t size, const std::function<void(const char* name)>& on_name,
    const std::function<void(const char* name, const char* address)>& on_address);

// A resolve request from a down link.
struct ResolveRequest {
    const char* requester = nullptr;
    uint64_t send_id = 0;
    const char* service = nullptr;
    std::vector<ExcludeEntry> exclude;
};
// Pointers of `out` point into the body.
ZvErrCode ParseResolveRequest(const void* body, uint64_t size, ResolveRequest* out);
ZvErrCode ComposeResolveRequest(CZvComposeBuffer* buffer, const char* requester, uint64_t send_id,
                                const char* service, const std::vector<ExcludeEntry>& exclude);

// A resolve reply: the code and, for 0, the address (a pointer into the body).
ZvErrCode ParseResolveReply(const void* body, uint64_t size, ZvErrCode* code, const char** address);
ZvErrCode ComposeResolveReply(CZvComposeBuffer* buffer, ZvErrCode code, const char* address);

}  // namespace NS_RouterServices
