// A call area: the shared memory a server and its client work on, and the
// objects that guard it and signal between them. On this system:
//   "/zv.<uid>.<scheme>_mapping"  POSIX shared memory with the area's bytes
//   "/zv.<uid>.<scheme>_sync"     a version word, the memory mutex and the
//                                 call mutex (robust, process-shared)
//   <runtime>/lrpc/<scheme>_server_semaphore, _client_semaphore,
//   _call_event<i>                FIFO semaphores (plat/fifo_semaphore.h)
// all owner-only. An object lives while a process holds it: each holder keeps
// a shared lock on both memory objects, and a server replaces objects that no
// live process holds.
//
// Everything read from the area is checked before use (another process can
// write it): the header once, into private memory, at open; the allocator's
// links at each step. Locks: the area object's lock, then the call mutex,
// then the event list's lock; the memory mutex is never held together with
// the call mutex. Every wait on the two mutexes is bounded by 1000 ms.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "lrpc/area_memory.h"
#include "lrpc/call_events.h"
#include "plat/fifo_semaphore.h"
#include "plat/named_shm.h"
#include "zvsys/rc.h"
#include "zvsys/scheme.h"

namespace NS_ZvLRPC {

struct CAreaNames {
    std::string scheme;
    std::string mapping;  // shared-memory names
    std::string sync;
    std::string folder;  // the FIFOs' folder
    std::string server_semaphore;
    std::string client_semaphore;
    std::string call_event;  // + index
};

// A scheme name is 1 to 64 of letters, digits, "_", "-", ".", ":" and does
// not start with "."; else COMMON:WRONG_ARGUMENTS (logged).
ZvErrCode MakeAreaNames(NS_ZvSysScheme::ZvDBScheme* scheme, CAreaNames* names);

// The parameter block size of each call index: the record structure size
// of the scheme's table with that index.
ZvErrCode ComputeParameterSizes(NS_ZvSysScheme::ZvDBScheme* scheme, std::vector<uint64_t>* sizes);

// The sync object's layout.
constexpr uint32_t kSyncVersion = 1;
constexpr size_t kSyncMemoryMutexAt = 64;
constexpr size_t kSyncCallMutexAt = 128;
constexpr size_t kSyncSize = 256;

// The header as read once from the area and checked.
struct CAreaHeader {
    uint32_t version, client_pid, area_size, scheme_size, scheme_offset, events_offset, call_count,
        exec_head, exec_tail;
};

class CArea : public IRc {
  public:
    ZvErrCode AllocBuffer(void** data, uint64_t size, uint32_t tag);
    ZvErrCode FreeBuffer(void* data);
    ZvErrCode GetFreeMemoryInfo(uint32_t* total, uint32_t* largest);

    unsigned char* Base() const { return static_cast<unsigned char*>(m_mapping.data()); }
    uint32_t Size() const { return static_cast<uint32_t>(m_mapping.size()); }
    const CAreaNames& Names() const { return m_names; }
    CCallEventList& Events() { return m_events; }
    plat::FifoSemaphore& ServerSemaphore() { return *m_server_semaphore; }
    plat::FifoSemaphore& ClientSemaphore() { return m_client_semaphore; }
    NS_ZvSysScheme::ZvDBScheme* Scheme() const { return m_scheme; }
    std::mutex& Lock() { return m_lock; }

    // The call mutex, with the "Call synchronization mutex" lines.
    ZvErrCode LockCalls();
    void UnlockCalls();

  protected:
    CArea() = default;
    ~CArea() override;

    // Opens the mapping (its own size), the sync object and the two
    // semaphores; COMMON:OBJECT_NOT_INITED, unlogged, when no live area
    // has the name.
    ZvErrCode OpenObjects();
    // Reads the header once and checks it against the mapping (mend: sizes,
    // blocks and list inside); also the version and the scheme block.
    ZvErrCode ReadHeader(CAreaHeader* header);
    // The version, the client warning, the scheme compared with `scheme`;
    // keeps the scheme from the area.
    ZvErrCode CheckArea(const CAreaHeader& header, NS_ZvSysScheme::ZvDBScheme* scheme);
    ZvErrCode CheckExecList();
    void LogHandles();
    void CloseAll();

    CAreaNames m_names;
    plat::NamedSharedMemory m_mapping;
    plat::NamedSharedMemory m_sync;
    // Shared with the waits on it as a wait handle (wait_handles.h).
    std::shared_ptr<plat::FifoSemaphore> m_server_semaphore =
        std::make_shared<plat::FifoSemaphore>();
    plat::FifoSemaphore m_client_semaphore;
    CCallEventList m_events;
    CAreaMemory m_memory{nullptr, 0, nullptr};
    NS_ZvSysScheme::ZvDBScheme* m_scheme = nullptr;
    std::mutex m_lock;
};

class CServerArea final : public CArea {
  public:
    // Attaches to a live area of the scheme's name, else creates one.
    ZvErrCode Create(uint32_t size, NS_ZvSysScheme::ZvDBScheme* scheme, uint32_t calls);
    ~CServerArea() override;

    // Call processing (server_calls.cpp).
    ZvErrCode GetWaitHandle(void** handle);
    ZvErrCode RegisterHandler(uint64_t index, void* handler, void* user);
    ZvErrCode ProcessIncomingCall();

  private:
    ZvErrCode CheckQueuedBlock(uint32_t block, uint32_t call_index, uint32_t event);
    std::vector<uint64_t> m_parameter_sizes;  // per index, for checking queued blocks

    ZvErrCode Attach(uint32_t size, NS_ZvSysScheme::ZvDBScheme* scheme);
    ZvErrCode CreateNew(uint32_t size, NS_ZvSysScheme::ZvDBScheme* scheme, uint32_t calls);

    bool m_created = false;
    std::vector<std::pair<void*, void*>> m_handlers;
};

class CClientArea final : public CArea {
  public:
    ZvErrCode Open(NS_ZvSysScheme::ZvDBScheme* scheme, uint32_t call_timeout);
    ~CClientArea() override;
    uint32_t CallTimeout() const { return m_call_timeout; }
    const std::vector<uint64_t>& ParameterSizes() const { return m_parameter_sizes; }
    bool IsOpen() const { return m_opened; }
    // Queues the block whose data lies at `parameter_offset` (calls.cpp).
    ZvErrCode AddCall(uint32_t parameter_offset, plat::FifoSemaphore** event);

  private:
    uint32_t m_call_timeout = 10;
    std::vector<uint64_t> m_parameter_sizes;
    bool m_opened = false;
};

}  // namespace NS_ZvLRPC
