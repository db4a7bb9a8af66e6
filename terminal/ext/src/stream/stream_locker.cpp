#include "ext/stream_locker.h"

namespace ext {

CZvDataStreamLocker::CZvDataStreamLocker(const ref_ptr<CZvDataStreamBase>& stream)
    : m_stream(stream) {
    if (!m_stream) return;
    CZvLock* lock = m_stream->GetLock();
    lock->Lock();  // a throw here releases m_stream with this object
    m_lock = lock;
}

CZvDataStreamLocker::~CZvDataStreamLocker() {
    if (m_lock != nullptr) m_lock->Unlock();
}

}  // namespace ext
