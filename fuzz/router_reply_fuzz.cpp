// Send and reply frame bodies from arbitrary bytes: the first byte picks the
// frame, the rest is the body, copied to a block of exactly its size. What
// a successful read hands back must lie inside that block, and the texts
// must end there.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fuzz_bounds.h"
#include "reply/reply_frames.h"

using fuzzcheck::Inside;
using fuzzcheck::TextInside;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint64_t n = size - 1;
    auto body = std::make_unique<unsigned char[]>(n ? n : 1);
    if (n) std::memcpy(body.get(), data + 1, n);
    if (data[0] & 1) {
        NS_RouterReply::ReplyFrame f;
        if (NS_RouterReply::ParseReplyFrame(body.get(), n, &f) == 0 &&
            (!TextInside(f.reply_address, body.get(), n) ||
             !Inside(f.reply, f.reply_size, body.get(), n)))
            std::abort();
    } else {
        NS_RouterReply::SendFrame f;
        if (NS_RouterReply::ParseSendFrame(body.get(), n, &f) == 0 &&
            (!f.sender || !f.to || !TextInside(f.sender, body.get(), n) ||
             !TextInside(f.to, body.get(), n) || !Inside(f.message, f.message_size, body.get(), n)))
            std::abort();
    }
    return 0;
}
