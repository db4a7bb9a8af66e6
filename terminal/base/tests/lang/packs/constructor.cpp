// A library whose constructor leaves a byte in the file named by
// ZV_LANG_TEST_MARK: it shows whether the library was ever loaded.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace {

__attribute__((constructor)) void Mark() {
    const char* path = std::getenv("ZV_LANG_TEST_MARK");
    if (path == nullptr) return;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return;
    (void)!::write(fd, "x", 1);
    ::close(fd);
}

}  // namespace
