#include "Telemetry/Service/app_environment.h"

#include "Platform/ProcessInfo/fake_process_info_source.h"

#include <gtest/gtest.h>

using namespace vorela;

namespace {

AppBundleInfo bundle(QVariantMap info, std::optional<QString> identifier = QStringLiteral("com.vorela.ai-assistant"))
{
    return AppBundleInfo{std::move(info), std::move(identifier)};
}

TEST(AppEnvironmentContext, FillsEveryFieldFromItsSource)
{
    Platform::FakeProcessInfoSource process;
    process.osVersion = {12, 4, 1};
    process.model = QByteArray("ThinkPad\0garbage", 16);
    const auto context = currentAppEnvironment(
        QStringLiteral("INSTALL-1"), bundle({{"CFBundleShortVersionString", "1.4.2"}, {"CFBundleVersion", "871"}}),
        process);

    EXPECT_EQ(context.appVersion, "1.4.2");
    EXPECT_EQ(context.buildNumber, "871");
    EXPECT_EQ(context.macosVersion, "12.4.1");
    EXPECT_EQ(context.hardwareClass, "ThinkPad");
    EXPECT_EQ(context.bundleId, "com.vorela.ai-assistant");
    EXPECT_EQ(context.installId, "INSTALL-1");

    const TelemetryAttributes expected{
        {TelemetryAttributeKey("app_version"), TelemetryValue("1.4.2")},
        {TelemetryAttributeKey("build"), TelemetryValue("871")},
        {TelemetryAttributeKey("os_version"), TelemetryValue("12.4.1")},
        {TelemetryAttributeKey("hardware_class"), TelemetryValue("ThinkPad")},
    };
    EXPECT_EQ(environmentTelemetryAttributes(context), expected);
}

TEST(AppEnvironmentContext, MissingOrNonTextSourcesGiveUnknown)
{
    Platform::FakeProcessInfoSource process;
    const auto context = currentAppEnvironment(QStringLiteral("I"),
                                               bundle({{"CFBundleShortVersionString", 2.0}}, std::nullopt), process);
    EXPECT_EQ(context.appVersion, "unknown");
    EXPECT_EQ(context.buildNumber, "unknown");
    EXPECT_EQ(context.bundleId, "unknown");
    EXPECT_EQ(context.hardwareClass, "unknown");

    const auto noDictionary = currentAppEnvironment(QStringLiteral("I"), AppBundleInfo{}, process);
    EXPECT_EQ(noDictionary.appVersion, "unknown");
}

TEST(AppEnvironmentContext, VersionAndBuildText)
{
    struct Case
    {
        QVariantMap info;
        const char* expected;
    };
    const Case cases[] = {
        {{{"CFBundleShortVersionString", "1.4.2"}, {"CFBundleVersion", "871"}}, "1.4.2 (871)"},
        {{{"CFBundleVersion", "871"}}, "871"},
        {{{"CFBundleShortVersionString", " 2.0 \n"}, {"CFBundleVersion", ""}}, "2.0"},
        {{{"CFBundleShortVersionString", ""}, {"CFBundleVersion", ""}}, ""},
        {{{"CFBundleShortVersionString", 3}, {"CFBundleVersion", "9"}}, "9"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readVersionAndBuild(bundle(c.info)), QString::fromUtf8(c.expected));
}

TEST(AppEnvironmentContext, MainBundleUsesTheBuildIdentity)
{
    const auto context = currentAppEnvironment(QStringLiteral("I"));
    EXPECT_EQ(context.bundleId, "com.vorela.ai-assistant");
    EXPECT_FALSE(context.macosVersion.isEmpty());
}

} // namespace
