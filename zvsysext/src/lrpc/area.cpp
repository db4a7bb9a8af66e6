/*
 * Sets up and tears down the shared memory area through which a server and a client process
 * exchange calls, with its sync block, two FIFO semaphores and call events. All names derive from
 * the scheme name and the effective user, so both sides reach the same objects. The server
 * attaches to an existing area or creates one, while the client just opens it. Both go through
 * OpenObjects, ReadHeader, CheckArea, the events and CheckExecList in that order, as each step
 * uses what an earlier one opened or checked. CloseAll also cleans up after a partial setup.
 */
#include "lrpc/area.h"

#include <chrono>
#include <cstring>
#include <new>
#include <system_error>

#include "lrpc/area_layout.h"
#include "lrpc/area_order.h"
#include "lrpc/lrpc_log.h"
#include "lrpc/wait_handles.h"
#include "plat/file.h"
#include "plat/process.h"
#include "plat/runtime_dir.h"
#include "plat/shared_mutex.h"
#include "plat/thread.h"
#include "zvsys/record.h"
#include "zvsys/scheme_block.h"

namespace NS_ZvLRPC {

namespace {

constexpr ZvErrCode kSyscall = zverr::COMMON_SYSCALL_FAILED;
constexpr ZvErrCode kInternal = zverr::COMMON_INTERNAL_ERROR;
constexpr std::chrono::milliseconds kWaitTimeout{1000};
constexpr const char* kCallMutexName = "Call synchronization mutex";

// The scheme name becomes part of shared memory names and FIFO paths. A slash is not in the set,
// so a name cannot add a path component, and the explicit ranges do not depend on the locale.
bool NameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == ':';
}

// Removes a FIFO's name; a name already gone is no failure.
void RemoveName(const std::string& path) {
    std::error_code ec;
    plat::RemoveFile(path, ec);
}

// The descriptor is widened to pointer size so that the %p fields of LogHandles can print it. The
// result is not an address.
void* Handle(int fd) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(fd));
}

}  // namespace

// Gets the record size of each table, indexed by table number. The sizes are gathered in a local
// vector and moved to *out at the end, so a failure midway leaves *out as it was.
ZvErrCode ComputeParameterSizes(NS_ZvSysScheme::ZvDBScheme* scheme, std::vector<uint64_t>* out) {
    uint32_t tables = 0;
    if (ZvErrCode rc = ZvSchemeGetTableCount(scheme, &tables)) {
        ZV_LRPC_ERROR(rc, "Cannot get table count");
        return rc;
    }
    std::vector<uint64_t> sizes(tables);
    for (uint32_t i = 0; i < tables; ++i) {
        NS_ZvSysScheme::ZvDBTableScheme* table = nullptr;
        if (ZvErrCode rc = ZvSchemeGetTableByIndex(scheme, i, &table)) {
            ZV_LRPC_ERROR(rc, "Cannot get table scheme from db scheme;index %d",
                          static_cast<int>(i));
            return rc;
        }
        const ZvErrCode rc = ZvRecordGetStructSize(table, &sizes[i]);
        // Freed before the result is examined, so the error return does not leak the table scheme.
        ZvSchemeFreeTableScheme(table);
        if (rc != 0) {
            ZV_LRPC_ERROR(rc, "Cannot get table struct size;index %d", static_cast<int>(i));
            return rc;
        }
    }
    *out = std::move(sizes);
    return 0;
}

ZvErrCode MakeAreaNames(NS_ZvSysScheme::ZvDBScheme* scheme, CAreaNames* names) {
    char name[65] = {};
    uint32_t length = sizeof name;
    const ZvErrCode rc = ZvSchemeGetSchemeName(scheme, name, &length);
    // An empty name or a leading dot is refused before the single characters are tested: "a.b"
    // passes, ".b" and "a/b" do not.
    bool valid = rc == 0 && name[0] != '\0' && name[0] != '.';
    for (const char* p = name; valid && *p; ++p) valid = NameCharacter(*p);
    if (!valid) {
        ZV_LRPC_ERROR(zverr::COMMON_WRONG_ARGUMENTS, "Scheme name '%s' cannot name an area",
                      rc == 0 ? name : "");
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    std::error_code ec;
    std::string folder = plat::UserRuntimeDir(ec);
    if (!folder.empty()) {
        folder += "/lrpc";
        plat::EnsurePrivateDir(folder, ec);
    }
    // ec holds the failure of whichever call went wrong: with an empty folder the second call is
    // skipped, so the first code survives for the log.
    if (folder.empty() || ec) {
        ZV_LRPC_ERROR(kSyscall, "Cannot create security descriptor;system error code %r",
                      ec.value());
        return kSyscall;
    }
    // For user 1000 and scheme Orders the mapping is "/zv.1000.Orders_mapping". The user id keeps
    // the areas of two users with the same scheme apart. The FIFOs carry no id, as they lie in the
    // user's own runtime folder.
    const std::string prefix = "/zv." + std::to_string(plat::EffectiveUserId()) + "." + name;
    names->scheme = name;
    names->mapping = prefix + "_mapping";
    names->sync = prefix + "_sync";
    names->folder = folder;
    const std::string path = folder + "/" + name;
    names->server_semaphore = path + "_server_semaphore";
    names->client_semaphore = path + "_client_semaphore";
    names->call_event = path + "_call_event";
    return 0;
}

// Runs after the destructor of the derived class, which is why CClientArea can still write to the
// header in its own destructor.
CArea::~CArea() {
    CloseAll();
}

void CArea::CloseAll() {
    // The last holder of an area removes its names, as the objects of a
    // Windows area went with their last handle.
    if (m_mapping && m_mapping.SoleHolder()) {
        m_mapping.Unlink();
        if (m_sync) m_sync.Unlink();
        RemoveName(m_names.server_semaphore);
        RemoveName(m_names.client_semaphore);
        // The actual call count is not consulted: every possible event name is tried, and
        // RemoveName accepts those that do not exist.
        for (uint32_t i = 0; i < kMaxCalls; ++i)
            RemoveName((m_names.call_event + std::to_string(i)));
    }
    ZvSchemeFreeScheme(m_scheme);
    // Cleared because CloseAll can run more than once on an object: after a failed Attach, after a
    // failed CreateNew and again in the destructor.
    m_scheme = nullptr;
    // The events were set up on bytes inside the mapping, and m_memory points into both the
    // mapping and the sync block. They are therefore let go before m_sync and m_mapping.
    m_events.Close();
    // The registration is looked up by the semaphore's address, so it has to go before the pointer
    // is replaced on the next line.
    WaitHandles::Remove(m_server_semaphore.get());
    // A new empty object replaces the old one instead of overwriting it, so another holder of the
    // shared pointer keeps its semaphore. The pointer also stays non-null, which OpenObjects and
    // CreateNew need when they assign through it.
    m_server_semaphore = std::make_shared<plat::FifoSemaphore>();
    m_client_semaphore = plat::FifoSemaphore();
    m_memory = CAreaMemory(nullptr, 0, nullptr);
    m_sync = plat::NamedSharedMemory();
    m_mapping = plat::NamedSharedMemory();
}

ZvErrCode CArea::AllocBuffer(void** data, uint64_t size, uint32_t tag) {
    return m_memory.AllocBuffer(data, size, tag);
}

ZvErrCode CArea::FreeBuffer(void* data) {
    return m_memory.FreeBuffer(data);
}

ZvErrCode CArea::GetFreeMemoryInfo(uint32_t* total, uint32_t* largest) {
    return m_memory.GetFreeMemoryInfo(total, largest);
}

// The lock is held on return only when the result is 0. After any other code, including the
// timeout after one second, the caller must not call UnlockCalls.
ZvErrCode CArea::LockCalls() {
    if (!m_sync) return zverr::COMMON_OBJECT_NOT_INITED;
    plat::SharedMutex mutex(static_cast<unsigned char*>(m_sync.data()) + kSyncCallMutexAt);
    std::error_code ec;
    switch (mutex.LockFor(kWaitTimeout, ec)) {
        case plat::SharedMutex::LockResult::kLocked:
            AfterAreaLock(Base());
            return 0;
        case plat::SharedMutex::LockResult::kTimeout:
            ZV_LRPC_ERROR(zverr::COMMON_TIMEOUT, "%s wait timeout", kCallMutexName);
            return zverr::COMMON_TIMEOUT;
        case plat::SharedMutex::LockResult::kAbandoned:
            // Reported and given up: the mutex goes on serving, the checks
            // of the list guard what the dead holder left.
            mutex.MarkConsistent();
            // A robust mutex released without being marked consistent first becomes unusable, so
            // this order matters. The current call still fails through the default branch, while a
            // later one can take the lock again.
            mutex.Unlock();
            [[fallthrough]];
        default:
            ZV_LRPC_ERROR(kInternal, "%s wait error", kCallMutexName);
            return kInternal;
    }
}

// To be called only after LockCalls returned 0, since neither m_sync nor ownership is checked
// here. BeforeAreaUnlock runs while the mutex is still held, mirroring AfterAreaLock.
void CArea::UnlockCalls() {
    BeforeAreaUnlock(Base());
    plat::SharedMutex(static_cast<unsigned char*>(m_sync.data()) + kSyncCallMutexAt).Unlock();
}

// COMMON_OBJECT_NOT_INITED is returned solely when the mapping's name does not exist, and
// CServerArea::Create takes it as the cue to make a new area. Other failures give kSyscall and may
// leave some objects open, which the callers release with CloseAll.
ZvErrCode CArea::OpenObjects() {
    std::error_code ec;
    m_mapping = plat::NamedSharedMemory::Open(m_names.mapping, 0, ec);
    if (!m_mapping) {
        if (ec == std::errc::no_such_file_or_directory) return zverr::COMMON_OBJECT_NOT_INITED;
        ZV_LRPC_ERROR(kSyscall, "Cannot map view of area,mapping '%s';system error code: %r",
                      m_names.mapping.c_str(), ec.value());
        return kSyscall;
    }
    // The lower limit lets ReadHeader load its words and keeps Size() - kBlockOverhead in
    // CheckExecList from wrapping. The upper one is there because sizes and offsets in the area
    // are 32-bit words.
    if (m_mapping.size() < kHeaderSize + kBlockOverhead || m_mapping.size() > 0xFFFFFFFFu) {
        ZV_LRPC_ERROR(kSyscall,
                      "Cannot map view of area,mapping '%s';area size %d;system error code: %r",
                      m_names.mapping.c_str(), static_cast<int>(m_mapping.size()), EINVAL);
        // With m_mapping empty, the CloseAll that follows in the callers skips its unlinking, so
        // the names of this area stay.
        m_mapping = plat::NamedSharedMemory();
        return kSyscall;
    }
    ZV_LRPC_INFO("Area mapping was opened,mapping '%s';area size %d", m_names.mapping.c_str(),
                 static_cast<int>(m_mapping.size()));
    m_sync = plat::NamedSharedMemory::Open(m_names.sync, kSyncSize, ec);
    // CreateNew writes this word after initialising both mutexes, so it is checked before either
    // of them is used. When the open succeeded but the word differs, ec is clear and EINVAL is
    // logged instead.
    if (!m_sync || LoadWord(static_cast<unsigned char*>(m_sync.data()), 0) != kSyncVersion) {
        ZV_LRPC_ERROR(kSyscall, "Cannot open MEM_SYNC mutex, %r", ec ? ec.value() : EINVAL);
        return kSyscall;
    }
    *m_server_semaphore = plat::FifoSemaphore::Open(m_names.server_semaphore, ec);
    if (!*m_server_semaphore) {
        ZV_LRPC_ERROR(kSyscall, "Cannot open SERVER_SEMAPHORE, %r", ec.value());
        return kSyscall;
    }
    m_client_semaphore = plat::FifoSemaphore::Open(m_names.client_semaphore, ec);
    if (!m_client_semaphore) {
        ZV_LRPC_ERROR(kSyscall, "Cannot open CLIENT_SEMAPHORE, %r", ec.value());
        return kSyscall;
    }
    m_memory = CAreaMemory(Base(), Size(),
                           static_cast<unsigned char*>(m_sync.data()) + kSyncMemoryMutexAt);
    return 0;
}

// Loads each shared word once into *h and runs the checks on that copy. Callers should go on using
// *h, because another process could change the words in the area between a check and a later read.
ZvErrCode CArea::ReadHeader(CAreaHeader* h) {
    const unsigned char* b = Base();
    h->version = LoadWord(b, kVersionAt);
    h->client_pid = LoadWord(b, kClientPidAt);
    h->area_size = LoadWord(b, kAreaSizeAt);
    h->scheme_size = LoadWord(b, kSchemeSizeAt);
    h->scheme_offset = LoadWord(b, kSchemeOffsetAt);
    h->events_offset = LoadWord(b, kEventsOffsetAt);
    h->call_count = LoadWord(b, kCallCountAt);
    h->exec_head = LoadWord(b, kExecHeadAt);
    h->exec_tail = LoadWord(b, kExecTailAt);
    if (h->version != kLayoutVersion) {
        ZV_LRPC_ERROR(kSyscall, "Modules version mismatch;server version %d,client version %d",
                      static_cast<int>(h->version), static_cast<int>(kLayoutVersion));
        return kSyscall;
    }
    // From here on the header must describe this very mapping.
    const uint32_t size = Size();
    if (h->area_size != size) {
        ZV_LRPC_ERROR(kInternal, "Area sizes vary;server area size %d,client area size %d",
                      static_cast<int>(h->area_size), static_cast<int>(size));
        return kInternal;
    }
    if (h->call_count < 1 || h->call_count > kMaxCalls) {
        ZV_LRPC_ERROR(kInternal, "Concurrent call count should be in range from 1 to %d",
                      static_cast<int>(kMaxCalls));
        return kInternal;
    }
    // The lowest offset the data of a block can have: behind the area header and the block's own
    // header.
    const uint32_t first_data = kHeaderSize + kBlockHeader;
    // The length is compared with the room left, since offset plus size could wrap in 32 bits. The
    // offset is tested first so that the subtraction cannot wrap either: with an area of 4096 and
    // offset 4000, at most 96 bytes fit. kNone passes here and is refused in CheckArea.
    if (h->scheme_offset != kNone && (h->scheme_offset < first_data || h->scheme_offset > size ||
                                      h->scheme_size > size - h->scheme_offset)) {
        ZV_LRPC_ERROR(kInternal, "Invalid scheme block offset");
        return kInternal;
    }
    // The events block takes one byte per call, so the call count doubles as its length.
    if (h->events_offset != kNone && (h->events_offset < first_data || h->events_offset > size ||
                                      h->call_count > size - h->events_offset)) {
        ZV_LRPC_ERROR(kInternal, "Cannot open call event list");
        return kInternal;
    }
    return 0;
}

ZvErrCode CArea::CheckArea(const CAreaHeader& h, NS_ZvSysScheme::ZvDBScheme* scheme) {
    // A recorded pid does not stop the opening. It may belong to a client that is still running or
    // to one that ended without its destructor.
    if (h.client_pid != kNone)
        ZV_LRPC_WARNING("Client area already exists;client pid %d", static_cast<int>(h.client_pid));
    // CreateNew stores this offset after the scheme has been saved, so kNone marks an area whose
    // setup did not get that far.
    if (h.scheme_offset == kNone) {
        ZV_LRPC_ERROR(zverr::COMMON_INVALID_OBJECT_STATE, "Invalid scheme block offset");
        return zverr::COMMON_INVALID_OBJECT_STATE;
    }
    // The block is copied out once, then read.
    std::vector<unsigned char> block(Base() + h.scheme_offset,
                                     Base() + h.scheme_offset + h.scheme_size);
    NS_ZvSysScheme::ZvDBScheme* from_area = nullptr;
    if (ZvErrCode rc = ZvSchemeCreateSchemeFromBlock(block.data(), block.size(), &from_area)) {
        ZV_LRPC_ERROR(rc, "Cannot create scheme from area header");
        return rc;
    }
    // Any result but 1 counts as a mismatch. The scheme read from the area is freed on this path
    // because m_scheme has not taken it over yet.
    if (ZvSchemeEqualSchemesEx(from_area, scheme, 1) != 1) {
        ZvSchemeFreeScheme(from_area);
        ZV_LRPC_ERROR(zverr::DB_WRONG_DB_SCHEME, "Passed scheme is not equal to scheme from area");
        return zverr::DB_WRONG_DB_SCHEME;
    }
    // From here the object owns the scheme built from the area, not the caller's, and CloseAll
    // frees it.
    ZvSchemeFreeScheme(m_scheme);
    m_scheme = from_area;
    return 0;
}

// Reads head and tail under the call lock so that they belong to the same state of the list, then
// judges the copies after unlocking. Waiting calls are accepted with a warning.
ZvErrCode CArea::CheckExecList() {
    if (ZvErrCode rc = LockCalls()) return rc;
    const uint32_t head = LoadWord(Base(), kExecHeadAt);
    const uint32_t tail = LoadWord(Base(), kExecTailAt);
    UnlockCalls();
    auto inside = [&](uint32_t at) { return at >= kHeaderSize && at <= Size() - kBlockOverhead; };
    // Head and tail must be both kNone or both set, and when set both must leave room for a block
    // before the end of the area. A head without a tail is an error.
    if ((head == kNone) != (tail == kNone) || (head != kNone && (!inside(head) || !inside(tail)))) {
        ZV_LRPC_ERROR(kInternal, "Incorrect state of call to execute list");
        return kInternal;
    }
    if (head != kNone) ZV_LRPC_WARNING("List of call to execute is not empty");
    return 0;
}

void CArea::LogHandles() {
    ZV_LRPC_INFO(
        "hMappedFile 0x%p,mappedBuffer 0x%p,m_hSyncMutex 0x%p,hCallListMutex 0x%p,"
        "hServerSemaphore 0x%p,hClientSemaphore 0x%p",
        static_cast<void*>(&m_mapping), static_cast<void*>(Base()),
        static_cast<void*>(static_cast<unsigned char*>(m_sync.data()) + kSyncMemoryMutexAt),
        static_cast<void*>(static_cast<unsigned char*>(m_sync.data()) + kSyncCallMutexAt),
        Handle(m_server_semaphore->fd()), Handle(m_client_semaphore.fd()));
}

// --- Server ---------------------------------------------------------------------

ZvErrCode CServerArea::Create(uint32_t size, NS_ZvSysScheme::ZvDBScheme* scheme, uint32_t calls) {
    if (!scheme) return zverr::COMMON_WRONG_ARGUMENTS;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_created) return zverr::COMMON_ALREADY_INITIALIZED;
    if (ZvErrCode rc = MakeAreaNames(scheme, &m_names)) return rc;
    ZvErrCode rc = Attach(size, scheme);
    // Creation follows only when the mapping is missing. Any other failure is returned, so an
    // existing area is not replaced. After a successful Attach the call count in the header holds,
    // and the calls argument is not looked at.
    if (rc == zverr::COMMON_OBJECT_NOT_INITED) {
        CloseAll();
        rc = CreateNew(size, scheme, calls);
    }
    if (rc != 0) {
        CloseAll();
        return rc;
    }
    uint32_t tables = 0;
    ZvSchemeGetTableCount(m_scheme, &tables);
    // One empty pair per table, indexed by table number like m_parameter_sizes.
    m_handlers.assign(tables, {nullptr, nullptr});
    if ((rc = ComputeParameterSizes(m_scheme, &m_parameter_sizes)) != 0) {
        CloseAll();
        return rc;
    }
    // Set last, so after a failure Create can be called again on the same object.
    m_created = true;
    return 0;
}

ZvErrCode CServerArea::Attach(uint32_t size, NS_ZvSysScheme::ZvDBScheme* scheme) {
    if (ZvErrCode rc = OpenObjects()) return rc;
    CAreaHeader h;
    if (ZvErrCode rc = ReadHeader(&h)) return rc;
    // ReadHeader compared the header with the mapping; this compares it with the size the caller
    // asked for, which must match exactly.
    if (h.area_size != size) {
        ZV_LRPC_ERROR(kSyscall, "Area sizes vary;server area size %d,client area size %d",
                      static_cast<int>(h.area_size), static_cast<int>(size));
        return kSyscall;
    }
    if (ZvErrCode rc = CheckArea(h, scheme)) return rc;
    if (h.events_offset == kNone) {
        ZV_LRPC_ERROR(zverr::COMMON_INVALID_OBJECT_STATE, "Cannot open call event list");
        return zverr::COMMON_INVALID_OBJECT_STATE;
    }
    if (ZvErrCode rc = m_events.Open(m_names.call_event, h.call_count, Base() + h.events_offset)) {
        ZV_LRPC_ERROR(rc, "Cannot open call event list");
        return rc;
    }
    return CheckExecList();
}

ZvErrCode CServerArea::CreateNew(uint32_t size, NS_ZvSysScheme::ZvDBScheme* scheme,
                                 uint32_t calls) {
    if (calls < 1 || calls > kMaxCalls) {
        ZV_LRPC_ERROR(zverr::COMMON_WRONG_ARGUMENTS,
                      "Concurrent call count should be in range from 1 to %d",
                      static_cast<int>(kMaxCalls));
        return zverr::COMMON_WRONG_ARGUMENTS;
    }
    uint64_t scheme_size = 0;
    // A null buffer asks for the size alone, so COMMON_REAL_SIZE_RETURNED counts as success here.
    ZvErrCode rc = ZvSchemeSaveSchemeToBlock(scheme, nullptr, &scheme_size);
    if (rc != 0 && rc != zverr::COMMON_REAL_SIZE_RETURNED) {
        ZV_LRPC_ERROR(rc, "Cannot get scheme block size");
        return rc;
    }
    // Computed in 64 bits, so a huge scheme cannot wrap to a small minimum. A scheme of 1000 bytes
    // with 10 calls needs 1139 bytes.
    const uint64_t minimum = scheme_size + calls + 129;
    if (size < minimum) {
        ZV_LRPC_ERROR(zverr::COMMON_WRONG_ARGUMENTS, "Minimum area size is %d",
                      static_cast<int>(minimum));
        return zverr::COMMON_WRONG_ARGUMENTS;
    }

    std::error_code ec;
    m_mapping = plat::NamedSharedMemory::Create(m_names.mapping, size, ec);
    if (!m_mapping) {
        ZV_LRPC_ERROR(kSyscall, "Area mapping creation failed, mapping name '%s', area size %d, %r",
                      m_names.mapping.c_str(), static_cast<int>(size), ec.value());
        return kSyscall;
    }
    ZV_LRPC_INFO("Area was mapped, mapping name '%s', area size %d", m_names.mapping.c_str(),
                 static_cast<int>(size));
    // From here a failure removes the names it made.
    auto fail = [&](ZvErrCode code) {
        m_mapping.Unlink();
        if (m_sync) m_sync.Unlink();
        RemoveName(m_names.server_semaphore);
        RemoveName(m_names.client_semaphore);
        return code;
    };
    m_sync = plat::NamedSharedMemory::Create(m_names.sync, kSyncSize, ec);
    auto* sync = static_cast<unsigned char*>(m_sync.data());
    if (!m_sync || !plat::SharedMutex::Init(sync + kSyncMemoryMutexAt, ec)) {
        ZV_LRPC_ERROR(kSyscall, "Cannot create MEM_SYNC mutex, %r", ec.value());
        return fail(kSyscall);
    }
    if (!plat::SharedMutex::Init(sync + kSyncCallMutexAt, ec)) {
        ZV_LRPC_ERROR(kSyscall, "Cannot create CALL_SYNC mutex, %r", ec.value());
        return fail(kSyscall);
    }
    StoreWord(sync, 0, kSyncVersion);
    *m_server_semaphore = plat::FifoSemaphore::Create(m_names.server_semaphore, 0, true, ec);
    if (!*m_server_semaphore) {
        ZV_LRPC_ERROR(kSyscall, "Cannot create SERVER semaphore, %r", ec.value());
        return fail(kSyscall);
    }
    // Given the number of concurrent calls, whereas the server semaphore above gets 0 because no
    // call is waiting yet.
    m_client_semaphore = plat::FifoSemaphore::Create(m_names.client_semaphore, calls, true, ec);
    if (!m_client_semaphore) {
        ZV_LRPC_ERROR(kSyscall, "Cannot create CLIENT semaphore, %r", ec.value());
        return fail(kSyscall);
    }

    unsigned char* b = Base();
    StoreWord(b, kVersionAt, kLayoutVersion);
    StoreWord(b, kClientPidAt, kNone);
    StoreWord(b, kAreaSizeAt, size);
    StoreWord(b, kSchemeSizeAt, 0);
    // Both block offsets start as kNone and are filled in once their block is complete, so a
    // process that opens the area early is turned away by the kNone checks.
    StoreWord(b, kSchemeOffsetAt, kNone);
    StoreWord(b, kEventsOffsetAt, kNone);
    StoreWord(b, kCallCountAt, calls);
    StoreWord(b, kExecHeadAt, kNone);
    StoreWord(b, kExecTailAt, kNone);
    m_memory = CAreaMemory(b, size, sync + kSyncMemoryMutexAt);
    // The area must be formatted before the two AllocBuffer calls below can take blocks from it.
    m_memory.Format();
    LogHandles();

    void* block = nullptr;
    if ((rc = m_memory.AllocBuffer(&block, scheme_size, kNone)) != 0) {
        ZV_LRPC_ERROR(rc, "Cannot allocate scheme block");
        return fail(rc);
    }
    uint64_t written = scheme_size;
    if ((rc = ZvSchemeSaveSchemeToBlock(scheme, block, &written)) != 0) {
        ZV_LRPC_ERROR(rc, "Cannot save scheme to block");
        return fail(rc);
    }
    // Kept as an offset from the base, since each process may map the area at a different address.
    StoreWord(b, kSchemeOffsetAt, static_cast<uint32_t>(static_cast<unsigned char*>(block) - b));
    StoreWord(b, kSchemeSizeAt, static_cast<uint32_t>(written));
    void* events = nullptr;
    if ((rc = m_memory.AllocBuffer(&events, calls, kNone)) != 0) {
        ZV_LRPC_ERROR(rc, "Cannot allocate events block");
        return fail(rc);
    }
    // Caught here because an exception leaving this function would skip fail and leave the new
    // names behind.
    try {
        rc = m_events.Create(m_names.call_event, calls, static_cast<unsigned char*>(events));
    } catch (const std::bad_alloc&) {
        ZV_LRPC_ERROR(zverr::COMMON_NO_MEMORY, "Cannot init calls event list");
        return fail(zverr::COMMON_NO_MEMORY);
    }
    if (rc != 0) {
        ZV_LRPC_ERROR(rc, "Cannot init event list");
        return fail(rc);
    }
    StoreWord(b, kEventsOffsetAt, static_cast<uint32_t>(static_cast<unsigned char*>(events) - b));
    // CloseAll frees m_scheme, so the object needs a pointer of its own instead of borrowing the
    // caller's.
    ZvDBMakeNewPtrScheme(scheme, &m_scheme);
    return 0;
}

CServerArea::~CServerArea() {
    ZV_LRPC_TRACE("Destructor CServerArea");
}

// --- Client ---------------------------------------------------------------------

ZvErrCode CClientArea::Open(NS_ZvSysScheme::ZvDBScheme* scheme, uint32_t call_timeout) {
    if (!scheme) return zverr::COMMON_WRONG_ARGUMENTS;
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_opened) return zverr::COMMON_ALREADY_INITIALIZED;
    if (ZvErrCode rc = MakeAreaNames(scheme, &m_names)) return rc;
    // Releases whatever was opened so far. m_opened is still false, so Open may be tried again
    // later.
    auto fail = [&](ZvErrCode code) {
        CloseAll();
        return code;
    };
    // Unlike the server, the client does not create a missing area: COMMON_OBJECT_NOT_INITED goes
    // back to the caller and is logged as ENOENT.
    if (ZvErrCode rc = OpenObjects()) {
        ZV_LRPC_ERROR(rc, "Area mapping opening failed,mapping '%s';system error code: %r",
                      m_names.mapping.c_str(), rc == zverr::COMMON_OBJECT_NOT_INITED ? ENOENT : 0);
        return fail(rc);
    }
    CAreaHeader h;
    if (ZvErrCode rc = ReadHeader(&h)) return fail(rc);
    if (ZvErrCode rc = CheckArea(h, scheme)) return fail(rc);
    if (h.events_offset == kNone) {
        ZV_LRPC_ERROR(zverr::COMMON_INVALID_OBJECT_STATE, "Cannot open call event list");
        return fail(zverr::COMMON_INVALID_OBJECT_STATE);
    }
    if (ZvErrCode rc = m_events.Open(m_names.call_event, h.call_count, Base() + h.events_offset)) {
        ZV_LRPC_ERROR(rc, "Cannot open call event list");
        return fail(rc);
    }
    if (ZvErrCode rc = CheckExecList()) return fail(rc);

    // The caller's scheme serves here because CheckArea has just found it equal to the one in the
    // area.
    if (ZvErrCode rc = ComputeParameterSizes(scheme, &m_parameter_sizes)) return fail(rc);
    // Informational only: nothing trusts the number.
    StoreWord(Base(), kClientPidAt, plat::CurrentProcessId());
    LogHandles();
    m_call_timeout = call_timeout;
    m_opened = true;
    return 0;
}

CClientArea::~CClientArea() {
    // Without the m_opened test, a client whose Open failed could wipe the pid that another client
    // had stored.
    if (m_opened && Base()) {
        StoreWord(Base(), kClientPidAt, kNone);
        ZV_LRPC_INFO("Reset PID");
    }
    ZV_LRPC_TRACE("Destructor CClientArea");
}

}  // namespace NS_ZvLRPC
