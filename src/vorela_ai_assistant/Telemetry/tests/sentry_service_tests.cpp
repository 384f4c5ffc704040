#include "Telemetry/CrashReporting/sentry_service.h"

#include "LoggingSupport/logging_configuration.h"
#include "OnlineServices/CrashReporting/testing/envelope_collector.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <stdexcept>

namespace vorela {
namespace {

class RecordingLogHandler final : public fdn::LogHandler
{
public:
    RecordingLogHandler() : fdn::LogHandler(fdn::LogLevel::trace) {}
    void log(fdn::LogLevel, const QString& message, const fdn::LogMetadata&, const QString&, const char*, const char*,
             int) override
    {
        std::lock_guard lock(mutex);
        lines.append(message);
    }
    std::mutex mutex;
    QStringList lines;
};

class SentryServiceTest : public ::testing::Test
{
protected:
    SentryRuntimeConfiguration configuration(bool withDsn = true)
    {
        SentryRuntimeConfiguration c;
        if (withDsn)
            c.dsn = collector.dsn();
        c.environment = QStringLiteral("development");
        c.allowsRuntimeOverrides = true;
        return c;
    }

    std::unique_ptr<SentryService> makeService(const SentryRuntimeConfiguration& c)
    {
        const AppEnvironmentContext context{
            "1.4.0", "812", "6.1", "x86_64", "com.vorela.ai-assistant", "E621E1F8-C36C-495A-93FC-0C247A3E6E5F"};
        return std::make_unique<SentryService>(context, c, Platform::SentryClient::create(nullptr, [] { return 0.0; }),
                                               handler);
    }

    const QJsonObject lastPayload()
    {
        const auto envelopes = collector.envelopes();
        return envelopes.empty() ? QJsonObject() : envelopes.back().items.at(0).payload;
    }

    Platform::EnvelopeCollector collector;
    std::shared_ptr<RecordingLogHandler> handler = std::make_shared<RecordingLogHandler>();
};

TEST_F(SentryServiceTest, WithoutDsnEverythingIsANoOp)
{
    auto service = makeService(configuration(false));
    service->start();
    service->start();
    const QString disabled = QStringLiteral(
        "Sentry disabled because no DSN is configured for environment development.");
    EXPECT_EQ(handler->lines, (QStringList{disabled, disabled}));
    EXPECT_FALSE(service->isStarted());
    EXPECT_EQ(service->captureMessage("x", {}, {}), std::nullopt);
    EXPECT_FALSE(service->forwardLog(SentryOperationalLogLevel::fatal, "x", {}));
    EXPECT_TRUE(std::dynamic_pointer_cast<NoOpTelemetryRemoteSpanHandle>(
        service->startRemoteSpan("s", "app.launch", TelemetryFeatureArea::app, {})));
    EXPECT_FALSE(collector.waitForEnvelopes(1, std::chrono::milliseconds(50)));
}

TEST_F(SentryServiceTest, StartsOnceAndLogsTheSettingsWithoutTheKey)
{
    SentryRuntimeConfiguration c = configuration();
    c.environment = QStringLiteral("production");
    c.allowsRuntimeOverrides = false;
    c.tracesSampleRate = 0.05;
    c.tracesSampleRateSource = SentryRuntimeConfiguration::ConfigurationSource::growthBookCache;
    c.tracesSampleRateCapApplied = true;
    auto service = makeService(c);
    service->start();
    service->start();
    ASSERT_EQ(handler->lines.size(), 1);
    const QString expected = QStringLiteral(
        "Starting Sentry. environment=production runtime_overrides=false release=1.4.0+812 logs_enabled=true "
        "logs_enabled_source=fallback logs_min_level=none logs_min_level_source=fallback log_drop_prefixes=none "
        "log_drop_prefixes_source=fallback crash_handler_enabled=false auto_session_tracking=true "
        "app_hang_tracking=true "
        "app_hang_timeout=5.0 drop_system_only_app_hangs=false traces_sample_rate=0.05 "
        "traces_sample_rate_source=growthbook_cache traces_sample_rate_cap_applied=true dsn=127.0.0.1/42");
    EXPECT_EQ(handler->lines[0], expected);
    EXPECT_FALSE(handler->lines[0].contains(QStringLiteral("publickey")));
    EXPECT_TRUE(service->isStarted());
    EXPECT_EQ(service->client().options().releaseName, QStringLiteral("mac-ai-assistant@1.4.0+812"));
}

TEST_F(SentryServiceTest, CapturedErrorCarriesScopeMessageAndScrubbedText)
{
    auto service = makeService(configuration());
    service->start();
    service->captureError(std::runtime_error("failed for /home/alice/secret.txt"),
                          "upload to /home/alice/report.zip failed", {{"stage", "upload"}},
                          {{"path", "/home/alice/x"}});
    ASSERT_TRUE(collector.waitForEnvelopes(1));
    const QJsonObject event = lastPayload();
    EXPECT_EQ(event["tags"]["app_environment"].toString(), QStringLiteral("development"));
    EXPECT_EQ(event["tags"]["bundle_id"].toString(), QStringLiteral("com.vorela.ai-assistant"));
    EXPECT_EQ(event["tags"]["stage"].toString(), QStringLiteral("upload"));
    EXPECT_EQ(event["extra"]["install_id"].toString(), QStringLiteral("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"));
    EXPECT_EQ(event["extra"]["sentry_org"].toString(), QStringLiteral("vorela-inc"));
    EXPECT_EQ(event["exception"]["values"][0]["type"].toString(), QStringLiteral("std::runtime_error"));
    const QString text = QString::fromUtf8(QJsonDocument(event).toJson());
    EXPECT_FALSE(text.contains(QStringLiteral("alice")));
    EXPECT_TRUE(event["extra"]["app_message"].toString().startsWith(QStringLiteral("upload to ")));

    // Switching scrubbing off does not let caller text leave unscrubbed.
    LoggingSupport::LoggingConfiguration::setScrubbingEnabled(false);
    service->captureMessage("token at /home/alice/t", {}, {});
    LoggingSupport::LoggingConfiguration::setScrubbingEnabled(true);
    ASSERT_TRUE(collector.waitForEnvelopes(2));
    EXPECT_FALSE(lastPayload()["message"]["formatted"].toString().contains(QStringLiteral("alice")));

    // An empty message sets no app_message.
    service->captureError(std::logic_error("x"), QString(), {}, {});
    ASSERT_TRUE(collector.waitForEnvelopes(3));
    EXPECT_FALSE(lastPayload()["extra"].toObject().contains("app_message"));
}

TEST_F(SentryServiceTest, ForwardLogRules)
{
    SentryRuntimeConfiguration c = configuration();
    c.logDropPrefixes = {QStringLiteral("network.probe")};
    c.logsMinLevel = SentryOperationalLogLevel::warning;
    auto service = makeService(c);
    service->start();
    using L = SentryOperationalLogLevel;
    const struct
    {
        L level;
        const char* message;
        AnalyticsScalars attributes;
        bool forwarded;
    } cases[] = {
        {L::info, "plain", {}, false},
        {L::debug, "plain", {}, false},
        {L::warning, "network.probe", {}, false},
        {L::warning, "network.probe.failed", {}, false},
        {L::warning, "telemetry.network.probe", {}, false},
        {L::warning, "network.probeX", {}, true},
        {L::warning, "Network.probe", {}, true},
        {L::error, "auth.token_fetch.failed", {{"auth_failure_reason", "network_error"}}, false},
        {L::warning, "auth.token_fetch.failed", {{"auth_failure_reason", "network_error"}}, true},
        {L::fatal, "auth.token_fetch.failed", {{"auth_failure_reason", "network_error"}}, true},
        {L::error, "disk full", {{"free_mb", 3}}, true},
    };
    for (const auto& f : cases)
        EXPECT_EQ(service->forwardLog(f.level, QString::fromUtf8(f.message), f.attributes), f.forwarded) << f.message;

    SentryRuntimeConfiguration off = configuration();
    off.logsEnabled = false;
    auto quiet = makeService(off);
    quiet->start();
    EXPECT_FALSE(quiet->forwardLog(L::fatal, "x", {}));
}

TEST_F(SentryServiceTest, RemoteSpansFinishOnceWithTheOutcomeStatus)
{
    SentryRuntimeConfiguration c = configuration();
    c.tracesSampleRate = 0.25;
    auto service = makeService(c);
    service->start();
    auto handle = service->startRemoteSpan(TelemetryRemoteSpanStart{
        "launch", "app.launch", TelemetryFeatureArea::app, {{"phase", TelemetryValue("ready")}}});
    handle->setMeasurement("memory", 120, TelemetryRemoteSpanMeasurement::Unit::megabyte);
    handle->finish(TelemetrySpanOutcome::timeout, {{"plugins", TelemetryValue(7)}});
    handle->finish(TelemetrySpanOutcome::success, {});
    handle->setAttribute("late", TelemetryValue(true));
    // Not an exported operation: the span filter drops it.
    service->startRemoteSpan("other", "ui.render", TelemetryFeatureArea::app, {})
        ->finish(TelemetrySpanOutcome::success, {});
    service->captureMessage("marker", {}, {});
    ASSERT_TRUE(collector.waitForEnvelopes(2));
    const auto envelopes = collector.envelopes();
    ASSERT_EQ(envelopes.size(), 2u);
    const QJsonObject transaction = envelopes[0].items.at(0).payload;
    EXPECT_EQ(transaction["contexts"]["trace"]["status"].toString(), QStringLiteral("deadline_exceeded"));
    EXPECT_EQ(transaction["contexts"]["trace"]["data"]["phase"].toString(), QStringLiteral("ready"));
    EXPECT_EQ(transaction["contexts"]["trace"]["data"]["plugins"].toInt(), 7);
    EXPECT_FALSE(transaction["contexts"]["trace"]["data"].toObject().contains("late"));
    EXPECT_EQ(transaction["tags"]["span_source"].toString(), QStringLiteral("app_telemetry"));
    EXPECT_EQ(transaction["tags"]["feature_area"].toString(), QStringLiteral("app"));

    SentryRuntimeConfiguration unsampled = configuration();
    auto tracingOff = makeService(unsampled);
    tracingOff->start();
    EXPECT_TRUE(std::dynamic_pointer_cast<NoOpTelemetryRemoteSpanHandle>(
        tracingOff->startRemoteSpan("launch", "app.launch", TelemetryFeatureArea::app, {})));
}

TEST_F(SentryServiceTest, FeedbackText)
{
    EXPECT_EQ(SentryService::feedbackText("  It broke\n", {}, {}), QStringLiteral("It broke"));
    EXPECT_EQ(SentryService::feedbackText(" It broke\n", {{"zone", "a"}, {"key", "tag"}}, {{"key", "extra"}}),
              QStringLiteral("It broke\nAttached metadata:\nkey: tag\nkey: extra\nzone: a"));
    EXPECT_EQ(SentryService::feedbackText("   ", {}, {}), QString());
}

TEST_F(SentryServiceTest, FeedbackIsSentAsTheUserWroteIt)
{
    auto service = makeService(configuration());
    service->start();
    // Longer than the log line cap, with the address the user wants an answer at.
    const QString longParagraph = QStringLiteral(
        "Since the last update, dictation stops after about ten seconds whenever I speak into the mail "
        "composer of my desktop client. The floating panel still shows the waveform moving, so it clearly "
        "hears me, but nothing is inserted and the panel closes on its own a moment later without any "
        "message. It happens every time with the external USB microphone and only sometimes with the "
        "laptop's built-in one. Reading aloud works fine in the same window, and dictating into the "
        "browser's search field also works. I already tried switching the shortcut from the right Option "
        "key to Control+Space, signing out and in again, and restarting the machine twice, without any "
        "change. Please write back to me at jordan.mills@example.org if you need the log files.");
    ASSERT_GT(longParagraph.size(), 512);
    const QString message = QStringLiteral("\n  Dictation stops after ten seconds\n\n") + longParagraph
        + QStringLiteral("\n\nThanks a lot,\nJordan  \n");
    const SentryTags tags{{QStringLiteral("report_id"), QStringLiteral("PR-2041")}};
    const SentryTags extras{{QStringLiteral("app_version"), QStringLiteral("1.4.0 (812)")}};

    service->captureFeedback(message, QStringLiteral("Jordan Mills"), QStringLiteral("jordan.mills@example.org"), tags,
                             extras);
    ASSERT_TRUE(collector.waitForEnvelopes(1));

    const QJsonObject feedback = lastPayload()["contexts"]["feedback"].toObject();
    const QString expected = QStringLiteral("Dictation stops after ten seconds\n\n") + longParagraph
        + QStringLiteral("\n\nThanks a lot,\nJordan\nAttached metadata:\napp_version: 1.4.0 (812)\nreport_id: PR-2041");
    const std::string sent = feedback["message"].toString().toStdString();
    EXPECT_EQ(sent, expected.toStdString());
    EXPECT_EQ(sent, SentryService::feedbackText(message, tags, extras).toStdString());
    EXPECT_EQ(feedback["name"].toString(), QStringLiteral("Jordan Mills"));
    EXPECT_EQ(feedback["contact_email"].toString(), QStringLiteral("jordan.mills@example.org"));
}

TEST_F(SentryServiceTest, ContextsAreSetAndRemoved)
{
    auto service = makeService(configuration());
    service->start();
    service->setContext(AnalyticsScalars{{"name", "USB Mic"}, {"channels", 2}}, "audio_input_device");
    service->captureMessage("with", {}, {});
    ASSERT_TRUE(collector.waitForEnvelopes(1));
    EXPECT_EQ(lastPayload()["contexts"]["audio_input_device"]["channels"].toInt(), 2);
    service->setContext(std::nullopt, "audio_input_device");
    service->captureMessage("without", {}, {});
    ASSERT_TRUE(collector.waitForEnvelopes(2));
    EXPECT_FALSE(lastPayload()["contexts"].toObject().contains("audio_input_device"));
}

} // namespace
} // namespace vorela
