// The low-level message layer: the router's check of a received frame
// header and how it builds one, the stack of processors that see every frame
// first, and the registry that gives each system type to one processor.
//
// The type space 0x00000..0x13FFF is cut into 20 blocks of 4096 types; only
// the first `capacity` types of each block exist (61 in all), each with at
// most one processor: a type processor or a buffer processor, kept together
// in one word (the pointer, its low bit telling the kind). Registrations take
// the exclusive RouterLock; lookups read that word atomically, so they run in
// parallel, never wait for each other, and a lookup during a registration
// finds the old processor or the new one, never none. No lock is held while a
// processor runs.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "module/router_interfaces.h"
#include "runtime/lock.h"

// 0; CONN:LL_BAD_SIGNATURE (tested first); CONN:LL_SIZE_TOOBIG for a body
// above 16 MiB. Neither `ver` nor `type` is looked at. A refusal is logged
// with the connection (may be null).
ZvErrCode LLMsgHeaderCheck(const LLMsgHeader& header, IMsgConnection* from);
void LLMsgHeaderInit(LLMsgHeader& header, uint32_t type, uint32_t size, uint32_t flags);

class CLLMsgTypeRegistry {
  public:
    static constexpr uint32_t kTypeEnd = 0x14000;
    static constexpr uint32_t kEntries = 61;

    CLLMsgTypeRegistry();

    // Ranges lie within one block; a range running past the block's capacity
    // is clipped. Without `replace`, a range with any type already taken is
    // refused whole. False (logged) when refused; nothing changes then.
    bool RegisterTypeProc(uint32_t first, uint32_t last, ILLMsgTypeProc* proc, bool replace);
    bool RegisterBufferProc(uint32_t first, uint32_t last, ILLMsgBufferProc* proc, bool replace);
    void UnregisterTypeProc(ILLMsgTypeProc* proc);
    void UnregisterBufferProc(ILLMsgBufferProc* proc);

    // The frame in one buffer (header at GetConstData).
    ZvErrCode Dispatch(IBytesWLen* frame, IMsgConnection* from);
    // Header and body apart; a buffer processor gets a copy in a new buffer
    // whose priority is bits 8..15 of the flags.
    ZvErrCode Dispatch(const LLMsgHeader* header, const void* body, IMsgConnection* from);

    // The entry index of a type, or -1 when the type does not exist.
    static int Index(uint32_t type);

  private:
    bool Register(uint32_t first, uint32_t last, uintptr_t entry, bool replace);
    void Unregister(uintptr_t entry);

    RouterLock m_lock;
    std::atomic<uintptr_t> m_entries[kEntries] = {};
};

class CLLMsgStackProcList {
  public:
    void Add(ILLMsgStackProc* proc);
    // Before the processor goes away (the list is changed only on the main
    // thread while no frames are processed).
    void Remove(ILLMsgStackProc* proc);
    // The first non-zero answer, or 0 when every processor let the frame pass.
    ZvErrCode Run(const LLMsgHeader* header, const void* body, IMsgConnection* from);

  private:
    std::vector<ILLMsgStackProc*> m_procs;
};
