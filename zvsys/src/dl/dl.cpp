// The ZvDL library loader over dlopen/dlsym.
#include "zvsys/dl.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "plat/file.h"
#include "plat/library.h"
#include "plat/process.h"

namespace {

// The calling thread's last loader failure: set by a failing ZvDL call,
// cleared by the next ZvDL call. Without one, ZvDLLGetLastError gives errno.
thread_local bool t_failed = false;
thread_local int t_code = 0;
thread_local char t_text[512];

void ClearFailure() {
    t_failed = false;
}

void RecordFailure(int code, std::string_view text) {
    t_failed = true;
    t_code = code;
    const size_t n = std::min(text.size(), sizeof t_text - 1);
    std::memcpy(t_text, text.data(), n);
    t_text[n] = '\0';
    errno = code;
}

// After a failed loader call: its own text, and errno when it set one.
void RecordDlFailure(const plat::LibraryError& error, int fallback_code) {
    RecordFailure(error.code != 0 ? error.code : fallback_code, error.text);
}

std::string LibraryFileName(std::string_view name) {
    if (name.find('.') != std::string_view::npos) return std::string(name);
    std::string file = "lib";
    file += name;
    if (name.back() >= '0' && name.back() <= '9') file += 'x';
    file += "64.so";
    return file;
}

void* Open(const std::string& path) {
    // The loader's own error leaves errno unset for a missing file.
    plat::FileInfo info;
    std::error_code ec;
    if (!plat::StatPath(path, info, true, ec)) {
        const int code = ec.value();
        RecordFailure(code, path + ": cannot open shared object file: " + std::strerror(code));
        return nullptr;
    }
    plat::LibraryError error;
    plat::Library module = plat::Library::Open(path, plat::Library::kLocal, &error);
    if (!module) RecordDlFailure(error, ELIBBAD);
    return module.release();
}

// The folders a name without a slash is looked up in, in order.
std::string SearchFolders(std::string* second) {
    const std::string& own = plat::ExecutableDir();
    std::string library = plat::ModulePathOf(reinterpret_cast<const void*>(&ZvDLLoadLibrary));
    const size_t slash = library.rfind('/');
    library = slash == std::string::npos ? std::string() : library.substr(0, slash ? slash : 1);
    *second = library != own ? library : std::string();
    return own;
}

void* LoadByFileName(const std::string& file) {
    if (file.find('/') != std::string::npos) return Open(file);
    std::string second;
    const std::string first = SearchFolders(&second);
    for (const std::string* folder : {&first, static_cast<const std::string*>(&second)}) {
        if (folder->empty()) continue;
        const std::string path = (*folder == "/" ? "" : *folder) + "/" + file;
        if (plat::Exists(path)) return Open(path);
    }
    std::string text = file + ": No such file or directory (looked in " + first;
    if (!second.empty()) text += ", " + second;
    RecordFailure(ENOENT, text + ")");
    return nullptr;
}

// The text of a code in the form of the printing engine's %r conversion:
// the code, then, when there is a text, a minus sign and the text in single
// quotes, with its line breaks dropped at the end and made blanks inside.
std::string SystemErrorText(int code, std::string_view text) {
    std::string out = std::to_string(code);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    if (text.empty()) return out;
    out += "-'";
    for (const char c : text) out += c == '\n' || c == '\r' ? ' ' : c;
    out += '\'';
    return out;
}

}  // namespace

ZV_API ZvDLModule ZvDLLoadLibrary(const char* name, uint32_t /*flags*/) {
    try {
        ClearFailure();
        if (name == nullptr || *name == '\0') {
            RecordFailure(EINVAL, "empty library name");
            return nullptr;
        }
        return LoadByFileName(LibraryFileName(name));
    } catch (...) {
        RecordFailure(ENOMEM, "out of memory");
        return nullptr;
    }
}

ZV_API ZvDLProc ZvDLLGetProcAddress(ZvDLModule module, const char* name) {
    ClearFailure();
    if (module == nullptr || name == nullptr) {
        RecordFailure(EINVAL, "no module or no entry name");
        return nullptr;
    }
    plat::LibraryError error;
    void* entry = plat::Library::Symbol(module, name, &error);
    if (entry == nullptr) {
        RecordDlFailure(error, ENOENT);
        return nullptr;
    }
    return reinterpret_cast<ZvDLProc>(entry);
}

ZV_API ZvErrCode ZvDLLFreeLibrary(ZvDLModule module) {
    ClearFailure();
    if (module == nullptr) {
        RecordFailure(EINVAL, "no module");
        return zverr::COMMON_SYSCALL_FAILED;
    }
    plat::LibraryError error;
    if (!plat::Library::Adopt(module).Close(&error)) {
        RecordDlFailure(error, EINVAL);
        return zverr::COMMON_SYSCALL_FAILED;
    }
    return zverr::COMMON_OK;
}

ZV_API const char* ZvDLLGetLastError(char* buffer, uint32_t size) {
    if (buffer == nullptr || size == 0) return "";
    try {
        std::string text;
        if (t_failed) {
            text = SystemErrorText(t_code, t_text);
        } else {
            const int code = errno;
            char message[256];
            text = SystemErrorText(code, ::strerror_r(code, message, sizeof message));
        }
        const size_t n = std::min<size_t>(text.size(), size - 1);
        std::memcpy(buffer, text.data(), n);
        buffer[n] = '\0';
    } catch (...) {
        buffer[0] = '\0';
    }
    return buffer;
}
