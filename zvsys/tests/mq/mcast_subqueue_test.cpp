// The multicast sub-queue over a port fed by hand: sequencing, the cache,
// retransmit requests and their repeats, the ends of a session, dropped
// datagrams and the checks of the group URL.
#include "mq/transport/mcast/mcast_subqueue.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>
#include <string>

#include "mcast_fake.h"
#include "zvsys/errors.h"
#include "zvtest/log_capture.h"

namespace zvtest {
namespace {

using NS_ZvMQ::transport::CMcastSubCache;
using NS_ZvMQ::transport::subqueue_mcast;
using zvmcast::Packet;
using zvmcast::Request;

// Send stamps this number on its packets. The tests use another number, such as 8 or 99, where a
// datagram must belong to a different session.
constexpr uint32_t kSession = 7;

// The range is half open: Seqs(1, 4) gives 1, 2, 3. An end below first would wrap the unsigned
// difference into a huge vector size.
std::vector<uint64_t> Seqs(uint64_t first, uint64_t end) {
    std::vector<uint64_t> out(end - first);
    std::iota(out.begin(), out.end(), first);
    return out;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Outcome of one read. Zero bytes with code 0 means there was nothing to deliver. After an error
// code and text are set and bytes stays 0, because the exception leaves Read before the
// assignment.
struct Got {
    size_t bytes = 0;
    std::vector<uint64_t> tags;
    int code = 0;
    std::string text;
};

class McastQueue : public ::testing::Test {
  protected:
    // Each call replaces m_net, so a second Make in the same test starts with no requests or
    // datagrams from the first queue. The port shares m_net with the fixture, which is how a test
    // injects datagrams and sees what the queue sent. The clock is FakeNow, so time passes only
    // through AdvanceMs.
    std::unique_ptr<subqueue_mcast> Make(uint64_t first = 1, const std::string& options = "") {
        m_net = std::make_shared<FakeNet>();
        return std::make_unique<subqueue_mcast>("mcast://239.1.2.3:4000" + options, kSession, first,
                                                std::make_unique<CFakePort>(m_net), &FakeNow);
    }
    // Acknowledges the data with Taken right after copying out its tags, so the next call moves on
    // to new records. A test that needs the data to stay pending has to call q->Read itself.
    Got Read(subqueue_mcast& q) {
        Got g;
        try {
            const unsigned char* data = nullptr;
            g.bytes = q.Read(&data);
            EXPECT_TRUE(zvmcast::RecordTags(data, g.bytes, &g.tags));
            q.Taken();
        } catch (const std::system_error& e) {
            // The number in code is compared with zverr values later, which is only meaningful if
            // the error belongs to that category.
            EXPECT_EQ(&e.code().category(), &zverr::category());
            g.code = e.code().value();
            g.text = e.what();
        }
        return g;
    }
    // A packet of records [seq, seq + count).
    void Send(uint64_t seq, uint64_t count = 1) {
        // The tags in these records equal their sequence numbers, so a delivery can be compared
        // directly with Seqs.
        m_net->Arrive(Packet(kSession, seq, Records(seq, count)));
    }
    std::vector<Request> Requests() { return m_net->Requests(); }

    std::shared_ptr<FakeNet> m_net;
};

TEST_F(McastQueue, AGapIsAskedForOnceAndFilledFromTheCache) {
    CaptureLog();
    auto q = Make(1);
    Send(1);
    EXPECT_EQ(Read(*q).tags, Seqs(1, 2));
    Send(3);
    const Got ahead = Read(*q);
    // Record 3 is held back because 2 is still expected. A gap is therefore neither data nor an
    // error to the reader; it only triggers the request for one record from 2.
    EXPECT_EQ(ahead.bytes, 0u);
    EXPECT_EQ(ahead.code, 0);
    EXPECT_EQ(Requests(), (std::vector<Request>{{kSession, 2, 1}}));
    EXPECT_TRUE(q->Cache().Holds(3));

    Send(2);
    EXPECT_EQ(Read(*q).tags, Seqs(2, 3));
    EXPECT_EQ(Read(*q).tags, Seqs(3, 4));  // from the cache, without a datagram
    EXPECT_EQ(Read(*q).bytes, 0u);
    EXPECT_TRUE(q->Cache().Empty());
    EXPECT_EQ(q->NextExpected(), 4u);
    // Filling the gap and draining the cache must not cause another request.
    EXPECT_EQ(Requests().size(), 1u);
    // The request went to the server, the source of the datagrams.
    ASSERT_EQ(m_net->sent.size(), 1u);
    EXPECT_EQ(m_net->sent[0].first.size(), 14u);
    EXPECT_EQ(m_net->sent[0].second.sin_port, kServer.sin_port);
    const std::string log = GetCapturedLog();
    EXPECT_TRUE(Contains(log, ";sub-multicast;;Retransmit request 2 count 1")) << log;
}

// The pointer handed out has to keep describing the same records until Taken, even if more
// datagrams come in between. A record here is 36 bytes: a 16-byte header and 20 bytes of data.
TEST_F(McastQueue, DataIsReturnedAgainUntilTaken) {
    auto q = Make(1);
    Send(1, 3);
    const unsigned char* data = nullptr;
    ASSERT_EQ(q->Read(&data), 3 * 36u);
    Send(4);
    ASSERT_EQ(q->Read(&data), 3 * 36u);  // still records 1-3
    std::vector<uint64_t> tags;
    ASSERT_TRUE(zvmcast::RecordTags(data, 3 * 36, &tags));
    EXPECT_EQ(tags, Seqs(1, 4));
    q->Taken();
    EXPECT_EQ(Read(*q).tags, Seqs(4, 5));
}

TEST_F(McastQueue, AHeartbeatAheadAsksForWhatIsMissing) {
    auto q = Make(5);
    // A packet with count 0 is a heartbeat, and its number is the next one to come. With 5
    // expected and 10 announced, records 5 to 9 are missing, hence a request for five from 5.
    m_net->Arrive(Packet(kSession, 10, 0));
    EXPECT_EQ(Read(*q).bytes, 0u);
    EXPECT_EQ(Requests(), (std::vector<Request>{{kSession, 5, 5}}));

    // A heartbeat naming the expected number asks for nothing.
    q = Make(5);
    m_net->Arrive(Packet(kSession, 5, 0));
    EXPECT_EQ(Read(*q).bytes, 0u);
    EXPECT_TRUE(Requests().empty());
}

TEST_F(McastQueue, ARequestOfMoreThanThirtyThousandRecordsIsAnError) {
    auto q = Make(1);
    // With 1 expected, a record numbered 30001 leaves exactly 30000 missing, the largest request
    // allowed. The next case has 30001 missing and crosses the limit.
    Send(30001);
    EXPECT_EQ(Read(*q).code, 0);
    EXPECT_EQ(Requests(), (std::vector<Request>{{kSession, 1, 30000}}));

    q = Make(1);
    Send(30002);
    const Got got = Read(*q);
    EXPECT_EQ(got.code, static_cast<int>(zverr::COMMON_OVERFLOW));
    EXPECT_TRUE(Contains(got.text, "subqueue_mcast: Request for retransmit is too large (>30000)"))
        << got.text;
    EXPECT_TRUE(Requests().empty());
    // The record waits in the cache; every read that would ask says so again.
    EXPECT_TRUE(q->Cache().Holds(30002));
    // No new datagram has arrived here. The queue finds the gap again from the cached record, so
    // the error persists until the gap gets smaller.
    EXPECT_EQ(Read(*q).code, static_cast<int>(zverr::COMMON_OVERFLOW));
}

TEST_F(McastQueue, DuplicatesAndOverlapsDeliverEachRecordOnce) {
    auto q = Make(1);
    Send(1, 3);
    EXPECT_EQ(Read(*q).tags, Seqs(1, 4));
    Send(1, 3);  // already delivered
    EXPECT_EQ(Read(*q).bytes, 0u);
    // A fully old packet must move neither the expected number nor the gap logic: 4 stays next and
    // nothing is requested.
    EXPECT_EQ(q->NextExpected(), 4u);
    EXPECT_TRUE(Requests().empty());

    Send(6);
    EXPECT_EQ(Read(*q).bytes, 0u);
    Send(6);  // already cached
    EXPECT_EQ(Read(*q).bytes, 0u);
    // Records 4 and 5 are missing before 6. The second copy of 6 adds no request, since the same
    // gap is already outstanding.
    EXPECT_EQ(Requests(), (std::vector<Request>{{kSession, 4, 2}}));

    // Records 2-5 in one packet: 2 and 3 are dropped, 4 and 5 delivered.
    Send(2, 4);
    EXPECT_EQ(Read(*q).tags, Seqs(4, 6));
    EXPECT_EQ(Read(*q).tags, Seqs(6, 7));
    EXPECT_TRUE(q->Cache().Empty());
    // Dropped duplicates must not leave bytes behind in the cache, so the count has to return to
    // exactly zero.
    EXPECT_EQ(q->Cache().HeldBytes(), 0u);
}

// Nothing is sent by a background timer: a repeat goes out from a Read made once the time in
// WakeAt has passed. That is why each AdvanceMs is followed by a Read.
TEST_F(McastQueue, RequestsAreRepeatedOnTheirTimers) {
    auto q = Make(1);
    Send(1);
    Read(*q);
    Send(5);
    Read(*q);  // asks for 2-4; the timer is due in 1 ms
    EXPECT_EQ(q->WakeAt(), FakeNow() + 1'000'000);
    Read(*q);
    EXPECT_EQ(Requests().size(), 1u);
    // Counted from the first request, the reads happen at 2, 51 and 53 ms. Together they may add
    // only two repeats, because the wait after the first repeat is longer than the initial 1 ms.
    AdvanceMs(2);
    Read(*q);
    AdvanceMs(49);
    Read(*q);
    AdvanceMs(2);
    Read(*q);
    EXPECT_EQ(Requests(),
              (std::vector<Request>{{kSession, 2, 3}, {kSession, 2, 3}, {kSession, 2, 3}}));

    // Part of the gap filled: the rest is asked for again 1 ms later.
    Send(2);
    EXPECT_EQ(Read(*q).tags, Seqs(2, 3));
    // Progress starts the short 1 ms wait again instead of keeping the longer one. The read
    // straight after it must stay silent.
    EXPECT_EQ(q->WakeAt(), FakeNow() + 1'000'000);
    Read(*q);
    EXPECT_EQ(Requests().size(), 3u);
    AdvanceMs(2);
    Read(*q);
    // Record 2 has arrived and 5 is cached, so the repeat is narrowed to 3 and 4.
    EXPECT_EQ(Requests().back(), (Request{kSession, 3, 2}));
    Send(3, 2);
    EXPECT_EQ(Read(*q).tags, Seqs(3, 5));
    EXPECT_EQ(Read(*q).tags, Seqs(5, 6));
    AdvanceMs(100);
    Read(*q);
    EXPECT_EQ(Requests().size(), 4u);  // nothing outstanding any more
}

TEST_F(McastQueue, ARefusalEndsTheSessionOnlyForTheExpectedRecord) {
    auto q = Make(1);
    Send(1);
    Read(*q);
    // Count 0xFFFF with a nonzero number says that this record can't be sent again. Record 5 is
    // not the one being waited for (2 is), so the session goes on.
    m_net->Arrive(Packet(kSession, 5, 0xFFFF));
    const Got other = Read(*q);
    EXPECT_EQ(other.code, 0);
    EXPECT_EQ(other.bytes, 0u);

    m_net->Arrive(Packet(kSession, 2, 0xFFFF));
    const Got refused = Read(*q);
    EXPECT_EQ(refused.code, static_cast<int>(zverr::COMMON_OVERFLOW));
    EXPECT_TRUE(Contains(refused.text, "subqueue_mcast: server couldn't retransmit for seq 2"));
    // The refused record now arrives after all, but the queue has already failed and doesn't
    // recover.
    Send(2);
    EXPECT_EQ(Read(*q).code, static_cast<int>(zverr::COMMON_OVERFLOW));
}

TEST_F(McastQueue, TheEndOfASessionIsReportedOnEveryLaterRead) {
    const struct {
        const char* name;
        std::function<void(FakeNet&)> end;
        uint32_t code;
        const char* text;
    } cases[] = {
        {"time-out", [](FakeNet&) { AdvanceMs(100); }, zverr::REPL_CHANNEL_DISCONNECT_ON_TIMEOUT,
         "subqueue_mcast: session timeout"},
        {"closed", [](FakeNet& n) { n.Arrive(Packet(kSession, 0, 0xFFFF)); },
         zverr::REPL_SERVER_SHUTDOWN, "subqueue_mcast: session closed by server"},
        {"session changed", [](FakeNet& n) { n.Arrive(Packet(8, 2, Records(2, 1))); },
         zverr::REPL_SERVER_SHUTDOWN, "subqueue_mcast: session changed to 8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit is in milliseconds. The read at 99 ms still succeeds, then record 1 restarts
        // the period, so the read at 198 ms succeeds too. Only the time-out case lets another 100
        // ms pass; in the others the session ends before its deadline.
        auto q = Make(1, ";session_timeout=100");
        AdvanceMs(99);
        EXPECT_EQ(Read(*q).code, 0);
        Send(1);  // a datagram moves the deadline
        EXPECT_EQ(Read(*q).tags, Seqs(1, 2));
        AdvanceMs(99);
        EXPECT_EQ(Read(*q).code, 0);
        c.end(*m_net);
        for (int i = 0; i < 2; ++i) {
            const Got got = Read(*q);
            EXPECT_EQ(got.code, static_cast<int>(c.code));
            EXPECT_TRUE(Contains(got.text, c.text)) << got.text;
            // Record 2 is the next in order and would be delivered by a live queue, so the second
            // pass shows that the error sticks.
            Send(2);
        }
        // An ended session has no timer left to wait for.
        EXPECT_EQ(q->WakeAt(), UINT64_MAX);
    }
}

TEST_F(McastQueue, DatagramsFromOthersOrOfBadLengthsAreDroppedAndCounted) {
    auto q = Make(1, ";session_timeout=100");
    // Before the server is known a bad datagram does not make its source
    // the server.
    m_net->Arrive(Bytes(13, 0), Address("127.0.0.2", 9));
    EXPECT_EQ(Read(*q).bytes, 0u);
    EXPECT_FALSE(q->Server());
    Send(1);
    EXPECT_EQ(Read(*q).tags, Seqs(1, 2));
    // The first well-formed datagram fixes the server; from here on the source address decides
    // whether a datagram counts.
    ASSERT_TRUE(q->Server());

    Bytes long_record = Packet(kSession, 2, Records(2, 1));
    // The packet header takes 14 bytes, and the record's data length lies 12 bytes into the
    // record.
    long_record[14 + 12] = 21;  // the data length says 21, 20 follow
    Bytes extra = Packet(kSession, 2, Records(2, 1));
    extra.push_back(0);
    // Data of 1442 bytes makes a 1458-byte record and, with the packet header, a datagram of 1472
    // bytes, the largest accepted. One more byte makes it too long.
    Bytes cut = Packet(kSession, 2, Records(2, 1, 1442));
    cut.push_back(0);
    const Bytes bad[] = {
        Bytes(13, 0),
        Packet(kSession, 2, 2, zvmcast::Record(2, 20)),  // two records announced, one there
        long_record,
        extra,
        cut,                                          // 1473 bytes
        Packet(kSession, 2, 92, Bytes(92 * 16, 0)),   // more than a payload holds
        Packet(kSession, UINT64_MAX, Records(2, 1)),  // numbers past the largest
    };
    for (const Bytes& b : bad) {
        m_net->Arrive(b);
        EXPECT_EQ(Read(*q).bytes, 0u);
    }
    // One bad datagram before the server was known and the seven in the table.
    EXPECT_EQ(q->Stats().malformed, 8u);

    // Another source may not end the session or feed it.
    const sockaddr_in other = Address("127.0.0.1", 6000);
    m_net->Arrive(Packet(kSession, 2, Records(2, 1)), other);
    m_net->Arrive(Packet(99, 2, Records(2, 1)), other);
    m_net->Arrive(Packet(kSession, 0, 0xFFFF), other);
    // One read for each of the three datagrams. The second carries session 99 and the third a
    // close, yet neither ends the session, so the source is judged before the content.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Read(*q).code, 0);
    EXPECT_EQ(q->Stats().foreign, 3u);
    EXPECT_EQ(q->NextExpected(), 2u);
    // One early bad datagram, one good, seven bad and three foreign: rejected datagrams are
    // counted in the total too.
    EXPECT_EQ(q->Stats().datagrams, 12u);
    EXPECT_TRUE(Requests().empty());

    // None of them kept the session alive.
    AdvanceMs(100);
    m_net->Arrive(Packet(kSession, 2, Records(2, 1)), other);
    EXPECT_EQ(Read(*q).code, static_cast<int>(zverr::REPL_CHANNEL_DISCONNECT_ON_TIMEOUT));
}

TEST_F(McastQueue, APacketBeyondTheCacheIsDroppedAndAskedForLater) {
    auto q = Make(1, ";subcache_entries=4");
    Send(1);
    Read(*q);
    Send(3);
    Read(*q);
    // The window starts at the front record, 3, and must span every number up to the new one,
    // filled or not. Eight slots exceed the four configured, so the record is dropped without an
    // error.
    Send(10);  // 3-10 would take eight slots
    Read(*q);
    EXPECT_FALSE(q->Cache().Holds(10));
    EXPECT_EQ(q->Cache().Used(), 1u);
    Send(2);
    EXPECT_EQ(Read(*q).tags, Seqs(2, 3));
    EXPECT_EQ(Read(*q).tags, Seqs(3, 4));
    // After 3 has been delivered, 4 is expected. The heartbeat shows that 4 to 10 exist, and the
    // dropped record 10 is asked for with the rest.
    m_net->Arrive(Packet(kSession, 11, 0));
    Read(*q);
    EXPECT_EQ(Requests(), (std::vector<Request>{{kSession, 2, 1}, {kSession, 4, 7}}));
}

// Every case has to fail in the constructor, before any read, with the same error code; only the
// text tells the causes apart.
TEST(McastQueueUrl, GroupsAndFirstNumbersAreChecked) {
    const struct {
        const char* url;
        uint64_t first;
        const char* text;
    } cases[] = {
        {"mcast://224.1.1.1:4000", 1,
         "multicast group address 224.1.1.1 is reserved or globally-scoped. Use "
         "OrganizationLocal-scoped address 239.0.0.0 - 239.255.255.255"},
        {"mcast://10.1.1.1:4000", 1,
         "address 10.1.1.1 is not multicast address. Use OrganizationLocal-scoped address "
         "239.0.0.0 - 239.255.255.255"},
        {"mcast://group.example:4000", 1, "address group.example is not multicast address"},
        {"udp://239.1.1.1:4000", 1, "wrong url type udp"},
        {"mcast://239.1.1.1:4000", 0, "subqueue_mcast: seqnum is 0"},
        {"239.1.1.1:4000", 1, "incorrect url"},
        {"mcast://239.1.1.1", 1, "mcast url: no required parameter __ip__"},
        {"mcast://239.1.1.1:70000", 1, "mcast url: port 70000 is out of range"},
        {"mcast://239.1.1.1:4000;subcache_entries=0", 1, "subcache_entries 0 is out of range"},
        {"mcast://239.1.1.1:4000;subsocket_buffer=2048", 1, "subsocket_buffer 2048 is out of"},
        {"mcast://239.1.1.1:4000;session_timeout=-1", 1, "session_timeout -1 is out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        try {
            subqueue_mcast q(c.url, kSession, c.first,
                             std::make_unique<CFakePort>(std::make_shared<FakeNet>()), &FakeNow);
            ADD_FAILURE() << "accepted";
        } catch (const std::system_error& e) {
            EXPECT_EQ(e.code().value(), static_cast<int>(zverr::COMMON_WRONG_ARGUMENTS));
            EXPECT_TRUE(Contains(e.what(), c.text)) << e.what();
        }
    }
}

// The cache on its own: slots at both ends of the window, the ring's wrap,
// and its 2 MiB blocks freed as their records leave.
TEST(McastSubCache, SlotsGrowAtBothEndsAndTheFrontIsAlwaysARecord) {
    CMcastSubCache cache(8);
    // Stores records the way a received packet would be: the check validates the packet and fills
    // in the offsets that Store needs. The array has one entry more than the record limit, since
    // the end of the last record is also an offset.
    const auto store = [&](uint64_t seq, uint64_t count) {
        const Bytes packet = Packet(kSession, seq, Records(seq, count));
        uint16_t offsets[NS_ZvMQ::transport::kMcastMaxRecords + 1];
        const auto h = NS_ZvMQ::transport::ReadMcastHeader(packet.data());
        EXPECT_EQ(
            NS_ZvMQ::transport::CheckMcastPacket(h, packet.data() + 14, packet.size(), offsets),
            NS_ZvMQ::transport::McastCheck::kOk);
        return cache.Store(seq, h.count, packet.data() + 14, offsets);
    };
    EXPECT_TRUE(cache.Empty());
    EXPECT_EQ(cache.Front(), 0u);
    EXPECT_TRUE(store(5, 3));  // 5-7
    EXPECT_TRUE(store(2, 2));  // 2-3, before the front
    EXPECT_EQ(cache.Front(), 2u);
    // Slots 2 to 7 are in use, including the empty one for 4. Used measures the window, not the
    // records held.
    EXPECT_EQ(cache.Used(), 6u);
    EXPECT_FALSE(cache.Holds(4));
    EXPECT_TRUE(store(9, 1));    // 2-9: all eight slots
    EXPECT_FALSE(store(10, 1));  // a ninth
    // Growing at the front obeys the same limit: 1 to 9 would need nine slots.
    EXPECT_FALSE(store(1, 1));
    // A full window still accepts a record for a hole inside it, because 8 needs no new slot.
    EXPECT_TRUE(store(8, 1));

    unsigned char out[1458];
    uint32_t records = 0;
    // The room would hold more 36-byte records, but taking stops at the hole at 4.
    const size_t bytes = cache.TakeFront(out, sizeof out, &records);
    std::vector<uint64_t> tags;
    ASSERT_TRUE(zvmcast::RecordTags(out, bytes, &tags));
    EXPECT_EQ(tags, Seqs(2, 4));
    EXPECT_EQ(records, 2u);
    EXPECT_EQ(cache.Front(), 5u);  // 4 was never there

    EXPECT_TRUE(store(10, 3));  // 5-12 wraps around the ring
    EXPECT_TRUE(cache.Holds(12));
    EXPECT_FALSE(store(13, 1));
    // Records 5 to 8 leave without being copied out.
    cache.ReleaseBelow(9);
    EXPECT_EQ(cache.Front(), 9u);
    // Only as many records as fit into the room are taken.
    const size_t some = cache.TakeFront(out, 100, &records);
    // Two records take 72 bytes; a third would need 108 and only 100 are offered. Records are
    // never split.
    EXPECT_EQ(records, 2u);
    EXPECT_EQ(some, 72u);
    // A limit beyond the last record simply empties the cache.
    cache.ReleaseBelow(100);
    EXPECT_TRUE(cache.Empty());
    EXPECT_EQ(cache.Front(), 0u);
    EXPECT_EQ(cache.HeldBytes(), 0u);
}

TEST(McastSubCache, BlocksAreFreedWhenTheirRecordsLeave) {
    CMcastSubCache cache(4000);
    // 1458-byte records: 1438 fit into one block.
    const Bytes record = zvmcast::Record(0, 1442);
    const uint16_t offsets[2] = {0, 1458};
    // All records share the same bytes; the cache files them under the number passed to Store. The
    // first block takes 2 to 1439 and the second 1440 to 1601.
    for (uint64_t seq = 2; seq < 1602; ++seq)
        ASSERT_TRUE(cache.Store(seq, 1, record.data(), offsets));
    EXPECT_EQ(cache.Blocks(), 2u);
    EXPECT_EQ(cache.HeldBytes(), 1600u * 1458);
    cache.ReleaseBelow(1500);  // the first block's records all leave
    EXPECT_EQ(cache.Blocks(), 1u);
    // Records 1500 to 1601 remain, 102 of them, all in the second block.
    EXPECT_EQ(cache.HeldBytes(), 102u * 1458);
    cache.ReleaseBelow(1602);
    EXPECT_EQ(cache.Blocks(), 1u);  // the current block stays, empty
    // ...and is used again from its start.
    for (uint64_t seq = 2000; seq < 3400; ++seq)
        ASSERT_TRUE(cache.Store(seq, 1, record.data(), offsets));
    // The kept block had taken 162 records. Another 1400 fit within its 1438 only because writing
    // restarts at its beginning.
    EXPECT_EQ(cache.Blocks(), 1u);
}

}  // namespace
}  // namespace zvtest
