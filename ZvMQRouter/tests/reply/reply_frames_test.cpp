// The send and reply frames: exact bytes, and hostile bodies refused
// without reading past them.
#include "reply/reply_frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace NS_RouterReply;
using Bytes = std::vector<unsigned char>;

// Writes the low byte first by shifting, so the reference bytes depend neither on the machine nor
// on the composer under test: 0x4008 becomes 08 40 00 00.
void Put32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
void Put64(Bytes& b, uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<unsigned char>(v >> (8 * i)));
}
// The length word of a text counts the closing zero, so "N2.app" is written with 7.
void PutText(Bytes& b, const std::string& s) {
    Put32(b, static_cast<uint32_t>(s.size() + 1));
    b.insert(b.end(), s.begin(), s.end());
    b.push_back(0);
}
// Unlike a text, a block has no closing zero and its length is the plain byte count.
void PutBlock(Bytes& b, const Bytes& block) {
    Put32(b, static_cast<uint32_t>(block.size()));
    b.insert(b.end(), block.begin(), block.end());
}

// The whole frame is 52 bytes: 8 + 4 + 14 + 11 + 8 + 7. The offsets in
// IllCountedFieldsAreBadBlocks follow from these field sizes, so a change to an address here has
// to be carried over there.
Bytes ReferenceSend() {
    Bytes b;
    Put64(b, 0x1122334455667788ull);
    Put32(b, 0x4008);
    PutText(b, "N1.router");
    PutText(b, "N2.app");
    Put64(b, 5 * 10'000'000ull);
    PutBlock(b, {1, 2, 3});
    return b;
}

// 28 bytes: the id, 14 for the address and 6 for the reply. The same dependency holds for the
// offsets of the reply cases.
Bytes ReferenceReply() {
    Bytes b;
    Put64(b, 42);
    PutText(b, "N1.router");
    PutBlock(b, {9, 8});
    return b;
}

// Parses a copy of exactly `body`, so a read past it is a heap overflow.
template <class Frame, class Parse>
ZvErrCode ParseExact(const Bytes& body, Parse parse) {
    auto copy = std::make_unique<unsigned char[]>(body.size() + 1);
    // An empty vector may give a null pointer, which memcpy must not get even for zero bytes.
    if (!body.empty()) std::memcpy(copy.get(), body.data(), body.size());
    Frame f;
    // Just the code leaves this function. The copy is freed on return, so pointers in the parsed
    // frame must not be used later.
    return parse(copy.get(), body.size(), &f);
}

TEST(ReplyFrames, ComposeMatchesFieldByFieldAndParsesBack) {
    const Bytes message{1, 2, 3};
    // The frame refers to the message by pointer, so the vector has to outlive it.
    SendFrame f{0x1122334455667788ull, 0x4008,         "N1.router",   "N2.app",
                5 * 10'000'000ull,     message.data(), message.size()};
    CZvComposeBuffer b;
    ASSERT_EQ(ComposeSendFrame(&b, f), 0u);
    EXPECT_EQ(Bytes(b.data, b.data + b.length), ReferenceSend());
    // The size computed in advance must agree with what the composer really wrote.
    EXPECT_EQ(SendFrameSize(f), b.length);

    SendFrame back;
    ASSERT_EQ(ParseSendFrame(b.data, b.length, &back), 0u);
    EXPECT_EQ(back.send_id, f.send_id);
    EXPECT_EQ(back.inner_type, 0x4008u);
    EXPECT_STREQ(back.sender, "N1.router");
    EXPECT_STREQ(back.to, "N2.app");
    EXPECT_EQ(back.timeout, f.timeout);
    // Has to stop the test on a wrong size, because the comparison below reads three bytes.
    ASSERT_EQ(back.message_size, 3u);
    EXPECT_EQ(std::memcmp(back.message, message.data(), 3), 0);

    const Bytes reply{9, 8};
    ReplyFrame r{42, "N1.router", reply.data(), reply.size()};
    CZvComposeBuffer rb;
    ASSERT_EQ(ComposeReplyFrame(&rb, r), 0u);
    EXPECT_EQ(Bytes(rb.data, rb.data + rb.length), ReferenceReply());
    EXPECT_EQ(ReplyFrameSize(r), rb.length);

    // No reply address: the null length word.
    ReplyFrame none{42, nullptr, reply.data(), reply.size()};
    CZvComposeBuffer nb;
    ASSERT_EQ(ComposeReplyFrame(&nb, none), 0u);
    ReplyFrame none_back;
    ASSERT_EQ(ParseReplyFrame(nb.data, nb.length, &none_back), 0u);
    // A reply may come without an address, and null survives the round trip. A send frame with a
    // null sender is refused, as the ill-counted cases show.
    EXPECT_EQ(none_back.reply_address, nullptr);
    EXPECT_EQ(none_back.reply_size, 2u);
}

TEST(ReplyFrames, EveryTruncationIsABadBlock) {
    const Bytes send = ReferenceSend();
    // No field is optional and the message comes last, so each prefix of 0 to 51 bytes cuts some
    // field or leaves one out.
    for (size_t n = 0; n < send.size(); ++n)
        EXPECT_EQ(ParseExact<SendFrame>(Bytes(send.begin(), send.begin() + n), ParseSendFrame),
                  zverr::MSG_BAD_PARSE_BLOCK)
            << n;
    const Bytes reply = ReferenceReply();
    for (size_t n = 0; n < reply.size(); ++n)
        EXPECT_EQ(ParseExact<ReplyFrame>(Bytes(reply.begin(), reply.begin() + n), ParseReplyFrame),
                  zverr::MSG_BAD_PARSE_BLOCK)
            << n;
    // Bytes behind the last field are ignored.
    Bytes longer = send;
    longer.push_back(0xEE);
    EXPECT_EQ(ParseExact<SendFrame>(longer, ParseSendFrame), 0u);
}

TEST(ReplyFrames, IllCountedFieldsAreBadBlocks) {
    // One length word of an otherwise correct frame is overwritten per case; the text is printed
    // when the check fails.
    struct Case {
        const char* what;
        size_t at;       // offset of a length word in the reference send frame
        uint32_t value;  // written there
    };
    // Offsets: id 0, type 8, sender length 12 (10 bytes), to length 26 (7
    // bytes), time-out 37, message length 45.
    const Case cases[] = {
        {"sender of length 0", 12, 0},           {"sender past the body", 12, 0x7FFFFFFF},
        {"sender without its zero", 12, 9},      {"sender null", 12, 0xFFFFFFFF},
        {"destination past the body", 26, 1000}, {"destination of length 0", 26, 0},
        {"message past the body", 45, 4},        {"message far past the body", 45, 0xFFFFFFFE},
    };
    for (const Case& c : cases) {
        Bytes body = ReferenceSend();
        // Offsets such as 26 and 45 are not aligned for a 32-bit store, hence the copy by bytes.
        std::memcpy(body.data() + c.at, &c.value, 4);
        EXPECT_EQ(ParseExact<SendFrame>(body, ParseSendFrame), zverr::MSG_BAD_PARSE_BLOCK)
            << c.what;
        // Nothing half-read is handed back.
        SendFrame f;
        // Parsed a second time because ParseExact keeps its frame to itself.
        ParseSendFrame(body.data(), body.size(), &f);
        EXPECT_EQ(f.message_size, 0u) << c.what;
        // In the message cases the sender was well formed and stood before the bad field, yet it
        // must not be left in the frame.
        EXPECT_EQ(f.sender, nullptr) << c.what;
    }
    // Reply: address length 8 (10 bytes), reply length 22.
    const Case reply_cases[] = {
        {"address of length 0", 8, 0},
        {"address without its zero", 8, 5},
        {"address past the body", 8, 0x10000},
        {"reply past the body", 22, 3},
    };
    for (const Case& c : reply_cases) {
        Bytes body = ReferenceReply();
        std::memcpy(body.data() + c.at, &c.value, 4);
        EXPECT_EQ(ParseExact<ReplyFrame>(body, ParseReplyFrame), zverr::MSG_BAD_PARSE_BLOCK)
            << c.what;
    }
}

// In contrast to RouterAddressOf, a destination without a point is accepted here and taken as the
// node itself.
TEST(ReplyFrames, DestinationRouterAddressAndTimeOutClamp) {
    char out[16];
    ASSERT_EQ(DestRouterAddress("N2.app.sub", out, sizeof out), 0u);
    EXPECT_STREQ(out, "N2.router");
    ASSERT_EQ(DestRouterAddress("N2", out, sizeof out), 0u);
    EXPECT_STREQ(out, "N2.router");
    // "N2.router" needs 10 bytes with its zero, so 9 is one too few.
    EXPECT_EQ(DestRouterAddress("N2.app", out, 9), zverr::COMMON_BUFFER_TOO_SMALL);
    const std::string long_node(2000, 'n');
    std::vector<char> big(2000);
    ASSERT_EQ(DestRouterAddress(long_node.c_str(), big.data(), big.size()), 0u);
    // The node is cut to 1024 characters before the 7 of ".router" are added; a long name is
    // shortened, not refused.
    EXPECT_EQ(std::strlen(big.data()), 1024u + 7u);

    EXPECT_EQ(RelativeStart(10), -10);
    // A time-out is turned into a negative start. Values above the largest int64_t are clamped to
    // it first, otherwise the conversion could turn a far time-out into a wrong start.
    EXPECT_EQ(RelativeStart(~uint64_t{0}), -std::numeric_limits<int64_t>::max());
    EXPECT_EQ(RelativeStart(uint64_t{1} << 63), -std::numeric_limits<int64_t>::max());
}

}  // namespace
