#include "Settings/user_defaults_store.h"

#include "log_capture.h"

#include "Foundation/bundle.h"

#include <gtest/gtest.h>

#include <vector>

namespace vorela {
namespace {

TEST(UserDefaultsStoreTest, WithoutUserIdUsesTheAnonymousSuite)
{
    UserDefaultsStore store;
    EXPECT_EQ(store.currentUserId(), QStringLiteral("anonymous"));
    EXPECT_EQ(store.defaults().suiteName(), QStringLiteral("com.vorela.ai-assistant.user.anonymous"));
}

TEST(UserDefaultsStoreTest, SlashAndColonBecomeDashesInTheSuiteName)
{
    UserDefaultsStore store(QStringLiteral("a/b:c"));
    EXPECT_EQ(store.currentUserId(), QStringLiteral("a/b:c"));
    EXPECT_EQ(store.defaults().suiteName(), QStringLiteral("com.vorela.ai-assistant.user.a-b-c"));
}

TEST(UserDefaultsStoreTest, UnwrittenKeysReadAsFalseAndNone)
{
    UserDefaultsStore store(QStringLiteral("fresh-user"));
    EXPECT_FALSE(store.boolValue(QStringLiteral("homeFlow.listenTried")));
    EXPECT_EQ(store.string(QStringLiteral("homeFlow.historyFilter")), std::nullopt);

    store.setBool(true, QStringLiteral("homeFlow.listenTried"));
    store.setString(QStringLiteral("dictations"), QStringLiteral("homeFlow.historyFilter"));
    EXPECT_TRUE(store.boolValue(QStringLiteral("homeFlow.listenTried")));
    EXPECT_EQ(store.string(QStringLiteral("homeFlow.historyFilter")), QStringLiteral("dictations"));
}

TEST(UserDefaultsStoreTest, SwitchingToTheSameUserKeepsTheSuiteObject)
{
    UserDefaultsStore store(QStringLiteral("same-user"));
    fdn::UserDefaults* before = &store.defaults();
    store.switchUser(QStringLiteral("same-user"));
    EXPECT_EQ(&store.defaults(), before);
}

TEST(UserDefaultsStoreTest, FlagsStayWithTheUserTheyWereWrittenFor)
{
    const QString key = QStringLiteral("homeFlow.dictateDismissed");
    UserDefaultsStore store(QStringLiteral("user-one"));
    store.setBool(true, key);

    store.switchUser(QStringLiteral("user-two"));
    EXPECT_EQ(store.currentUserId(), QStringLiteral("user-two"));
    EXPECT_FALSE(store.boolValue(key));

    store.switchUser(QStringLiteral("user-one"));
    EXPECT_TRUE(store.boolValue(key));

    store.switchUser(std::nullopt);
    EXPECT_EQ(store.currentUserId(), QStringLiteral("anonymous"));
    EXPECT_FALSE(store.boolValue(key));
}

// Ids that would name no suite of their own must not share one by accident ("user.." and
// "user..." look like suites but stand for no user).
class RefusedUserIdTest : public ::testing::TestWithParam<const char*>
{
};

TEST_P(RefusedUserIdTest, FallsBackToTheStandardDefaults)
{
    const QString id = QString::fromUtf8(GetParam());
    EXPECT_EQ(UserDefaultsStore::suiteName(id), std::nullopt);
    UserDefaultsStore store(id);
    EXPECT_EQ(store.defaults().suiteName(), fdn::Bundle::identifier());
}

INSTANTIATE_TEST_SUITE_P(DotAndEmptyIds, RefusedUserIdTest, ::testing::Values("", ".", ".."));

TEST(UserDefaultsStoreLogTest, FallingBackToTheStandardDefaultsSaysWhy)
{
    settings_testing::clearCapturedLines();
    UserDefaultsStore dotted(QStringLiteral(".."));
    UserDefaultsStore backslashed(QStringLiteral("a\\b"));
    EXPECT_EQ(backslashed.defaults().suiteName(), fdn::Bundle::identifier());
    std::vector<QString> warnings;
    for (const settings_testing::CapturedLine& line : settings_testing::capturedLines()) {
        if (line.level == fdn::LogLevel::warning)
            warnings.push_back(line.message);
    }
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_TRUE(warnings[0].contains(QStringLiteral("\"..\": it names no folder of its own")))
        << warnings[0].toStdString();
    EXPECT_TRUE(warnings[1].contains(QStringLiteral("\"com.vorela.ai-assistant.user.a\\b\" holds a character")))
        << warnings[1].toStdString();
}

} // namespace
} // namespace vorela
