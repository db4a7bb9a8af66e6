// The printf exports: the same engine with three sinks (the caller's
// buffer, a text allocated for the caller, standard output).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "print/print_engine.h"
#include "zvsys/print.h"

namespace {

using NS_ZvSys::PrintSink;

// Texts that fit here cost one allocation of their own length.
constexpr size_t kStackText = 200;
// A grown text with more spare bytes than this is shrunk to its length.
constexpr size_t kMaxSpare = 10;

}  // namespace

ZV_API int ZvSysVSNPrintf(char* buffer, size_t size, const char* format, va_list args) {
    if (buffer == nullptr || size == 0) return 0;
    PrintSink sink(buffer, size, PrintSink::Kind::Fixed);
    NS_ZvSys::FormatV(sink, format, args);
    return sink.written();
}

ZV_API int ZvSysSNPrintf(char* buffer, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = ZvSysVSNPrintf(buffer, size, format, args);
    va_end(args);
    return n;
}

ZV_API int ZvSysVMPrintf(char** text, const char* format, va_list args) {
    if (text == nullptr) return 0;
    *text = nullptr;
    char stack[kStackText];
    PrintSink sink(stack, sizeof stack, PrintSink::Kind::Growing);
    NS_ZvSys::FormatV(sink, format, args);
    const int n = sink.written();
    const size_t need = static_cast<size_t>(n) + 1;
    if (sink.text() == nullptr) return n;  // out of memory
    if (!sink.on_heap()) {
        char* copy = static_cast<char*>(std::malloc(need));
        if (copy != nullptr) std::memcpy(copy, stack, need);
        *text = copy;
        return n;
    }
    const size_t capacity = sink.capacity();
    char* grown = sink.Release();
    if (capacity - need > kMaxSpare) {
        if (char* shrunk = static_cast<char*>(std::realloc(grown, need)); shrunk != nullptr)
            grown = shrunk;
    }
    *text = grown;
    return n;
}

ZV_API int ZvSysMPrintf(char** text, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = ZvSysVMPrintf(text, format, args);
    va_end(args);
    return n;
}

ZV_API int ZvSysVPrintf(const char* format, va_list args) {
    char* text = nullptr;
    const int n = ZvSysVMPrintf(&text, format, args);
    if (n > 0 && text != nullptr) std::fwrite(text, 1, static_cast<size_t>(n), stdout);
    std::free(text);
    return n;
}

ZV_API int ZvSysPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = ZvSysVPrintf(format, args);
    va_end(args);
    return n;
}

ZV_API void ZvSysFreePrintfMemory(char* text) {
    std::free(text);
}
