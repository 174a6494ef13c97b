#include "session/RetrySchedule.h"

#include "support/WaitFor.h"

#include <gtest/gtest.h>

using zarq::RetrySchedule;

// The delays a failed sign-in waits before it is tried again: doubling up to the longest, a
// failure while a try is waiting changes nothing, a success or the user starts them afresh.
TEST(RetrySchedule, DoublesUpToTheLongestAndStartsAfreshAfterAStop) {
    int attempts = 0;
    RetrySchedule retry([&] { ++attempts; });
    retry.setDelays(10, 35);
    QList<int> delays;
    for (int i = 0; i < 4; ++i) {
        delays << retry.nextDelayMs();
        retry.failed();
        EXPECT_TRUE(retry.pending());
        retry.failed(); // a second failure while the try waits does not push it further
        ASSERT_TRUE(waitFor([&] { return attempts == i + 1; }, 5000));
        EXPECT_FALSE(retry.pending());
    }
    EXPECT_EQ(delays, (QList<int>{10, 20, 35, 35}));
    retry.stop();
    EXPECT_EQ(retry.nextDelayMs(), 10);
}

TEST(RetrySchedule, NowTriesAWaitingSignInAtOnceAndOnlyThen) {
    int attempts = 0;
    RetrySchedule retry([&] { ++attempts; });
    retry.setDelays(60000, 300000);
    retry.now(); // nothing waits: a network change alone signs nothing in
    EXPECT_EQ(attempts, 0);
    retry.failed();
    retry.failed();
    retry.now();
    EXPECT_EQ(attempts, 1);
    EXPECT_FALSE(retry.pending());
    EXPECT_EQ(retry.nextDelayMs(), 60000);
    retry.failed();
    retry.stop(); // signed in meanwhile, or the user took over
    EXPECT_FALSE(waitFor([&] { return attempts > 1; }, 200));
}
