/*
 * Owns a dynamic library handle and closes it on destruction, with moves passing ownership on.
 * Start clears old error state before a loader call, and Fill collects the error afterwards, so
 * the two must bracket the call.
 */
#include "plat/library.h"

#include <dlfcn.h>
#include <link.h>

#include <cerrno>
#include <utility>

namespace plat {

namespace {

void Fill(LibraryError* error) {
    // Saved first, because dlerror may itself change errno.
    const int code = errno;
    const char* text = ::dlerror();
    if (error) {
        error->code = code;
        error->text = text ? text : "";
    }
}

void Start() {
    errno = 0;
    ::dlerror();
}

}  // namespace

Library Library::Open(const std::string& path, int flags, LibraryError* error) {
    int mode = RTLD_NOW | ((flags & kGlobal) ? RTLD_GLOBAL : RTLD_LOCAL);
    // With RTLD_NOLOAD, dlopen succeeds only if the library is already loaded.
    if (flags & kNoLoad) mode |= RTLD_NOLOAD;
    Start();
    Library library;
    library.handle_ = ::dlopen(path.c_str(), mode);
    if (!library.handle_) Fill(error);
    return library;
}

Library Library::Adopt(void* handle) noexcept {
    Library library;
    library.handle_ = handle;
    return library;
}

Library::Library(Library&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}

Library& Library::operator=(Library&& other) noexcept {
    if (this != &other) {
        // The old handle has to go before it is overwritten, or its reference would leak.
        Close();
        handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
}

Library::~Library() {
    Close();
}

void* Library::Symbol(const char* name, LibraryError* error) const {
    return Symbol(handle_, name, error);
}

void* Library::Symbol(void* handle, const char* name, LibraryError* error) {
    Start();
    void* entry = ::dlsym(handle, name);
    if (!entry) Fill(error);
    return entry;
}

bool Library::Close(LibraryError* error) {
    // Emptied before dlclose, so a failed close is not tried again by the destructor and a second
    // Close simply returns true.
    void* handle = std::exchange(handle_, nullptr);
    if (!handle) return true;
    Start();
    if (::dlclose(handle) == 0) return true;
    Fill(error);
    return false;
}

// Hands the handle to the caller, who must then close it.
void* Library::release() noexcept {
    return std::exchange(handle_, nullptr);
}

std::vector<std::string> LoadedObjectPaths() {
    std::vector<std::string> paths;
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            // The main program is normally listed with an empty name and is left out.
            if (info->dlpi_name && *info->dlpi_name)
                static_cast<std::vector<std::string>*>(data)->emplace_back(info->dlpi_name);
            // A non-zero result would end the iteration early.
            return 0;
        },
        &paths);
    return paths;
}

// Gives the load address of the object containing the address, or null if none does.
const void* ObjectBaseOf(const void* address) {
    Dl_info info{};
    return ::dladdr(address, &info) && info.dli_fbase ? info.dli_fbase : nullptr;
}

}  // namespace plat
