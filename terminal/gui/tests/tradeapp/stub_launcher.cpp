// A program in place of a real one (the launcher, the desktop's opener):
// appends its arguments, one line per start, to "<its file name>.out" in its
// working folder, and ends.
#include <fcntl.h>
#include <unistd.h>

#include <string>

int main(int argc, char** argv) {
    if (argc < 1) return 1;
    std::string name = argv[0];
    name = name.substr(name.find_last_of('/') + 1) + ".out";
    std::string line;
    for (int i = 1; i < argc; ++i) line += (i > 1 ? " " : "") + std::string(argv[i]);
    line += '\n';
    const int fd =
        ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return 1;
    const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    ::close(fd);
    return ok ? 0 : 1;
}
