// Linked into every test program (zv_add_test): a private runtime folder of
// the program's own as $XDG_RUNTIME_DIR, made before main and removed when
// the program ends. The local-queue servers a test starts (a router's
// "lrpcqserv_<port>" among them) and their clients, the test's child
// processes included, meet there, and never meet those of another test or of
// another program of the same user that runs meanwhile.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

struct PrivateRuntimeFolder {
    PrivateRuntimeFolder() {
        // A test program started by another (a death test run again) keeps
        // the folder of the one that started it.
        const char* inherited = std::getenv("XDG_RUNTIME_DIR");
        if (inherited != nullptr &&
            std::string(inherited).find("/zvtest-run-") != std::string::npos)
            return;
        std::error_code ec;
        // Short: a socket's whole path must fit in 108 bytes.
        std::string pattern =
            (std::filesystem::temp_directory_path(ec) / "zvtest-run-XXXXXX").string();
        if (ec || ::mkdtemp(pattern.data()) == nullptr) return;
        dir = pattern;
        ::setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    ~PrivateRuntimeFolder() {
        // A forked child that ends through exit() leaves the folder to its parent.
        if (dir.empty() || ::getpid() != owner) return;
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string dir;
    pid_t owner = ::getpid();
};

PrivateRuntimeFolder g_runtime_folder;

}  // namespace
