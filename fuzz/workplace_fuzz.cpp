// Any bytes as a workplace file, read as the terminal reads it at start-up.
// Reading ends in a document or in an archive error, never past the bytes
// and never beyond the archive's budget of objects and bytes, however many
// references to one object the file holds; what was read is written again
// and reads back as the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/app_globals.h"
#include "base/serial_archive.h"
#include "base/workplace_doc.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A first-version file cut short writes to the protocol: nowhere here.
    static const bool nowhere = [] {
        g_strProtocolFile = "/nonexistent-zv-fuzz/log/Zezize.log";
        return true;
    }();
    (void)nowhere;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    CWorkplaceDoc doc;
    try {
        doc.LoadFromBytes(bytes, g_serialClasses);
    } catch (const CArchiveException& e) {
        Check((e.cause() >= CArchiveException::genericException &&
               e.cause() <= CArchiveException::badSchema) ||
              e.cause() == CArchiveException::tooLarge);
        return 0;
    }
    const std::string written = doc.SaveToBytes();
    CWorkplaceDoc again;
    // Written again, every reference is an object of its own, which the
    // budget counted as such the first time: it reads within it.
    again.LoadFromBytes(written, g_serialClasses);
    Check(again.Entries().size() == doc.Entries().size());
    Check(again.SaveToBytes() == written);
    return 0;
}
