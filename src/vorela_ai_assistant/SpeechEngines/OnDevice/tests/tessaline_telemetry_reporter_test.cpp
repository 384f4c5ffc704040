#include "SpeechEngines/OnDevice/tessaline_telemetry_reporter.h"

#include "ondevice_test_support.h"

#include <gtest/gtest.h>

#include <system_error>

namespace vorela::speech {
namespace {

using Result = Tessaline::ModelOperationResult;

class TessalineTelemetryReporterTest : public ::testing::Test
{
protected:
    const TelemetryEvent& only() const
    {
        EXPECT_EQ(m_telemetry->events.size(), 1u);
        return m_telemetry->events.back();
    }
    static QStringList keys(const TelemetryEvent& event)
    {
        QStringList list;
        for (const auto& [key, value] : event.attributes())
            list.append(key.rawValue);
        return list;
    }
    static TelemetryValue value(const TelemetryEvent& event, const char* key)
    {
        const auto found = event.attributes().find(TelemetryAttributeKey(key));
        return found == event.attributes().end() ? TelemetryValue(QStringLiteral("<absent>")) : found->second;
    }

    std::shared_ptr<vorela::testing::RecordingTelemetry> m_telemetry =
        std::make_shared<vorela::testing::RecordingTelemetry>();
    TessalineTelemetryReporterImpl m_reporter{testing::observabilityRecordingInto(m_telemetry)};
    Tessaline::MLModelSource m_source = Tessaline::MLModelSource::url(QUrl(QStringLiteral("https://m.test/s")));
};

TEST_F(TessalineTelemetryReporterTest, EveryEventIsAnOperationalCloudSignalOfSpeech)
{
    m_reporter.tessalineDidStartModelDownload(QStringLiteral("brevard"), m_source, Tessaline::ModelRole::vocoder);
    const TelemetryEvent& event = only();
    EXPECT_EQ(event.name().rawValue, QStringLiteral("tts.local_inference.model_download.started"));
    EXPECT_EQ(event.severity(), TelemetrySeverity::info);
    EXPECT_EQ(event.cardinality(), TelemetryCardinality::medium);
    EXPECT_EQ(event.routeHint(), TelemetryRoute::cloudSignal);
    EXPECT_EQ(event.privacyClass(), TelemetryPrivacyClass::operational);
    EXPECT_EQ(event.featureArea(), TelemetryFeatureArea::tts);
    EXPECT_EQ(event.sessionId(), std::nullopt);
    EXPECT_EQ(value(event, "tts.local_voice_id"), TelemetryValue(QStringLiteral("brevard")));
    EXPECT_EQ(value(event, "tts.local_model_role"), TelemetryValue(QStringLiteral("vocoder")));
    EXPECT_EQ(keys(event).size(), 2);
}

TEST_F(TessalineTelemetryReporterTest, DurationsAreWholeMillisecondsRoundedHalfAway)
{
    const std::pair<double, qint64> cases[] = {{1.2345, 1235}, {0.0004, 0}, {0.0005, 1}, {2.0, 2000}};
    for (const auto& [seconds, expected] : cases) {
        m_telemetry->events.clear();
        m_reporter.tessalineDidFinishModelDownload(QStringLiteral("v"), m_source, Tessaline::ModelRole::synthesizer,
                                                   Result::success(), seconds);
        EXPECT_EQ(only().name().rawValue, QStringLiteral("tts.local_inference.model_download.completed"));
        EXPECT_EQ(value(only(), "tts.local_model_duration_ms"), TelemetryValue(expected)) << seconds;
    }
}

TEST_F(TessalineTelemetryReporterTest, FailureBreakdowns)
{
    using Download = Tessaline::ModelDownloadError;
    const Tessaline::PlatformError fileError{QStringLiteral("NSCocoaErrorDomain"), 260, QStringLiteral("missing")};
    struct Case
    {
        const char* why;
        std::exception_ptr error;
        std::map<QString, TelemetryValue> expected;
    };
    const Case cases[] = {
        {"a bare download failure",
         std::make_exception_ptr(Download(Download::Reason::noNetwork)),
         {{QStringLiteral("tts.local_failure_reason"), QStringLiteral("noNetwork")}}},
        {"a download failure with status and cause",
         std::make_exception_ptr(Download(Download::Reason::httpError, 503, fileError)),
         {{QStringLiteral("tts.local_failure_reason"), QStringLiteral("httpError")},
          {QStringLiteral("tts.local_failure_http_status"), qint64(503)},
          {QStringLiteral("tts.local_failure_underlying_reason"), QStringLiteral("PlatformError")},
          {QStringLiteral("tts.local_failure_underlying_domain"), QStringLiteral("NSCocoaErrorDomain")},
          {QStringLiteral("tts.local_failure_underlying_code"), qint64(260)}}},
        {"a language the model does not speak",
         std::make_exception_ptr(Tessaline::SpeechError(Tessaline::SpeechError::Kind::languageNotSupported)),
         {{QStringLiteral("tts.local_decrypt_budget_exhausted"), false},
          {QStringLiteral("tts.local_failure_reason"), QStringLiteral("language_not_supported")},
          {QStringLiteral("tts.local_failure_domain"), QStringLiteral("Tessaline.SpeechError")},
          {QStringLiteral("tts.local_failure_code"), qint64(10)}}},
        {"a model that did not load",
         std::make_exception_ptr(Tessaline::SpeechError::modelLoadFailed(QStringLiteral("/m"), fileError)),
         {{QStringLiteral("tts.local_decrypt_budget_exhausted"), false},
          {QStringLiteral("tts.local_failure_reason"), QStringLiteral("model_load_failed")},
          {QStringLiteral("tts.local_failure_domain"), QStringLiteral("Tessaline.SpeechError")},
          {QStringLiteral("tts.local_failure_code"), qint64(0)},
          {QStringLiteral("tts.local_failure_underlying_reason"), QStringLiteral("PlatformError")},
          {QStringLiteral("tts.local_failure_underlying_domain"), QStringLiteral("NSCocoaErrorDomain")},
          {QStringLiteral("tts.local_failure_underlying_code"), qint64(260)}}},
        {"another error",
         std::make_exception_ptr(std::runtime_error("disk")),
         {{QStringLiteral("tts.local_failure_reason"), QStringLiteral("std::runtime_error")},
          {QStringLiteral("tts.local_failure_domain"), QStringLiteral("std::runtime_error")},
          {QStringLiteral("tts.local_failure_code"), qint64(0)}}},
    };
    for (const Case& c : cases) {
        m_telemetry->events.clear();
        m_reporter.tessalineDidFinishModelLoad(QStringLiteral("v"), m_source, Tessaline::ModelRole::synthesizer,
                                               QStringLiteral("vits"), Result::failure(c.error), 0.5);
        const TelemetryEvent& event = only();
        EXPECT_EQ(event.name().rawValue, QStringLiteral("tts.local_inference.model_load.failed")) << c.why;
        EXPECT_EQ(event.severity(), TelemetrySeverity::error) << c.why;
        EXPECT_EQ(value(event, "tts.local_model_engine"), TelemetryValue(QStringLiteral("vits"))) << c.why;
        EXPECT_EQ(value(event, "tts.local_model_duration_ms"), TelemetryValue(qint64(500))) << c.why;
        EXPECT_EQ(keys(event).size(), 4 + qsizetype(c.expected.size()))
            << c.why << " " << keys(event).join(u',').toStdString();
        for (const auto& [key, expected] : c.expected)
            EXPECT_EQ(value(event, key.toLatin1().constData()), expected) << c.why << " " << key.toStdString();
    }
}

TEST_F(TessalineTelemetryReporterTest, RepairsUpdatesAndTheEnginesOwnUnloadRequests)
{
    m_reporter.tessalineDidFinishModelRepair(QStringLiteral("v"), Result::success());
    m_reporter.tessalineDidFinishModelRepair(QStringLiteral("v"),
                                             Result::failure(std::make_exception_ptr(std::runtime_error("x"))));
    m_reporter.tessalineDidFinishModelUpdate(QStringLiteral("v"), m_source, Tessaline::ModelRole::vocoder,
                                             Result::success(), 1);
    m_reporter.tessalineModelUnavailableForSynthesis(QStringLiteral("v"), Tessaline::FileStatus::downloading(0.3),
                                                     Tessaline::ModelUnavailableReason::notDownloaded);
    m_reporter.tessalineDidSkipModelRepair(QStringLiteral("v"),
                                           Tessaline::ModelRepairSkipReason::alreadyRepairedThisSession);
    m_reporter.reportUnloadRequested(QStringLiteral("idle_timeout_retry"), false);

    const auto& events = m_telemetry->events;
    ASSERT_EQ(events.size(), 6u);
    EXPECT_EQ(events[0].name().rawValue, QStringLiteral("tts.local_inference.model_repair.completed"));
    EXPECT_EQ(events[0].severity(), TelemetrySeverity::warning);
    EXPECT_EQ(events[0].cardinality(), TelemetryCardinality::low);
    EXPECT_EQ(events[1].name().rawValue, QStringLiteral("tts.local_inference.model_repair.failed"));
    EXPECT_EQ(events[1].severity(), TelemetrySeverity::error);
    EXPECT_EQ(events[2].name().rawValue, QStringLiteral("tts.local_inference.model_update.completed"));
    EXPECT_EQ(events[2].cardinality(), TelemetryCardinality::low);
    EXPECT_EQ(events[3].name().rawValue, QStringLiteral("tts.local_inference.model.unavailable"));
    EXPECT_EQ(events[3].severity(), TelemetrySeverity::warning);
    EXPECT_EQ(value(events[3], "tts.local_file_status"), TelemetryValue(QStringLiteral("downloading")));
    EXPECT_EQ(value(events[3], "tts.local_unavailable_reason"), TelemetryValue(QStringLiteral("notDownloaded")));
    EXPECT_EQ(value(events[4], "tts.local_repair_skip_reason"),
              TelemetryValue(QStringLiteral("alreadyRepairedThisSession")));
    EXPECT_EQ(events[5].name().rawValue, QStringLiteral("tts.local_inference.model.unload_requested"));
    EXPECT_EQ(value(events[5], "tts.local_unload_reason"), TelemetryValue(QStringLiteral("idle_timeout_retry")));
    EXPECT_EQ(value(events[5], "tts.local_did_unload"), TelemetryValue(false));
}

} // namespace
} // namespace vorela::speech
