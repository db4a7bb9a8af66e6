// Shared libraries: dlopen, dlsym and dlclose with the loader's own error
// text, the objects loaded into the process, and the object holding an
// address. A Library closes its handle once, when it goes, unless released
// to a caller that hands the raw handle on (a C interface's module handle).
#pragma once

#include <string>
#include <vector>

namespace plat {

// What a failed call left: errno when the loader set it (0 when it did
// not), and the loader's text.
struct LibraryError {
    int code = 0;
    std::string text;
};

class Library {
  public:
    enum Flags : int {
        kLocal = 0,   // symbols resolve all at load, kept to this library
        kGlobal = 1,  // its symbols serve libraries loaded later
        kNoLoad = 2,  // only a library already loaded: a handle to it, or nothing
    };

    // An invalid object (error filled when given) when the load fails.
    static Library Open(const std::string& path, int flags, LibraryError* error = nullptr);
    static Library Adopt(void* handle) noexcept;

    Library() = default;
    Library(Library&& other) noexcept;
    Library& operator=(Library&& other) noexcept;
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    ~Library();

    // The address of an exported symbol, or null.
    void* Symbol(const char* name, LibraryError* error = nullptr) const;
    static void* Symbol(void* handle, const char* name, LibraryError* error = nullptr);
    // Closes now; false (error filled) when the loader refused.
    bool Close(LibraryError* error = nullptr);

    void* handle() const noexcept { return handle_; }
    void* release() noexcept;
    explicit operator bool() const noexcept { return handle_ != nullptr; }

  private:
    void* handle_ = nullptr;
};

// The files of the shared objects now loaded, in the loader's order (the
// program itself and objects without a file are left out).
std::vector<std::string> LoadedObjectPaths();

// The load address of the shared object (or program) holding `address`,
// null when none does.
const void* ObjectBaseOf(const void* address);

}  // namespace plat
