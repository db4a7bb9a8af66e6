/*
 * Keeps tables that map a service name to its address records, and turns such tables, resolve
 * requests and replies into message bodies and back. A record holds a reference on the connection
 * that owns it, so dropping records by owner can compare plain pointers. Lookups for a caller go
 * through PickAddress, which rotates over a name's records and skips excluded ones. Compose and
 * ReadServicesInfo are the two ends of one block form and must change together, as must each
 * compose and parse pair of the resolve messages. The local table also shows its records as
 * statistics.
 */
#include "services/services_info.h"

#include <strings.h>

#include <algorithm>
#include <cstring>

#include "zvsys/log.h"
#include "zvsys/mqstat.h"
#include "zvsys/trace.h"

namespace NS_RouterServices {
namespace {

constexpr const char* kCategory = "MqServices";
constexpr ZvErrCode kBad = zverr::MSG_BAD_PARSE_BLOCK;
constexpr size_t kAddressBuffer = 1025;
constexpr char kSelf[] = "$(SELF).";
// sizeof counts the terminator, so one is taken off and the prefix length is 8.
constexpr size_t kSelfLength = sizeof kSelf - 1;

bool Selected(const ServiceAddressInfo& r, Selection selection, IMsgConnection* owner) {
    switch (selection) {
        case Selection::All:
            return true;
        case Selection::Type1:
            return r.serviceType == kTypeUpAndDirect;
        case Selection::NotType0:
            return r.serviceType != kTypeLocalOnly;
        case Selection::Owner:
            return r.owner == owner;
        case Selection::OwnerType1:
            return r.owner == owner && r.serviceType == kTypeUpAndDirect;
        case Selection::OwnerNotType0:
            return r.owner == owner && r.serviceType != kTypeLocalOnly;
    }
    return false;
}

// One text; the null form, and a text of stored length 0, read as "" (the
// library's parser hands out an empty terminated text for both).
ZvErrCode ReadText(CZvParseState* state, const char** text) {
    *text = nullptr;
    if (const ZvErrCode rc = ZvMsgParseGetPointer(state, "c", text)) return rc;
    if (*text == nullptr) *text = "";
    return 0;
}

}  // namespace

// Both texts keep their terminator, so pairs can be appended one after another and split again:
// "echo" with "n.app" adds 5 + 6 = 11 bytes.
void AppendRemovedPair(std::string* out, std::string_view name, std::string_view address) {
    out->append(name).push_back('\0');
    out->append(address).push_back('\0');
}

// The reference keeps the connection object alive as long as the record, so its pointer cannot
// come to mean another connection while owners are compared. A null owner is allowed.
ServiceAddressInfo::ServiceAddressInfo(std::string_view addr, IMsgConnection* conn, int32_t type)
    : address(addr), owner(conn), serviceType(type) {
    if (owner) owner->AddRef();
}

ServiceAddressInfo::~ServiceAddressInfo() {
    if (owner) owner->Release();
}

CSvcsInfo::~CSvcsInfo() = default;

// Creates an empty list for an unknown name, so a caller that only wants to look should use find
// instead.
ServiceAddressList& CSvcsInfo::ListOf(std::string_view name) {
    auto it = m_map.find(name);
    if (it == m_map.end()) it = m_map.emplace(std::string(name), ServiceAddressList{}).first;
    return it->second;
}

// A duplicate is the same address under the same name, whatever its owner or type; the first
// record then stays as it was. A list just created by ListOf has no duplicates, so it does not
// stay empty.
ZvErrCode CSvcsInfo::AddAddress(std::string_view name, std::string_view address,
                                IMsgConnection* owner, int32_t type) {
    ServiceAddressList& list = ListOf(name);
    for (const auto& r : list.records)
        if (r->address == address) return zverr::SERV_ALREADY_REGISTERED;
    list.records.push_back(std::make_unique<ServiceAddressInfo>(address, owner, type));
    return 0;
}

// The table keeps ownership of the result. Records are held by unique_ptr, so adding others does
// not move it, but removing it leaves the pointer dangling.
ServiceAddressInfo* CSvcsInfo::Find(std::string_view name, std::string_view address) {
    const auto it = m_map.find(name);
    if (it == m_map.end()) return nullptr;
    for (const auto& r : it->second.records)
        if (r->address == address) return r.get();
    return nullptr;
}

// A null only_owner means that the owner is not checked. The type is written only when a record is
// removed; on false the caller's value is untouched.
bool CSvcsInfo::Remove(std::string_view name, std::string_view address, IMsgConnection* only_owner,
                       int32_t* type) {
    const auto it = m_map.find(name);
    if (it == m_map.end()) return false;
    auto& records = it->second.records;
    const auto r = std::find_if(records.begin(), records.end(),
                                [&](const auto& p) { return p->address == address; });
    if (r == records.end() || (only_owner != nullptr && (*r)->owner != only_owner)) return false;
    // Read before the erase, which destroys the record.
    if (type) *type = (*r)->serviceType;
    records.erase(r);
    // The name goes with its last record, and its rotation position with it.
    if (records.empty()) m_map.erase(it);
    return true;
}

void CSvcsInfo::RemoveConnection(IMsgConnection* connection, std::string* removed) {
    for (auto it = m_map.begin(); it != m_map.end();) {
        auto& records = it->second.records;
        bool noted = false;
        // Runs before the erase because the noted address is read from the record. At most one
        // pair per name is noted, and only for a direct-only record; the erase below takes the
        // connection's records of every type.
        for (const auto& r : records) {
            if (r->owner == connection && r->serviceType == kTypeDirectOnly && !noted) {
                if (removed) AppendRemovedPair(removed, it->first, r->address);
                noted = true;
            }
        }
        const auto before = records.size();
        std::erase_if(records, [&](const auto& r) { return r->owner == connection; });
        if (records.empty() && before != 0)
            it = m_map.erase(it);
        else
            ++it;
    }
}

void CSvcsInfo::Clear() {
    m_map.clear();
}

// Writes a name, its addresses, then an empty text before the next name: a with x and y, b with z
// gives "a" "x" "y" "" "b" "z". With nothing selected it returns 0 and adds nothing. After an
// error the buffer may hold part of a block.
ZvErrCode CSvcsInfo::Compose(CZvComposeBuffer* buffer, Selection selection,
                             IMsgConnection* owner) const {
    const std::string* last = nullptr;
    for (const auto& [name, list] : m_map) {
        for (const auto& r : list.records) {
            // An empty address would read back as the end of the name's list, so such records are
            // left out.
            if (!Selected(*r, selection, owner) || name.empty() || r->address.empty()) continue;
            // The name is written at its first selected record, so a name with none selected
            // leaves no trace in the block.
            if (last == nullptr || *last != name) {
                if (buffer->length != 0)
                    if (const ZvErrCode rc = ZvMsgCompose(buffer, "c", "")) return rc;
                if (const ZvErrCode rc = ZvMsgCompose(buffer, "c", name.c_str())) return rc;
                last = &name;
            }
            if (const ZvErrCode rc = ZvMsgCompose(buffer, "c", r->address.c_str())) return rc;
        }
    }
    return 0;
}

// Takes the records in turn. With three records and pick 2, it stores 3 and tries 2, 0, 1; the
// next call finds 3 out of range and starts at 0. The position moves by one from the start,
// whichever record is returned.
bool CSvcsInfo::PickAddress(std::string_view name, const std::vector<ExcludeEntry>& exclude,
                            bool expand_self, std::string* address) {
    const auto it = m_map.find(name);
    if (it == m_map.end() || it->second.records.empty()) return false;
    ServiceAddressList& list = it->second;
    const size_t count = list.records.size();
    if (list.pick >= count) list.pick = 0;
    const size_t start = list.pick;
    list.pick = static_cast<uint32_t>(start + 1);

    IRouter* router = m_services ? m_services->GetRouter() : nullptr;
    const auto usable = [&](const ServiceAddressInfo& r, std::string* out) {
        *out = expand_self ? ExpandSelf(router, r.address) : r.address;
        // Exclusion needs the router to compare addresses; without one, the first record tried is
        // accepted.
        if (exclude.empty() || router == nullptr) return true;
        for (const ExcludeEntry& e : exclude) {
            bool same_node = false, same_app = false;
            if (router->CompareAddresses(out->c_str(), e.address.c_str(), true, &same_node,
                                         &same_app) != 0)
                continue;
            // A node_only entry rules out every address on its node, another entry only the same
            // application there. An entry that could not be compared was passed over above.
            if (same_node && (e.node_only || same_app)) return false;
        }
        return true;
    };
    for (size_t k = 0; k < count; ++k) {
        const size_t at = (start + k) % count;
        if (usable(*list.records[at], address)) return true;
    }
    // The check writes each candidate to the output even when it rejects it, so the last one must
    // be wiped.
    address->clear();
    return false;
}

// Runs before the base class destroys the map, while the records that the statistics were
// registered with still exist.
CSvcsInfoLocal::~CSvcsInfoLocal() {
    for (auto& [name, list] : m_map)
        for (auto& r : list.records) Unpublish(r.get(), false);
}

// The statistic is given the buffer of stat_text, with the terminator counted in its size, so that
// text must not change while the handle is registered. Without a statistics object the handle is
// left as it was.
void CSvcsInfoLocal::Publish(const std::string& name, ServiceAddressInfo* record) {
    IStat* stat = m_services ? m_services->GetStat() : nullptr;
    record->stat_text = record->address;
    if (stat == nullptr) return;
    ZvMQStatModule* module = nullptr;
    stat->RegisterModule(record, "ServiceName", &module);
    record->stat_handle = module;
    if (module != nullptr)
        stat->AnnounceStatisticForUserData(module, name.c_str(), zvmqstat::TEXT,
                                           record->stat_text.c_str(), record->stat_text.size() + 1,
                                           0, nullptr);
}

// Can be called again: the handle is dropped even when unregistering fails, and a second call just
// clears the text. The text is cleared last because the registration was given its buffer.
void CSvcsInfoLocal::Unpublish(ServiceAddressInfo* record, bool log_failure) {
    if (record->stat_handle != nullptr) {
        IStat* stat = m_services ? m_services->GetStat() : nullptr;
        const ZvErrCode rc =
            stat ? stat->UnregisterModule(record->stat_handle) : zverr::COMMON_OBJECT_NOT_INITED;
        if (rc != 0 && log_failure)
            ZV_TRACE(ZvLogErrorWithCodeEx, rc, kCategory, "Couldn't unregister module %p",
                     static_cast<void*>(record->stat_handle));
        record->stat_handle = nullptr;
    }
    record->stat_text.clear();
}

CSvcsInfoStatic::~CSvcsInfoStatic() = default;
CSvcsInfoDown::~CSvcsInfoDown() = default;

// On node "n1", "$(SELF).echo" becomes "n1.echo"; the prefix matches in any letter case. The
// address comes back unchanged when it lacks the prefix, there is no router, or the node name is
// empty or cannot be had.
std::string ExpandSelf(IRouter* router, std::string_view address) {
    // The length is tested first because a string_view need not be terminated.
    if (address.size() < kSelfLength || ::strncasecmp(address.data(), kSelf, kSelfLength) != 0 ||
        router == nullptr)
        return std::string(address);
    char node[kAddressBuffer] = "";
    if (router->GetNodeName(node, sizeof node) != 0 || node[0] == '\0') return std::string(address);
    std::string out(node);
    out.push_back('.');
    out.append(address.substr(kSelfLength));
    return out;
}

// For "a" "x" "y" "" "b" "z" it calls on_name(a), on_address(a, x), on_address(a, y), on_name(b),
// on_address(b, z). Callbacks run while reading, so those made before a parse error are not
// undone.
ZvErrCode ReadServicesInfo(const void* body, uint64_t size,
                           const std::function<void(const char*)>& on_name,
                           const std::function<void(const char*, const char*)>& on_address) {
    if (body == nullptr || size == 0) return kBad;
    CZvParseState state(body, size);
    while (state.position < state.size) {
        const char* name = nullptr;
        if (const ZvErrCode rc = ReadText(&state, &name)) return rc;
        on_name(name);
        while (state.position < state.size) {
            const char* address = nullptr;
            if (const ZvErrCode rc = ReadText(&state, &address)) return rc;
            // An empty text ends this name's addresses and the next text is a name; the end of the
            // body ends them too.
            if (address[0] == '\0') break;
            on_address(name, address);
        }
    }
    return 0;
}

ZvErrCode ParseResolveRequest(const void* body, uint64_t size, ResolveRequest* out) {
    if (out == nullptr) return zverr::COMMON_WRONG_ARGUMENTS;
    *out = ResolveRequest{};
    if (body == nullptr || size == 0) return kBad;
    CZvParseState state(body, size);
    uint32_t count = 0;
    ZvErrCode rc = ReadText(&state, &out->requester);
    if (rc == 0) rc = ZvMsgParseGetPointer(&state, "u8", &out->send_id);
    if (rc == 0) rc = ReadText(&state, &out->service);
    if (rc == 0) rc = ZvMsgParseGetPointer(&state, "u4", &count);
    // Every entry takes at least six bytes: the count cannot ask for more.
    for (uint32_t k = 0; rc == 0 && k < count; ++k) {
        const char* text = nullptr;
        uint8_t node_only = 0;
        rc = ReadText(&state, &text);
        if (rc == 0) rc = ZvMsgParseGetPointer(&state, "u1", &node_only);
        if (rc == 0) out->exclude.push_back({text, node_only != 0});
    }
    // A failure part way clears what was read so far, so the caller does not see half a request.
    if (rc != 0) *out = ResolveRequest{};
    return rc;
}

// The count goes ahead of the entries, and the field order must match ParseResolveRequest. An
// error stops the writing and may leave a partial buffer.
ZvErrCode ComposeResolveRequest(CZvComposeBuffer* buffer, const char* requester, uint64_t send_id,
                                const char* service, const std::vector<ExcludeEntry>& exclude) {
    ZvErrCode rc = ZvMsgCompose(buffer, "cu8cu4", requester, send_id, service,
                                static_cast<uint32_t>(exclude.size()));
    for (const ExcludeEntry& e : exclude) {
        if (rc != 0) break;
        rc = ZvMsgCompose(buffer, "cu1", e.address.c_str(), static_cast<unsigned>(e.node_only));
    }
    return rc;
}

// The return value tells whether the body could be read, *code what the answering side reported.
// The address stays null on either failure; both outputs must be non-null.
ZvErrCode ParseResolveReply(const void* body, uint64_t size, ZvErrCode* code,
                            const char** address) {
    *code = 0;
    *address = nullptr;
    if (body == nullptr || size == 0) return kBad;
    CZvParseState state(body, size);
    if (const ZvErrCode rc = ZvMsgParseGetPointer(&state, "u4", code)) return rc;
    if (*code != 0) return 0;
    return ReadText(&state, address);
}

// A failure carries the code alone, which is why the parser stops reading after a nonzero code.
ZvErrCode ComposeResolveReply(CZvComposeBuffer* buffer, ZvErrCode code, const char* address) {
    if (code != 0) return ZvMsgCompose(buffer, "u4", code);
    return ZvMsgCompose(buffer, "u4c", code, address);
}

}  // namespace NS_RouterServices
