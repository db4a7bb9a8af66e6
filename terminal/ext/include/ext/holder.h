// ext::holder<T>: the owner of one heap object, or of none. Destruction
// deletes the object (through its virtual destructor where it has one);
// reset with another object deletes the previous one, reset with the same
// object does nothing; release gives the object up without deleting it.
// Not for sharing between threads: one owner uses it.
#pragma once

#include <utility>

namespace ext {

template <class T>
class holder {
  public:
    explicit holder(T* object = nullptr) noexcept : m_object(object) {}
    ~holder() { delete m_object; }
    holder(const holder&) = delete;
    holder& operator=(const holder&) = delete;

    void reset(T* object = nullptr) noexcept {
        if (object == m_object) return;
        delete std::exchange(m_object, object);
    }
    T* release() noexcept { return std::exchange(m_object, nullptr); }
    T* get() const noexcept { return m_object; }
    T* operator->() const noexcept { return m_object; }
    explicit operator bool() const noexcept { return m_object != nullptr; }

  private:
    T* m_object;
};

}  // namespace ext
