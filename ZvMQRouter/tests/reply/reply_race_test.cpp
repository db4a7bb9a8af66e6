// A source job's reply and its time-out racing: whichever moves the job's
// flag first answers, exactly once. Run under ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <barrier>
#include <thread>

#include "reply/reply_service.h"
#include "reply_test_support.h"

namespace {

using namespace replytest;

// The scheduler's entry for a job: holds the job's task.
struct HeldJob : ISchJob {
    explicit HeldJob(IIocpTask* task) : task(task) { task->AddRef(); }
    ~HeldJob() override { task->Release(); }
    IIocpTask* GetTask() override {
        task->AddRef();
        return task;
    }
    IIocpTask* task;
};

TEST(ReplyRace, ReplyAndTimeOutAnswerExactlyOnce) {
    constexpr int kRounds = 100000;
    NS_RouterReply::JobTable table;
    Callback callback;
    LLMsgHeader header{NS_ZvMQ::kLLMsgSignature, 1, 0, 0x3001, 0};

    NS_RouterReply::ReplyCallbackWrapper* current = nullptr;
    std::barrier sync(2);
    std::thread timer([&] {
        for (int i = 0; i < kRounds; ++i) {
            sync.arrive_and_wait();
            current->Execute(nullptr);
            sync.arrive_and_wait();
        }
    });
    for (int i = 0; i < kRounds; ++i) {
        auto* wrapper = new NS_RouterReply::ReplyCallbackWrapper(&callback, &table, i);
        auto* job = new HeldJob(wrapper);
        table.Put(i, job);
        current = wrapper;
        sync.arrive_and_wait();
        // The reply side, as the service takes a reply: out of the table,
        // then the job's single answer.
        if (ISchJob* taken = table.Take(i)) {
            IIocpTask* task = taken->GetTask();
            taken->Release();
            static_cast<NS_RouterReply::ReplyCallbackWrapper*>(task)->Deliver(&header, "", nullptr);
            task->Release();
        }
        sync.arrive_and_wait();
        ASSERT_EQ(callback.replies.load() + callback.failures.load(), i + 1) << "round " << i;
        wrapper->Release();
    }
    timer.join();
    EXPECT_EQ(callback.replies.load() + callback.failures.load(), kRounds);
}

}  // namespace
