// The system report against what /proc, uname and the program file say.
#include "base/system_report.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>

#include "plat/process.h"
#include "plat/system_info.h"

namespace {

// Compares the text of GetSystemInfoText with figures the tests collect themselves from uname,
// stat, sysconf and /proc. LineValue cuts one line out of the report by its heading, and ProcBytes
// reads the matching figure as bytes. Values that don't change while the process runs must match
// exactly, while memory figures that move between the two readings get a tolerance. A second test
// covers the parser of /proc text on fixed input, since the comparisons rely on it.
std::string ReadText(const char* path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A missing key is recorded as a failure but doesn't stop the test, and the result is then 0.
uint64_t ProcBytes(const char* path, const char* key) {
    uint64_t v = 0;
    EXPECT_TRUE(plat::ProcValueBytes(ReadText(path), key, v)) << key;
    return v;
}

// The value after the last blank of the line that starts with `head`.
std::string LineValue(const std::string& report, const std::string& head) {
    // The line break is part of the search, so head must stand at the start of a line. The first
    // line of the report, which has no break before it, can't be found this way.
    const size_t at = report.find("\r\n" + head);
    if (at == std::string::npos) return "(missing)";
    const size_t end = report.find("\r\n", at + 2);
    // Skips the two characters of the line break. A last line without a closing break runs to the
    // end of the report.
    const std::string line = report.substr(at + 2, end == std::string::npos ? end : end - at - 2);
    return line.substr(head.size());
}

TEST(SystemReport, HeadingsAndLinesMatchTheSystem) {
    std::string report;
    GetSystemInfoText(report);
    EXPECT_EQ(report.find("Error getting info."), std::string::npos);
    // Headings in order, a section after two line breaks.
    size_t pos = 0;
    for (const char* h : {"-----------------------System info-----------------------",
                          "\r\n\r\n-----------------------OS-----------------------",
                          "\r\n\r\n-----------------------Hardware-----------------------",
                          "\r\n\r\n-----------------------Memory-----------------------"}) {
        const size_t at = report.find(h, pos);
        ASSERT_NE(at, std::string::npos) << h;
        // The next search starts behind the start of this heading, so headings in the wrong order
        // make the ASSERT fail.
        pos = at + 1;
    }
    // A reverse search limited to position 0 asks whether the report begins with this text.
    EXPECT_EQ(report.rfind("-----------------------System info", 0), 0u);
    EXPECT_NE(report.find("\r\n" + plat::ExecutablePath() + ".\r\n"), std::string::npos);
    EXPECT_EQ(LineValue(report, "Version "), std::string(kProgramVersion) + ".");
    struct stat st {};
    ASSERT_EQ(stat(plat::ExecutablePath().c_str(), &st), 0);
    EXPECT_EQ(LineValue(report, "Size "), std::to_string(st.st_size) + ".");

    struct utsname u {};
    ASSERT_EQ(uname(&u), 0);
    const std::string os = LineValue(report, "");
    EXPECT_NE(report.find(std::string(u.sysname) + " " + u.release), std::string::npos);
    EXPECT_EQ(LineValue(report, "Processor Architecture "),
              std::string(u.machine) == "x86_64" ? "PROCESSOR_ARCHITECTURE_AMD64" : "unknown");
    EXPECT_EQ(LineValue(report, "Number of Processors: "),
              std::to_string(sysconf(_SC_NPROCESSORS_ONLN)));

    // Figures that stay put are equal; those that move are near.
    EXPECT_EQ(LineValue(report, "Total size of physical memory, in bytes: "),
              std::to_string(ProcBytes("/proc/meminfo", "MemTotal")));
    EXPECT_EQ(LineValue(report, "Size of the committed memory limit, in bytes: "),
              std::to_string(ProcBytes("/proc/meminfo", "CommitLimit")));
    // stod and stoull throw on "(missing)", so an absent line ends the test as a failure.
    const double available =
        std::stod(LineValue(report, "Size of physical memory available, in bytes: "));
    // Free memory changes between the report and this reading, hence the margin of 1e9 bytes.
    EXPECT_NEAR(available, static_cast<double>(ProcBytes("/proc/meminfo", "MemAvailable")), 1e9);
    const std::string space_head =
        "Total size of the user mode portion of the virtual address space of the calling "
        "process, in bytes: ";
    const std::string free_head =
        "Size of unreserved and uncommitted memory in the user mode portion of the virtual "
        "address space of the calling process, in bytes: ";
    const uint64_t space = std::stoull(LineValue(report, space_head));
    const uint64_t free = std::stoull(LineValue(report, free_head));
    EXPECT_GT(space, uint64_t{1} << 32);  // printed in full, not cut to 32 bits
    const uint64_t used = ProcBytes("/proc/self/status", "VmSize");
    // What isn't free must be about the size of the process. The subtraction is unsigned, so a
    // free figure above the total would wrap to a huge number and fail here too.
    EXPECT_NEAR(static_cast<double>(space - free), static_cast<double>(used), 256e6);
    // Only the presence of the line is checked.
    EXPECT_NE(LineValue(report, "Size of available memory to commit, in bytes: "), "(missing)");
}

TEST(SystemReport, ProcValues) {
    // A "kB" figure is multiplied by 1024 and one without a unit is taken as it is. A value that
    // isn't a number is refused, and so is "Mem", because the key must match whole and not as a
    // prefix of "MemTotal".
    const std::string text = "MemTotal:       16318412 kB\nHugePages_Total:       0\nBad: x kB\n";
    uint64_t v = 0;
    EXPECT_TRUE(plat::ProcValueBytes(text, "MemTotal", v));
    EXPECT_EQ(v, 16318412ull * 1024);
    EXPECT_TRUE(plat::ProcValueBytes(text, "HugePages_Total", v));
    EXPECT_EQ(v, 0u);
    EXPECT_FALSE(plat::ProcValueBytes(text, "Bad", v));
    EXPECT_FALSE(plat::ProcValueBytes(text, "Mem", v));
}

}  // namespace
