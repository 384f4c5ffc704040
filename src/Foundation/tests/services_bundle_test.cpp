#include "Foundation/bundle.h"

#include <gtest/gtest.h>

namespace fdn {
namespace {

TEST(Bundle, IdentityAndBuildKeys)
{
    EXPECT_EQ(Bundle::identifier(), QStringLiteral("com.vorela.ai-assistant"));
    EXPECT_FALSE(Bundle::version().isEmpty());
    for (const char* key : {"AUDIO_API_BASE_URL", "VOICE_TYPING_WS_URL", "VOICE_TYPING_HTTP_URL",
                            "GROWTHBOOK_CLIENT_CDN", "GROWTHBOOK_CLIENT_ID", "GROWTHBOOK_ENCRYPTION_KEY",
                            "SEGMENT_WRITE_KEY", "ML_DECRYPTION_KEY", "SUPPORT_HELP_CENTER_URL"})
        EXPECT_TRUE(Bundle::optionalConfigValue(QLatin1String(key))) << key;
}

TEST(Bundle, TestOverridesAreUndone)
{
    Bundle::setConfigValueForTesting(QStringLiteral("AUDIO_API_BASE_URL"), QStringLiteral("http://127.0.0.1:1/"));
    EXPECT_EQ(Bundle::configValue(QStringLiteral("AUDIO_API_BASE_URL")), QStringLiteral("http://127.0.0.1:1/"));
    Bundle::resetConfigForTesting();
    EXPECT_NE(Bundle::configValue(QStringLiteral("AUDIO_API_BASE_URL")), QStringLiteral("http://127.0.0.1:1/"));
}

TEST(BundleDeathTest, MissingKeyStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(Bundle::configValue(QStringLiteral("NOT_A_KEY")), "NO VALUE KEY NOT_A_KEY");
}

} // namespace
} // namespace fdn
