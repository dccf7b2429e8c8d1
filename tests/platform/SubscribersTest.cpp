// Subscribers: reports go through the completion queue, to the receivers they were addressed to
// that are still there when the queue runs.
#include "platform/Subscribers.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using platform::CompletionQueue;
using platform::Subscribers;

TEST(Subscribers, AReportReachesOnlyThoseSubscribedWhenItWasMadeAndStillThereWhenItRuns) {
    CompletionQueue queue;
    Subscribers<int> subscribers(queue);
    std::vector<std::string> heard;
    const int early = subscribers.subscribe([&](int value) { heard.push_back("early " + std::to_string(value)); });
    const int leaving = subscribers.subscribe([&](int value) { heard.push_back("leaving " + std::to_string(value)); });
    subscribers.reportToAll(1);
    subscribers.subscribe([&](int value) { heard.push_back("late " + std::to_string(value)); });
    subscribers.unsubscribe(leaving);
    EXPECT_TRUE(heard.empty());               // never inside the call that made the report
    queue.drain();
    EXPECT_EQ(heard, std::vector<std::string>{"early 1"});

    heard.clear();
    subscribers.reportTo(early, 2);
    subscribers.reportToAll(3);
    queue.drain();
    EXPECT_EQ(heard, (std::vector<std::string>{"early 2", "early 3", "late 3"}));
    EXPECT_EQ(subscribers.count(), 2);
}

TEST(Subscribers, AReceiverMayLeaveWhileCalledAndReportsOutliveTheirSubscribers) {
    CompletionQueue queue;
    int calls = 0;
    {
        Subscribers<bool> subscribers(queue);
        int self = 0;
        self = subscribers.subscribe([&](bool) {
            ++calls;
            subscribers.unsubscribe(self);    // destroys the stored receiver while it runs
        });
        subscribers.reportToAll(true);
        subscribers.reportToAll(false);
        queue.drain();
        EXPECT_EQ(calls, 1);
        subscribers.subscribe([&](bool) { ++calls; });
        subscribers.reportToAll(true);
    }
    queue.drain();                            // the Subscribers is gone: the report is dropped
    EXPECT_EQ(calls, 1);
}
