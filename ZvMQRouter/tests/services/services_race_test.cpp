// Answers to resolutions asked up the tree arrive on the reply service's
// threads: the reply and the time-out may race, and the asker hears once.
#include <gtest/gtest.h>

#include <thread>

#include "services_test_support.h"
#include "zvtest/log_capture.h"

using namespace servtest;

namespace {

TEST(ServicesRace, AReplyAndItsTimeOutOnTwoThreadsAnswerOnce) {
    constexpr int kRequests = 2000;
    zvtest::CaptureLog();
    {
        Registry r;
        Link* up = r.NewLink(1, true);
        r.registry->OnLoginSucceededAfterUser(up, false, false, "P.router");
        // All requests ask for the same name, yet each one leaves a send of its own, as the count
        // below shows.
        for (int k = 0; k < kRequests; ++k)
            r.registry->Resolve(&r.resolved, "S", 1000, nullptr, 0);
        r.services.RunMain();
        ASSERT_EQ(r.services.reply.sends.size(), size_t{kRequests});

        CZvComposeBuffer body;
        ZvMsgCompose(&body, "u4c", 0u, "X.app");
        const LLMsgHeader h{NS_ZvMQ::kLLMsgSignature, 1, static_cast<uint32_t>(body.length),
                            0x3001, 0};
        std::thread replies([&] {
            // The replies go through the sends from the front.
            for (const ReplyRequest& s : r.services.reply.sends)
                s.callback->Reply(&h, body.data, up);
        });
        std::thread timeouts([&] {
            // The time-outs go from the back, so the two threads meet somewhere in the middle and
            // may settle the same request at nearly the same moment.
            for (auto it = r.services.reply.sends.rbegin(); it != r.services.reply.sends.rend();
                 ++it)
                it->callback->ReplyFailed(zverr::MQ_TIMEOUT, it->send_id);
        });
        replies.join();
        timeouts.join();
        const auto answers = r.resolved.Take();
        // 4000 callbacks must give 2000 answers: whichever comes second for a request is dropped.
        EXPECT_EQ(answers.size(), size_t{kRequests});
        // Timing decides which of the two texts a request gets, so both are accepted.
        for (const std::string& a : answers) ASSERT_TRUE(a == "S=X.app" || a == "S!0x6004") << a;
    }
    zvtest::GetCapturedLog();
}

}  // namespace
