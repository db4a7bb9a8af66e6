#include "msg/msg_pool.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace NS_ZvSysMsg {

namespace {
CZvMsgPool* g_pool = nullptr;
}

CZvMsgPool::CZvMsgPool() {
    m_block = static_cast<unsigned char*>(std::aligned_alloc(64, kBlockSize));
    if (!m_block) throw std::bad_alloc();
    std::memset(m_block, 0xCC, kBlockSize);
    // Chain upward in address order: the head is the lowest element.
    m_head = nullptr;
    for (size_t i = kElements; i-- > 0;) {
        auto* f = reinterpret_cast<Free*>(m_block + i * kElementSize);
        f->next = m_head;
        m_head = f;
    }
}

CZvMsgPool::~CZvMsgPool() {
    std::free(m_block);
}

void* CZvMsgPool::Take() {
    CZvLockGuard guard(m_lock);
    Free* f = m_head;
    if (f) m_head = f->next;
    return f;
}

bool CZvMsgPool::Give(void* element) {
    if (!Owns(element)) return false;
    CZvLockGuard guard(m_lock);
    auto* f = static_cast<Free*>(element);
    f->next = m_head;
    m_head = f;
    return true;
}

CZvMsgPool* ThePool() {
    return g_pool;
}
void MakePool() {
    g_pool = new CZvMsgPool;
}
void DropPool() {
    delete g_pool;
    g_pool = nullptr;
}

}  // namespace NS_ZvSysMsg
