/*
 * Finds the processor for a message type and hands the message over in the form that processor
 * takes. Types are grouped in blocks of 0x1000, and a table packed from the per-block capacities
 * holds one atomic entry per type. Registration changes entries under a lock, while Dispatch reads
 * them without it. The two Dispatch overloads start from a whole frame or from a header and body,
 * and convert when the processor wants the other form. The rest checks and fills headers and runs
 * a list of processors in order.
 */
#include "frame/ll_msg_type_proc.h"

#include <array>
#include <cstring>
#include <new>

#include "frame/bytes_wlen.h"
#include "zvsys/trace.h"

namespace {

constexpr uint32_t kBlocks = 20;

// How many types each block has room for, counted from the block's first type; 0 means the block
// has none. The entries add up to 61.
constexpr std::array<uint32_t, kBlocks> kCapacity = {
    0, 6, 0, 2, 23, 5, 5, 2, 4, 0,  // blocks 0x00000 .. 0x09000
    0, 0, 0, 0, 0,  0, 3, 4, 5, 2,  // blocks 0x0A000 .. 0x13000
};

// Running sum of the capacities, giving the table position of each block's first type. Blocks 1
// and 3 hold 6 and 2 types, so block 4 starts at 8 and block 5, after 23 more, at 31.
constexpr std::array<uint32_t, kBlocks> StartIndices() {
    std::array<uint32_t, kBlocks> start{};
    uint32_t sum = 0;
    for (uint32_t b = 0; b < kBlocks; ++b) {
        start[b] = sum;
        sum += kCapacity[b];
    }
    return start;
}

constexpr std::array<uint32_t, kBlocks> kStart = StartIndices();
// Ties the table size to the capacities: the last block starts at 59 and holds 2, so kEntries has
// to be 61. A change to one without the other stops the build.
static_assert(kStart[kBlocks - 1] + kCapacity[kBlocks - 1] == CLLMsgTypeRegistry::kEntries);

// An entry: the processor's address, bit 0 set for a buffer processor.
constexpr uintptr_t kBufferKind = 1;

uintptr_t TypeEntry(ILLMsgTypeProc* proc) {
    return reinterpret_cast<uintptr_t>(proc);
}
// Bit 0 is free for the mark because these objects are aligned to more than one byte.
uintptr_t BufferEntry(ILLMsgBufferProc* proc) {
    return reinterpret_cast<uintptr_t>(proc) | kBufferKind;
}
// An empty entry is 0, which comes out as null here and in AsBufferProc, so Dispatch needs no
// separate test for it.
ILLMsgTypeProc* AsTypeProc(uintptr_t entry) {
    return entry & kBufferKind ? nullptr : reinterpret_cast<ILLMsgTypeProc*>(entry);
}
ILLMsgBufferProc* AsBufferProc(uintptr_t entry) {
    return entry & kBufferKind ? reinterpret_cast<ILLMsgBufferProc*>(entry & ~kBufferKind)
                               : nullptr;
}

}  // namespace

// The signature is tested first, so a header wrong in both ways reports the signature. Version and
// type are not looked at. A null connection is accepted and logged with LUID 0.
ZvErrCode LLMsgHeaderCheck(const LLMsgHeader& header, IMsgConnection* from) {
    ZvErrCode code = 0;
    if (header.sign != NS_ZvMQ::kLLMsgSignature)
        code = zverr::CONN_LL_BAD_SIGNATURE;
    else if (header.size > NS_ZvMQ::kLLMsgMaxSize)
        code = zverr::CONN_LL_SIZE_TOOBIG;
    if (code)
        ZV_TRACE(ZvLogErrorWithCodeEx, code, "datadisp",
                 "Received LL-message with incorrect header;iMsgConn 0x%p;LUID %d",
                 static_cast<void*>(from), from ? static_cast<int>(from->GetLUID()) : 0);
    return code;
}

void LLMsgHeaderInit(LLMsgHeader& header, uint32_t type, uint32_t size, uint32_t flags) {
    header.sign = NS_ZvMQ::kLLMsgSignature;
    header.ver = NS_ZvMQ::kLLMsgVersion;
    header.size = size;
    header.type = type;
    header.flags = flags;
}

CLLMsgTypeRegistry::CLLMsgTypeRegistry() = default;

// Type 0x4003 is block 4, offset 3; the block starts at 8, so the index is 11. Type 0x1006 gives
// -1, because block 1 ends at offset 5. The test against kTypeEnd has to come first, as it keeps
// the block number inside the arrays.
int CLLMsgTypeRegistry::Index(uint32_t type) {
    if (type >= kTypeEnd) return -1;
    const uint32_t block = type >> 12, offset = type & 0xFFF;
    if (offset >= kCapacity[block]) return -1;
    return static_cast<int>(kStart[block] + offset);
}

// Enters one processor for a range of types within a single block, or changes nothing and answers
// false.
bool CLLMsgTypeRegistry::Register(uint32_t first, uint32_t last, uintptr_t entry, bool replace) {
    m_lock.AcquireExclusive();
    // Releases the lock on each of the returns below.
    struct Unlock {
        RouterLock& lock;
        ~Unlock() { lock.ReleaseExclusive(); }
    } unlock{m_lock};
    if (first >= kTypeEnd || (first >> 12) != (last >> 12) || last < first) {
        ZV_TRACE(ZvLogErrorEx, "type_processor", "Couldn't register incorrect range 0x%x - 0x%x",
                 first, last);
        return false;
    }
    const uint32_t block = first >> 12, cap = kCapacity[block];
    if ((first & 0xFFF) >= cap) {
        ZV_TRACE(ZvLogErrorEx, "type_processor",
                 "Couldn't register range 0x%x - 0x%x; range size %d", first, last,
                 static_cast<int>(cap));
        return false;
    }
    // A range may run past the block's capacity and is cut there: block 3 has room for 2, so
    // 0x3000 - 0x3FFF registers 0x3000 and 0x3001. A first type beyond the capacity was refused
    // above.
    const uint32_t end = (last & 0xFFF) < cap ? last + 1 : (block << 12) + cap;
    // The whole range is checked before the first store, so a conflict leaves no part of it
    // registered. Relaxed loads are enough, since other writers are kept out by the lock.
    if (!replace) {
        for (uint32_t type = first; type < end; ++type) {
            if (m_entries[Index(type)].load(std::memory_order_relaxed) != 0) {
                ZV_TRACE(ZvLogErrorEx, "type_processor",
                         "Couldn't register range 0x%x - 0x%x; type %x already registered", first,
                         last, type);
                return false;
            }
        }
    }
    // Release pairs with the acquire load in Dispatch, so a thread that sees the entry also sees
    // the processor as it was set up before registration. The slots change one by one, and a
    // concurrent Dispatch may meet a range that is half replaced.
    for (uint32_t type = first; type < end; ++type)
        m_entries[Index(type)].store(entry, std::memory_order_release);
    ZV_TRACE_OFF(ZvLogInfoEx, "type_processor",
                 "types 0x%x - 0x%x succesfully registered;  proc 0x%p", first, end - 1,
                 reinterpret_cast<void*>(entry & ~kBufferKind));
    return true;
}

// Null is refused because its entry would be 0, the mark of a free slot.
bool CLLMsgTypeRegistry::RegisterTypeProc(uint32_t first, uint32_t last, ILLMsgTypeProc* proc,
                                          bool replace) {
    return proc ? Register(first, last, TypeEntry(proc), replace) : false;
}

bool CLLMsgTypeRegistry::RegisterBufferProc(uint32_t first, uint32_t last, ILLMsgBufferProc* proc,
                                            bool replace) {
    return proc ? Register(first, last, BufferEntry(proc), replace) : false;
}

// Clears the slots that still hold this entry; those since replaced by another processor stay as
// they are. Dispatch takes no lock, so a call that has already read the entry may still be running
// in the processor when this returns.
void CLLMsgTypeRegistry::Unregister(uintptr_t entry) {
    m_lock.AcquireExclusive();
    for (auto& slot : m_entries) {
        uintptr_t expected = entry;
        slot.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
    }
    m_lock.ReleaseExclusive();
}

void CLLMsgTypeRegistry::UnregisterTypeProc(ILLMsgTypeProc* proc) {
    if (proc) Unregister(TypeEntry(proc));
}

// The kind bit is part of the entry, so this leaves alone what was registered through
// RegisterTypeProc.
void CLLMsgTypeRegistry::UnregisterBufferProc(ILLMsgBufferProc* proc) {
    if (proc) Unregister(BufferEntry(proc));
}

ZvErrCode CLLMsgTypeRegistry::Dispatch(IBytesWLen* frame, IMsgConnection* from) {
    // The length is tested before the header is read, as a shorter frame would be read past its
    // end.
    if (!frame || frame->GetLength() < NS_ZvMQ::kLLMsgHeaderSize)
        return zverr::COMMON_WRONG_ARGUMENTS;
    const auto* data = static_cast<const unsigned char*>(frame->GetConstData());
    const LLMsgHeader header = NS_ZvMQ::ReadLLMsgHeader(data);
    const int i = Index(header.type);
    if (i < 0) {
        ZV_TRACE(ZvLogErrorEx, "type_processor", "Unknown type processor for system_type 0x%x",
                 header.type);
        return zverr::COMMON_INTERNAL_ERROR;
    }
    const uintptr_t entry = m_entries[i].load(std::memory_order_acquire);
    // A buffer processor gets the frame itself. A type processor gets a header that lives on this
    // stack and a body inside the frame, so it must copy what it needs after it returns.
    if (ILLMsgBufferProc* proc = AsBufferProc(entry)) return proc->ProcessLLMsg(frame, from);
    if (ILLMsgTypeProc* proc = AsTypeProc(entry))
        return proc->ProcessLLMsg(&header, data + NS_ZvMQ::kLLMsgHeaderSize, from);
    ZV_TRACE(ZvLogErrorEx, "type_processor", "No registered type procesor for system_type 0x%x",
             header.type);
    return zverr::COMMON_INTERNAL_ERROR;
}

ZvErrCode CLLMsgTypeRegistry::Dispatch(const LLMsgHeader* header, const void* body,
                                       IMsgConnection* from) {
    if (!header) return zverr::COMMON_WRONG_ARGUMENTS;
    const int i = Index(header->type);
    if (i < 0) {
        ZV_TRACE(ZvLogErrorEx, "type_processor", "Unknown type processor for system_type 0x%x",
                 header->type);
        return zverr::COMMON_INTERNAL_ERROR;
    }
    const uintptr_t entry = m_entries[i].load(std::memory_order_acquire);
    if (ILLMsgTypeProc* proc = AsTypeProc(entry)) return proc->ProcessLLMsg(header, body, from);
    if (ILLMsgBufferProc* proc = AsBufferProc(entry)) {
        // A buffer processor needs a whole frame, so one is built here from the two parts, with
        // bits 8..15 of the flags as its priority.
        auto* frame = new (std::nothrow)
            CBytesWLenPriorityI(static_cast<uint8_t>((header->flags >> 8) & 0xFF));
        if (!frame) return zverr::COMMON_NO_MEMORY;
        // The sum is made in 64 bits, so a size near the 32-bit limit does not wrap to a small
        // block.
        if (const ZvErrCode code =
                frame->Alloc(uint64_t{header->size} + NS_ZvMQ::kLLMsgHeaderSize)) {
            frame->Release();
            return code;
        }
        auto* data = static_cast<unsigned char*>(frame->GetData());
        NS_ZvMQ::WriteLLMsgHeader(*header, data);
        // The body may be null when the size is 0; otherwise it must hold that many bytes.
        if (header->size) std::memcpy(data + NS_ZvMQ::kLLMsgHeaderSize, body, header->size);
        ZV_TRACE_OFF(ZvLogInfoEx, "type_processor", "No first type processor for system_type %d",
                     static_cast<int>(header->type));
        const ZvErrCode result = proc->ProcessLLMsg(frame, from);
        // Drops the reference from construction; a processor that keeps the frame longer needs one
        // of its own.
        frame->Release();
        return result;
    }
    ZV_TRACE(ZvLogErrorEx, "datadisp", "No registered type processor for system_type 0x%x",
             header->type);
    ZV_TRACE(ZvLogErrorEx, "datadisp", "Error in %s (%d)", __FILE__, __LINE__);
    return zverr::COMMON_INTERNAL_ERROR;
}

// Removes each occurrence and keeps the order of the rest. The list holds plain pointers without
// references, so a processor has to be removed before it is destroyed.
void CLLMsgStackProcList::Remove(ILLMsgStackProc* proc) {
    std::erase(m_procs, proc);
}

void CLLMsgStackProcList::Add(ILLMsgStackProc* proc) {
    if (!proc) {
        ZV_TRACE(ZvLogWarningEx, "datadisp", "Zero LLMsg stack processor skipped");
        return;
    }
    m_procs.push_back(proc);
}

// Runs the processors in the order they were added and stops at the first nonzero code, which
// becomes the answer; an empty list answers 0. The list is walked in place without a lock, so it
// must not change during the run.
ZvErrCode CLLMsgStackProcList::Run(const LLMsgHeader* header, const void* body,
                                   IMsgConnection* from) {
    for (ILLMsgStackProc* proc : m_procs)
        if (const ZvErrCode code = proc->ProcessLLMsg(header, body, from)) return code;
    return 0;
}
