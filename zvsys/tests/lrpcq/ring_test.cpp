// The ring on its own: two views of one ring in this process, the writer's
// and the reader's, each with its own mapping as two processes have them.
#include "lrpcq/ring.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <random>
#include <thread>
#include <vector>

#include "plat/clock.h"
#include "zvtest/log_capture.h"

namespace {

using NS_ZvSys::CLrpcqSharedView;
using NS_ZvSys::kLrpcqRingHeaderSize;
using NS_ZvSys::LrpcqRingHeader;
using NS_ZvSys::LrpcqRingObjects;

struct Ring {
    explicit Ring(uint32_t size) {
        LrpcqRingObjects obj;
        EXPECT_EQ(NS_ZvSys::CreateRingObjects(size, "test", obj), 0u);
        std::error_code ec;
        plat::SharedMapping second = plat::SharedMapping::Map(obj.memory.get(), size, ec);
        header = static_cast<LrpcqRingHeader*>(second.data());
        data = static_cast<unsigned char*>(second.data()) + kLrpcqRingHeaderSize;
        data_event = obj.data_event.get();
        space_event = obj.space_event.get();
        reader = std::make_unique<CLrpcqSharedView>(
            "reader", std::move(second), plat::UniqueFd(::dup(obj.space_event.get())),
            plat::UniqueFd(::dup(obj.data_event.get())), -1);
        writer = std::make_unique<CLrpcqSharedView>("writer", std::move(obj.mapping),
                                                    std::move(obj.space_event),
                                                    std::move(obj.data_event), -1);
        d = size - kLrpcqRingHeaderSize;
    }

    // Publishes one packet of n bytes, each byte `fill`.
    ZvErrCode Put(uint32_t n, unsigned char fill = 0x5A, uint32_t timeout = 0) {
        EXPECT_EQ(writer->StartWriting(), 0u);
        void* body = nullptr;
        const ZvErrCode rc = writer->Allocate(&body, n, timeout);
        if (rc != 0) {
            writer->CancelWriting();
            return rc;
        }
        std::memset(body, fill, n);
        return writer->FinishWriting();
    }
    // Reads and releases one packet; its size, or -1 with the code in rc.
    int64_t Take(ZvErrCode* rc = nullptr, const void** at = nullptr) {
        const void* body = nullptr;
        uint32_t n = 0;
        const ZvErrCode r = reader->Read(&body, &n, 0);
        if (rc) *rc = r;
        if (r != 0) return -1;
        if (at) *at = body;
        EXPECT_EQ(reader->FinishReading(), 0u);
        return n;
    }
    static bool Signalled(int fd) {
        pollfd p{fd, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1;
    }

    std::unique_ptr<CLrpcqSharedView> writer, reader;
    LrpcqRingHeader* header;
    unsigned char* data;
    int data_event, space_event;
    uint32_t d;
};

TEST(LrpcqRing, NewRingLayout) {
    Ring ring(1024);
    EXPECT_EQ(ring.d, 1004u);
    EXPECT_EQ(ring.header->read_offset, 0);
    EXPECT_EQ(ring.header->write_offset, 0);
    EXPECT_EQ(ring.header->closed, 0u);
    EXPECT_EQ(ring.header->want_space, 0u);
    const uint32_t end_mark[2] = {0x0F0F0F0F, 0};
    EXPECT_EQ(std::memcmp(ring.data, end_mark, 8), 0);
    EXPECT_TRUE(Ring::Signalled(ring.space_event));  // made signalled
    EXPECT_FALSE(Ring::Signalled(ring.data_event));
}

TEST(LrpcqRing, LargestPacketOfAnEmptyRingAndOneByteMoreOverflows) {
    Ring ring(1024);
    zvtest::CaptureLog();
    EXPECT_EQ(ring.Put(ring.d - 15, 1, 1000), zverr::COMMON_OVERFLOW);  // fails at once
    const std::string log = zvtest::GetCapturedLog();
    EXPECT_NE(log.find("Couldn't write packet packet size 989; write offset 0; current write "
                       "offset 0; read offset 0; bufsz 1004"),
              std::string::npos)
        << log;
    EXPECT_EQ(ring.Put(ring.d - 16), 0u);
    EXPECT_EQ(ring.Take(), ring.d - 16);
}

TEST(LrpcqRing, BodyThatDoesNotFitBeforeTheEndStartsAtZero) {
    Ring ring(1024);  // D = 1004
    ASSERT_EQ(ring.Put(900), 0u);
    ASSERT_EQ(ring.Take(), 900);  // next header at 908
    // 8 + 100 bytes do not fit in the 96 left: the header stays at 908, the body goes to 0.
    ASSERT_EQ(ring.Put(100, 0xC3), 0u);
    uint32_t header_at_908[2];
    std::memcpy(header_at_908, ring.data + 908, 8);
    EXPECT_EQ(header_at_908[0], 0x0F0F0F0Fu);
    EXPECT_EQ(header_at_908[1], 100u);
    const void* body = nullptr;
    ASSERT_EQ(ring.Take(nullptr, &body), 100);
    EXPECT_EQ(body, ring.data);
    EXPECT_EQ(ring.data[0], 0xC3);
    EXPECT_EQ(ring.header->read_offset, 100);
    EXPECT_EQ(ring.header->write_offset, 100);
}

// Pages of the ring's memory file that hold memory.
size_t ResidentPages(const void* start, size_t size) {
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> in((size + page - 1) / page);
    if (::mincore(const_cast<void*>(start), size, in.data()) != 0) return SIZE_MAX;
    size_t n = 0;
    for (unsigned char v : in) n += v & 1;
    return n;
}

// A new ring takes memory only as packets reach its pages: none is touched
// ahead. The last pages are first touched by a packet that ends exactly at
// the end of the data area; the next packet wraps to offset 0, and traffic
// goes on across the wrap point intact.
TEST(LrpcqRing, PagesTakeMemoryAsPacketsFirstReachThemAcrossTheWrap) {
    constexpr uint32_t kSize = 256 * 1024;
    Ring ring(kSize);
    const uint32_t page = static_cast<uint32_t>(::sysconf(_SC_PAGESIZE));
    const size_t pages = kSize / page;
    EXPECT_LE(ResidentPages(ring.header, kSize), 1u);

    // Packets of 3000 bytes until three pages are left: those stay untouched.
    uint32_t at = 0;
    for (uint32_t n = 0; ring.d - at > 3 * page + 3008; ++n, at += 3008) {
        ASSERT_EQ(ring.Put(3000, static_cast<unsigned char>(n)), 0u);
        ASSERT_EQ(ring.Take(), 3000);
    }
    const size_t before = ResidentPages(ring.header, kSize);
    EXPECT_LE(before, pages - 2);

    // A packet up to the last byte reaches them; the next header is at 0.
    const uint32_t last = ring.d - at - 8;
    ASSERT_EQ(ring.Put(last, 0xA7), 0u);
    EXPECT_EQ(ResidentPages(ring.header, kSize), pages);
    const void* body = nullptr;
    ASSERT_EQ(ring.Take(nullptr, &body), last);
    const auto* bytes = static_cast<const unsigned char*>(body);
    EXPECT_EQ(static_cast<uint32_t>(std::count(bytes, bytes + last, 0xA7)), last);
    EXPECT_EQ(ring.header->read_offset, 0);
    for (uint32_t i = 0; i < 400; ++i) {
        ASSERT_EQ(ring.Put(2500 + i, static_cast<unsigned char>(i)), 0u) << i;
        const void* got = nullptr;
        ASSERT_EQ(ring.Take(nullptr, &got), 2500 + i) << i;
        const auto* g = static_cast<const unsigned char*>(got);
        EXPECT_EQ(g[0], static_cast<unsigned char>(i));
        EXPECT_EQ(g[2499 + i], static_cast<unsigned char>(i));
    }
}

TEST(LrpcqRing, BatchesPublishOnceAndCancelLeavesNoTrace) {
    Ring ring(1024);
    void* body = nullptr;
    EXPECT_EQ(ring.writer->Allocate(&body, 10, 0), zverr::LRPCQ_WRITE_NOT_STARTED);
    ASSERT_EQ(ring.writer->StartWriting(), 0u);
    EXPECT_EQ(ring.writer->StartWriting(), zverr::LRPCQ_WRITE_ALREADY);
    EXPECT_EQ(ring.writer->FinishWriting(), 0u);  // empty: nothing published, no event
    EXPECT_FALSE(Ring::Signalled(ring.data_event));
    EXPECT_EQ(ring.header->write_offset, 0);

    ASSERT_EQ(ring.writer->StartWriting(), 0u);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(ring.writer->Allocate(&body, 50, 0), 0u);
    ring.writer->CancelWriting();
    ZvErrCode rc;
    EXPECT_EQ(ring.Take(&rc), -1);
    EXPECT_EQ(rc, zverr::LRPCQ_TIMEOUT);
    const uint32_t end_mark[2] = {0x0F0F0F0F, 0};
    EXPECT_EQ(std::memcmp(ring.data, end_mark, 8), 0);

    ASSERT_EQ(ring.writer->StartWriting(), 0u);
    for (unsigned char i = 1; i <= 3; ++i) {
        ASSERT_EQ(ring.writer->Allocate(&body, i, 0), 0u);
        std::memset(body, i, i);
    }
    EXPECT_EQ(ring.Take(&rc), -1);  // not yet published
    ASSERT_EQ(ring.writer->FinishWriting(), 0u);
    EXPECT_TRUE(Ring::Signalled(ring.data_event));
    for (int i = 1; i <= 3; ++i) EXPECT_EQ(ring.Take(), i);
}

TEST(LrpcqRing, HeldPacketIsReadAgainAndReleasedOnce) {
    Ring ring(1024);
    ASSERT_EQ(ring.Put(10, 1), 0u);
    ASSERT_EQ(ring.Put(20, 2), 0u);
    const void *a, *b;
    uint32_t n;
    ASSERT_EQ(ring.reader->Read(&a, &n, 0), 0u);
    ASSERT_EQ(ring.reader->Read(&b, &n, 0), 0u);
    EXPECT_EQ(a, b);
    EXPECT_EQ(n, 10u);
    EXPECT_EQ(ring.reader->FinishReading(), 0u);
    EXPECT_EQ(ring.reader->FinishReading(), 0u);  // nothing held: nothing released
    EXPECT_EQ(ring.Take(), 20);
}

TEST(LrpcqRing, FullRingWaitsForTheReader) {
    Ring ring(1024);
    int written = 0;
    while (ring.Put(100) == 0) ++written;
    EXPECT_EQ(written, 9);
    // Timeout 0 is a time-out, not "not writeable"; a wait gives up the same.
    EXPECT_EQ(ring.Put(100, 0, 0), zverr::LRPCQ_TIMEOUT);
    EXPECT_EQ(ring.Put(100, 0, 20), zverr::LRPCQ_TIMEOUT);
    EXPECT_EQ(ring.header->want_space, 0u);

    // A reader on another thread frees space a little later.
    std::thread reader([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        for (int i = 0; i < 2; ++i) EXPECT_EQ(ring.Take(), 100);
    });
    EXPECT_EQ(ring.Put(100, 0, 10000), 0u);
    reader.join();
    EXPECT_EQ(ring.header->want_space, 0u);
}

TEST(LrpcqRing, PeerAliveTimeoutOnlyWhilePacketsWait) {
    Ring ring(1024);
    ring.writer->SetPeerAliveTimeout(1000);
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    ring.header->reader_tick = static_cast<uint32_t>(now.tv_sec * 1000 - 5000);
    EXPECT_EQ(ring.Put(10), 0u);  // empty ring: never
    EXPECT_EQ(ring.Put(10), zverr::LRPCQ_PEER_NOT_ALIVE);
    EXPECT_EQ(ring.Take(), 10);  // a release stamps the tick
    EXPECT_EQ(ring.Put(10), 0u);
    // A reader that stamped its tick just after the writer read the clock
    // is alive (its tick is ahead, not the age wrapped round).
    ring.header->reader_tick = static_cast<uint32_t>(now.tv_sec * 1000 + 2000);
    EXPECT_EQ(ring.Put(10), 0u);
}

TEST(LrpcqRing, ClosedRingStillDeliversWhatWasPublished) {
    Ring ring(1024);
    ASSERT_EQ(ring.Put(10), 0u);
    ring.writer->Close();
    EXPECT_EQ(ring.Put(10), zverr::LRPCQ_CLOSED);
    EXPECT_EQ(ring.Take(), 10);
    ZvErrCode rc;
    EXPECT_EQ(ring.Take(&rc), -1);
    EXPECT_EQ(rc, zverr::LRPCQ_CLOSED);
}

// A wait that the system refuses (here: the hang-up descriptor is not open)
// is an error for the caller, never the end of the process.
TEST(LrpcqRing, FailedWaitIsAnError) {
    LrpcqRingObjects obj;
    ASSERT_EQ(NS_ZvSys::CreateRingObjects(1024, "test", obj), 0u);
    constexpr int kNotOpen = 1 << 20;
    CLrpcqSharedView view("broken", std::move(obj.mapping), std::move(obj.space_event),
                          std::move(obj.data_event), kNotOpen);
    const void* body;
    uint32_t size;
    zvtest::CaptureLog();
    EXPECT_EQ(view.Read(&body, &size, 10), zverr::COMMON_SYSCALL_FAILED);
    void* wbody;
    for (ZvErrCode rc = 0; rc == 0; view.FinishWriting()) {
        ASSERT_EQ(view.StartWriting(), 0u);
        rc = view.Allocate(&wbody, 100, 0);
    }
    ASSERT_EQ(view.StartWriting(), 0u);
    EXPECT_EQ(view.Allocate(&wbody, 100, 10), zverr::COMMON_SYSCALL_FAILED);
    EXPECT_NE(zvtest::GetCapturedLog().find("bad descriptor"), std::string::npos);
}

// Whatever the other process writes into the header or the packet headers,
// the reader and the writer stay inside the ring and say LRPCQ:CORRUPTED.
TEST(LrpcqRing, ForeignOffsetsAndHeadersAreChecked) {
    struct Case {
        const char* what;
        int32_t write_offset;  // after one packet of 40 bytes at 0 (next at 48)
        uint32_t marker;
        uint32_t size;
    };
    const Case cases[] = {
        {"write offset at the end", 1004, 0x0F0F0F0F, 40},
        {"write offset in the last 8 bytes", 1000, 0x0F0F0F0F, 40},
        {"negative write offset", -8, 0x0F0F0F0F, 40},
        {"wrong marker", 48, 0x0F0F0F0E, 40},
        {"size past the write offset", 48, 0x0F0F0F0F, 41},
        {"size past the data area", 48, 0x0F0F0F0F, 0xFFFFFFFF},
        {"wrapped body larger than the published part", 48, 0x0F0F0F0F, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Ring ring(1024);
        ASSERT_EQ(ring.Put(40), 0u);
        ring.header->write_offset = c.write_offset;
        std::memcpy(ring.data, &c.marker, 4);
        std::memcpy(ring.data + 4, &c.size, 4);
        ZvErrCode rc;
        zvtest::CaptureLog();
        EXPECT_EQ(ring.Take(&rc), -1);
        zvtest::GetCapturedLog();
        EXPECT_EQ(rc, zverr::LRPCQ_CORRUPTED);
    }
    // A wrapped body is accepted only inside [0, write offset).
    {
        Ring ring(1024);
        ASSERT_EQ(ring.Put(900), 0u);
        ASSERT_EQ(ring.Take(), 900);
        ASSERT_EQ(ring.Put(100), 0u);  // header at 908, body at 0, write offset 100
        const uint32_t size = 101;
        std::memcpy(ring.data + 912, &size, 4);
        ZvErrCode rc;
        zvtest::CaptureLog();
        EXPECT_EQ(ring.Take(&rc), -1);
        zvtest::GetCapturedLog();
        EXPECT_EQ(rc, zverr::LRPCQ_CORRUPTED);
    }
    for (int32_t bad : {1000, 1004, -1, 0x7FFFFFFF}) {
        Ring ring(1024);
        ring.header->read_offset = bad;
        zvtest::CaptureLog();
        EXPECT_EQ(ring.Put(10), zverr::LRPCQ_CORRUPTED) << bad;
        zvtest::GetCapturedLog();
    }
}

// Random batches, sizes and reads against a queue of what must come out:
// every placement case (wrapped bodies, headers at the end, exact fits, a
// full ring) comes up many times.
TEST(LrpcqRing, RandomTrafficArrivesIntact) {
    zvtest::CaptureLog();  // the overflow lines of large packets
    for (uint32_t ring_size : {1024u, 1500u, 4096u}) {
        SCOPED_TRACE(ring_size);
        Ring ring(ring_size);
        std::mt19937 rng(ring_size);
        std::deque<std::vector<unsigned char>> published;
        uint32_t sequence = 0;
        uint64_t delivered = 0;
        const uint32_t max_size = ring.d - 16;
        auto packet_size = [&] {
            switch (rng() % 8) {
                case 0:
                    return static_cast<uint32_t>(rng() % (max_size + 1));
                case 1:
                    return static_cast<uint32_t>(rng() % 16);
                default:
                    return static_cast<uint32_t>(rng() % 200);
            }
        };
        for (int round = 0; round < 20000; ++round) {
            if (rng() % 2 == 0) {
                ASSERT_EQ(ring.writer->StartWriting(), 0u);
                std::vector<std::vector<unsigned char>> batch;
                const int count = 1 + static_cast<int>(rng() % 6);
                for (int i = 0; i < count; ++i) {
                    const uint32_t n = packet_size();
                    void* body = nullptr;
                    const ZvErrCode rc = ring.writer->Allocate(&body, n, 0);
                    if (rc == zverr::LRPCQ_TIMEOUT || rc == zverr::COMMON_OVERFLOW) {
                        // An empty ring takes any packet up to half its size,
                        // wherever its offsets stand.
                        if (published.empty() && batch.empty()) {
                            ASSERT_GT(n, ring.d / 2 - 16);
                        }
                        break;
                    }
                    ASSERT_EQ(rc, 0u);
                    std::vector<unsigned char> bytes(n);
                    for (uint32_t k = 0; k < n; ++k)
                        bytes[k] = static_cast<unsigned char>(sequence * 7 + k);
                    ++sequence;
                    if (n != 0) std::memcpy(body, bytes.data(), n);
                    batch.push_back(std::move(bytes));
                }
                if (rng() % 10 == 0) {
                    ring.writer->CancelWriting();
                } else {
                    ASSERT_EQ(ring.writer->FinishWriting(), 0u);
                    for (auto& b : batch) published.push_back(std::move(b));
                }
            } else {
                const int count = 1 + static_cast<int>(rng() % 8);
                for (int i = 0; i < count; ++i) {
                    const void* body = nullptr;
                    uint32_t n = 0;
                    const ZvErrCode rc = ring.reader->Read(&body, &n, 0);
                    if (published.empty()) {
                        ASSERT_EQ(rc, zverr::LRPCQ_TIMEOUT);
                        break;
                    }
                    ASSERT_EQ(rc, 0u);
                    ASSERT_EQ(n, published.front().size());
                    if (n != 0) {
                        ASSERT_EQ(std::memcmp(body, published.front().data(), n), 0);
                    }
                    const auto* p = static_cast<const unsigned char*>(body);
                    ASSERT_TRUE(p >= ring.data && p + n <= ring.data + ring.d);
                    published.pop_front();
                    ++delivered;
                    ASSERT_EQ(ring.reader->FinishReading(), 0u);
                }
            }
        }
        EXPECT_GT(delivered, 10000u);
    }
    zvtest::GetCapturedLog();
}

}  // namespace
