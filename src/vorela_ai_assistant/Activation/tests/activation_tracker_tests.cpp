#include "Activation/activation_tracker.h"

#include "Analytics/testing/analytics_service_recording_backend.h"

#include "Foundation/json.h"
#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

using namespace vorela;
using activation_signal::DictationCompleted;

namespace {

const QDateTime kNow = QDateTime::fromSecsSinceEpoch(1740821400, Qt::UTC);

class RecordingActivationObservability final : public ActivationObservability
{
public:
    void activationCompleted(const std::optional<QString>& definition) override { completions.push_back(definition); }
    std::vector<std::optional<QString>> completions;
};

class RecordingTelemetry final : public AppTelemetry
{
public:
    void track(const TelemetryEvent& event) override { events.push_back(event); }
    void recordMetric(const TelemetryMetric&) override {}
    std::shared_ptr<TelemetrySpanHandle> startSpan(const TelemetrySpanStart&) override { return nullptr; }
    QCoro::Task<void> trackAsync(TelemetryEvent, TelemetryFlushReason) override { co_return; }
    QCoro::Task<void> flush(TelemetryFlushReason) override { co_return; }
    void startPeriodicFlush() override {}
    std::vector<TelemetryEvent> events;
};

DictationCompleted dictation(qint64 words, bool demo = false)
{
    return DictationCompleted{words, demo, QStringLiteral("session-1"), QStringLiteral("hands_free")};
}

class ActivationTrackerTest : public ::testing::Test
{
protected:
    ActivationTrackerTest()
    {
        for (const QString& key :
             {activation_defaults::statusKey, activation_defaults::activatedAtKey, activation_defaults::definitionKey})
            defaults.remove(key);
        analytics->setBackend(backend, QStringLiteral("1.0"), QStringLiteral("com.vorela.test"),
                              QStringLiteral("vendor"));
    }

    void store(const QString& status) { defaults.set(activation_defaults::statusKey, status); }
    QString stored(const QString& key = activation_defaults::statusKey) const
    {
        return defaults.string(key).value_or(QStringLiteral("<none>"));
    }
    bool logged(const QString& message) const
    {
        for (const QString& line : log->lines()) {
            if (line.endsWith(message))
                return true;
        }
        return false;
    }
    void activate()
    {
        onboarded = true;
        tracker.record(dictation(5));
        backend->events.clear();
        observability->completions.clear();
    }

    fdn::UserDefaults defaults{QStringLiteral("activation-tracker-test")};
    std::shared_ptr<AnalyticsService> analytics = std::make_shared<AnalyticsService>(
        [] { return AnalyticsDeviceValues{}; });
    std::shared_ptr<vorela::testing::RecordingAnalyticsBackend> backend =
        std::make_shared<vorela::testing::RecordingAnalyticsBackend>();
    std::shared_ptr<RecordingActivationObservability> observability =
        std::make_shared<RecordingActivationObservability>();
    std::shared_ptr<fdn::testing::CapturedLogLines> log = std::make_shared<fdn::testing::CapturedLogLines>();
    bool onboarded = false;
    QDateTime now = kNow;
    ActivationTracker tracker{defaults,
                              std::make_shared<FirstDictationActivationRule>(),
                              analytics,
                              observability,
                              [this] { return onboarded; },
                              [this] { return now; },
                              fdn::Logger(QStringLiteral("com.vorela.ai-assistant.Activation"),
                                          std::make_shared<fdn::testing::CapturingLogHandler>(log))};
};

} // namespace

TEST_F(ActivationTrackerTest, FirstLaunchDecisionIsGrandfatheredOrPendingAndThenKept)
{
    struct Case
    {
        std::optional<const char*> before;
        bool onboardingAlreadyCompleted;
        const char* after;
        bool reportsGrandfathered;
    };
    const std::vector<Case> cases{
        {std::nullopt, false, "pending", false},
        {std::nullopt, true, "grandfathered", true},
        {"pending", true, "pending", false},
        {"activated", true, "activated", false},
        {"grandfathered", false, "grandfathered", false},
        {"Activated", false, "pending", false},
        {"garbage", true, "grandfathered", true},
    };
    for (const Case& c : cases) {
        defaults.remove(activation_defaults::statusKey);
        if (c.before)
            store(QString::fromLatin1(*c.before));
        observability->completions.clear();
        tracker.recordLaunchDecision(c.onboardingAlreadyCompleted, false);
        const std::string label = std::string(c.before.value_or("<none>")) + " "
            + (c.onboardingAlreadyCompleted ? "onboarded" : "new");
        EXPECT_EQ(stored(), QLatin1String(c.after)) << label;
        EXPECT_EQ(observability->completions,
                  c.reportsGrandfathered ? std::vector<std::optional<QString>>{std::nullopt}
                                         : std::vector<std::optional<QString>>{})
            << label;
    }
    EXPECT_TRUE(backend->events.empty());
    EXPECT_TRUE(logged(QStringLiteral("Activation pending: waiting for the first qualifying signal.")));
    EXPECT_TRUE(logged(QStringLiteral("Activation grandfathered: onboarding was already complete at first launch.")));
}

TEST_F(ActivationTrackerTest, FirstQualifyingDictationActivatesOnceAndReportsIt)
{
    tracker.recordLaunchDecision(false, false);
    onboarded = true;
    tracker.record(dictation(5));

    EXPECT_EQ(stored(), QStringLiteral("activated"));
    EXPECT_EQ(stored(activation_defaults::definitionKey), QStringLiteral("first_dictation"));
    const std::optional<QJsonValue> date = defaults.object(activation_defaults::activatedAtKey);
    ASSERT_TRUE(date);
    EXPECT_EQ(fdn::JsonDecoder().decodeDate(*date), kNow);

    ASSERT_EQ(backend->events.size(), 1u);
    EXPECT_EQ(backend->events[0].name, QStringLiteral("Activation"));
    const AnalyticsProperties& properties = backend->events[0].properties;
    const std::vector<std::pair<QString, QString>> expected{
        {"activation_definition", "first_dictation"},
        {"trigger_event", "Text Inserted"},
        {"dictation_session_id", "session-1"},
        {"capture_mode", "hands_free"},
        {"words_inserted", "5"},
    };
    for (const auto& [key, value] : expected) {
        ASSERT_TRUE(properties.contains(key)) << key.toStdString();
        EXPECT_EQ(properties.at(key), AnalyticsValue(value)) << key.toStdString();
    }
    EXPECT_EQ(observability->completions, std::vector<std::optional<QString>>{QStringLiteral("first_dictation")});
    EXPECT_TRUE(logged(QStringLiteral("Activation reached. definition=first_dictation")));

    // Reported once per installation.
    now = kNow.addSecs(60);
    tracker.record(dictation(9));
    EXPECT_EQ(backend->events.size(), 1u);
    EXPECT_EQ(observability->completions.size(), 1u);
    EXPECT_EQ(fdn::JsonDecoder().decodeDate(*defaults.object(activation_defaults::activatedAtKey)), kNow);
}

TEST_F(ActivationTrackerTest, SignalsThatDoNotQualifyLeaveEverythingAsItWas)
{
    struct Case
    {
        const char* name;
        bool onboarded;
        DictationCompleted signal;
    };
    const std::vector<Case> cases{
        {"onboarding demo", true, dictation(5, true)},
        {"no words", true, dictation(0)},
        {"negative count", true, dictation(-1)},
        {"onboarding not done", false, dictation(5)},
    };
    tracker.recordLaunchDecision(false, false);
    for (const Case& c : cases) {
        onboarded = c.onboarded;
        tracker.record(c.signal);
        EXPECT_EQ(stored(), QStringLiteral("pending")) << c.name;
        EXPECT_FALSE(defaults.contains(activation_defaults::activatedAtKey)) << c.name;
        EXPECT_FALSE(defaults.contains(activation_defaults::definitionKey)) << c.name;
    }
    EXPECT_TRUE(backend->events.empty());
    EXPECT_TRUE(observability->completions.empty());
}

TEST_F(ActivationTrackerTest, OnlyAFinalStatusStopsASignal)
{
    onboarded = true;
    for (const char* status : {"activated", "grandfathered"}) {
        store(QString::fromLatin1(status));
        tracker.record(dictation(5));
        EXPECT_EQ(stored(), QLatin1String(status));
    }
    EXPECT_TRUE(backend->events.empty());
    // An unknown text is no decision: the rule decides.
    store(QStringLiteral("garbage"));
    tracker.record(dictation(5));
    EXPECT_EQ(stored(), QStringLiteral("activated"));
    EXPECT_EQ(backend->events.size(), 1u);
}

TEST_F(ActivationTrackerTest, ReArmStartsOverSilentlyAndTheNextDictationReportsAgain)
{
    activate();
    tracker.recordLaunchDecision(true, true);
    EXPECT_EQ(stored(), QStringLiteral("pending"));
    EXPECT_FALSE(defaults.contains(activation_defaults::activatedAtKey));
    EXPECT_FALSE(defaults.contains(activation_defaults::definitionKey));
    EXPECT_TRUE(backend->events.empty());
    EXPECT_TRUE(observability->completions.empty());
    EXPECT_TRUE(logged(QStringLiteral("Activation re-armed via launch argument.")));

    tracker.record(dictation(3));
    EXPECT_EQ(stored(), QStringLiteral("activated"));
    EXPECT_EQ(backend->events.size(), 1u);
    EXPECT_EQ(observability->completions.size(), 1u);
}

TEST(AppActivationObservabilityTest, ActivationAndGrandfatheringBecomeOneCloudEventEach)
{
    using Key = TelemetryAttributeKey;
    using V = TelemetryValue;
    auto telemetry = std::make_shared<RecordingTelemetry>();
    AppActivationObservability observability(std::make_shared<DefaultAppObservability>(telemetry));

    observability.activationCompleted(QStringLiteral("first_dictation"));
    observability.activationCompleted(std::nullopt);

    ASSERT_EQ(telemetry->events.size(), 2u);
    const std::vector<TelemetryAttributes> attributes{
        {{Key("activation.outcome"), V("activated")}, {Key("activation.definition"), V("first_dictation")}},
        {{Key("activation.outcome"), V("grandfathered")}},
    };
    for (std::size_t i = 0; i < 2; ++i) {
        const TelemetryEvent& event = telemetry->events[i];
        EXPECT_EQ(event.name().rawValue, QStringLiteral("app.activation.completed"));
        EXPECT_EQ(event.severity(), TelemetrySeverity::info);
        EXPECT_EQ(event.routeHint(), TelemetryRoute::cloudSignal);
        EXPECT_EQ(event.privacyClass(), TelemetryPrivacyClass::none);
        EXPECT_EQ(event.cardinality(), TelemetryCardinality::low);
        EXPECT_EQ(event.featureArea(), TelemetryFeatureArea::app);
        EXPECT_EQ(event.sessionId(), std::nullopt);
        EXPECT_EQ(event.attributes(), attributes[i]);
    }
}
