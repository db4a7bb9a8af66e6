/*
 * Builds a plain-text report on the running program and its host, appending section by section to
 * the caller's string. Program data come first, then the operating system, the processor and the
 * memory figures, all fetched through the plat layer and added as lines that begin with CR LF. A
 * failed OS or memory query is thrown and caught inside the same function, so the text gathered up
 * to that point stays and a single error line closes it.
 */
#include "base/system_report.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>

#include "base/client_info.h"
#include "plat/file.h"
#include "plat/process.h"
#include "plat/system_info.h"
#include "plat/thread.h"

namespace {

template <class... A>
std::string Format(const char* format, A... args) {
    char buf[512];
    const int n = std::snprintf(buf, sizeof buf, format, args...);
    // snprintf returns the length it wanted to write, which can exceed the buffer; the min with
    // 511 cuts a longer text instead of reading past the end.
    return n < 0 ? std::string() : std::string(buf, std::min<size_t>(n, sizeof buf - 1));
}

std::string ProcessorLine(const std::string& machine) {
    if (machine == "x86_64") return "Processor Architecture PROCESSOR_ARCHITECTURE_AMD64";
    return "Processor Architecture unknown";
}

}  // namespace

// The previous content of the string is replaced, and the returned reference is the same string
// the caller passed in.
std::string& GetSystemInfoText(std::string& out) {
    out = "-----------------------System info-----------------------";
    try {
        const std::string& exe = plat::ExecutablePath();
        out += "\r\n" + exe + ".";
        out += Format("\r\nVersion %s.", kProgramVersion);
        out += "\r\nBuild " + ProgramBuildText() + ".";
        plat::FileInfo info;
        std::error_code ec;
        // A failed stat does not end the report: its error code is printed in hex and the next
        // sections still follow.
        if (plat::StatPath(exe, info, true, ec))
            out += Format("\r\nSize %" PRIu64 ".", static_cast<uint64_t>(info.stamp.size));
        else
            out += Format("\r\nError getting file size 0x%x.", static_cast<unsigned>(ec.value()));

        out += "\r\n\r\n-----------------------OS-----------------------";
        plat::OsInfo os;
        if (!plat::ReadOsInfo(os, ec)) throw std::system_error(ec);
        std::string line = os.pretty_name;
        // The comma goes in only after a non-empty pretty name, so the line does not start with a
        // separator.
        if (!line.empty()) line += ", ";
        line += os.sysname + " " + os.release + " " + os.version;
        out += "\r\n" + line;

        out += "\r\n\r\n-----------------------Hardware-----------------------";
        out += "\r\n" + ProcessorLine(os.machine);
        out +=
            Format("\r\nNumber of Processors: %u", static_cast<unsigned>(plat::OnlineCpuCount()));

        out += "\r\n\r\n-----------------------Memory-----------------------";
        plat::MemoryInfo m;
        if (!plat::ReadMemoryInfo(m, ec)) throw std::system_error(ec);
        const std::pair<const char*, uint64_t> lines[] = {
            {"Total size of physical memory, in bytes: ", m.total_physical},
            {"Size of physical memory available, in bytes: ", m.available_physical},
            {"Size of the committed memory limit, in bytes: ", m.commit_limit},
            {"Size of available memory to commit, in bytes: ", m.commit_left},
            {"Total size of the user mode portion of the virtual address space of the calling "
             "process, in bytes: ",
             m.address_space},
            {"Size of unreserved and uncommitted memory in the user mode portion of the virtual "
             "address space of the calling process, in bytes: ",
             m.address_space_free},
        };
        for (const auto& [text, value] : lines)
            out += "\r\n" + std::string(text) + std::to_string(value);
    } catch (...) {
        out += "\r\nError getting info.";
    }
    return out;
}
