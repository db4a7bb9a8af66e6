/*
 * Keeps two process-wide collections with different ownership. The live set holds bare pointers
 * and only answers whether a handle may be used, while the registry owns a reference to each
 * stream it lists. A handle enters the live set at creation and the registry once its opening has
 * started; freeing takes it out of both.
 */
#include "frame/registry.h"

#include <map>
#include <mutex>
#include <unordered_set>

#include "zvsys/lock.h"

namespace nm_ZvReplClient {

namespace {

struct Live {
    std::mutex mutex;
    std::unordered_set<CStream*> streams;
};

Live& TheLive() {
    static Live* live = new Live;  // outlives every static destructor
    return *live;
}

struct Registry {
    CZvLock lock;
    std::multimap<ZvMQConnHandle, CStream*> streams;
    uint64_t changes = 0;
};

Registry& TheRegistry() {
    static Registry* registry = new Registry;
    return *registry;
}

}  // namespace

void LiveAdd(CStream* stream) {
    Live& l = TheLive();
    std::lock_guard<std::mutex> guard(l.mutex);
    l.streams.insert(stream);
}

bool LiveRemove(CStream* stream) {
    Live& l = TheLive();
    std::lock_guard<std::mutex> guard(l.mutex);
    return l.streams.erase(stream) != 0;
}

// The lookup and the new reference happen under one hold of the lock. LiveRemove() has to wait for
// it, so the creator's reference cannot be dropped between the two steps.
CZvRcPtr<CStream> LiveFind(ZvReplDatastream handle) {
    if (handle == nullptr) return {};
    Live& l = TheLive();
    std::lock_guard<std::mutex> guard(l.mutex);
    if (l.streams.count(handle) == 0) return {};
    return CZvRcPtr<CStream>::Share(handle);
}

void RegistryInsert(ZvMQConnHandle connection, CStream* stream) {
    Registry& r = TheRegistry();
    stream->AddRef();
    CZvLockGuard guard(r.lock);
    r.streams.emplace(connection, stream);
    ++r.changes;
}

// The map is keyed by connection, so finding a stream means walking it. A stream that is not
// registered is no error.
void RegistryRemove(CStream* stream) {
    Registry& r = TheRegistry();
    CStream* found = nullptr;
    {
        CZvLockGuard guard(r.lock);
        for (auto it = r.streams.begin(); it != r.streams.end(); ++it) {
            if (it->second == stream) {
                found = it->second;
                r.streams.erase(it);
                ++r.changes;
                break;
            }
        }
    }
    // Released outside the lock, since this may be the last reference and destroy the stream.
    if (found) found->Release();
}

std::vector<CZvRcPtr<CStream>> RegistryStreamsOf(ZvMQConnHandle connection) {
    Registry& r = TheRegistry();
    std::vector<CZvRcPtr<CStream>> out;
    CZvLockGuard guard(r.lock);
    const auto range = r.streams.equal_range(connection);
    for (auto it = range.first; it != range.second; ++it)
        out.push_back(CZvRcPtr<CStream>::Share(it->second));
    return out;
}

size_t RegistryCollect(ZvMQConnHandle connection, CStream** out, size_t cap,
                       std::vector<CStream*>* more) {
    Registry& r = TheRegistry();
    CZvLockGuard guard(r.lock);
    const auto range = r.streams.equal_range(connection);
    const size_t count = static_cast<size_t>(std::distance(range.first, range.second));
    // Reserving before the first AddRef() means no later push_back() can throw and strand
    // references. With a capacity of 32, 33 streams all go to the vector and the array stays
    // unused.
    if (count > cap) more->reserve(count);
    size_t i = 0;
    for (auto it = range.first; it != range.second; ++it, ++i) {
        it->second->AddRef();
        if (count > cap)
            more->push_back(it->second);
        else
            out[i] = it->second;
    }
    return count;
}

std::vector<CZvRcPtr<CStream>> RegistryTakeAll() {
    Registry& r = TheRegistry();
    std::vector<CZvRcPtr<CStream>> out;
    CZvLockGuard guard(r.lock);
    // Adopts the reference without adding one, so clearing the map afterwards needs no Release().
    for (auto& [conn, stream] : r.streams) out.emplace_back(stream);  // the registry's reference
    if (!r.streams.empty()) ++r.changes;
    r.streams.clear();
    return out;
}

size_t RegistryCount() {
    Registry& r = TheRegistry();
    CZvLockGuard guard(r.lock);
    return r.streams.size();
}

ReplGlobals& Globals() {
    static ReplGlobals* g = new ReplGlobals;
    return *g;
}

}  // namespace nm_ZvReplClient
