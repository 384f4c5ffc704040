#include "Analytics/install_attribution_payload.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cmath>

using namespace vorela;

namespace {

InstallAttributionInputs inputs()
{
    InstallAttributionInputs in;
    in.operatingSystemVersion = {14, 5, 0};
    in.screenSize = QSizeF(1512, 982);
    in.cpuCores = 10;
    in.timeZoneIdentifier = QStringLiteral("Europe/Berlin");
    in.locale = QStringLiteral("en_US");
    in.appVersion = QStringLiteral("1.4.0");
    in.vendorId = QStringLiteral("VENDOR-1");
    in.segmentAnonymousId = QStringLiteral("SEG-1");
    in.userId = QStringLiteral("uid-1");
    return in;
}

const QDateTime kTimestamp = QDateTime::fromMSecsSinceEpoch(1740821400250, Qt::UTC); // 2025-03-01T09:30:00.250Z

TEST(InstallAttributionPayloadTest, OsVersionDropsAZeroPatch)
{
    EXPECT_EQ(osVersionString({14, 5, 0}), QStringLiteral("14.5"));
    EXPECT_EQ(osVersionString({14, 5, 1}), QStringLiteral("14.5.1"));
    EXPECT_EQ(osVersionString({12, 0, 0}), QStringLiteral("12.0"));
}

TEST(InstallAttributionPayloadTest, LocaleTagJoinsLanguageScriptAndRegion)
{
    EXPECT_EQ(localeTag(QStringLiteral("en_US")), QStringLiteral("en-US"));
    EXPECT_EQ(localeTag(QStringLiteral("zh_Hans_CN")), QStringLiteral("zh-Hans-CN"));
    EXPECT_EQ(localeTag(QStringLiteral("fr")), QStringLiteral("fr"));
    EXPECT_EQ(localeTag(QStringLiteral("de_DE.UTF-8")), QStringLiteral("de-DE"));
}

TEST(InstallAttributionPayloadTest, ScreenSizeIsRoundedHalfAwayFromZeroAndZeroWithoutAScreen)
{
    InstallAttributionInputs in = inputs();
    InstallAttributionPayload payload = InstallAttributionPayload::make(in, std::nullopt, kTimestamp);
    EXPECT_EQ(payload.screenWidth, 1512);
    EXPECT_EQ(payload.screenHeight, 982);
    in.screenSize = QSizeF(1469.5, 956.49);
    payload = InstallAttributionPayload::make(in, std::nullopt, kTimestamp);
    EXPECT_EQ(payload.screenWidth, 1470);
    EXPECT_EQ(payload.screenHeight, 956);
    in.screenSize.reset();
    payload = InstallAttributionPayload::make(in, std::nullopt, kTimestamp);
    EXPECT_EQ(payload.screenWidth, 0);
    EXPECT_EQ(payload.screenHeight, 0);
}

TEST(InstallAttributionPayloadTest, BodyHoldsEveryFieldInDeclarationOrder)
{
    const InstallAttributionPayload payload = InstallAttributionPayload::make(inputs(), 12.3456, kTimestamp);
    EXPECT_EQ(
        payload.encode(),
        QByteArray("{\"appPlatform\":\"macos\",\"deviceFamily\":\"macOS\",\"deviceOSVersion\":\"14.5\","
                   "\"screenWidth\":1512,\"screenHeight\":982,\"timezone\":\"Europe\\/Berlin\",\"locale\":\"en-US\","
                   "\"timestamp\":\"2025-03-01T09:30:00Z\",\"cpuCores\":10,\"appVersion\":\"1.4.0\","
                   "\"anonymousUserId\":\"VENDOR-1\",\"segmentAnonymousId\":\"SEG-1\",\"userId\":\"uid-1\","
                   "\"dnsResolveTime\":12.3456}"));
}

TEST(InstallAttributionPayloadTest, EmptyOrMissingValuesAreLeftOutButTheDnsTimeIsNull)
{
    InstallAttributionInputs in = inputs();
    in.appVersion = QString();
    in.segmentAnonymousId = QString();
    in.userId.reset();
    in.vendorId.reset();
    const QJsonObject body =
        QJsonDocument::fromJson(*InstallAttributionPayload::make(in, std::nullopt, kTimestamp).encode()).object();
    for (const char* key : {"appVersion", "segmentAnonymousId", "userId", "anonymousUserId"})
        EXPECT_FALSE(body.contains(QLatin1String(key))) << key;
    ASSERT_TRUE(body.contains(QStringLiteral("dnsResolveTime")));
    EXPECT_TRUE(body.value(QStringLiteral("dnsResolveTime")).isNull());
    EXPECT_EQ(body.value(QStringLiteral("cpuCores")).toInt(), 10);
}

TEST(InstallAttributionPayloadTest, ADnsTimeWithoutJsonFormCannotBeEncoded)
{
    EXPECT_EQ(InstallAttributionPayload::make(inputs(), std::nan(""), kTimestamp).encode(), std::nullopt);
    EXPECT_EQ(InstallAttributionPayload::make(inputs(), INFINITY, kTimestamp).encode(), std::nullopt);
}

} // namespace
