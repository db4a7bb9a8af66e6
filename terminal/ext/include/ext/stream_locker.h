// Lock readers: how a thread other than the stream's message thread (the
// GUI thread, a timer) reads a stream's records.
//
// ext::CZvDataStreamLocker holds one reference to the stream and its lock
// for its whole life: the stream outlives the reader, and while the reader
// lives the message thread waits before it files the stream's next row or
// handles its next notification. Made and destroyed on one thread; keep it
// short-lived (a refresh of one window). ext::CZvDSLockReader<T> is the same
// for a stream class T and gives the stream as a T.
//
// A reader of an empty pointer holds nothing. The lock is re-entrant: a
// thread may hold several readers of one stream.
#pragma once

#include "ext/data_stream.h"
#include "ext/ref_ptr.h"

namespace ext {

class CZvDataStreamLocker {
  public:
    // Takes a reference, then the lock. When entering the lock throws, the
    // reference is given back and the exception passes.
    explicit CZvDataStreamLocker(const ref_ptr<CZvDataStreamBase>& stream);
    // Leaves the lock, then gives the reference back (the stream is deleted
    // here when it was the last one).
    virtual ~CZvDataStreamLocker();
    CZvDataStreamLocker(const CZvDataStreamLocker&) = delete;
    CZvDataStreamLocker& operator=(const CZvDataStreamLocker&) = delete;

  protected:
    ref_ptr<CZvDataStreamBase> m_stream;
    CZvLock* m_lock = nullptr;
};

template <class T>
class CZvDSLockReader : public CZvDataStreamLocker {
  public:
    explicit CZvDSLockReader(const ref_ptr<T>& stream)
        : CZvDataStreamLocker(ref_ptr<CZvDataStreamBase>(stream)) {}

    T* get() const noexcept { return static_cast<T*>(m_stream.get()); }
    T* operator->() const noexcept { return get(); }
    T& operator*() const noexcept { return *get(); }
    explicit operator bool() const noexcept { return m_stream.get() != nullptr; }
};

}  // namespace ext
