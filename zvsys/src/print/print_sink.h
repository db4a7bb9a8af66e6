// Where the printing engine's text goes: a caller's buffer that truncates,
// or a buffer that grows on the heap from a first (stack) buffer. The sink
// counts what it keeps and what would have been written without truncation.
// Not thread-safe; one sink belongs to one formatting call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace NS_ZvSys {

class PrintSink {
  public:
    enum class Kind { Fixed, Growing };

    // buffer holds capacity bytes (at least 1). A growing sink starts in
    // buffer and moves to the heap (malloc) once it needs more.
    PrintSink(char* buffer, size_t capacity, Kind kind)
        : text_(buffer),
          base_(buffer),
          capacity_(capacity > kMaxCapacity ? kMaxCapacity : capacity),
          grows_(kind == Kind::Growing) {}
    ~PrintSink();
    PrintSink(const PrintSink&) = delete;
    PrintSink& operator=(const PrintSink&) = delete;

    void Append(const char* s, size_t n) {
        wanted_ += static_cast<int64_t>(n);
        if (n > Room() && !MakeRoom(n)) n = Room();
        if (n == 0) return;
        std::memcpy(text_ + written_, s, n);
        written_ += n;
    }

    void AppendFill(char c, size_t n) {
        wanted_ += static_cast<int64_t>(n);
        if (n > Room() && !MakeRoom(n)) n = Room();
        if (n == 0) return;
        std::memset(text_ + written_, c, n);
        written_ += n;
    }

    // Writes the terminating zero after what was kept; call once at the end.
    void Terminate() {
        if (text_ != nullptr) text_[written_] = '\0';
    }

    // The text (null when a growing sink ran out of memory), its length, and
    // the length it would have had without truncation.
    char* text() const { return text_; }
    int32_t written() const { return static_cast<int32_t>(written_); }
    int64_t wanted() const { return wanted_; }
    size_t capacity() const { return capacity_; }
    bool on_heap() const { return text_ != nullptr && text_ != base_; }

    // Hands the heap text over to the caller (who frees it); the sink forgets it.
    char* Release() {
        char* t = text_;
        text_ = base_ = nullptr;
        return t;
    }

  private:
    // Counts are 32-bit: no text grows past this.
    static constexpr size_t kMaxCapacity = INT32_MAX;

    size_t Room() const { return text_ == nullptr ? 0 : capacity_ - written_ - 1; }
    // Grows a growing sink so that n more characters fit; false when it
    // cannot (a fixed sink, or no memory: the text is then dropped).
    bool MakeRoom(size_t n);

    char* text_;
    char* base_;
    size_t written_ = 0;
    int64_t wanted_ = 0;
    size_t capacity_;
    bool grows_;
};

}  // namespace NS_ZvSys
