// The protected stream of a link: frame layout and digests byte for byte,
// round trips between two link objects over any chunking, and the errors
// that close the link.
#include <openssl/evp.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "link_test_support.h"
#include "zvtest/log_capture.h"
#include "zvtest/scratch_dir.h"

using namespace linktest;
using NS_RouterAsNs::CConnCrypto;
using NS_RouterAsNs::LinkSettings;

namespace {

// GoogleTest takes ownership of the environment, so nothing here deletes it. The call runs as a
// static initializer, which registers the environment before main starts the tests.
const auto* const g_env = ::testing::AddGlobalTestEnvironment(new ProviderEnv);

// Computes the expected digest straight from OpenSSL rather than through the link's own code.
// SHA-1 writes 20 bytes, so the buffer is sized to match and `len` is not used afterwards.
Bytes Sha1(const uint8_t* p, size_t n) {
    Bytes out(20);
    unsigned int len = 0;
    EVP_Digest(p, n, out.data(), &len, EVP_sha1(), nullptr);
    return out;
}

// Settings that differ from the defaults only in the two digest fields. 103 is also what the
// driver settles on when its ini has no CRC_ALGO.
LinkSettings Frames(uint64_t frame, int32_t algo = 103) {
    LinkSettings s;
    s.crc_algo = algo;
    s.crc_frame_size = frame;
    return s;
}

// Splits a plaintext stream with digests into its payload, checking every
// digest against SHA-1 of its frame.
Bytes StripDigests(const Bytes& wire, size_t frame) {
    // `at` walks the wire while `payload` grows without the digests. With frame 64 and a wire of
    // 94 bytes, the loop takes 64 payload bytes, checks 20 digest bytes, takes the last 10 and
    // stops with 74. `frame` must be above 0, or `at` would not move over payload.
    Bytes payload;
    size_t at = 0;
    while (at < wire.size()) {
        const size_t c = std::min(frame, wire.size() - at);
        const Bytes frame_bytes(wire.begin() + at, wire.begin() + at + c);
        payload.insert(payload.end(), frame_bytes.begin(), frame_bytes.end());
        at += c;
        // A short piece can only be the open frame at the end of the stream, and a digest is sent
        // only when its frame is full.
        if (c < frame) break;
        EXPECT_LE(at + 20, wire.size()) << "a complete frame without its digest";
        // The expectation above records the failure but does not leave the function, so this break
        // keeps the comparison from reading beyond the wire.
        if (at + 20 > wire.size()) break;
        EXPECT_EQ(Bytes(wire.begin() + at, wire.begin() + at + 20),
                  Sha1(frame_bytes.data(), frame_bytes.size()))
            << "digest after payload byte " << payload.size();
        at += 20;
    }
    return payload;
}

TEST(ProtectedStream, DigestFollowsEachCompletedFrameAcrossBuffers) {
    const SessionKey key = MakeSessionKey();
    Link link(false, Frames(1024));
    // With encryption off the wire can be compared with the plain payload, while protection still
    // adds the digests.
    link.MakeReady(key, /*crypting*/ false, /*protect*/ true);
    const Bytes first = Message(1000, 1), second = Message(100, 2);
    ASSERT_EQ(link.SendCopy(first), 0u);
    ASSERT_EQ(link.SendCopy(second), 0u);

    ASSERT_EQ(link.conn.writes.size(), 2u);
    EXPECT_EQ(link.conn.writes[0], first);  // plain text, no digest yet
    const Bytes& out = link.conn.writes[1];
    // The first buffer left the 1024-byte frame 24 bytes short. The second therefore goes out as
    // 24 bytes that fill the frame, its 20-byte digest, and 76 bytes that open the next frame.
    ASSERT_EQ(out.size(), 24u + 20u + 76u);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 24), Bytes(second.begin(), second.begin() + 24));
    // The digest covers payload from both sends, 1000 + 24 bytes, so the sender has to carry its
    // hash state from one buffer to the next.
    Bytes frame = first;
    frame.insert(frame.end(), second.begin(), second.begin() + 24);
    EXPECT_EQ(Bytes(out.begin() + 24, out.begin() + 44), Sha1(frame.data(), frame.size()));
    EXPECT_EQ(Bytes(out.begin() + 44, out.end()), Bytes(second.begin() + 24, second.end()));
}

TEST(ProtectedStream, LayoutOfEveryBufferShape) {
    struct Case {
        const char* name;
        uint64_t frame;
        std::vector<size_t> buffers;
    };
    // Traced for the second row: 100 bytes fill three frames of 32 and leave 4, the next 60 make
    // 64 and fill two more, and the last 4 fill none. In the third row 7 + 25 closes the first
    // frame and five whole frames follow. In the last row 70000 bytes fill four frames and leave
    // 4464.
    const Case cases[] = {
        {"ends exactly at a frame end", 64, {64, 10}},
        {"several frames in one buffer", 32, {100, 60, 4}},
        {"a buffer of many frames ending at a frame end", 32, {7, 25 + 32 * 5}},
        {"an empty buffer between", 32, {20, 0, 12}},
        {"largest frame", 16384, {70000, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Link link(false, Frames(c.frame));
        link.MakeReady(MakeSessionKey(), false, true);
        Bytes payload;
        uint64_t pos = 0;
        for (size_t i = 0; i < c.buffers.size(); ++i) {
            const Bytes m = Message(c.buffers[i], static_cast<uint8_t>(i));
            payload.insert(payload.end(), m.begin(), m.end());
            ASSERT_EQ(link.SendCopy(m), 0u);
            // `pos` is how much of the open frame earlier buffers have filled, so the number of
            // digests in a write depends on the history and not only on this buffer's size.
            const uint64_t completed = (pos + m.size()) / c.frame;
            pos = (pos + m.size()) % c.frame;
            // The size is that of the newest write, so the empty buffer too has to produce a write
            // of its own, with 0 bytes.
            EXPECT_EQ(link.conn.writes.back().size(), m.size() + completed * 20);
            // The second condition matters for an empty buffer sent at a frame boundary: it leaves
            // `pos` at 0 but completes no frame and carries no digest.
            if (pos == 0 && completed > 0) {
                // The digest is the buffer's very end.
                const Bytes& w = link.conn.writes.back();
                EXPECT_EQ(Bytes(w.end() - 20, w.end()),
                          Sha1(payload.data() + payload.size() - c.frame, c.frame));
            }
        }
        EXPECT_EQ(StripDigests(link.conn.Wire(), c.frame), payload);
    }
}

TEST(ProtectedStream, DigestSettings) {
    // Any digest code ("MD5" is 102) gives SHA-1 digests; none ("NONE" is
    // 0), or frames of 0, give none. The smallest frame is 32 bytes.
    struct Case {
        int32_t algo;
        uint64_t frame;
        size_t expected;
    };
    for (const Case& c : {Case{102, 32, 40 + 20}, Case{105, 32, 40 + 20}, Case{0, 32, 40},
                          Case{103, 0, 40}}) {
        SCOPED_TRACE(std::to_string(c.algo) + " " + std::to_string(c.frame));
        Link link(false, Frames(c.frame, c.algo));
        link.MakeReady(MakeSessionKey(), false, true);
        const Bytes m = Message(40, 9);
        ASSERT_EQ(link.SendCopy(m), 0u);
        const Bytes wire = link.conn.Wire();
        // Forty bytes hold one full frame of 32 plus 8 bytes of an open one, hence a single
        // digest, at wire bytes 32 to 51, when digests are on.
        ASSERT_EQ(wire.size(), c.expected);
        if (c.expected > 40) {
            EXPECT_EQ(Bytes(wire.begin() + 32, wire.begin() + 52), Sha1(m.data(), 32));
        }
    }
}

// Bytes one object sent reach the other in any chunking, encrypted or not,
// and come out as they went in.
TEST(ProtectedStream, RoundTripInAnyChunking) {
    struct Case {
        uint64_t frame;
        bool crypting, protect;
    };
    const Case cases[] = {{1024, true, true}, {32, true, true},    {32, false, true},
                          {0, true, true},    {1024, false, false}, {16384, true, true}};
    // 19, 20 and 21 lie around the digest length, so reads end just before, at and just after a
    // digest. A chunk of 1 splits everything, and 1 << 20 exceeds the longest wire here, 26103
    // payload bytes plus 815 digests at frame 32.
    const size_t chunkings[] = {1, 7, 19, 20, 21, 1000, 1 << 20};
    for (const Case& c : cases) {
        for (size_t chunk : chunkings) {
            SCOPED_TRACE("frame " + std::to_string(c.frame) + " crypting " +
                         std::to_string(c.crypting) + " protect " + std::to_string(c.protect) +
                         " chunk " + std::to_string(chunk));
            const SessionKey key = MakeSessionKey(c.frame == 32 ? 56 : 16);
            // Both ends get the same frame size, key and flags. The stream itself carries no marks
            // for its digests, so a receiver with another frame size would look for them at the
            // wrong offsets.
            Link a(true, Frames(c.frame)), b(false, Frames(c.frame));
            a.MakeReady(key, c.crypting, c.protect);
            b.MakeReady(key, c.crypting, c.protect);
            Bytes payload;
            for (size_t n : {1000u, 100u, 5000u, 3u, 20000u}) {
                const Bytes m = Message(n, static_cast<uint8_t>(n));
                payload.insert(payload.end(), m.begin(), m.end());
                ASSERT_EQ(a.SendCopy(m), 0u);
            }
            const Bytes wire = a.conn.Wire();
            if (c.crypting) {
                // At frames 1024, 0 and 16384 no digest falls within the first 1000 bytes, so a
                // difference there can come only from encryption.
                EXPECT_NE(Bytes(wire.begin(), wire.begin() + 1000),
                          Bytes(payload.begin(), payload.begin() + 1000));
            }
            for (size_t at = 0; at < wire.size(); at += chunk) b.Receive(wire, at, chunk);
            EXPECT_EQ(b.disp.Received(), payload);
            EXPECT_TRUE(b.conn.Closes().empty());
        }
    }
}

TEST(ProtectedStream, WrongDigestClosesTheLink) {
    const SessionKey key = MakeSessionKey();
    struct Case {
        const char* name;
        size_t flip;  // byte of the wire to change
    };
    // Frame 32: payload 0..31, digest 32..51, payload 52..
    for (const Case& c : {Case{"payload byte", 5}, Case{"digest byte", 40},
                          Case{"last digest byte", 51}}) {
        SCOPED_TRACE(c.name);
        Link a(true, Frames(32)), b(false, Frames(32));
        a.MakeReady(key, true, true);
        b.MakeReady(key, true, true);
        ASSERT_EQ(a.SendCopy(Message(100, 3)), 0u);
        Bytes wire = a.conn.Wire();
        // One bit changes. The three offsets hit the first frame's payload, the middle of its
        // digest and the digest's final byte.
        wire[c.flip] ^= 0x10;
        zvtest::CaptureLog();
        // The digest is split over two reads; the comparison waits for the
        // byte after it.
        b.Receive(wire, 0, 45);
        // 45 bytes bring the whole first frame but only 13 bytes of its digest. A changed payload
        // byte is therefore not noticed yet, and the frame's 32 bytes reach the dispatcher before
        // their digest can be judged.
        EXPECT_TRUE(b.conn.Closes().empty());
        b.Receive(wire, 45);
        const std::string log = zvtest::GetCapturedLog();
        ASSERT_EQ(b.conn.Closes(), (std::vector<std::pair<bool, bool>>{{false, false}}));
        EXPECT_NE(log.find("MQASNS:CRC"), std::string::npos) << log;
        EXPECT_NE(log.find("Error occured during receiving data; conn_crypt"), std::string::npos);
        EXPECT_EQ(b.crypto->GetState(), CConnCrypto::stRejected);
        // Nothing after the bad digest reached the dispatcher.
        EXPECT_EQ(b.disp.Received().size(), 32u);
    }
}

TEST(ProtectedStream, StateChangeWhileTheDispatcherRunsStops) {
    const SessionKey key = MakeSessionKey();
    Link a(true, Frames(32)), b(false, Frames(32));
    a.MakeReady(key, true, true);
    b.MakeReady(key, true, true);
    ASSERT_EQ(a.SendCopy(Message(100, 4)), 0u);
    // The dispatcher closes the link while it handles the first piece.
    b.disp.on_data = [&](uint32_t) {
        b.disp.on_data = nullptr;
        b.crypto->Disconnect(false, true, nullptr);
    };
    zvtest::CaptureLog();
    b.Receive(a.conn.Wire());
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find("MQASNS:STATE_CHANGED"), std::string::npos) << log;
    // The whole wire came in one call, yet only the first piece was handed over: the receiver
    // looks at the link's state again after the dispatcher returns.
    EXPECT_EQ(b.disp.chunks, 1u);
    // The first pair comes from the dispatcher's own Disconnect(false, true), the second from the
    // receive path, which closes as it does after a bad digest.
    EXPECT_EQ(b.conn.Closes(), (std::vector<std::pair<bool, bool>>{{false, true}, {false, false}}));
}

TEST(ProtectedStream, SendQueueProtectsAtMostElevenBuffersACall) {
    const SessionKey key = MakeSessionKey();
    Link a(true, Frames(64)), b(false, Frames(64));
    a.MakeReady(key, true, true);
    b.MakeReady(key, true, true);
    NS_RouterAsNs::CBytesQueue queue;
    Bytes payload;
    for (int i = 0; i < 15; ++i) {
        auto* buf = new CBytesWLenI();
        const Bytes m = Message(50 + i, static_cast<uint8_t>(i));
        payload.insert(payload.end(), m.begin(), m.end());
        buf->Assign(m.data(), m.size());
        queue.Push(buf, true);
        // Drops the reference held since `new`. The queue's own hold has to keep the buffer alive
        // until SendQueue takes it.
        buf->Release();
    }
    // SendQueue is entered with this section held and receives it as an argument, so the test
    // takes it anew before each call.
    a.caller.Lock();
    ASSERT_EQ(a.crypto->SendQueue(&queue, &a.caller), 0u);
    a.caller.Lock();
    ASSERT_EQ(a.crypto->SendQueue(&queue, &a.caller), 0u);
    // The first 11 buffers hold 605 bytes, nine frames of 64 and 29 bytes of a tenth. The open
    // frame must survive into the second call, or the receiver below would find a wrong digest.
    EXPECT_EQ(a.conn.batches, (std::vector<size_t>{11, 4}));
    b.Receive(a.conn.Wire());
    EXPECT_EQ(b.disp.Received(), payload);
}

// An independent reader: python3-cryptography decrypts what one object sent
// and hashlib checks every digest.
TEST(ProtectedStream, IndependentReaderDecryptsTheWire) {
    const char* python = ZV_PYTHON3;
    // An empty interpreter path is ruled out first, so the shell command runs only with a real
    // program name. A failed import also ends in a skip rather than a failure.
    if (!*python || std::system((std::string(python) +
                                 " -c 'import cryptography' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "python3 with python3-cryptography is not installed";
    zvtest::ScratchDir dir("link_stream");
    for (const uint64_t frame : {1024u, 32u}) {
        const SessionKey key = MakeSessionKey(frame == 32 ? 56 : 16);
        Link a(true, Frames(frame));
        a.MakeReady(key, true, true);
        // The sizes add up to 5125 bytes, which leaves 5 bytes in an open frame at both 1024 and
        // 32, so the reader also meets a tail without a digest.
        std::vector<size_t> sizes = {1000, 100, 1, 4000, 24};
        Bytes payload;
        for (size_t n : sizes) {
            const Bytes m = Message(n, static_cast<uint8_t>(n * 3));
            payload.insert(payload.end(), m.begin(), m.end());
            ASSERT_EQ(a.SendCopy(m), 0u);
        }
        const auto wire_path = dir.dir() / "wire.bin";
        const auto plain_path = dir.dir() / "plain.bin";
        // The unnamed stream is destroyed at the end of the statement, which flushes and closes
        // the file before the script opens it. The plain text is written the same way.
        std::ofstream(wire_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(a.conn.Wire().data()),
                   static_cast<std::streamsize>(a.conn.Wire().size()));
        std::ofstream(plain_path, std::ios::binary)
            .write(reinterpret_cast<const char*>(payload.data()),
                   static_cast<std::streamsize>(payload.size()));
        // Two lower-case digits for each byte; the three-character buffer leaves room for the
        // terminating zero.
        auto hex = [](const Bytes& b) {
            std::string s;
            char t[3];
            for (uint8_t v : b) {
                std::snprintf(t, sizeof t, "%02x", v);
                s += t;
            }
            return s;
        };
        const std::string cmd = std::string(python) + " " + ZV_LINK_STREAM_CHECK + " " +
                                wire_path.string() + " " + plain_path.string() + " " +
                                hex(key.key) + " " + hex(key.iv) + " " + std::to_string(frame);
        // The script's exit status is its whole verdict, and the command is printed when it is not
        // zero.
        EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
}

}  // namespace
