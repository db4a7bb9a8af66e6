/*
 * Gives a growing sink its heap buffer: an append that finds too little room calls MakeRoom, which
 * moves or extends the text, and the destructor frees whatever Release has not handed over.
 */
#include "print/print_sink.h"

#include <cstdlib>

namespace NS_ZvSys {

PrintSink::~PrintSink() {
    if (on_heap()) std::free(text_);
}

bool PrintSink::MakeRoom(size_t n) {
    if (!grows_ || text_ == nullptr) return false;
    // Twice what is asked, so that a run of small appends grows rarely.
    size_t wanted = written_ + 1 + n;
    if (n > kMaxCapacity || wanted > kMaxCapacity) {
        wanted = 0;
    } else if (wanted + n <= kMaxCapacity) {
        wanted += n;
    }
    char* grown = nullptr;
    if (wanted != 0) {
        if (on_heap()) {
            grown = static_cast<char*>(std::realloc(text_, wanted));
        } else {
            grown = static_cast<char*>(std::malloc(wanted));
            if (grown != nullptr) std::memcpy(grown, text_, written_);
        }
    }
    // Out of memory or past the limit, the text kept so far is dropped too; Room() is then 0,
    // while wanted() goes on counting.
    if (grown == nullptr) {
        if (on_heap()) std::free(text_);
        text_ = nullptr;
        return false;
    }
    text_ = grown;
    capacity_ = wanted;
    return true;
}

}  // namespace NS_ZvSys
