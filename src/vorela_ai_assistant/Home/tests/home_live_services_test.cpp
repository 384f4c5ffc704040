#include "Home/active_dictation_service_adapter.h"
#include "Home/app_home_services.h"
#include "Home/home_flow_integration.h"

#include "Foundation/notification_center.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

namespace vorela {
namespace {

using HomeFlow::ActiveDictationMode;
using HomeFlow::ActiveDictationPhase;
using HomeFlow::ActiveDictationSnapshot;
using Snapshot = std::optional<ActiveDictationSnapshot>;

class FakeControls final : public HomeDictationControls
{
public:
    fdn::AsyncStream<DictationStateEvent> stateEvents() override { return events.subscribe(); }
    const DictationObservableState& observedState() const override { return state; }
    QCoro::Task<void> stopTranscribeOnly() override
    {
        ++stops;
        co_return;
    }
    void cancelDictation() override { ++cancels; }
    QCoro::Task<void> undoCancellation() override
    {
        ++undos;
        co_return;
    }
    void send(DictationState s, std::optional<QString> last = std::nullopt,
              DictationActivationMode mode = DictationActivationMode::handsFree)
    {
        DictationStateEvent event;
        event.state = s;
        event.snapshot.lastTranscription = std::move(last);
        event.snapshot.appName = QStringLiteral("Text Editor");
        event.snapshot.activationMode = mode;
        events.send(event);
        fdn::testing::runUntilIdle();
    }

    fdn::Broadcaster<DictationStateEvent> events;
    DictationObservableState state;
    int stops = 0, cancels = 0, undos = 0;
};

class ActiveDictationTest : public fdn::testing::FakeClockTest
{
protected:
    ActiveDictationTest()
    {
        received = std::make_shared<QList<Snapshot>>();
        auto stream = adapter.snapshotUpdates();
        listener = fdn::spawn(
            fdn::mainExecutor(),
            [received = received, stream = std::move(stream)](std::stop_token stop) mutable -> QCoro::Task<void> {
                while (auto snapshot = co_await stream.next(stop))
                    received->append(*snapshot);
            });
        fdn::testing::runUntilIdle(clock);
    }
    ~ActiveDictationTest() override { listener.cancel(); }

    std::shared_ptr<FakeControls> controls = std::make_shared<FakeControls>();
    ActiveDictationServiceAdapter adapter{controls, clock};
    std::shared_ptr<QList<Snapshot>> received;
    fdn::TaskHandle<void> listener;
};

// Each row: the events sent after an idle period and the phase of every broadcast, none for no card.
TEST_F(ActiveDictationTest, EventsMapToCardsAndEveryEventIsBroadcast)
{
    using Case = DictationState;
    using Idle = DictationIdleContext;
    struct Row
    {
        const char* name;
        QList<std::pair<DictationState, std::optional<QString>>> events;
        QList<std::optional<ActiveDictationPhase>> phases;
    };
    const QList<Row> rows = {
        {"idle while inactive", {{Case::idle(), std::nullopt}}, {std::nullopt}},
        {"cancelled then clean idle without text",
         {{Case::recording(), std::nullopt}, {Case::cancelled(), std::nullopt}, {Case::idle(), std::nullopt}},
         {ActiveDictationPhase::dictating(), ActiveDictationPhase::cancelled(), std::nullopt}},
        {"cancelled then clean idle with text",
         {{Case::recording(), std::nullopt}, {Case::cancelled(), std::nullopt}, {Case::idle(), QStringLiteral("hi")}},
         {ActiveDictationPhase::dictating(), ActiveDictationPhase::cancelled(), ActiveDictationPhase::succeeded("hi")}},
        {"no speech",
         {{Case::transcribing(), std::nullopt}, {Case::idle(Idle::noSpeech()), std::nullopt}},
         {ActiveDictationPhase::processing(), ActiveDictationPhase::succeeded(QString())}},
        {"equal snapshots twice",
         {{Case::recording(), QStringLiteral("a")}, {Case::recording(), QStringLiteral("a")}},
         {ActiveDictationPhase::dictating(), ActiveDictationPhase::dictating()}},
        {"secure input",
         {{Case::inserting(), std::nullopt}, {Case::idle(Idle::secureInputBlocked()), std::nullopt}},
         {ActiveDictationPhase::processing(), ActiveDictationPhase::failed()}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        controls->send(DictationState::idle());
        received->clear();
        for (const auto& [state, last] : row.events)
            controls->send(state, last);
        ASSERT_EQ(received->size(), row.phases.size());
        for (qsizetype i = 0; i < row.phases.size(); ++i) {
            EXPECT_EQ(received->at(i).has_value(), row.phases[i].has_value()) << i;
            if (received->at(i) && row.phases[i]) {
                EXPECT_EQ(received->at(i)->phase, *row.phases[i]) << i;
            }
        }
        EXPECT_EQ(adapter.currentSnapshot(), received->last());
    }
}

TEST_F(ActiveDictationTest, AFailedCardGoesAfterThreeSecondsOrAtTheNextEvent)
{
    controls->send(DictationState::recording(), QStringLiteral("part"), DictationActivationMode::hold);
    ASSERT_TRUE(adapter.currentSnapshot());
    EXPECT_EQ(adapter.currentSnapshot()->activationMode, ActiveDictationMode::hold);
    EXPECT_EQ(adapter.currentSnapshot()->partialText, QStringLiteral("part"));
    const QString started = adapter.currentSnapshot()->formattedTime;
    EXPECT_FALSE(started.isEmpty());
    controls->send(DictationState::idle(DictationIdleContext::micDisconnected()));
    ASSERT_TRUE(adapter.currentSnapshot());
    EXPECT_EQ(adapter.currentSnapshot()->formattedTime, started);
    clock.advance(std::chrono::milliseconds(2900));
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(adapter.currentSnapshot());
    clock.advance(std::chrono::milliseconds(200));
    fdn::testing::runUntilIdle(clock);
    EXPECT_FALSE(adapter.currentSnapshot());
    EXPECT_FALSE(received->last());

    controls->send(DictationState::recording());
    controls->send(DictationState::idle(DictationIdleContext::secureInputBlocked()));
    const qsizetype before = received->size();
    controls->send(DictationState::idle());
    EXPECT_EQ(received->size(), before + 1);
    EXPECT_FALSE(adapter.currentSnapshot());
    clock.advance(std::chrono::seconds(5));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(received->size(), before + 1);
}

TEST_F(ActiveDictationTest, EndingFollowsTheDictationsState)
{
    struct Row
    {
        DictationState state;
        int stops, cancels;
    };
    for (const Row& row : {Row{DictationState::idle(), 0, 0}, Row{DictationState::recording(), 1, 0},
                           Row{DictationState::transcribing(), 0, 1}, Row{DictationState::inserting(), 0, 1},
                           Row{DictationState::cancelled(), 0, 0}}) {
        controls->stops = controls->cancels = 0;
        controls->state.setState(row.state);
        fdn::testing::runTask(adapter.endDictation(), clock);
        EXPECT_EQ(controls->stops, row.stops) << row.state.description().toStdString();
        EXPECT_EQ(controls->cancels, row.cancels) << row.state.description().toStdString();
    }
    fdn::testing::runTask(adapter.undoCancellation(), clock);
    EXPECT_EQ(controls->undos, 1);
}

class ReloadSchedulerTest : public fdn::testing::FakeClockTest
{
protected:
    std::shared_ptr<HomeTimelineReloadScheduler> scheduler = std::make_shared<HomeTimelineReloadScheduler>(
        std::chrono::milliseconds(250),
        [this](fdn::Duration d, std::stop_token stop) { return clock.sleep(d, std::move(stop)); });
    QList<bool> runs;
    HomeTimelineReloadScheduler::Action action = [this](bool flag) -> QCoro::Task<void> {
        runs.append(flag);
        co_return;
    };
};

TEST_F(ReloadSchedulerTest, ABurstCostsOneRunAndKeepsTheAccountChange)
{
    scheduler->schedule(false, action);
    fdn::testing::runUntilIdle(clock);
    clock.advance(std::chrono::milliseconds(200));
    fdn::testing::runUntilIdle(clock);
    scheduler->schedule(true, action);
    fdn::testing::runUntilIdle(clock);
    clock.advance(std::chrono::milliseconds(200));
    fdn::testing::runUntilIdle(clock);
    scheduler->schedule(false, action);
    fdn::testing::runUntilIdle(clock);
    clock.advance(std::chrono::milliseconds(249));
    fdn::testing::runUntilIdle(clock);
    EXPECT_TRUE(runs.isEmpty());
    clock.advance(std::chrono::milliseconds(2));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(runs, QList<bool>{true});

    scheduler->schedule(false, action);
    fdn::testing::runUntilIdle(clock);
    clock.advance(std::chrono::milliseconds(300));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(runs, (QList<bool>{true, false}));

    // A run whose scheduler went away does nothing.
    scheduler->schedule(false, action);
    fdn::testing::runUntilIdle(clock);
    scheduler.reset();
    clock.advance(std::chrono::seconds(1));
    fdn::testing::runUntilIdle(clock);
    EXPECT_EQ(runs.size(), 2);
}

class RecordingBackend final : public AnalyticsBackend
{
public:
    QString anonymousId() const override { return {}; }
    void track(const QString& name, const AnalyticsProperties& properties) override
    {
        events.append({name, properties});
    }
    void identify(const QString&, const AnalyticsTraits&) override {}
    void setTraits(const AnalyticsTraits&) override {}
    void reset() override {}
    QCoro::Task<void> flush() override { co_return; }
    QList<std::pair<QString, AnalyticsProperties>> events;
};

TEST(AppHomeServicesTest, AnalyticsKeepsNamesKeysAndValueKinds)
{
    auto service = std::make_shared<AnalyticsService>();
    auto backend = std::make_shared<RecordingBackend>();
    service->setBackend(backend, QStringLiteral("1.0"), QStringLiteral("b"), QStringLiteral("v"));
    AppHomeAnalyticsService home(service);
    home.track(HomeFlow::HomeAnalyticsEvent(QStringLiteral("home_opened"), {}));
    home.track(
        HomeFlow::HomeAnalyticsEvent(QStringLiteral("Home Row Tapped"),
                                     {{QStringLiteral("s"), HomeFlow::HomeAnalyticsValue::string(QStringLiteral("x"))},
                                      {QStringLiteral("i"), HomeFlow::HomeAnalyticsValue::integer(3)},
                                      {QStringLiteral("d"), HomeFlow::HomeAnalyticsValue::real(2.0)},
                                      {QStringLiteral("b"), HomeFlow::HomeAnalyticsValue::boolean(true)}}));
    ASSERT_EQ(backend->events.size(), 2);
    EXPECT_EQ(backend->events[0].first, QStringLiteral("home_opened"));
    const AnalyticsProperties& p = backend->events[1].second;
    EXPECT_EQ(backend->events[1].first, QStringLiteral("Home Row Tapped"));
    EXPECT_EQ(p.at(QStringLiteral("s")), AnalyticsValue(QStringLiteral("x")));
    EXPECT_EQ(p.at(QStringLiteral("i")), AnalyticsValue(qint64(3)));
    EXPECT_EQ(p.at(QStringLiteral("d")), AnalyticsValue(2.0));
    EXPECT_EQ(p.at(QStringLiteral("b")), AnalyticsValue(true));
}

TEST(AppHomeServicesTest, RequestsReachTheMainWindowAsNotifications)
{
    QStringList names;
    QVariant session;
    std::vector<fdn::NotificationToken> tokens;
    const auto center = std::make_shared<fdn::NotificationCenter>();
    for (const char* name : {"com.vorela.homeReportDictationIssue", "com.vorela.homeOpenDictationSettings",
                             "com.vorela.homeOpenListeningSettings"}) {
        tokens.push_back(center->addObserver(QString::fromUtf8(name), nullptr, [&](const fdn::Notification& n) {
            names.append(n.name);
            if (n.userInfo.contains(QStringLiteral("sessionId")))
                session = n.userInfo.value(QStringLiteral("sessionId"));
        }));
    }
    const QUuid id = QUuid::createUuid();
    AppHomeIssueReportingService(center).reportIssue(id);
    AppHomeSettingsNavigationService navigation(center);
    navigation.openDictationSettings();
    navigation.openListeningSettings();
    EXPECT_EQ(names,
              (QStringList{"com.vorela.homeReportDictationIssue", "com.vorela.homeOpenDictationSettings",
                           "com.vorela.homeOpenListeningSettings"}));
    EXPECT_EQ(session.value<QUuid>(), id);
}

} // namespace
} // namespace vorela
