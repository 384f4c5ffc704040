// The orchestrator's own trackers and reporter, made when no maker replaces them, over the whole
// session road: what one dictation reports from its start to its span's end, and a refused start.

#include "Dictation/Session/Orchestrator/tests/orchestrator_test_support.h"

#include "Dictation/Observability/testing/recording_dictation_observability.h"
#include "Dictation/Contracts/Results/testing/results_neighbour_doubles.h"
#include "Dictation/Session/Orchestrator/dictation_event_tracker.h"
#include "Dictation/Session/Orchestrator/dictation_failure_reporter.h"
#include "Dictation/Session/Orchestrator/dictation_span_tracker.h"
#include "WebsiteContext/website_context_resolver.h"

namespace vorela {
namespace {

using namespace orchestrator_testing;

struct OwnTrackersTest : OrchestratorRoadTest
{
    std::shared_ptr<testing::RecordingAnalyticsBackend> backend =
        std::make_shared<testing::RecordingAnalyticsBackend>();
    std::shared_ptr<RecordingDictationObservability> observability =
        std::make_shared<RecordingDictationObservability>();
    std::shared_ptr<RecordingFailureReportService> failureReports = std::make_shared<RecordingFailureReportService>();

    void SetUp() override
    {
        DictationOrchestratorServices s = services();
        s.makeEventTracker = nullptr;
        s.makeFailureReporter = nullptr;
        s.makeSpanTracker = nullptr;
        s.startBlockTracker = nullptr;
        s.phaseTransitionTracker = nullptr;
        s.analyticsService = analyticsOverBackend();
        s.dictationObservability = observability;
        s.failureReportService = failureReports;
        orchestrator = AppDictationOrchestrator::create(std::move(s));
    }

    std::shared_ptr<AnalyticsService> analyticsOverBackend() const
    {
        auto analytics = std::make_shared<AnalyticsService>();
        analytics->setBackend(backend, QStringLiteral("1.0"), QStringLiteral("com.vorela.ai-assistant"),
                              QStringLiteral("vendor-test"));
        return analytics;
    }

    std::vector<QString> eventNames() const
    {
        std::vector<QString> names;
        for (const auto& [name, properties] : backend->tracked)
            names.push_back(name);
        return names;
    }
};

TEST_F(OwnTrackersTest, TheOrchestratorMakesItsOwnTrackersAndReporterOnce)
{
    EXPECT_TRUE(std::dynamic_pointer_cast<DictationEventTracker>(orchestrator->eventTracker()));
    EXPECT_TRUE(std::dynamic_pointer_cast<DictationFailureReporter>(orchestrator->failureReporter()));
    EXPECT_TRUE(std::dynamic_pointer_cast<DictationSpanTracker>(orchestrator->spanTracker()));
    EXPECT_EQ(orchestrator->eventTracker(), orchestrator->eventTracker());
    EXPECT_EQ(orchestrator->spanTracker(), orchestrator->spanTracker());
}

TEST_F(OwnTrackersTest, ADictationEndsItsSpanOnceWithTheTimingsOfItsCoreLoop)
{
    const SessionID id = startRecording();
    auto stop = launch(orchestrator->stopDictation(DictationStopMethod::shortcut, id.rawValue));
    settle();
    ASSERT_TRUE(stop.done());
    ASSERT_TRUE(phase().as<SessionPhase::Idle>()) << phase().description().toStdString();

    const std::vector<QString> names = eventNames();
    EXPECT_NE(std::find(names.begin(), names.end(), QStringLiteral("Dictation Started")), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), QStringLiteral("Dictation Finished")), names.end());

    ASSERT_EQ(telemetry->spans.size(), 1u);
    const auto& span = telemetry->spans.front().handle;
    ASSERT_EQ(span->outcomes().size(), 1u);
    EXPECT_EQ(span->outcomes().front(), TelemetrySpanOutcome::success);
    const TelemetryAttributes attributes = span->endAttributes();
    const auto count = [&attributes](const char* key) {
        const qint64* value = attributes.at(TelemetryAttributeKey(key)).integer();
        return value ? *value : -1;
    };
    // Idle to starting, starting to recording, recording to stopping, and on to idle at least.
    EXPECT_GE(count("dictation.phases.transitions_count"), 4);
    EXPECT_GE(count("dictation.effects.total_count"), 4);
    EXPECT_EQ(attributes.at(TelemetryAttributeKey("dictation.mode")), TelemetryValue("handsFree"));
    EXPECT_TRUE(failureReports->reports.empty());
}

// A browser whose front window and page the test sets.
class ScriptedBrowserResolver final : public readaloud::BrowserWebsiteContextResolving,
                                      public readaloud::BrowserWindowIdentityProviding
{
public:
    QString browserBundleId;
    std::optional<readaloud::BrowserWindowIdentity> frontWindow;
    std::optional<QString> host;
    std::vector<readaloud::BrowserApplicationContext> asked;

    std::optional<readaloud::BrowserURLReadStrategy> isKnownBrowser(
        const std::optional<QString>& bundleIdentifier) const override
    {
        if (bundleIdentifier != browserBundleId)
            return std::nullopt;
        return readaloud::BrowserURLReadStrategy::windowAttribute;
    }
    QCoro::Task<std::optional<QString>> resolveContext(readaloud::BrowserApplicationContext context,
                                                       std::stop_token) override
    {
        asked.push_back(context);
        co_return host;
    }
    readaloud::BrowserWindowIdentityProviding& windowIdentityProvider() override { return *this; }
    fdn::Clock& clock() override { return fdn::defaultClock(); }
    std::optional<readaloud::BrowserWindowIdentity> frontWindowServerInfo() override { return frontWindow; }
};

TEST_F(OwnTrackersTest, TheFinishedDictationNamesTheWebsiteOfTheBrowserInFront)
{
    struct Case
    {
        const char* name;
        QString browserBundleId;
        // The process owning the front window.
        qint32 frontWindowOwner;
        std::optional<QString> host;
        QString reported;
        bool asked;
    };
    // The application in front is "org.gnome.gedit", process 42.
    const std::vector<Case> cases = {
        {"a browser in front on a page", QStringLiteral("org.gnome.gedit"), 42, QStringLiteral("docs.example.org"),
         QStringLiteral("docs.example.org"), true},
        {"a browser in front whose page gives no host", QStringLiteral("org.gnome.gedit"), 42, std::nullopt,
         QStringLiteral("undefined"), true},
        {"another process owns the front window", QStringLiteral("org.gnome.gedit"), 7,
         QStringLiteral("docs.example.org"), QStringLiteral("undefined"), false},
        {"no browser in front", QStringLiteral("org.mozilla.firefox"), 42, QStringLiteral("docs.example.org"),
         QStringLiteral("undefined"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto resolver = std::make_shared<ScriptedBrowserResolver>();
        resolver->browserBundleId = c.browserBundleId;
        resolver->frontWindow = readaloud::BrowserWindowIdentity{c.frontWindowOwner, 9, QStringLiteral("Docs")};
        resolver->host = c.host;
        DictationOrchestratorServices s = services();
        s.makeEventTracker = nullptr;
        s.analyticsService = analyticsOverBackend();
        s.websiteContextResolver = resolver;
        orchestrator = AppDictationOrchestrator::create(std::move(s));
        backend->tracked.clear();

        const SessionID id = startRecording();
        auto stop = launch(orchestrator->stopDictation(DictationStopMethod::shortcut, id.rawValue));
        settle();
        ASSERT_TRUE(stop.done());

        std::optional<AnalyticsValue> reported;
        for (const auto& [name, properties] : backend->tracked) {
            if (name == QStringLiteral("Dictation Finished"))
                reported = properties.at(QStringLiteral("website_hostname"));
        }
        EXPECT_EQ(reported, AnalyticsValue(c.reported));
        ASSERT_EQ(resolver->asked.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(resolver->asked.front().processIdentifier, 42);
            EXPECT_EQ(resolver->asked.front().bundleIdentifier, QStringLiteral("org.gnome.gedit"));
            EXPECT_EQ(resolver->asked.front().triggerWindowIdentity, resolver->frontWindow);
        }
        orchestrator.reset();
        settle();
    }
}

TEST_F(OwnTrackersTest, ARefusedStartIsReportedByTheEventTracker)
{
    microphone = AudioRecordingKit::MicrophonePermissionStatus::denied;
    orchestrator->startDictation(DictationActivationMode::hold, DictationTrigger::click, false, std::nullopt);
    settle();

    ASSERT_EQ(eventNames(), std::vector<QString>{QStringLiteral("Dictation Start Blocked")});
    const AnalyticsProperties& properties = backend->tracked.front().second;
    EXPECT_EQ(properties.at(QStringLiteral("reason")), AnalyticsValue(QStringLiteral("mic_denied")));
    EXPECT_EQ(properties.at(QStringLiteral("trigger")), AnalyticsValue(QStringLiteral("click")));
    EXPECT_EQ(properties.at(QStringLiteral("capture_mode")), AnalyticsValue(QStringLiteral("hold_to_dictate")));
}

} // namespace
} // namespace vorela
