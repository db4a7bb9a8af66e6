// The reporter a crash test starts in place of the terminal: copies the
// report it finds on descriptor 3 into the file named by its argument.
#include <fcntl.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const int out = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return 3;
    char buf[65536];
    off_t offset = 0;
    for (;;) {
        const ssize_t n = pread(3, buf, sizeof buf, offset);
        if (n <= 0) break;
        if (write(out, buf, static_cast<size_t>(n)) != n) return 4;
        offset += n;
    }
    close(out);
    return 0;
}
