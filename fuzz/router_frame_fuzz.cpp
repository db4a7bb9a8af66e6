// A router link's byte stream from arbitrary bytes: frame after frame, each
// header checked as the router checks it and the frame handed to the type
// registry in both dispatch forms. A refused header ends the stream, as it
// ends the connection. Processors read every body byte they are given.
#include <cstdint>
#include <cstring>

#include "frame/bytes_wlen.h"
#include "frame/ll_msg_type_proc.h"

namespace {

volatile uint8_t g_sink;

struct Reader : ILLMsgTypeProc, ILLMsgBufferProc {
    ZvErrCode ProcessLLMsg(const LLMsgHeader* h, const void* body, IMsgConnection*) override {
        Touch(body, h->size);
        return 0;
    }
    ZvErrCode ProcessLLMsg(IBytesWLen* frame, IMsgConnection*) override {
        Touch(frame->GetConstData(), frame->GetLength());
        return 0;
    }
    static void Touch(const void* p, uint64_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        uint8_t x = 0;
        for (uint64_t i = 0; i < n; ++i) x ^= b[i];
        g_sink = x;
    }
};

CLLMsgTypeRegistry& Registry() {
    static CLLMsgTypeRegistry* registry = [] {
        static Reader reader;
        auto* r = new CLLMsgTypeRegistry;
        for (uint32_t block = 0; block < 0x14; ++block) {
            const uint32_t base = block << 12;
            // Odd blocks go to the buffer processor, even ones to the type processor.
            if (block % 2)
                r->RegisterBufferProc(base, base + 0xFFF, &reader, false);
            else
                r->RegisterTypeProc(base, base + 0xFFF, &reader, false);
        }
        return r;
    }();
    return *registry;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CLLMsgTypeRegistry& registry = Registry();
    while (size >= NS_ZvMQ::kLLMsgHeaderSize) {
        const LLMsgHeader header = NS_ZvMQ::ReadLLMsgHeader(data);
        if (LLMsgHeaderCheck(header, nullptr) != 0) break;
        const size_t whole = NS_ZvMQ::kLLMsgHeaderSize + size_t{header.size};
        if (whole > size) break;  // the rest has not arrived
        registry.Dispatch(&header, data + NS_ZvMQ::kLLMsgHeaderSize, nullptr);
        CLLMsgBuffer* frame = new CLLMsgBuffer;
        if (frame->Assign(data, whole) == 0) registry.Dispatch(frame, nullptr);
        frame->Release();
        data += whole;
        size -= whole;
    }
    return 0;
}
