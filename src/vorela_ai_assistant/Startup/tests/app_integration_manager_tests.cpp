#include "Startup/app_integration_manager.h"

#include "Telemetry/Service/app_telemetry.h"

#include "Foundation/raw_value.h"

#include "Foundation/testing/log_capture.h"
#include "Foundation/testing/run.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace vorela;
using fdn::testing::runTask;

namespace {

struct RecordedSpan
{
    QString name;
    TelemetryRoute route;
    TelemetryAttributes startAttributes;
    std::optional<TelemetrySpanOutcome> outcome;
    TelemetryAttributes endAttributes;
    int endCount = 0;
};

class RecordingSpan final : public TelemetrySpanHandle
{
public:
    explicit RecordingSpan(std::shared_ptr<RecordedSpan> record) : m_record(std::move(record)) {}
    void setAttribute(const TelemetryAttributeKey&, const TelemetryValue&) override {}
    void recordMeasurement(const QString&, double, TelemetryRemoteSpanMeasurement::Unit) override {}
    void end(TelemetrySpanOutcome outcome, const TelemetryAttributes& attributes) override
    {
        m_record->outcome = outcome;
        m_record->endAttributes = attributes;
        ++m_record->endCount;
    }

private:
    std::shared_ptr<RecordedSpan> m_record;
};

class RecordingTelemetry final : public AppTelemetry
{
public:
    void track(const TelemetryEvent& event) override { events.push_back(event); }
    void recordMetric(const TelemetryMetric&) override {}
    std::shared_ptr<TelemetrySpanHandle> startSpan(const TelemetrySpanStart& start) override
    {
        auto record = std::make_shared<RecordedSpan>();
        record->name = start.name.rawValue;
        record->route = start.routeHint;
        record->startAttributes = start.attributes;
        spans.push_back(record);
        log->push_back(QStringLiteral("span"));
        return std::make_shared<RecordingSpan>(record);
    }
    QCoro::Task<void> trackAsync(TelemetryEvent, TelemetryFlushReason) override { co_return; }
    QCoro::Task<void> flush(TelemetryFlushReason) override { co_return; }
    void startPeriodicFlush() override {}

    std::vector<QString> eventNames() const
    {
        std::vector<QString> names;
        for (const auto& e : events)
            names.push_back(e.name().rawValue);
        return names;
    }

    std::shared_ptr<std::vector<QString>> log;
    std::vector<TelemetryEvent> events;
    std::vector<std::shared_ptr<RecordedSpan>> spans;
};

enum class Behaviour {
    proceed,
    stop,
    throwOnInit,
    throwOnDelayedInit,
    throwOnTerminate,
    holdMemoryOnInit,
    // Its launch work is done once the test's shot is resolved.
    launchWorkPending
};

// Writes "<plugin>.<step>" into the shared log for every step it runs.
class ScriptedIntegration final : public AppIntegration
{
public:
    ScriptedIntegration(QString name, Behaviour behaviour, std::shared_ptr<std::vector<QString>> log,
                        fdn::OneShot<bool> launchWork)
        : m_name(std::move(name))
        , m_behaviour(behaviour)
        , m_log(std::move(log))
        , m_launchWork(std::move(launchWork))
    {
    }
    AppIntegrationInitResult onInit() override
    {
        m_log->push_back(m_name + QStringLiteral(".init"));
        if (m_behaviour == Behaviour::throwOnInit)
            throw std::runtime_error("init failed");
        if (m_behaviour == Behaviour::stop)
            return AppIntegrationInitResult::stop(AppIntegrationAlert{QStringLiteral("Stopped"), QString()});
        if (m_behaviour == Behaviour::holdMemoryOnInit) {
            // Written through, so that every page is resident.
            m_held.assign(heldBytes, '\x5a');
        }
        return AppIntegrationInitResult::proceed();
    }
    QCoro::Task<void> onDelayedInit() override
    {
        m_log->push_back(m_name + QString::fromLatin1(".delayed"));
        if (m_behaviour == Behaviour::throwOnDelayedInit)
            throw std::runtime_error("delayed start failed");
        co_return;
    }
    QCoro::Task<void> untilLaunchReady() override
    {
        if (m_behaviour == Behaviour::launchWorkPending)
            co_await m_launchWork.wait();
        m_log->push_back(m_name + QStringLiteral(".ready"));
    }
    void willTerminate() override
    {
        m_log->push_back(m_name + QStringLiteral(".stop"));
        if (m_behaviour == Behaviour::throwOnTerminate)
            throw std::runtime_error("stop failed");
    }

    static constexpr std::size_t heldBytes = 8u << 20;

private:
    QString m_name;
    Behaviour m_behaviour;
    std::shared_ptr<std::vector<QString>> m_log;
    fdn::OneShot<bool> m_launchWork;
    std::vector<char> m_held;
};

class AppIntegrationManagerTest : public fdn::testing::FakeClockTest
{
protected:
    AppIntegrationManager makeManager()
    {
        telemetry->log = log;
        auto factory = [this](AppIntegrationPlugin plugin) -> std::shared_ptr<AppIntegration> {
            const auto found = behaviours.find(plugin);
            return std::make_shared<ScriptedIntegration>(
                fdn::rawValue(plugin), found == behaviours.end() ? Behaviour::proceed : found->second, log, launchWork);
        };
        return AppIntegrationManager(telemetry, factory, clock);
    }

    std::vector<QString> steps(const char* suffix) const
    {
        std::vector<QString> result;
        for (const auto& entry : *log)
            if (entry.endsWith(QLatin1String(suffix)))
                result.push_back(entry);
        return result;
    }

    std::shared_ptr<std::vector<QString>> log = std::make_shared<std::vector<QString>>();
    std::shared_ptr<RecordingTelemetry> telemetry = std::make_shared<RecordingTelemetry>();
    // The delayed starts in a task of their own; `delayedStartsEnded` once they have ended.
    fdn::TaskHandle<void> startDelayedStarts(AppIntegrationManager& manager)
    {
        return fdn::spawn(fdn::mainExecutor(), [this, &manager]() -> QCoro::Task<void> {
            co_await manager.onDelayedInit();
            delayedStartsEnded = true;
        });
    }

    std::map<AppIntegrationPlugin, Behaviour> behaviours;
    fdn::OneShot<bool> launchWork;
    bool delayedStartsEnded = false;
};

const auto sentry = AppIntegrationPlugin::sentry;
const auto telemetryPlugin = AppIntegrationPlugin::telemetry;
const auto gate = AppIntegrationPlugin::lifecycleGate;

qint64 durationOf(const TelemetryAttributes& attributes)
{
    const auto found = attributes.find(TelemetryAttributeKey(QStringLiteral("duration_ms")));
    return found == attributes.end() || !found->second.integer() ? -1 : *found->second.integer();
}

} // namespace

// The start order and the telemetry names; what is missing at start is told last.
TEST(AppIntegrationPluginTable, TheCasesRunInTheTablesOrderUnderTheirTextForms)
{
    const std::vector<std::string> table{"sentry",
                                         "telemetry",
                                         "firebase",
                                         "crashlytics",
                                         "analytics",
                                         "installAttribution",
                                         "activation",
                                         "authentication",
                                         "currentUserLogging",
                                         "operationalTelemetry",
                                         "accessibility",
                                         "lifecycleGate",
                                         "shortcuts",
                                         "dictationPill",
                                         "dictionaryAutoLearn",
                                         "dictationLifecycle",
                                         "accessibilityAttention",
                                         "aiModels",
                                         "dictationCleanup",
                                         "legacyModelCleanup",
                                         "dictationReports",
                                         "grammarPolish",
                                         "startupAdvice"};
    std::vector<std::string> names;
    for (const AppIntegrationPlugin plugin : allAppIntegrationPlugins())
        names.push_back(fdn::rawValue(plugin).toStdString());
    EXPECT_EQ(names, table);
}

// Each step's end says every plug-in's share of it in start order, one that failed included.
TEST_F(AppIntegrationManagerTest, EachStepSaysThePluginsSharesInStartOrder)
{
    const std::shared_ptr<fdn::testing::CapturedLogLines> captured = fdn::testing::processLogLines();
    const QString figure = QStringLiteral("\\d+\\.\\d\\d");
    const auto said = [&](const char* step) {
        const QRegularExpression line(
            QStringLiteral("Plug-in shares of the %1 \\(ms, 1/1\\): sentry %2, telemetry %2, lifecycleGate %2( |$)")
                .arg(QString::fromLatin1(step), figure));
        return captured->lines().filter(line).size();
    };
    const qsizetype synchronousBefore = said("synchronous starts");
    const qsizetype delayedBefore = said("delayed starts");
    behaviours[telemetryPlugin] = Behaviour::throwOnDelayedInit;
    auto manager = makeManager();
    ASSERT_TRUE(manager.configure({sentry, telemetryPlugin, gate}));
    EXPECT_EQ(said("synchronous starts"), synchronousBefore + 1);
    EXPECT_EQ(said("delayed starts"), delayedBefore);
    runTask(manager.onDelayedInit(), clock);
    EXPECT_EQ(said("delayed starts"), delayedBefore + 1) << captured->lines().join(u'\n').toStdString();

    // Every plug-in: over lines short enough for the log, which together name them all in order.
    const qsizetype linesBefore = captured->lines().size();
    auto all = makeManager();
    ASSERT_TRUE(all.configure(allAppIntegrationPlugins()));
    QStringList named;
    const QRegularExpression entry(QStringLiteral("(\\w+) ") + figure);
    for (const QString& line : captured->lines().mid(linesBefore)) {
        const qsizetype at = line.indexOf(QStringLiteral("Plug-in shares of the synchronous starts (ms, "));
        if (at < 0)
            continue;
        EXPECT_LT(line.size() - at, 512) << line.toStdString();
        for (const QRegularExpressionMatch& match : entry.globalMatch(line.mid(line.indexOf(QStringLiteral("): ")))))
            named << match.captured(1);
    }
    QStringList expected;
    for (const AppIntegrationPlugin plugin : allAppIntegrationPlugins())
        expected << fdn::rawValue(plugin);
    EXPECT_EQ(named, expected);
}

// Beside the time shares, each step says the process's resident growth over every plug-in's share:
// a plug-in that keeps 8 MB shows them, the others next to nothing.
TEST_F(AppIntegrationManagerTest, EachStepSaysThePluginsResidentSharesInStartOrder)
{
    const std::shared_ptr<fdn::testing::CapturedLogLines> captured = fdn::testing::processLogLines();
    const qsizetype linesBefore = captured->lines().size();
    behaviours[telemetryPlugin] = Behaviour::holdMemoryOnInit;
    auto manager = makeManager();
    ASSERT_TRUE(manager.configure({sentry, telemetryPlugin, gate}));
    runTask(manager.onDelayedInit(), clock);

    const QRegularExpression line(QStringLiteral("Plug-in resident shares of the (synchronous|delayed) starts "
                                                 "\\(KB, 1/1\\): sentry (-?\\d+), telemetry (-?\\d+), "
                                                 "lifecycleGate (-?\\d+)( |$)"));
    std::map<QString, std::vector<qint64>> growths;
    for (const QString& said : captured->lines().mid(linesBefore)) {
        const QRegularExpressionMatch match = line.match(said);
        if (match.hasMatch())
            growths[match.captured(1)] = {match.captured(2).toLongLong(), match.captured(3).toLongLong(),
                                          match.captured(4).toLongLong()};
    }
    ASSERT_EQ(growths.size(), 2u) << captured->lines().mid(linesBefore).join(u'\n').toStdString();
    constexpr qint64 heldKilobytes = qint64(ScriptedIntegration::heldBytes / 1024);
    const std::vector<qint64>& synchronous = growths[QStringLiteral("synchronous")];
    EXPECT_GE(synchronous[1], heldKilobytes * 9 / 10);
    EXPECT_LT(synchronous[0], heldKilobytes / 4);
    EXPECT_LT(synchronous[2], heldKilobytes / 4);
    for (const qint64 growth : growths[QStringLiteral("delayed")])
        EXPECT_LT(growth, heldKilobytes / 4);
}

TEST_F(AppIntegrationManagerTest, StartsInListOrderOpensTheLaunchSpanAfterCrashReportingAndStopsInStartOrder)
{
    auto manager = makeManager();
    ASSERT_TRUE(manager.configure({sentry, telemetryPlugin, gate}));
    const std::vector<QString> expectedInit{"sentry.init", "span", "telemetry.init", "lifecycleGate.init"};
    EXPECT_EQ(*log, expectedInit);
    ASSERT_EQ(telemetry->spans.size(), 1u);
    EXPECT_EQ(telemetry->spans[0]->name.toStdString(), "app.launch");
    EXPECT_EQ(telemetry->spans[0]->route, TelemetryRoute::localDiagnostic);

    clock.advance(std::chrono::microseconds(62500));
    runTask(manager.onDelayedInit(), clock);
    const std::vector<QString> expectedDelayed{"sentry.delayed", "telemetry.delayed", "lifecycleGate.delayed"};
    EXPECT_EQ(steps(".delayed"), expectedDelayed);
    EXPECT_EQ(telemetry->spans[0]->outcome, TelemetrySpanOutcome::success);
    EXPECT_EQ(durationOf(telemetry->spans[0]->endAttributes), 63); // 62.5 rounds away from zero
    ASSERT_EQ(telemetry->eventNames(), std::vector<QString>{"app.launch.ready"});
    EXPECT_EQ(durationOf(telemetry->events[0].attributes()), 63);

    manager.willTerminate();
    const std::vector<QString> expectedStops{"sentry.stop", "telemetry.stop", "lifecycleGate.stop"};
    EXPECT_EQ(steps(".stop"), expectedStops);
}

// Ready waits for a plug-in's launch work (the shortcuts armed), not for the delayed starts
// alone; what comes after the delayed starts waits for ready.
TEST_F(AppIntegrationManagerTest, ReadyIsRecordedOnceEveryPluginsLaunchWorkIsDone)
{
    behaviours[AppIntegrationPlugin::shortcuts] = Behaviour::launchWorkPending;
    auto manager = makeManager();
    ASSERT_TRUE(manager.configure({sentry, telemetryPlugin, gate, AppIntegrationPlugin::shortcuts}));
    const auto running = startDelayedStarts(manager);
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(steps(".delayed").size(), 4u);
    EXPECT_TRUE(telemetry->events.empty());
    EXPECT_EQ(telemetry->spans[0]->endCount, 0);
    EXPECT_FALSE(delayedStartsEnded);

    clock.advance(std::chrono::milliseconds(40));
    launchWork.resolve(true);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(delayedStartsEnded);
    ASSERT_EQ(telemetry->eventNames(), std::vector<QString>{"app.launch.ready"});
    EXPECT_EQ(durationOf(telemetry->events[0].attributes()), 40);
    EXPECT_EQ(telemetry->spans[0]->endCount, 1);
    EXPECT_EQ(steps(".ready").size(), 4u);
    manager.willTerminate();
}

// A quit before the launch work is done ends the delayed starts and records no ready.
TEST_F(AppIntegrationManagerTest, AQuitBeforeTheLaunchWorkIsDoneRecordsNoReady)
{
    behaviours[AppIntegrationPlugin::shortcuts] = Behaviour::launchWorkPending;
    auto manager = makeManager();
    ASSERT_TRUE(manager.configure({telemetryPlugin, AppIntegrationPlugin::shortcuts}));
    const auto running = startDelayedStarts(manager);
    fdn::testing::runUntilIdle(clock);
    manager.willTerminate();
    // The plug-in's own termination ends its launch work.
    launchWork.resolve(false);
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(delayedStartsEnded);
    EXPECT_TRUE(telemetry->events.empty());
}

TEST_F(AppIntegrationManagerTest, WithoutTelemetryNoSpanAndNoReadyEvent)
{
    auto manager = makeManager();
    ASSERT_TRUE(manager.configure({sentry, gate}));
    runTask(manager.onDelayedInit(), clock);
    EXPECT_TRUE(telemetry->spans.empty());
    EXPECT_TRUE(telemetry->events.empty());
    EXPECT_EQ(steps(".delayed").size(), 2u);
}

TEST_F(AppIntegrationManagerTest, WithoutCrashReportingTheReadyEventIsStillRecorded)
{
    auto manager = makeManager();
    ASSERT_TRUE(manager.configure({telemetryPlugin, gate}));
    runTask(manager.onDelayedInit(), clock);
    EXPECT_TRUE(telemetry->spans.empty());
    EXPECT_EQ(telemetry->eventNames(), std::vector<QString>{"app.launch.ready"});
}

TEST_F(AppIntegrationManagerTest, AStopMakesNoLaterPluginEndsTheSpanAsFailureAndRefusesTheDelayedStart)
{
    behaviours[telemetryPlugin] = Behaviour::stop;
    auto manager = makeManager();
    std::optional<QString> shownAlert;
    manager.setAlertPresenter([&](const AppIntegrationAlert& alert) { shownAlert = alert.messageText; });

    EXPECT_FALSE(manager.configure({sentry, telemetryPlugin, gate}));
    EXPECT_EQ(shownAlert, QStringLiteral("Stopped"));
    ASSERT_EQ(telemetry->spans.size(), 1u);
    EXPECT_EQ(telemetry->spans[0]->outcome, TelemetrySpanOutcome::failure);
    const auto failed = telemetry->spans[0]->endAttributes.at(
        TelemetryAttributeKey(QStringLiteral("launch.failed_plugin")));
    EXPECT_EQ(failed.string()->toStdString(), "telemetry");

    runTask(manager.onDelayedInit(), clock);
    EXPECT_TRUE(steps(".delayed").empty());
    manager.willTerminate();
    const std::vector<QString> expectedStops{"sentry.stop", "telemetry.stop"};
    EXPECT_EQ(steps(".stop"), expectedStops);
}

// A plug-in that throws is reported and left out; the others start, delay-start and stop.
TEST_F(AppIntegrationManagerTest, AFailingPluginIsReportedAndTheOthersGoOn)
{
    struct Case
    {
        Behaviour behaviour;
        const char* step;
        std::vector<QString> delayed;
        std::vector<QString> stops;
    };
    const std::vector<Case> cases{
        {Behaviour::throwOnInit,
         "init",
         {"sentry.delayed", "lifecycleGate.delayed"},
         {"sentry.stop", "lifecycleGate.stop"}},
        {Behaviour::throwOnDelayedInit,
         "delayedInit",
         {"sentry.delayed", "telemetry.delayed", "lifecycleGate.delayed"},
         {"sentry.stop", "telemetry.stop", "lifecycleGate.stop"}},
        {Behaviour::throwOnTerminate,
         "willTerminate",
         {"sentry.delayed", "telemetry.delayed", "lifecycleGate.delayed"},
         {"sentry.stop", "telemetry.stop", "lifecycleGate.stop"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        log->clear();
        telemetry = std::make_shared<RecordingTelemetry>();
        behaviours = {{telemetryPlugin, c.behaviour}};
        auto manager = makeManager();
        EXPECT_TRUE(manager.configure({sentry, telemetryPlugin, gate}));
        runTask(manager.onDelayedInit(), clock);
        manager.willTerminate();
        EXPECT_EQ(steps(".delayed"), c.delayed);
        EXPECT_EQ(steps(".stop"), c.stops);
        bool reported = false;
        for (const auto& event : telemetry->events) {
            if (event.name().rawValue != QStringLiteral("app.integration.failed"))
                continue;
            reported = true;
            EXPECT_EQ(event.attributes().at(TelemetryAttributeKey(QStringLiteral("plugin"))).string()->toStdString(),
                      "telemetry");
            EXPECT_EQ(event.attributes().at(TelemetryAttributeKey(QStringLiteral("step"))).string()->toStdString(),
                      c.step);
        }
        EXPECT_TRUE(reported);
    }
}

TEST_F(AppIntegrationManagerTest, RepeatedCallsAreIgnored)
{
    auto manager = makeManager();
    runTask(manager.onDelayedInit(), clock); // before configure: nothing runs
    EXPECT_TRUE(log->empty());
    ASSERT_TRUE(manager.configure({gate}));
    EXPECT_TRUE(manager.configure({gate}));
    runTask(manager.onDelayedInit(), clock);
    runTask(manager.onDelayedInit(), clock);
    const std::vector<QString> expected{"lifecycleGate.init", "lifecycleGate.delayed", "lifecycleGate.ready"};
    EXPECT_EQ(*log, expected);
}

TEST_F(AppIntegrationManagerTest, AnEmptyListConfiguresAndRecordsNothing)
{
    auto manager = makeManager();
    EXPECT_TRUE(manager.configure({}));
    runTask(manager.onDelayedInit(), clock);
    EXPECT_TRUE(telemetry->events.empty());
}
