#include "OnlineServices/CrashReporting/crashlytics_client.h"

#include <gtest/gtest.h>

#include <optional>

namespace Platform {
namespace {

TEST(LocalCrashlyticsClientTest, KeepsTheCollectionSwitch)
{
    LocalCrashlyticsClient client;
    EXPECT_FALSE(client.isCrashlyticsCollectionEnabled());
    client.setCrashlyticsCollectionEnabled(true);
    EXPECT_TRUE(client.isCrashlyticsCollectionEnabled());
    client.setCrashlyticsCollectionEnabled(false);
    EXPECT_FALSE(client.isCrashlyticsCollectionEnabled());
}

TEST(LocalCrashlyticsClientTest, HasNoEarlierCrashAndAnswersTheCheckOnceWithNo)
{
    LocalCrashlyticsClient client;
    client.setCrashlyticsCollectionEnabled(true);
    EXPECT_FALSE(client.didCrashDuringPreviousExecution());

    int answers = 0;
    std::optional<bool> answer;
    client.checkForUnsentReports([&](bool hasUnsentReports) {
        ++answers;
        answer = hasUnsentReports;
    });
    client.sendUnsentReports();

    EXPECT_EQ(answers, 1);
    EXPECT_EQ(answer, false);
}

} // namespace
} // namespace Platform
