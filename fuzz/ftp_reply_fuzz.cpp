// Any bytes as what an FTP server sends on the control connection, read as
// the client reads it: lines within their bound assembled into replies,
// each reply's text also read as a passive reply, a size and a
// modification time (and that time as a file time); the same bytes as a
// name list, as an update address and as a package's version text.
// Nothing may crash, and what comes out keeps its bounds.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/ftp_update_helper.h"
#include "ext/errors.h"
#include "ftp/ftp_reply.h"

namespace {

using namespace nsFTP::detail;

void Check(bool ok) {
    if (!ok) std::abort();
}

void ReadReplyText(const std::string& text) {
    PassiveReply passive;
    if (ParsePassiveReply(text, passive)) Check(passive.port != 0);
    int64_t size = -1;
    if (ParseSizeReply(text, size)) Check(size >= 0);
    nsFTP::CCalendarTime time;
    if (!ParseMdtmReply(text, time)) return;
    Check(time.millisecond >= 0 && time.millisecond <= 999);
    try {
        (void)SelfUpdate::CFTPUpdateHelper::ToFileTime(time);
    } catch (const ext::win32_exception&) {
        // A date that does not exist.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);

    std::string pending = bytes;
    std::string line;
    ReplyAssembler assembler;
    while (TakeLine(pending, line)) {
        if (line.size() > kMaxLineBytes) break;
        const ReplyAssembler::Step step = assembler.AddLine(line);
        if (step == ReplyAssembler::Step::kBad) break;
        if (step == ReplyAssembler::Step::kMore) continue;
        const Reply reply = assembler.Take();
        Check(reply.code >= 100 && reply.code <= 599);
        Check(reply.text.size() <= kMaxReplyBytes);
        ReadReplyText(reply.text);
    }

    for (const std::string& name : SplitNameList(bytes))
        Check(!name.empty() && name.find('\n') == std::string::npos);

    // The same bytes as a package's version text: one that reads is never
    // newer than itself, and the numbers compare both ways consistently.
    SelfUpdate::Version version;
    if (SelfUpdate::ParseVersion(bytes, version)) {
        Check(!SelfUpdate::IsNewerVersion(bytes, bytes));
        Check(!(SelfUpdate::IsNewerVersion(bytes, "1.02.0003.4") &&
                SelfUpdate::IsNewerVersion("1.02.0003.4", bytes)));
    }

    SelfUpdate::CUpdateAddress parts;
    if (SelfUpdate::CFTPUpdateHelper::ParseAddress(bytes, parts)) {
        Check(!parts.host.empty());
        (void)SelfUpdate::CFTPUpdateHelper::MakeLogonInfo(parts, "guest@example.org");
    }
    return 0;
}
