/*
 * Catches fatal signals and std::terminate, writes a text report to a memory file and an optional
 * log, runs an optional reporter program on it, and lets the process die. InstallCrashHandler
 * prepares beforehand what is awkward to do in a crash: the reporter's arguments, the memory file,
 * the offset from UTC and the signal stack. Handler and Terminate fill a CrashInfo for Report,
 * which snapshots the memory map, calls the configured writer and then starts the reporter. The
 * first crash claims g_in_crash, which is never cleared. Outside sanitizer builds, the
 * pthread_create at the end gives later threads their own signal stack.
 */
#include "plat/crash_report.h"

#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "plat/process_dump.h"

extern char** environ;

namespace plat {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
// Handler and all it calls run on this stack, which is why the large buffers for the maps and the
// directory entries are static.
constexpr size_t kAltStackSize = 256 * 1024;
constexpr int kMaxFrames = 256;

CrashReportConfig g_config;
std::string g_log_path;
// Owns the strings that g_argv points into, so it must not change once g_argv is filled.
std::vector<std::string> g_argv_text;
std::vector<char*> g_argv;
int g_memory_fd = -1;
// Seconds to add to UTC, taken at install so that the handler need not call localtime_r, which may
// take a lock.
long g_gmt_offset = 0;
std::atomic<bool> g_in_crash{false};

// /proc/self/maps as read at the crash.
char g_maps[1 << 20];
// 0 until the maps are read; WriteCrashCallStack then reads them itself.
size_t g_maps_size = 0;

// Continues after short writes and interruptions. Any other error drops the rest silently, as a
// crash has nobody to tell.
void WriteFd(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<size_t>(w);
    }
}

// Reads until the end of the file or a full buffer, since /proc may hand out its text in pieces.
// Adds no terminator; returns 0 when the file cannot be opened.
size_t ReadFile(const char* path, char* buf, size_t size) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    size_t total = 0;
    while (total < size) {
        const ssize_t r = ::read(fd, buf + total, size - total);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        total += static_cast<size_t>(r);
    }
    ::close(fd);
    return total;
}

// Leaves p on the first character that is no lowercase hex digit, so the caller can go on parsing
// from there. Without any digit the result is 0.
uint64_t ParseHex(const char*& p, const char* end) {
    uint64_t v = 0;
    for (; p < end; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9')
            v = v * 16 + static_cast<uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v = v * 16 + static_cast<uint64_t>(c - 'a' + 10);
        else
            break;
    }
    return v;
}

// One line of the maps.
struct Mapping {
    // The range is half open: end is the first address past the mapping.
    uint64_t start = 0, end = 0, offset = 0;
    bool writable = false, readable = false;
    // Points into g_maps and has no terminator; use it only with path_size.
    const char* path = nullptr;
    size_t path_size = 0;
};

// Calls f(mapping) for each line until it answers false.
template <class F>
void ForEachMapping(F f) {
    // For the line "7f10a000-7f10c000 r-xp 00002000 08:01 1234 /lib/x.so" the mapping gets start
    // 0x7f10a000, end 0x7f10c000, offset 0x2000, readable but not writable, and the path
    // "/lib/x.so".
    const char* p = g_maps;
    const char* const end = g_maps + g_maps_size;
    while (p < end) {
        const char* eol =
            static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        // The last line may lack its newline, for example when the text filled the buffer.
        if (eol == nullptr) eol = end;
        Mapping m;
        const char* q = p;
        m.start = ParseHex(q, eol);
        if (q < eol && *q == '-') ++q;
        m.end = ParseHex(q, eol);
        // q stands on the blank before the four permission letters, so q[1] is the read flag and
        // q[2] the write flag; five characters are skipped.
        if (q + 5 <= eol) {
            m.readable = q[1] == 'r';
            m.writable = q[2] == 'w';
            q += 5;
        }
        while (q < eol && *q == ' ') ++q;
        m.offset = ParseHex(q, eol);
        // Device and inode, then the path.
        for (int field = 0; field < 2 && q < eol; ++field) {
            while (q < eol && *q == ' ') ++q;
            while (q < eol && *q != ' ') ++q;
        }
        while (q < eol && *q == ' ') ++q;
        m.path = q;
        m.path_size = static_cast<size_t>(eol - q);
        if (!f(m)) return;
        p = eol + 1;
    }
}

bool FindMapping(uint64_t address, Mapping& out) {
    bool found = false;
    ForEachMapping([&](const Mapping& m) {
        if (address >= m.start && address < m.end) {
            out = m;
            found = true;
            return false;
        }
        return true;
    });
    return found;
}

// The whole span must lie in one mapping; one that runs on into the next is refused. The stack
// walk asks this before it follows a frame pointer, because a wild one would fault inside the
// handler.
bool IsWritable(uint64_t address, uint64_t size) {
    Mapping m;
    return FindMapping(address, m) && m.writable && address + size <= m.end;
}

// What a file's addresses are moved by where it is loaded: its first
// mapping less the lowest address its program headers ask for. That is the
// first mapping for a position-independent object and nothing for a program
// linked at a fixed address, whose addresses are the file's own. The ELF
// header is read in place, only when the first mapping is readable and
// holds the headers whole.
uint64_t LoadBias(const Mapping& first) {
    const uint64_t size = first.end - first.start;
    if (!first.readable || size < sizeof(Elf64_Ehdr)) return first.start;
    Elf64_Ehdr eh;
    std::memcpy(&eh, reinterpret_cast<const void*>(first.start), sizeof eh);
    // The table's size is checked by dividing the room left after e_phoff, so a damaged header
    // count cannot overflow a product.
    if (std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 || eh.e_ident[EI_CLASS] != ELFCLASS64 ||
        eh.e_phentsize != sizeof(Elf64_Phdr) || eh.e_phoff > size ||
        eh.e_phnum > (size - eh.e_phoff) / sizeof(Elf64_Phdr))
        return first.start;
    uint64_t lowest = UINT64_MAX;
    for (unsigned i = 0; i < eh.e_phnum; ++i) {
        Elf64_Phdr ph;
        std::memcpy(&ph, reinterpret_cast<const void*>(first.start + eh.e_phoff + i * sizeof ph),
                    sizeof ph);
        // p_vaddr less p_offset is the address at which the start of the file would lie for this
        // segment.
        if (ph.p_type == PT_LOAD) lowest = std::min(lowest, ph.p_vaddr - ph.p_offset);
    }
    // A position-independent object with lowest address 0, mapped at 0x555555554000, gives
    // 0x555555554000. A program linked at 0x400000 and mapped there gives 0. Without a loadable
    // segment the mapping's start is used.
    return lowest == UINT64_MAX || lowest > first.start ? first.start : first.start - lowest;
}

bool SamePath(const Mapping& a, const Mapping& b) {
    return a.path_size == b.path_size && std::memcmp(a.path, b.path, a.path_size) == 0;
}

// Civil date of a day count from 1970-01-01.
void CivilFromDays(int64_t z, int& y, int& m, int& d) {
    // Moves the origin to 1 March of year 0, so that the leap day ends each counted year. Day 0
    // becomes 719468: era 4, day 135080 of the era, year 369 of it, day 306 of that year, month
    // index 10, which comes out as 1 January 1970.
    z += 719468;
    // Division rounds toward zero, so negative counts are shifted first to land in the era below.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yoe + era * 400 + (m <= 2 ? 1 : 0));
}

void StampTime(CrashInfo& info) {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    const int64_t local = static_cast<int64_t>(ts.tv_sec) + g_gmt_offset;
    int64_t days = local / 86400, secs = local % 86400;
    // A negative remainder borrows a day: -1 second becomes day -1, second 86399.
    if (secs < 0) secs += 86400, --days;
    CivilFromDays(days, info.year, info.month, info.day);
    info.hour = static_cast<int>(secs / 3600);
    info.minute = static_cast<int>(secs / 60 % 60);
    info.second = static_cast<int>(secs % 60);
    info.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
}

void RunReporter() {
    if (g_argv.empty() || g_memory_fd < 0) return;
    ::lseek(g_memory_fd, 0, SEEK_SET);
    // A plain fork by the system call: no fork handlers run (they may take
    // locks the crash holds), and the child has its own copy of the memory.
    const pid_t pid = static_cast<pid_t>(::syscall(SYS_clone, SIGCHLD, 0, 0, 0, 0));
    if (pid == 0) {
        // The reporter finds the report on descriptor 3. dup2 clears close-on-exec on its copy but
        // does nothing when both numbers are equal, so that case clears the flag directly.
        if (g_memory_fd == 3)
            ::fcntl(3, F_SETFD, 0);
        else
            ::dup2(g_memory_fd, 3);
        ::execve(g_argv[0], g_argv.data(), environ);
        // Reached only when execve failed. _exit skips the exit handlers and stream flushing
        // copied from the crashed parent.
        _exit(127);
    }
    if (pid < 0) return;
    struct timespec start {
    }, now{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        int status = 0;
        const pid_t r = ::waitpid(pid, &status, WNOHANG);
        // The reporter has ended, or it can no longer be waited for.
        if (r == pid || (r < 0 && errno != EINTR)) return;
        clock_gettime(CLOCK_MONOTONIC, &now);
        const int64_t waited =
            (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        // Past the limit the reporter is left running and the crash goes on.
        if (waited >= g_config.reporter_wait_ms) return;
        struct timespec pause {
            0, 20 * 1000 * 1000
        };
        // waitpid has no timeout, so the child is polled every 20 ms.
        nanosleep(&pause, nullptr);
    }
}

// ---- an alternate signal stack for each thread

std::atomic<bool> g_installed{false};

// The calling thread's alternate stack, with a guard page below it; let go
// of when the thread ends.
struct ThreadCrashStack {
    // Stays null when the thread keeps a stack it already had; the destructor then leaves that one
    // alone.
    void* mapping = nullptr;
    size_t size = 0;
    ~ThreadCrashStack() {
        if (mapping == nullptr) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        // Switched off before the memory goes, or a late signal would run on unmapped pages.
        sigaltstack(&off, nullptr);
        munmap(mapping, size);
    }
};
thread_local ThreadCrashStack t_crash_stack;

// Can be called repeatedly: a thread that has its stack returns at once.
bool MakeThreadCrashStack(std::error_code& ec) {
    if (t_crash_stack.mapping != nullptr) return true;
    // A stack the thread has already (a sanitizer's run time gives each
    // thread one) serves as well.
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0 &&
        current.ss_size >= 64 * 1024)
        return true;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t size = kAltStackSize + page;
    void* mapping = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED) {
        ec.assign(errno, std::generic_category());
        return false;
    }
    stack_t ss{};
    // Stacks grow downward, so the guard is the lowest page and the usable part starts above it.
    // Overrunning this stack then faults instead of overwriting other memory.
    ss.ss_sp = static_cast<char*>(mapping) + page;
    ss.ss_size = kAltStackSize;
    if (mprotect(mapping, page, PROT_NONE) != 0 || sigaltstack(&ss, nullptr) != 0) {
        ec.assign(errno, std::generic_category());
        munmap(mapping, size);
        return false;
    }
    // Recorded only after both calls succeeded, since from here on the destructor owns the
    // mapping.
    t_crash_stack.mapping = mapping;
    t_crash_stack.size = size;
    return true;
}

void Report(CrashInfo& info) {
    StampTime(info);
    // Read before anything else needs it: the overflow test below and the call stack both search
    // this snapshot.
    g_maps_size = ReadFile("/proc/self/maps", g_maps, sizeof g_maps);
    if (info.signal == SIGSEGV) {
        Mapping m;
        const bool mapped = FindMapping(info.fault_address, m);
        // With sp at 0x7ffc00001000 and a fault at 0x7ffc00000ff8 the distance is 8, well inside
        // the 64 KB that counts as next to the stack. The difference is taken either way round
        // because the values are unsigned.
        const uint64_t distance = info.fault_address > info.sp ? info.fault_address - info.sp
                                                               : info.sp - info.fault_address;
        // A fault next to the stack pointer where nothing may be written: the
        // guard below the stack.
        info.stack_overflow = distance < 65536 && (!mapped || (!m.readable && !m.writable));
    }
    if (g_memory_fd >= 0) {
        ::ftruncate(g_memory_fd, 0);
        ::lseek(g_memory_fd, 0, SEEK_SET);
    }
    int error = 0;
    UniqueFd log;
    if (!g_log_path.empty()) log = CreateDumpFile(g_log_path, &error);
    // The writer skips negative descriptors, so a report can go to either destination alone.
    CrashWriter out(g_memory_fd, log.get());
    if (g_config.write_report != nullptr) g_config.write_report(out, info);
    // Closed before the reporter starts, so the log is finished while the reporter runs.
    log.reset();
    RunReporter();
}

// Sets the signal's default action with the system call itself: a
// library that wraps sigaction (a sanitizer's run time) may keep its own
// handler in place, and the process must die by the signal.
void RestoreDefault(int signal) {
    // Laid out as the kernel's own structure, which differs from the C library's struct sigaction;
    // the last argument of the call is the size of the mask, 8 bytes.
    struct KernelSigaction {
        void (*handler)(int);
        unsigned long flags;
        void (*restorer)();
        uint64_t mask;
    } action{SIG_DFL, 0, nullptr, 0};
    ::syscall(SYS_rt_sigaction, signal, &action, nullptr, sizeof action.mask);
}

void Handler(int signal, siginfo_t* si, void* context) {
    if (g_in_crash.exchange(true)) {
        // A crash while reporting one: die by it.
        RestoreDefault(signal);
        raise(signal);
        return;
    }
    // The report's system calls change errno, so the interrupted code's value is put back before
    // returning.
    const int saved_errno = errno;
    CrashInfo info;
    info.signal = signal;
    info.code = si->si_code;
    info.fault_address = reinterpret_cast<uintptr_t>(si->si_addr);
#if defined(__x86_64__)
    const auto* uc = static_cast<const ucontext_t*>(context);
    info.ip = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
    info.fp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RBP]);
    info.sp = static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RSP]);
    // Bit 1 of the page fault's error code is set for a write, so access becomes 1 for a write and
    // 0 for a read.
    if (signal == SIGSEGV) info.access = (uc->uc_mcontext.gregs[REG_ERR] & 2) != 0 ? 1 : 0;
#elif defined(__aarch64__)
    const auto* uc = static_cast<const ucontext_t*>(context);
    info.ip = static_cast<uintptr_t>(uc->uc_mcontext.pc);
    info.fp = static_cast<uintptr_t>(uc->uc_mcontext.regs[29]);
    info.sp = static_cast<uintptr_t>(uc->uc_mcontext.sp);
#else
    (void)context;
#endif
    Report(info);
    RestoreDefault(signal);
    errno = saved_errno;
    // A fault comes again when the handler returns and now ends the
    // process; a sent signal or a trap is sent again.
    const bool fault = si->si_code > 0 && signal != SIGTRAP && signal != SIGABRT;
    // The signal is blocked while its own handler runs, so this one is delivered on return and
    // meets the default action.
    if (!fault) raise(signal);
}

// Runs without a signal or saved registers, so the call stack starts from this function's return
// address and frame. When a crash is already being reported, it goes straight to the abort.
[[noreturn]] void Terminate() {
    if (!g_in_crash.exchange(true)) {
        CrashInfo info;
        info.ip = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
        info.fp = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
        Report(info);
    }
    // SIGABRT gets its default action first, or abort would enter Handler.
    RestoreDefault(SIGABRT);
    std::abort();
}

}  // namespace

void CrashWriter::Text(const char* text) {
    Text(text, std::strlen(text));
}

// The limit counts the report's text once, not once for each descriptor. Text that crosses it is
// cut there, and later calls write nothing.
void CrashWriter::Text(const char* text, size_t size) {
    if (m_written >= kCrashReportLimit) return;
    if (size > kCrashReportLimit - m_written) size = kCrashReportLimit - m_written;
    for (int fd : m_fds)
        if (fd >= 0) WriteFd(fd, text, size);
    m_written += size;
}

// digits is a minimum: Hex(0x1A2B, 8) writes 00001A2B, while a longer value is written whole.
// Digits come out lowest first and are turned round at the end; 0 still gives one digit.
void CrashWriter::Hex(uint64_t value, int digits, bool lower) {
    const char* const alphabet = lower ? "0123456789abcdef" : "0123456789ABCDEF";
    char buf[32];
    int n = 0;
    do {
        buf[n++] = alphabet[value & 15];
        value >>= 4;
    } while (value != 0 && n < 32);
    while (n < digits && n < 32) buf[n++] = '0';
    char out[32];
    for (int i = 0; i < n; ++i) out[i] = buf[n - 1 - i];
    Text(out, static_cast<size_t>(n));
}

void CrashWriter::Dec(uint64_t value, int digits) {
    char buf[32];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && n < 32);
    while (n < digits && n < 32) buf[n++] = '0';
    char out[32];
    for (int i = 0; i < n; ++i) out[i] = buf[n - 1 - i];
    Text(out, static_cast<size_t>(n));
}

// Writes one line for each numeric entry of /proc, its id and command name. It uses the system
// call because opendir would allocate, and the crash may have left the heap locked or damaged.
void WriteCrashProcessList(CrashWriter& out) {
    const int dir = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    alignas(8) static char entries[32768];
    for (;;) {
        const long n = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
        if (n <= 0) break;
        for (long pos = 0; pos < n;) {
            // struct linux_dirent64: ino (8), off (8), reclen (2), type (1), name.
            unsigned short reclen = 0;
            std::memcpy(&reclen, entries + pos + 16, sizeof reclen);
            const char* name = entries + pos + 19;
            pos += reclen;
            // A zero length would never advance pos.
            if (reclen == 0) break;
            bool numeric = name[0] != '\0';
            for (const char* c = name; *c != '\0'; ++c) numeric = numeric && *c >= '0' && *c <= '9';
            // At most ten digits keep the path within its buffer: 6 + 10 + 5 characters and the
            // terminator make 22 of 32.
            if (!numeric || std::strlen(name) > 10) continue;
            char path[32] = "/proc/";
            std::strcat(path, name);
            std::strcat(path, "/comm");
            char comm[64];
            // A process that has ended since the listing gives size 0 and a line with an empty
            // name.
            size_t size = ReadFile(path, comm, sizeof comm);
            while (size > 0 && (comm[size - 1] == '\n' || comm[size - 1] == '\0')) --size;
            out.Text("\r\n");
            out.Text(name);
            out.Text("\t");
            out.Text(comm, size);
        }
    }
    ::close(dir);
}

// Walks the chain of frame pointers and writes for each frame the instruction address, frame
// pointer, section:offset and file. Code built without frame pointers ends the walk early or loses
// callers.
void WriteCrashCallStack(CrashWriter& out, const CrashInfo& info) {
    if (g_maps_size == 0) g_maps_size = ReadFile("/proc/self/maps", g_maps, sizeof g_maps);
    uint64_t ip = info.ip, fp = info.fp;
    for (int frame = 0; frame < kMaxFrames; ++frame) {
        out.Text("\r\n");
        out.Hex(ip, 16);
        out.Text(" ");
        out.Hex(fp, 16);
        out.Text(" ");
        Mapping hit;
        uint64_t section = 0, offset = 0;
        const char* path = "";
        size_t path_size = 0;
        // Anonymous memory and names such as [vdso] have no file, so section and offset stay 0 and
        // the path empty.
        if (FindMapping(ip, hit) && hit.path_size > 0 && hit.path[0] == '/') {
            // section is the 1-based place of the mapping among those of the same file. An address
            // 0x1234 above the load base, in the file's second mapping, is written as
            // 0002:00001234. If no mapping of the file starts at offset 0, the hit's own start
            // serves as base.
            uint64_t base = hit.start, index = 0, hit_index = 0;
            bool base_found = false;
            ForEachMapping([&](const Mapping& m) {
                if (!SamePath(m, hit)) return true;
                ++index;
                if (m.start == hit.start) hit_index = index;
                if (!base_found && m.offset == 0) base = LoadBias(m), base_found = true;
                return true;
            });
            section = hit_index;
            offset = ip - base;
            path = hit.path;
            path_size = hit.path_size;
        }
        out.Hex(section, 4);
        out.Text(":");
        out.Hex(offset, 8);
        out.Text(" ");
        out.Text(path, path_size);
        // The frame pointer holds the caller's frame pointer, the return
        // address lies just above it.
        if (fp == 0 || !IsWritable(fp, 16)) break;
        uint64_t next_fp = 0, next_ip = 0;
        std::memcpy(&next_fp, reinterpret_cast<const void*>(fp), 8);
        std::memcpy(&next_ip, reinterpret_cast<const void*>(fp + 8), 8);
        // A caller's frame lies higher on the stack, so each frame pointer must exceed the last;
        // this also keeps a damaged chain from looping.
        if (next_fp % 4 != 0 || next_fp <= fp || !IsWritable(next_fp, 16)) break;
        ip = next_ip;
        fp = next_fp;
    }
}

bool InstallCrashHandler(const CrashReportConfig& config, std::error_code& ec) {
    g_config = config;
    g_log_path = config.log_path;
    g_argv_text.clear();
    g_argv.clear();
    if (!config.reporter.empty()) {
        // execve does not search PATH, and a relative path would depend on the working directory
        // at the crash.
        if (config.reporter.front() != '/') {
            ec = std::make_error_code(std::errc::invalid_argument);
            return false;
        }
        g_argv_text.push_back(config.reporter);
        for (const auto& a : config.reporter_args) g_argv_text.push_back(a);
        // Pointers are taken only after the last push_back, because growing the vector moves the
        // strings.
        for (auto& a : g_argv_text) g_argv.push_back(a.data());
        // execve needs a null pointer to end the list.
        g_argv.push_back(nullptr);
    }
    // A repeated install keeps the memory file it has.
    if (g_memory_fd < 0) {
        g_memory_fd = static_cast<int>(::syscall(SYS_memfd_create, "crash-report", MFD_CLOEXEC));
        if (g_memory_fd < 0) {
            ec.assign(errno, std::generic_category());
            return false;
        }
    }
    const time_t now = time(nullptr);
    struct tm tm {};
    if (localtime_r(&now, &tm) != nullptr) g_gmt_offset = tm.tm_gmtoff;

    // From here on new threads set up their signal stack; the next line does so for the calling
    // thread.
    g_installed = true;
    if (!MakeThreadCrashStack(ec)) return false;
    struct sigaction sa {};
    sa.sa_sigaction = Handler;
    // SA_ONSTACK moves the handler to the alternate stack; after a stack overflow there is no room
    // left to run it on the normal one.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&sa.sa_mask);
    for (int s : kSignals) {
        if (sigaction(s, &sa, nullptr) != 0) {
            ec.assign(errno, std::generic_category());
            return false;
        }
    }
    std::set_terminate(Terminate);
    return true;
}

// A failure is ignored: the thread then runs without an alternate stack of its own.
void EnsureThreadCrashStack() noexcept {
    if (!g_installed.load(std::memory_order_acquire)) return;
    std::error_code ignored;
    MakeThreadCrashStack(ignored);
}

// Takes over fd and closes it on every return. After a read error, out keeps what was read until
// then.
bool ReadCrashReport(int fd, std::string& out, std::error_code& ec) {
    UniqueFd owned(fd);
    out.clear();
    char buf[65536];
    off_t offset = 0;
    while (out.size() < kCrashReportLimit) {
        const size_t want = std::min(sizeof buf, kCrashReportLimit - out.size());
        // pread works from its own offset, so the report is read from the start wherever the file
        // position stands.
        const ssize_t n = ::pread(fd, buf, want, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ec.assign(errno, std::generic_category());
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
        offset += n;
    }
    return true;
}

}  // namespace plat

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZV_SANITIZER_RUNTIME 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZV_SANITIZER_RUNTIME 1
#endif
#endif
#if !defined(ZV_SANITIZER_RUNTIME)
// Every thread of the program starts here, whoever makes it (std::thread,
// Qt's threads, other libraries'): once the crash handler is installed, a
// new thread takes its own alternate stack before it runs. A sanitizer's
// run time intercepts thread creation itself and gives each thread its own
// alternate stack; with it this is left out, and the platform's thread
// starters (EnsureThreadCrashStack) remain.
namespace {

// Carries the caller's routine and argument to the new thread, which frees it.
struct ThreadStart {
    void* (*routine)(void*);
    void* argument;
};

void* StartWithCrashStack(void* start) {
    // Copied and freed before the routine runs, since the routine may end the thread without
    // returning here.
    const ThreadStart copy = *static_cast<ThreadStart*>(start);
    std::free(start);
    plat::EnsureThreadCrashStack();
    return copy.routine(copy.argument);
}

}  // namespace

// A definition in the program is found before the C library's, so calls bound at load time arrive
// here; RTLD_NEXT then finds the real function behind it.
extern "C" __attribute__((visibility("default"))) int pthread_create(
    pthread_t* thread, const pthread_attr_t* attributes, void* (*routine)(void*),
    void* argument) noexcept {
    using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
    static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
    if (next == nullptr) return EAGAIN;
    if (!plat::g_installed.load(std::memory_order_acquire))
        return next(thread, attributes, routine, argument);
    // On the heap because the creator may return before the new thread has read it.
    auto* start = static_cast<ThreadStart*>(std::malloc(sizeof(ThreadStart)));
    if (start == nullptr) return EAGAIN;
    *start = ThreadStart{routine, argument};
    const int result = next(thread, attributes, StartWithCrashStack, start);
    // No thread was started, so nobody else will free it.
    if (result != 0) std::free(start);
    return result;
}
#endif
