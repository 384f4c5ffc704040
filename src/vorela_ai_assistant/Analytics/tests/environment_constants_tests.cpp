#include "Analytics/environment_constants.h"

#include "Foundation/bundle.h"

#include <gtest/gtest.h>

using vorela::EnvironmentConstants;

namespace {

class EnvironmentConstantsTest : public ::testing::Test
{
protected:
    void TearDown() override { fdn::Bundle::resetConfigForTesting(); }
    static void set(const char* key, std::optional<QString> value)
    {
        fdn::Bundle::setConfigValueForTesting(QString::fromLatin1(key), std::move(value));
    }
};

TEST_F(EnvironmentConstantsTest, MissingEmptyOrUnexpandedWriteKeySwitchesAnalyticsOff)
{
    const std::vector<std::pair<std::optional<QString>, std::optional<QString>>> cases{
        {std::nullopt, std::nullopt},
        {QString(), std::nullopt},
        {QStringLiteral("$(SEGMENT_WRITE_KEY)"), std::nullopt},
        {QStringLiteral("wk_123"), QStringLiteral("wk_123")},
    };
    for (const auto& [stored, expected] : cases) {
        set("SEGMENT_WRITE_KEY", stored);
        EXPECT_EQ(EnvironmentConstants::segmentWriteKey(), expected)
            << stored.value_or(QStringLiteral("<missing>")).toStdString();
    }
}

TEST_F(EnvironmentConstantsTest, ModelKeyIsOptionalAndAnEmptyOneStaysEmpty)
{
    set("ML_DECRYPTION_KEY", std::nullopt);
    EXPECT_EQ(EnvironmentConstants::mlDecryptionKey(), std::nullopt);
    set("ML_DECRYPTION_KEY", QString());
    EXPECT_EQ(EnvironmentConstants::mlDecryptionKey(), QString());
    // Only the write key is checked for an unexpanded build variable.
    set("ML_DECRYPTION_KEY", QStringLiteral("$(ML_DECRYPTION_KEY)"));
    EXPECT_EQ(EnvironmentConstants::mlDecryptionKey(), QStringLiteral("$(ML_DECRYPTION_KEY)"));
}

TEST_F(EnvironmentConstantsTest, TextValuesComeBackUnchangedEvenWhenEmpty)
{
    set("VOICE_TYPING_WS_URL", QString());
    EXPECT_EQ(EnvironmentConstants::voiceTypingWebSocketURL(), QString());
    set("GROWTHBOOK_CLIENT_ID", QStringLiteral("$(GROWTHBOOK_CLIENT_ID)"));
    EXPECT_EQ(EnvironmentConstants::growthBookClientID(), QStringLiteral("$(GROWTHBOOK_CLIENT_ID)"));
    EXPECT_EQ(EnvironmentConstants::supportHelpCenterURL(), QUrl(QStringLiteral("http://127.0.0.1:8083/help")));
    // The checked-in configuration points every service at this machine.
    for (const QString& host : {EnvironmentConstants::segmentAPIHost(), EnvironmentConstants::segmentCDNHost(),
                                EnvironmentConstants::configurationServiceBaseURL()})
        EXPECT_EQ(QUrl(host).host(), QStringLiteral("127.0.0.1")) << host.toStdString();
}

TEST_F(EnvironmentConstantsTest, MissingRequiredValueStopsTheProgramNamingTheKey)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    set("AUDIO_API_BASE_URL", std::nullopt);
    EXPECT_DEATH(EnvironmentConstants::audioAPIBaseURL(), "NO VALUE KEY AUDIO_API_BASE_URL");
    set("GROWTHBOOK_CLIENT_CDN", std::nullopt);
    EXPECT_DEATH(EnvironmentConstants::growthBookClientCDN(), "NO VALUE KEY GROWTHBOOK_CLIENT_CDN");
}

TEST_F(EnvironmentConstantsTest, HelpCenterTextThatIsNotAURLStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    set("SUPPORT_HELP_CENTER_URL", QStringLiteral("http://help center.example/"));
    EXPECT_DEATH(EnvironmentConstants::supportHelpCenterURL(), "NO VALUE KEY SUPPORT_HELP_CENTER_URL");
    set("SUPPORT_HELP_CENTER_URL", QString());
    EXPECT_DEATH(EnvironmentConstants::supportHelpCenterURL(), "NO VALUE KEY SUPPORT_HELP_CENTER_URL");
}

} // namespace
