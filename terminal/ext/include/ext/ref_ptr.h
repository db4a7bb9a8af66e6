// ext::ref_ptr<T>: the counted pointer through which streams, records and
// window entries are shared between the GUI thread and the connections'
// message threads.
//
// Every ref_ptr of one object points at one count block; the count is the
// number of ref_ptr values that point at it and changes only atomically, so
// copies of one pointer may be taken and dropped on several threads at
// once. The release that brings it to zero deletes the object as the type
// it was made with (a derived stream through its own destructor, a plain
// record as itself), on whatever thread made that release. The object
// itself is not guarded: it keeps its own lock.
//
// A ref_ptr<Derived> converts to a ref_ptr<Base> that shares its block.
// make_ref makes the object and its block in one allocation.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace ext {

namespace ref_detail {

struct block {
    std::atomic<int32_t> count{1};
    // Deletes the object and the block.
    void (*destroy)(block* self);
    void* object;
};

template <class U>
void destroy_as(block* self) {
    delete static_cast<U*>(self->object);
    delete self;
}

// An object made together with its block, in one allocation (make_ref).
template <class U>
struct joint : block {
    template <class... Args>
    explicit joint(Args&&... args) : value(std::forward<Args>(args)...) {}
    U value;
};

template <class U>
void destroy_joint(block* self) {
    delete static_cast<joint<U>*>(self);
}

}  // namespace ref_detail

template <class T>
class ref_ptr {
  public:
    ref_ptr() noexcept = default;
    // Takes a newly created object (null: an empty pointer). When the block
    // cannot be allocated the object is deleted and std::bad_alloc thrown.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    explicit ref_ptr(U* object) {
        adopt(object);
    }
    ref_ptr(const ref_ptr& other) noexcept : m_block(other.m_block), m_ptr(other.m_ptr) {
        add_ref();
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ref_ptr(const ref_ptr<U>& other) noexcept : m_block(other.m_block), m_ptr(other.m_ptr) {
        add_ref();
    }
    ref_ptr(ref_ptr&& other) noexcept
        : m_block(std::exchange(other.m_block, nullptr)),
          m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    ~ref_ptr() { release(); }

    // Assigning a pointer of the same block changes nothing.
    ref_ptr& operator=(const ref_ptr& other) noexcept {
        assign(other.m_block, other.m_ptr);
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    ref_ptr& operator=(const ref_ptr<U>& other) noexcept {
        assign(other.m_block, other.m_ptr);
        return *this;
    }
    ref_ptr& operator=(ref_ptr&& other) noexcept {
        if (this != &other) {
            release();
            m_block = std::exchange(other.m_block, nullptr);
            m_ptr = std::exchange(other.m_ptr, nullptr);
        }
        return *this;
    }

    // Releases the old block and takes `object` in a new one.
    template <class U, class = std::enable_if_t<std::is_convertible_v<U*, T*>>>
    void reset(U* object) {
        release();
        adopt(object);
    }
    void reset() noexcept { release(); }

    T* get() const noexcept { return m_ptr; }
    T* operator->() const noexcept { return m_ptr; }
    T& operator*() const noexcept { return *m_ptr; }
    explicit operator bool() const noexcept { return m_ptr != nullptr; }
    // The references to this object; 0 for an empty pointer.
    int32_t use_count() const noexcept {
        return m_block ? m_block->count.load(std::memory_order_relaxed) : 0;
    }

    // Starts loading the count and the first `bytes` of the object into the
    // cache, for a caller about to look at both (a hint; changes nothing).
    void prefetch(size_t bytes) const noexcept {
        if (m_block == nullptr) return;
        __builtin_prefetch(m_block, 1);
        const auto* at = reinterpret_cast<const char*>(m_ptr);
        for (size_t line = 0; line < bytes; line += 64) __builtin_prefetch(at + line, 1);
    }

    // Whether exactly `references` ref_ptr values point at this object. When
    // the caller owns that many and no other thread can reach them, nothing
    // else can make a new one: the object is the caller's alone, and every
    // release made elsewhere happened before the return (so the caller may
    // change the object in place).
    bool held_only_by(int32_t references) const noexcept {
        return m_block != nullptr && m_block->count.load(std::memory_order_acquire) == references;
    }

    friend bool operator==(const ref_ptr& a, const ref_ptr& b) noexcept {
        return a.m_ptr == b.m_ptr;
    }

  private:
    template <class U>
    friend class ref_ptr;
    template <class U, class... Args>
    friend ref_ptr<U> make_ref(Args&&... args);

    ref_ptr(ref_detail::block* b, T* p) noexcept : m_block(b), m_ptr(p) {}

    template <class U>
    void adopt(U* object) {
        if (object == nullptr) return;
        ref_detail::block* b = new (std::nothrow) ref_detail::block;
        if (b == nullptr) {
            delete object;
            throw std::bad_alloc();
        }
        b->destroy = &ref_detail::destroy_as<U>;
        b->object = object;
        m_block = b;
        m_ptr = object;
    }
    void add_ref() noexcept {
        if (m_block) m_block->count.fetch_add(1, std::memory_order_relaxed);
    }
    void assign(ref_detail::block* b, T* p) noexcept {
        if (b == m_block) return;
        if (b) b->count.fetch_add(1, std::memory_order_relaxed);
        release();
        m_block = b;
        m_ptr = p;
    }
    void release() noexcept {
        ref_detail::block* b = std::exchange(m_block, nullptr);
        m_ptr = nullptr;
        if (b && b->count.fetch_sub(1, std::memory_order_acq_rel) == 1) b->destroy(b);
    }

    ref_detail::block* m_block = nullptr;
    T* m_ptr = nullptr;
};

// A new U made of `args` and its count block in one allocation (one
// allocation a record in place of two); the pointer acts as ref_ptr<U>(new
// U(args...)) does.
template <class U, class... Args>
ref_ptr<U> make_ref(Args&&... args) {
    auto* made = new ref_detail::joint<U>(std::forward<Args>(args)...);
    made->destroy = &ref_detail::destroy_joint<U>;
    made->object = &made->value;
    return ref_ptr<U>(made, &made->value);
}

}  // namespace ext
