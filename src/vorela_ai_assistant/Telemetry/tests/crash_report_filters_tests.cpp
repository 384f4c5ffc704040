#include "Telemetry/CrashReporting/crash_report_filters.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using namespace Platform;
namespace F = CrashReportFilters;

SentryEvent messageEvent(const QString& message, SentryLevel level = SentryLevel::error)
{
    SentryEvent event;
    event.level = level;
    event.message = message;
    return event;
}

bool passes(const SentryEvent& event, bool dropHangs = false)
{
    return F::filterEvent(event, dropHangs).has_value();
}

TEST(CrashReportFiltersTest, TelemetryEchoes)
{
    EXPECT_FALSE(passes(messageEvent("telemetry.app.launch")));
    SentryEvent tagged = messageEvent("anything");
    tagged.tags["telemetry.source"] = " cloud_signal ";
    EXPECT_FALSE(passes(tagged));

    SentryEvent withError = messageEvent("telemetry.x");
    withError.error = SentryError{"D", 1, "d"};
    withError.exceptions = std::vector<SentryException>{{"D", "Code: 1", {}, {}}};
    EXPECT_TRUE(passes(withError));
    SentryEvent errorTagged = withError;
    errorTagged.tags["telemetry.source"] = "cloud_signal";
    EXPECT_FALSE(passes(errorTagged));
    SentryEvent errorAppMessage = withError;
    errorAppMessage.message.reset();
    errorAppMessage.extra["app_message"] = QStringLiteral(" telemetry.y");
    EXPECT_FALSE(passes(errorAppMessage));

    SentryEvent emptyList;
    emptyList.exceptions = std::vector<SentryException>{};
    emptyList.tags["telemetry.source"] = "cloud_signal";
    EXPECT_FALSE(passes(emptyList));
    emptyList.exceptions->push_back({"T", "v", {}, {}});
    EXPECT_TRUE(passes(emptyList));
}

SentryEvent tokenRefreshFailure()
{
    SentryEvent event = messageEvent("refresh failed");
    event.tags = {{"auth.stage", "token_refresh"},
                  {"Error-Code", "17020"},
                  {"error_type", "AuthenticationModule::FirebaseAuthServiceError"}};
    return event;
}

TEST(CrashReportFiltersTest, ExpectedAuthenticationFailures)
{
    EXPECT_FALSE(passes(tokenRefreshFailure()));

    SentryEvent withFrame = tokenRefreshFailure();
    withFrame.stacktrace = SentryStacktrace{{SentryFrame{"f", {}, {}, {}, {}, 1}}};
    EXPECT_TRUE(passes(withFrame));
    // A stack on a thread that did not crash does not count.
    SentryEvent withThread = tokenRefreshFailure();
    withThread.threads.push_back(
        SentryThread{1, {}, true, false, true, SentryStacktrace{{SentryFrame{"f", {}, {}, {}, {}, 1}}}});
    EXPECT_FALSE(passes(withThread));
    EXPECT_TRUE(passes([] {
        auto e = tokenRefreshFailure();
        e.level = SentryLevel::warning;
        return e;
    }()));
    EXPECT_TRUE(passes([] {
        auto e = tokenRefreshFailure();
        e.tags["Error-Code"] = "17999";
        return e;
    }()));

    for (const char* reason : {"NetworkError", "network-error", "NETWORK_ERROR"}) {
        SentryEvent event = messageEvent("auth.token_fetch.failed");
        event.tags["auth.failure_reason"] = QString::fromUtf8(reason);
        EXPECT_FALSE(passes(event)) << reason;
    }
    EXPECT_TRUE(passes(messageEvent("auth.token_fetch.failed")));
}

TEST(CrashReportFiltersTest, LogEntries)
{
    const auto passesLog = [](const QString& body, std::map<QString, SentryAttribute> attributes) {
        return F::filterLog(SentryLog{{}, SentryLevel::info, body, std::move(attributes)}).has_value();
    };
    const std::map<QString, SentryAttribute> sink{{"telemetry.source", QStringLiteral("cloud_signal")},
                                                  {"telemetry.name", QStringLiteral("app.launch")}};
    EXPECT_TRUE(passesLog("telemetry.app.launch", sink));
    EXPECT_FALSE(passesLog(" telemetry.app.launch", sink));
    EXPECT_FALSE(passesLog("telemetry.app.launch", {{"telemetry.source", QStringLiteral("cloud_signal")}}));
    EXPECT_FALSE(passesLog("telemetry.app.launch", {}));
    EXPECT_TRUE(passesLog("Telemetry.app.launch", {}));
    EXPECT_TRUE(passesLog("disk full", {}));
}

TEST(CrashReportFiltersTest, OnlyExportedSpansPass)
{
    SentrySpan span;
    span.operation = QStringLiteral("dictation.session");
    EXPECT_FALSE(F::filterSpan(span));
    span.tags["span_source"] = "app_telemetry";
    EXPECT_TRUE(F::filterSpan(span));
    span.operation = QStringLiteral("http.client");
    EXPECT_FALSE(F::filterSpan(span));
}

SentryEvent appHang(std::vector<SentryFrame> frames, SentryLevel level = SentryLevel::error)
{
    SentryEvent event;
    event.level = level;
    event.exceptions = std::vector<SentryException>{
        {"App Hanging", "blocked", {}, SentryStacktrace{std::move(frames)}}};
    return event;
}

SentryFrame frame(const QString& function, const QString& package = QStringLiteral("libsystem.so"),
                  std::optional<bool> inApp = {})
{
    return SentryFrame{function, {}, {}, package, inApp, 0};
}

TEST(CrashReportFiltersTest, SystemOnlyAppHangs)
{
    const SentryEvent systemOnly = appHang({frame("start"), frame("poll"), frame("mach_msg")});
    EXPECT_FALSE(passes(systemOnly, true));
    EXPECT_TRUE(passes(systemOnly, false));
    EXPECT_TRUE(passes(appHang({frame("start"), frame("run", "DictationFlow"), frame("mach_msg")}), true));
    EXPECT_TRUE(passes(appHang({frame("start"), frame("run", "x", true), frame("mach_msg")}), true));
    EXPECT_TRUE(passes(appHang({frame("start"), frame("mach_msg")}, SentryLevel::fatal), true));
    // Only "main" frames: system-only only with an idle marker in the first or last frame text.
    EXPECT_TRUE(passes(appHang({frame("main"), frame("main")}), true));
    EXPECT_FALSE(passes(appHang({frame("main", "libsystem mach_msg"), frame("main")}), true));
}

TEST(CrashReportFiltersTest, LogLineNoise)
{
    EXPECT_TRUE(F::isExpectedAuthenticationNoise("auth.token_refresh.failed",
                                                 {{"auth.failure_reason", "network error"}, {"x", "user_not_found"}}));
    EXPECT_TRUE(F::isExpectedAuthenticationNoise(
        "telemetry.auth.token_fetch.failed", {{"error_type", "FirebaseAuthServiceError"}, {"error_code", "17011"}}));
    EXPECT_FALSE(F::isExpectedAuthenticationNoise("auth.token_fetch.failed", {{"error_code", "17011"}}));
    EXPECT_FALSE(F::isExpectedAuthenticationNoise("disk full", {{"reason", "network_error"}}));
}

} // namespace
} // namespace vorela
