// Any bytes as an existing dBASE file that the current report appends its
// deals to: either the records are appended after the old ones with the
// count raised by the deals written, the old records and descriptors kept,
// or the head is refused (string 1376) and the file stays byte for byte.
// The file lives in memory (memfd); nothing touches the disk.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "base/currentreport/report_files.h"
#include "plat/fd.h"
#include "plat/file.h"

namespace {

using namespace currentreport;

std::string Contents(int fd) {
    std::string out;
    std::error_code ec;
    char buffer[65536];
    for (int64_t at = 0;;) {
        const int64_t n = plat::ReadAt(fd, buffer, sizeof buffer, at, ec);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
        at += n;
    }
    return out;
}

uint32_t U32(const std::string& b, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    plat::UniqueFd fd(::memfd_create("dbf_append", MFD_CLOEXEC));
    if (!fd) return 0;
    std::error_code ec;
    const std::string before(reinterpret_cast<const char*>(data), size);
    if (!plat::WriteAllAt(fd.get(), before, 0, ec)) return 0;

    deal_list deals;
    for (int i = 0; i < 3; ++i) {
        auto d = ext::make_ref<DealRecord>();
        d->id_deal = 100 + i;
        d->price = 1.5 * i;
        d->amount = i;
        d->seller_comment = "Комментарий";
        deals.push_back(d);
    }
    std::tm date{};
    date.tm_year = 126;
    date.tm_mon = 11;
    date.tm_mday = 16;
    const DbfWriteResult r =
        WriteDbfFile(fd.get(), deals, kEncodingWindows, kOpenAppend, date, DealTextContext{});
    const std::string after = Contents(fd.get());
    if (r.error == kIdsDbfWriteError) {
        if (after != before) std::abort();
        return 0;
    }
    if (r.error != 0) std::abort();  // memory does not fail to write
    const uint32_t old_count = U32(before, 4);
    if (r.total != old_count + 3 || U32(after, 4) != r.total) std::abort();
    const size_t end = kDbfHeaderSize + size_t{r.total} * kDbfRecordSize;
    if (after.size() < end + 1 || after[end] != 0x1A) std::abort();
    // Everything before the old end byte stays, but the 12 head bytes.
    const size_t kept = kDbfHeaderSize + size_t{old_count} * kDbfRecordSize;
    if (after.compare(12, kept - 12, before, 12, kept - 12) != 0) std::abort();
    return 0;
}
