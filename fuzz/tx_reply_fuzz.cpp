// Any bytes as the body of a transaction's reply, through the steps that
// read it: the first byte picks the reply (a catalogue row, read by its
// reply format as a reply of the expected type; or an unexpected type: 99,
// 100, 0 or another), the rest is the body. Nothing may crash or read
// outside the body; a reply read by its format holds at most its format's
// values with texts within their fields; an unexpected type always raises
// ext::ZvTransactionError with its code and text.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ext/errors.h"
#include "ext/mq_connection.h"
#include "ext/tx_body.h"
#include "ext/tx_catalogue.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

bool StartsWith(const std::string& text, const std::string& head) {
    return text.compare(0, head.size(), head) == 0;
}

void ReadByFormat(const ext::TxRow& row, const uint8_t* body, size_t size) {
    ext::TxReply reply;
    const ZvErrCode rc = ext::ParseTxReply(row.reply_format, body, size, &reply);
    // Tokens and their text limits.
    size_t tokens = 0;
    for (const char* p = row.reply_format; *p;) {
        uint64_t length = 0;
        uint32_t limit = 0;
        Check(ZvSysGetNextType(p, &length, &limit, nullptr) == 0 && length > 0);
        if (tokens < reply.size() && *p == 'c') Check(reply.Text(tokens).size() <= limit);
        ++tokens;
        p += length;
    }
    Check(reply.size() <= tokens);
    Check(rc != 0 || reply.size() == tokens);
}

void Unexpected(uint32_t type, const uint8_t* body, size_t size) {
    try {
        CZvMQConnection::CheckReplyType(type, body, size);
    } catch (const ext::ZvTransactionError& e) {
        const std::string text = e.what();
        switch (type) {
            case 99:
                Check(e.code() == 1 && StartsWith(text, "Flood restriction message received: "));
                break;
            case 100:
                Check(e.code() == 2 && StartsWith(text, "System error message received: "));
                break;
            case 0:
                Check(e.code() == 3 && text.empty());
                break;
            default:
                Check(e.code() == 4 &&
                      text == "Reply message type is invalid (" + std::to_string(type) + ")");
                break;
        }
        return;
    }
    std::abort();  // it returned
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const uint8_t pick = data[0];
    const uint8_t* body = data + 1;
    const size_t body_size = size - 1;
    const auto rows = ext::TxCatalogue();
    if (pick < rows.size()) {
        ReadByFormat(rows[pick], body, body_size);
    } else {
        const uint32_t types[] = {99, 100, 0, 7};
        Unexpected(types[(pick - rows.size()) % 4], body, body_size);
    }
    return 0;
}
