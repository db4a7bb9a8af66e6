// The reply service between two routers "N1" and "N2" on test doubles of
// the routing module and connections, with scheduler clocks moved by hand.
#include "reply/reply_service.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <set>

#include "module/module.h"
#include "reply_test_support.h"
#include "shell/builtin_modules.h"
#include "zvtest/log_capture.h"

namespace {

using namespace replytest;
using NS_RouterReply::SendFrame;

// Two complete router sides with nothing between them: a test takes the bytes that one side posted
// or sent and hands them to the other side's Process. Each side has its own clock, so a time-out
// can be made to pass on one side while the other still holds its job. The callback plays the part
// of the sender on N1.
class ReplyServiceTest : public ::testing::Test {
  protected:
    void SetUp() override {
        zvtest::CaptureLog();
        ASSERT_EQ(port.Create(nullptr, 1, 1), 0u);
        n1.Start();
        n2.Start();
        // The connection the router double gives out when a frame has to go by route. Frames sent
        // that way are found in its sent list.
        n1.router.route = &n1_uplink;
        n2.router.route = &n2_uplink;
    }
    void TearDown() override { StopAll(); }
    // Can be called more than once. A test calls it to read the log, and TearDown then gets the
    // stored text. Queued work is drained before the sides stop, and the log is taken last so that
    // it includes lines written during the stop. Nothing can be sent through the sides afterwards.
    std::string StopAll() {
        if (!stopped) {
            Drain();
            n1.Stop();
            n2.Stop();
            port.Stop();
            log = zvtest::GetCapturedLog();
            stopped = true;
        }
        return log;
    }

    // N1 sends to "N2.app"; N2 receives the frame on `from`. Returns the
    // send id; the frame N1 posted is `sent`.
    uint64_t SendN1ToN2(uint64_t timeout, IMsgConnection* from) {
        const Bytes message = MessageBlock("N1.prog", "N2.app");
        uint64_t id = 0;
        EXPECT_EQ(n1.service->SendWithNewId("N2.app", message.data(),
                                            static_cast<uint32_t>(message.size()), timeout, 0x4008,
                                            &callback, &id, 0x103),
                  0u);
        // Expects the first post of this side, so a test can use the helper once unless it clears
        // the posted list.
        EXPECT_EQ(n1.router.posted.size(), 1u);
        sent = n1.router.posted.back().frame;
        EXPECT_EQ(n2.Process(sent, from), 0u);
        return id;
    }

    iocp::CIocp port{nullptr};
    Side n1{"N1"}, n2{"N2"};
    // Outlives the services, which release it when they are destroyed.
    Callback callback;
    // link_from_n1 is the link on which N1's frames reach N2; replies sent back on it are recorded
    // there and not in an uplink.
    Connection n1_uplink, n2_uplink, link_from_n1;
    Bytes sent;
    std::string log;
    bool stopped = false;
};

// Follows one id through both services: N1 posts the send, N2 delivers it and is answered, and the
// reply frame is carried back by hand to N1's callback.
TEST_F(ReplyServiceTest, SendDeliverReplyRoundTrip) {
    // The processor of the carried message answers while it is delivered.
    const Bytes reply = MessageBlock("N2.app", "N1.prog", "answer");
    // Starts as a value other than 0, so a hook that did not run cannot pass for a successful
    // answer.
    ZvErrCode answered = ~0u;
    // PostReplyFor takes the job from the delivered header, and that header is accepted while the
    // delivery is running. The answer is therefore made inside the hook.
    n2.services.on_delivered = [&](const LLMsgHeader* header) {
        answered =
            n2.service->PostReplyFor(reply.data(), static_cast<uint32_t>(reply.size()), header);
    };
    const uint64_t id = SendN1ToN2(30 * kSecond, &link_from_n1);
    // Ids made by the service have the top bit clear. The tests of local sends use ids with that
    // bit set, whose replies take another way.
    EXPECT_EQ(id >> 63, 0u);
    // Posted to the destination router, the flags' two low bits cleared.
    EXPECT_EQ(n1.router.posted[0].address, "N2.router");
    // The helper passed 0x103; without the two low bits 0x100 is left.
    EXPECT_EQ(HeaderOf(sent).flags, 0x100u);

    ASSERT_EQ(n2.services.delivered.size(), 1u);
    const Delivered& d = n2.services.delivered[0];
    // The frame itself has type 0x3000. The type carried inside it is what the delivery shows.
    EXPECT_EQ(d.header.type, 0x4008u);
    EXPECT_EQ(d.send_id, id);
    EXPECT_EQ(d.sender, "N1.router");
    EXPECT_EQ(d.message, MessageBlock("N1.prog", "N2.app"));

    // The reply goes back on the link the send came on.
    ASSERT_EQ(answered, 0u);
    ASSERT_EQ(link_from_n1.sent.size(), 1u);
    EXPECT_EQ(HeaderOf(link_from_n1.sent[0]).type, 0x3001u);
    // A second answer finds no job.
    EXPECT_EQ(n2.service->PostReply(reply.data(), static_cast<uint32_t>(reply.size()), id, 0),
              zverr::MQ_ORIG_MSG_NOT_FOUND);

    ASSERT_EQ(n1.Process(link_from_n1.sent[0], &n1_uplink), 0u);
    EXPECT_EQ(callback.replies.load(), 1);
    EXPECT_EQ(callback.reply_bytes, reply);
    // The time-out passes later: nothing more.
    n1.clock.Advance(60 * kSecond);
    // Waits for the scheduler and then for the queued work, so that a wrongly kept time-out would
    // already have reached the callback when the failures are counted.
    ASSERT_TRUE(WaitNoJobs(n1.scheduler));
    ASSERT_TRUE(Drain());
    EXPECT_EQ(callback.failures.load(), 0);
}

TEST_F(ReplyServiceTest, ReplyAfterSourceTimeOutOnlyLogs) {
    const uint64_t id = SendN1ToN2(1 * kSecond, &link_from_n1);
    // Moves the clock of N1 alone. N2 still holds its job and sends the late reply without an
    // error.
    n1.clock.Advance(2 * kSecond);
    ASSERT_TRUE(WaitNoJobs(n1.scheduler));
    ASSERT_TRUE(Drain());
    EXPECT_EQ(callback.failures.load(), 1);
    EXPECT_EQ(callback.failed_code, zverr::MQ_TIMEOUT);
    EXPECT_EQ(callback.failed_id, id);

    const Bytes reply = MessageBlock("N2.app", "N1.prog", "late");
    ASSERT_EQ(n2.service->PostReply(reply.data(), static_cast<uint32_t>(reply.size()), id, 0), 0u);
    // A reply without a job is dropped with a log line and is no error for the link that brought
    // it.
    ASSERT_EQ(n1.Process(link_from_n1.sent.at(0), &n1_uplink), 0u);
    EXPECT_EQ(callback.replies.load(), 0);
    char line[64];
    std::snprintf(line, sizeof line, "Source reply-job was not found; id 0x%llX",
                  static_cast<unsigned long long>(id));
    // Comes last because StopAll ends both sides before it returns the text.
    EXPECT_NE(StopAll().find(line), std::string::npos) << log;
}

TEST_F(ReplyServiceTest, ProgramReplyAfterDestinationTimeOutGetsOrigNotFound) {
    const uint64_t id = SendN1ToN2(1 * kSecond, &link_from_n1);
    // The mirror case: the job on N2 runs out while N1 still waits. The answering program gets the
    // error directly and nothing goes out on the link.
    n2.clock.Advance(2 * kSecond);
    ASSERT_TRUE(WaitNoJobs(n2.scheduler));
    ASSERT_TRUE(Drain());
    const Bytes reply = MessageBlock("N2.app", "N1.prog");
    EXPECT_EQ(n2.service->PostReply(reply.data(), static_cast<uint32_t>(reply.size()), id, 0),
              zverr::MQ_ORIG_MSG_NOT_FOUND);
    EXPECT_TRUE(link_from_n1.sent.empty());
    EXPECT_NE(StopAll().find("Destination reply-job was not found"), std::string::npos);
}

// The largest time-out has to be clamped. Negated as it stands it would no longer be a far start,
// and the job could end at once.
TEST_F(ReplyServiceTest, FarTimeOutInAFrameStaysPending) {
    const Bytes message = MessageBlock("N1.prog", "N2.app");
    const Bytes frame = SendFrameBytes(
        {0x55, 0x4008, "N1.router", "N2.app", ~uint64_t{0}, message.data(), message.size()});
    ASSERT_EQ(n2.Process(frame, &link_from_n1), 0u);
    // A million seconds pass without ending the job, which is then still there to be answered.
    n2.clock.Advance(1000000 * kSecond);
    ASSERT_TRUE(Drain());
    EXPECT_EQ(n2.scheduler.PendingJobs(), 1u);
    const Bytes reply = MessageBlock("N2.app", "N1.prog");
    EXPECT_EQ(n2.service->PostReply(reply.data(), static_cast<uint32_t>(reply.size()), 0x55, 0),
              0u);
}

// A refused send is swallowed: Process returns 0, but there is neither a delivery nor a job
// waiting for an answer. The first case differs from a good frame just in the node of Zv_From, N3
// against the sending router's N1.
TEST_F(ReplyServiceTest, SendsThatMustNotBeDelivered) {
    struct Case {
        const char* what;
        const char* msg_from;
        bool sender_ok;
        const char* drop_line;
    };
    // A null drop_line means that no log text is checked for the case.
    const Case cases[] = {
        {"Zv_From on another node than the sending router", "N3.prog", true,
         "check addr_from failed; orig_addr 'N1.router'; msg_addr 'N3.prog'"},
        {"no Zv_From", nullptr, true, "couldn't get addr_from"},
        {"refused by the link's sender check", "N1.prog", false, nullptr},
    };
    // A new id per case, so that no case can meet a job of an earlier one.
    uint64_t id = 0x100;
    for (const Case& c : cases) {
        const Bytes message = MessageBlock(c.msg_from, "N2.app");
        // The link is shared by the cases, so its answer to the sender check is set anew each
        // time.
        link_from_n1.sender_ok = c.sender_ok;
        const Bytes frame = SendFrameBytes(
            {++id, 0x4008, "N1.router", "N2.app", kSecond, message.data(), message.size()});
        EXPECT_EQ(n2.Process(frame, &link_from_n1), 0u) << c.what;
        EXPECT_TRUE(n2.services.delivered.empty()) << c.what;
        EXPECT_EQ(n2.scheduler.PendingJobs(), 0u) << c.what;
    }
    // Read once after the loop, since the sides are stopped by it and could not take further
    // frames.
    const std::string text = StopAll();
    for (const Case& c : cases)
        if (c.drop_line) {
            EXPECT_NE(text.find(c.drop_line), std::string::npos) << c.what;
        }
}

TEST_F(ReplyServiceTest, FramesForAnotherNodeArePassedOn) {
    const Bytes message = MessageBlock("N1.prog", "N3.app");
    const Bytes frame =
        SendFrameBytes({7, 0x4008, "N1.router", "N3.app", kSecond, message.data(), message.size()});
    // The code of the routing module is passed through, which tells the caller that the frame has
    // gone to another node and is dealt with.
    EXPECT_EQ(n2.Process(frame, &link_from_n1), zverr::ROUTE_POSTED_TO_FOREIGN_ADDRESS);
    EXPECT_TRUE(n2.services.delivered.empty());
}

// A null reply address means the router that receives the frame. N1 must finish the job without
// asking the routing module whether the address is foreign.
TEST_F(ReplyServiceTest, ReplyWithoutAddressIsProcessedHere) {
    const uint64_t id = SendN1ToN2(30 * kSecond, &link_from_n1);
    const Bytes reply = MessageBlock("N2.app", "N1.prog", "r");
    IBytesWLenPriority* frame = nullptr;
    ASSERT_EQ(n2.service->BuildReplyNew(&frame, id, nullptr, reply.data(),
                                        static_cast<uint32_t>(reply.size())),
              0u);
    const Bytes bytes = FrameBytes(frame);
    // The caller owns the reference that BuildReplyNew returns. The bytes are copied out first.
    frame->Release();
    // Drops the questions recorded during the send, so the check below sees those of the reply
    // alone.
    n1.router.foreign_asks.clear();
    ASSERT_EQ(n1.Process(bytes, &n1_uplink), 0u);
    EXPECT_TRUE(n1.router.foreign_asks.empty());
    EXPECT_EQ(callback.replies.load(), 1);
    EXPECT_EQ(callback.reply_bytes, reply);
}

TEST_F(ReplyServiceTest, ReplyToThisRouterIsProcessedHereNotSent) {
    // A send from N2's own router to an application of N2, delivered without
    // a link; the answer's route is this router itself.
    const Bytes message = MessageBlock("N2.prog", "N2.app");
    const Bytes frame = SendFrameBytes(
        {0x77, 0x4008, "N2.router", "N2.app", 10 * kSecond, message.data(), message.size()});
    // Without a link the job has no connection to answer on, and the reply must go by the sender's
    // address.
    ASSERT_EQ(n2.Process(frame, nullptr), 0u);
    ASSERT_EQ(n2.services.delivered.size(), 1u);
    const Bytes reply = MessageBlock("N2.app", "N2.prog");
    ASSERT_EQ(n2.service->PostReply(reply.data(), static_cast<uint32_t>(reply.size()), 0x77, 0),
              0u);
    // The address is N2's own router, so the reply frame is handed to local processing and does
    // not touch the uplink.
    ASSERT_EQ(n2.services.processed.size(), 1u);
    EXPECT_EQ(HeaderOf(n2.services.processed[0]).type, 0x3001u);
    EXPECT_TRUE(n2_uplink.sent.empty());

    // With the link gone, a reply to another router goes by route.
    const Bytes other =
        SendFrameBytes({0x78, 0x4008, "N1.router", "N2.app", 10 * kSecond,
                        MessageBlock("N1.p", "N2.a").data(), MessageBlock("N1.p", "N2.a").size()});
    ASSERT_EQ(n2.Process(other, &link_from_n1), 0u);
    // The job still refers to this link, but a link that is no longer logged in is passed over and
    // the route to N1.router is taken.
    link_from_n1.logged_in = false;
    const Bytes other_reply = MessageBlock("N2.a", "N1.p");
    ASSERT_EQ(n2.service->PostReply(other_reply.data(), static_cast<uint32_t>(other_reply.size()),
                                    0x78, 0),
              0u);
    EXPECT_TRUE(link_from_n1.sent.empty());
    EXPECT_EQ(n2_uplink.sent.size(), 1u);
}

TEST_F(ReplyServiceTest, LocalSendFrameIsExactlyItsFields) {
    const Bytes block = MessageBlock("N1.prog", "N2.app");
    // The top bit is set, as for an id that a program chose for its own send.
    const uint64_t id = (uint64_t{1} << 63) | 0x1234;
    ASSERT_EQ(n1.service->SendFromLocal("N2.app", block.data(), static_cast<uint32_t>(block.size()),
                                        7 * kSecond, 0x4008, id, 0x203),
              0u);
    ASSERT_EQ(n1.router.posted.size(), 1u);
    EXPECT_EQ(n1.router.posted[0].address, "N2.router");
    EXPECT_EQ(n1.router.posted[0].key, 0u);
    const Bytes& frame = n1.router.posted[0].frame;
    EXPECT_EQ(HeaderOf(frame).type, 0x3000u);
    // 0x203 without its two low bits.
    EXPECT_EQ(HeaderOf(frame).flags, 0x200u);

    // The reference is put together by hand in wire order: id, inner type, sender, destination,
    // time-out, message. The destination field holds "N2.router", although the call named
    // "N2.app".
    Bytes ref;
    auto put = [&](const void* p, size_t n) {
        const auto* b = static_cast<const unsigned char*>(p);
        ref.insert(ref.end(), b, b + n);
    };
    auto put32 = [&](uint32_t v) { put(&v, 4); };
    put(&id, 8);
    put32(0x4008);
    put32(10);
    put("N1.router", 10);
    put32(10);
    put("N2.router", 10);
    const uint64_t timeout = 7 * kSecond;
    put(&timeout, 8);
    put32(static_cast<uint32_t>(block.size()));
    put(block.data(), block.size());
    EXPECT_EQ(BodyOf(frame), ref);
    // 32 is the sum of the fixed parts: 8 for the id, 4 for the type, 8 for the time-out and 4 for
    // each of the three length words. The sender takes 10; the destination takes 2 for the node
    // and 8 for ".router" with its zero.
    EXPECT_EQ(HeaderOf(frame).size, 32 + 10 + (2 + 8) + block.size());
}

// The top bit of the id decides: N1 looks for no job, and none was made here. It posts the carried
// reply as a plain 0x4005 message to the address in the reply's own Zv_To.
TEST_F(ReplyServiceTest, ReplyToAProgramsSendBecomesAPlainReply) {
    const uint64_t id = (uint64_t{1} << 63) | 0x99;
    const Bytes reply = MessageBlock("N2.app", "N1.prog", "ok");
    IBytesWLenPriority* frame = nullptr;
    ASSERT_EQ(n2.service->BuildReplyNew(&frame, id, "N1.router", reply.data(),
                                        static_cast<uint32_t>(reply.size())),
              0u);
    const Bytes bytes = FrameBytes(frame);
    frame->Release();
    ASSERT_EQ(n1.Process(bytes, &n1_uplink), 0u);
    ASSERT_EQ(n1.router.posted.size(), 1u);
    EXPECT_EQ(n1.router.posted[0].address, "N1.prog");
    EXPECT_EQ(HeaderOf(n1.router.posted[0].frame).type, 0x4005u);
    EXPECT_EQ(BodyOf(n1.router.posted[0].frame), reply);

    // Without Zv_To there is nowhere to post it.
    const Bytes no_to = MessageBlock("N2.app", nullptr);
    ASSERT_EQ(n2.service->BuildReplyNew(&frame, id, "N1.router", no_to.data(),
                                        static_cast<uint32_t>(no_to.size())),
              0u);
    const Bytes bad = FrameBytes(frame);
    // The variable is used for a second frame, so each of the two is released after its bytes have
    // been copied.
    frame->Release();
    EXPECT_EQ(n1.Process(bad, &n1_uplink), zverr::MQ_INVALID_DESTINATION);
}

// The job on N2 supplies the first sender and the time-out for the new frame. N3 will therefore
// answer N1 directly, and N2 is done with the id.
TEST_F(ReplyServiceTest, ReSendForwardsAndTheReplyGoesToTheFirstSender) {
    const uint64_t id = SendN1ToN2(30 * kSecond, &link_from_n1);
    const Bytes message = MessageBlock("N1.prog", "N3.other");
    // Cleared so that the re-sent frame is the one at index 0.
    n2.router.posted.clear();
    ASSERT_EQ(n2.service->ReSend("N3.other", message.data(), static_cast<uint32_t>(message.size()),
                                 0x4008, id, 3),
              0u);
    ASSERT_EQ(n2.router.posted.size(), 1u);
    EXPECT_EQ(n2.router.posted[0].address, "N3.router");
    SendFrame f;
    // Kept in a variable because the parsed frame points into these bytes.
    const Bytes body = BodyOf(n2.router.posted[0].frame);
    ASSERT_EQ(NS_RouterReply::ParseSendFrame(body.data(), body.size(), &f), 0u);
    EXPECT_EQ(f.send_id, id);
    EXPECT_STREQ(f.sender, "N1.router");
    EXPECT_STREQ(f.to, "N3.other");
    // N2's clock has not moved since the send, so the whole time-out is still there.
    EXPECT_EQ(f.timeout, uint64_t(30 * kSecond));
    // The job is answered: a later reply or re-send finds none.
    EXPECT_EQ(n2.service->PostReply(message.data(), 1, id, 0), zverr::MQ_ORIG_MSG_NOT_FOUND);
}

TEST_F(ReplyServiceTest, SenderAddressAndIds) {
    char buffer[16];
    uint64_t seen = 0;
    n2.services.on_delivered = [&](const LLMsgHeader* header) {
        EXPECT_EQ(n2.service->GetSenderAddress(header, buffer, sizeof buffer), 0u);
        EXPECT_STREQ(buffer, "N1.router");
        // One byte less than "N1.router" with its zero needs. A null buffer of size 0 gives the
        // same code, not a crash.
        EXPECT_EQ(n2.service->GetSenderAddress(header, buffer, 9), zverr::COMMON_BUFFER_TOO_SMALL);
        EXPECT_EQ(n2.service->GetSenderAddress(header, nullptr, 0), zverr::COMMON_BUFFER_TOO_SMALL);
        EXPECT_EQ(n2.service->GetSendId(header, &seen), 0u);
    };
    // The hook fills seen during the call. EXPECT_EQ takes its arguments by reference, so the
    // value compared is the one after the delivery.
    EXPECT_EQ(SendN1ToN2(30 * kSecond, &link_from_n1), seen);
    EXPECT_EQ(n1.service->GetSenderAddress(nullptr, buffer, sizeof buffer), 2u);
    // A header the service is not delivering (a frame of the type that came
    // by itself): nothing after it is read as a send id or a sender.
    ReplyExtHeader ext{{}, 5, "N1.router"};
    uint64_t id = 0;
    EXPECT_EQ(n1.service->GetSendId(&ext.header, &id), zverr::MQ_PROTOCOL_ERROR);
    EXPECT_EQ(n1.service->GetSenderAddress(&ext.header, buffer, sizeof buffer),
              zverr::MQ_PROTOCOL_ERROR);
    const uint32_t code = 0;
    // The calls that answer or forward by header apply the same check and refuse before any job is
    // looked up.
    EXPECT_EQ(n1.service->PostReplyFor(&code, 4, &ext.header), zverr::MQ_PROTOCOL_ERROR);
    EXPECT_EQ(n1.service->ReSendFor("N3.other", &code, 4, &ext.header, 0),
              zverr::MQ_PROTOCOL_ERROR);

    std::set<uint64_t> ids;
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(n1.service->NewSendId(&id), 0u);
        EXPECT_EQ(id >> 63, 0u);
        // The low 32 bits are the same for all ids of a service. The bits between them and the
        // clear top bit have to make the ids differ.
        EXPECT_EQ(static_cast<uint32_t>(id), n1.service->IdNodePart());
        ids.insert(id);
    }
    EXPECT_EQ(ids.size(), 1000u);
    // Two services made at different times.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    NS_RouterReply::ReplyService later(&n1.services);
    // With different low halves, an id of one service cannot equal an id of the other.
    EXPECT_NE(later.IdNodePart(), n1.service->IdNodePart());
}

TEST_F(ReplyServiceTest, BadBodiesAreRefusedAtTheEntry) {
    const Bytes message = MessageBlock("N1.prog", "N2.app");
    Bytes send =
        SendFrameBytes({1, 0x4008, "N1.router", "N2.app", kSecond, message.data(), message.size()});
    // Cut inside the message: the header's size says less than the fields.
    Bytes cut(send.begin(), send.end() - 5);
    LLMsgHeader h = HeaderOf(cut);
    // The size is corrected to the bytes present, so the header agrees with its frame and the
    // refusal has to come from the walk over the fields.
    h.size = static_cast<uint32_t>(cut.size() - NS_ZvMQ::kLLMsgHeaderSize);
    NS_ZvMQ::WriteLLMsgHeader(h, cut.data());
    EXPECT_EQ(n2.Process(cut, &link_from_n1), zverr::MSG_BAD_PARSE_BLOCK);
    // Three bytes cannot even hold the eight-byte id at the start of a reply.
    Bytes reply(NS_ZvMQ::kLLMsgHeaderSize + 3);
    NS_ZvMQ::WriteLLMsgHeader({NS_ZvMQ::kLLMsgSignature, 1, 3, 0x3001, 0}, reply.data());
    EXPECT_EQ(n2.Process(reply, &link_from_n1), zverr::MSG_BAD_PARSE_BLOCK);
    EXPECT_TRUE(n2.services.delivered.empty());
    // Other types of the range are ignored.
    Bytes other(NS_ZvMQ::kLLMsgHeaderSize);
    NS_ZvMQ::WriteLLMsgHeader({NS_ZvMQ::kLLMsgSignature, 1, 0, 0x3005, 0}, other.data());
    // Ignored means success: an unknown type in the range is no error for the link.
    EXPECT_EQ(n2.Process(other, nullptr), 0u);
}

// A module that serves sends itself gets the inner header and a pointer to the carried message in
// place of a delivery.
TEST_F(ReplyServiceTest, ReceiveSendForTheServingModuleItself) {
    const Bytes message = MessageBlock("N1.prog", "N2.svc");
    const Bytes frame =
        SendFrameBytes({9, 0x4008, "N1.router", "N2.svc", kSecond, message.data(), message.size()});
    const LLMsgHeader h = HeaderOf(frame);
    LLMsgHeader inner{};
    const void* carried = nullptr;
    EXPECT_EQ(n2.service->ReceiveSend("svc", &h, frame.data() + NS_ZvMQ::kLLMsgHeaderSize,
                                      &link_from_n1, &inner, &carried),
              0u);
    EXPECT_EQ(inner.type, 0x4008u);
    EXPECT_EQ(inner.size, message.size());
    EXPECT_EQ(inner.flags, 0u);
    ASSERT_NE(carried, nullptr);
    // inner.size was compared above, so the comparison stays within the carried message.
    EXPECT_EQ(std::memcmp(carried, message.data(), message.size()), 0);
    EXPECT_TRUE(n2.services.delivered.empty());
    // No job is kept for the send, so a later PostReply with this id would find none.
    EXPECT_EQ(n2.scheduler.PendingJobs(), 0u);
}

}  // namespace

namespace {

// The module table's row: the process object loads the service, which then
// takes the frames of its range.
TEST(ReplyModule, ProcessObjectLoadsItAndDispatchesItsFrames) {
    zvtest::CaptureLog();
    module::CModule host(module::BuiltinModules());
    const module::BuiltinModule& row =
        module::BuiltinModules()[static_cast<size_t>(module::Builtin::Reply)];
    // Must stop the test, as the pointer is called two lines below.
    ASSERT_NE(row.load, nullptr);
    EXPECT_STREQ(row.atom_name, "ZvMQRouterReply");
    ASSERT_TRUE(row.load(&host));
    ASSERT_NE(host.GetReplyService(), nullptr);
    LLMsgHeader header{NS_ZvMQ::kLLMsgSignature, 1, 3, 0x3001, 0};
    // The body is too short for a reply frame. Getting the parser's error back shows that the
    // process object passed the frame to the loaded service.
    EXPECT_EQ(host.SendLLMsg(&header, "abc", nullptr), zverr::MSG_BAD_PARSE_BLOCK);
    row.unload(&host);
    // After the unload the process object must no longer hand out the service.
    EXPECT_EQ(host.GetReplyService(), nullptr);
    zvtest::GetCapturedLog();
}

}  // namespace
