// The reply service over the real routing module of one router "N1": a
// send to an application of the same node travels through the router's
// queue to itself, is delivered, answered, and the answer comes back to
// the sender's callback.
#include <gtest/gtest.h>

#include "reply/reply_service.h"
#include "reply_test_support.h"
#include "route/route.h"
#include "route/route_test_support.h"

namespace {

using replytest::Bytes;
using replytest::kSecond;

// The routing tests' services, with the reply service and a scheduler, and
// frames handed to the type registry passed to the reply service.
struct Services : routetest::Services {
    IRouter* GetRouter() override { return router; }
    IScheduler* GetScheduler() override { return scheduler; }
    IThreadWatchDog* GetThreadWatchDog() override { return &watchdog; }
    ZvErrCode PostLLMsg(uint32_t type, const void* body, uint32_t size, IMsgConnection* from,
                        uint32_t flags) override {
        LLMsgHeader h{NS_ZvMQ::kLLMsgSignature, 1, size, type, flags};
        return reply->ProcessLLMsg(&h, body, from);
    }
    ZvErrCode ProcessLLMsg(IBytesWLen* frame, IMsgConnection* from) override {
        const Bytes bytes = replytest::FrameBytes(frame);
        const LLMsgHeader h = replytest::HeaderOf(bytes);
        return reply->ProcessLLMsg(&h, bytes.data() + NS_ZvMQ::kLLMsgHeaderSize, from);
    }
    ZvErrCode SendLLMsg(const LLMsgHeader* header, const void* body, IMsgConnection*) override {
        const auto* ext = reinterpret_cast<const ReplyExtHeader*>(header);
        delivered.push_back({*header, ext->send_id, ext->sender,
                             Bytes(static_cast<const unsigned char*>(body),
                                   static_cast<const unsigned char*>(body) + header->size)});
        return 0;
    }
    IRouter* router = nullptr;
    IScheduler* scheduler = nullptr;
    NS_RouterReply::ReplyService* reply = nullptr;
    routertest::RecordingWatchDog watchdog;
    std::vector<replytest::Delivered> delivered;
};

TEST(ReplyOverRouting, SendToTheOwnNodeIsAnsweredThroughTheRouter) {
    zvtest::CaptureLog();
    zvtest::ScratchDir dir;
    iocp::CIocp port{nullptr};
    ASSERT_EQ(port.Create(nullptr, 1, 1), 0u);
    routertest::ManualClock clock{1000 * kSecond};
    CScheduler scheduler{clock};
    Services s;
    ASSERT_EQ(scheduler.Start(&s), 0u);
    const std::string path = dir.Path("router.ini");
    zvtest::WriteFile(path, "");
    ASSERT_EQ(ZvIniOpen(path.c_str()), 0u);
    {
        auto* r = new RouterRoute::ZvMQ_Router(&s, 0x1234);
        ASSERT_EQ(r->SetNodeName("N1", 1), 0u);
        s.RunCalls();
        NS_RouterReply::ReplyService service(&s);
        s.router = r;
        s.scheduler = &scheduler;
        s.reply = &service;

        replytest::Callback callback;
        const Bytes message = replytest::MessageBlock("N1.prog", "N1.app");
        uint64_t id = 0;
        ASSERT_EQ(
            service.SendWithNewId("N1.app", message.data(), static_cast<uint32_t>(message.size()),
                                  30 * kSecond, 0x4008, &callback, &id, 0),
            0u);
        s.RunCalls();  // the router's queue to itself
        ASSERT_EQ(s.delivered.size(), 1u);
        EXPECT_EQ(s.delivered[0].send_id, id);
        EXPECT_EQ(s.delivered[0].sender, "N1.router");

        const Bytes reply = replytest::MessageBlock("N1.app", "N1.prog", "answer");
        ASSERT_EQ(service.PostReply(reply.data(), static_cast<uint32_t>(reply.size()), id, 0), 0u);
        s.RunCalls();
        EXPECT_EQ(callback.replies.load(), 1);
        EXPECT_EQ(callback.reply_bytes, reply);
        EXPECT_EQ(callback.failures.load(), 0);
        s.RunCalls();
        scheduler.Stop();
        s.reply = nullptr;
        r->Shutdown();
        r->Release();
    }
    port.Stop();
    ZvIniClose();
    zvtest::GetCapturedLog();
}

}  // namespace
