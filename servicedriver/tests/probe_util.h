// Helpers of the loader tests: whether a probe library is mapped, and a
// host pointer the probes receive.
#pragma once

#include <dlfcn.h>

#include <filesystem>
#include <string>

namespace zvsdtest {

// The probe libraries are built beside the test program.
inline std::string ProbeFile(const std::string& file) {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / file).string();
}

inline bool IsLoaded(const std::string& file) {
    void* module = ::dlopen(ProbeFile(file).c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (module == nullptr) return false;
    ::dlclose(module);
    return true;
}

inline size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace zvsdtest
