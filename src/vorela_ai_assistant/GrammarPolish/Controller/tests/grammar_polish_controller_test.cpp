// The controller over fakes on a fake clock: its gates, the selection it settles and shows the
// chevron for, the card, rewrite requests with their cache and cancellation, the checks and
// reports of an accept, Escape and outside clicks, the disable menu's pause, and placement.
#include "GrammarPolish/Controller/grammar_polish_controller.h"
#include "GrammarPolish/Controller/testing/fake_desktop_notifications.h"

#include "MainShellPages/tests/page_test_doubles.h"

#include "GrammarPolishKit/grammar_polish_transform_error.h"
#include "AccessibilityKit/ax_wake_coordinator.h"
#include "Platform/Keyboard/fake_keyboard_layer.h"
#include "Platform/Pointer/fake_pointer_monitor.h"
#include "ShortcutsKit/contextual_key_monitor.h"

#include "Foundation/fake_clock.h"
#include "Foundation/testing/run.h"

#include <gtest/gtest.h>

#include <QQuickItem>

#include <deque>

namespace vorela::grammarpolish {
namespace {

using namespace std::chrono_literals;
using grammar_polish::GrammarPolishApplyVerdict;
using grammar_polish::GrammarPolishReplacePath;
using grammar_polish::SelectionReadOutcome;
using GrammarPolishKit::GrammarPolishAnchor;
using GrammarPolishKit::GrammarPolishSuggestion;
using GrammarPolishKit::GrammarPolishTransformArguments;
using GrammarPolishKit::GrammarPolishTransformError;

void settle()
{
    fdn::testing::runUntilIdle();
}

class FakeProvider final : public GrammarPolishKit::GrammarPolishProviding
{
public:
    using GrammarPolishProviding::transform;
    QCoro::Task<GrammarPolishSuggestion> transform(GrammarPolishTransformArguments arguments, bool,
                                                   std::stop_token) override
    {
        requests.push_back(arguments);
        auto gate = std::make_shared<fdn::OneShot<bool>>();
        pending.push_back(gate);
        const std::optional<GrammarPolishTransformError> failure = nextFailure;
        const QString reply = arguments.text + QStringLiteral(" (polished)");
        if (!holdReplies)
            gate->resolve(true);
        co_await gate->wait();
        if (failure)
            throw *failure;
        co_return GrammarPolishSuggestion{reply, std::nullopt, false};
    }
    void releaseAll()
    {
        for (const auto& gate : pending)
            if (!gate->isResolved())
                gate->resolve(true);
    }

    std::vector<GrammarPolishTransformArguments> requests;
    std::vector<std::shared_ptr<fdn::OneShot<bool>>> pending;
    bool holdReplies = false;
    std::optional<GrammarPolishTransformError> nextFailure;
};

class FakeResolver final : public GrammarPolishTargetResolving
{
public:
    std::optional<GrammarPolishTarget> currentTarget(bool) override
    {
        ++reads;
        if (script.empty())
            return standing;
        std::optional<GrammarPolishTarget> next = script.front();
        script.pop_front();
        return next;
    }
    QCoro::Task<GrammarPolishReplaceOutcome> replace(GrammarPolishTarget target, QString replacement,
                                                     GrammarPolishReplacementSource) override
    {
        writes.push_back({target.text, replacement});
        co_return outcome;
    }

    void resolveAmbient(QPointF point, GrammarPolishFrontmostApplicationSnapshot,
                        GrammarPolishAmbientTraceContext trace,
                        std::function<void(GrammarPolishHoverResolution)> completion) override
    {
        ambientRequests.push_back({point, trace, std::move(completion)});
    }
    std::optional<QString> readElementValue(const AccessibilityKit::AXElementRef&) override { return elementValue; }
    // Answers the oldest open hover request.
    void answerAmbient(GrammarPolishHoverResolution resolution)
    {
        ASSERT_FALSE(ambientRequests.empty());
        AmbientRequest request = std::move(ambientRequests.front());
        ambientRequests.pop_front();
        request.completion(std::move(resolution));
    }
    struct AmbientRequest
    {
        QPointF point;
        GrammarPolishAmbientTraceContext trace;
        std::function<void(GrammarPolishHoverResolution)> completion;
    };
    std::deque<AmbientRequest> ambientRequests;
    std::optional<QString> elementValue;

    int reads = 0;
    std::deque<std::optional<GrammarPolishTarget>> script;
    std::optional<GrammarPolishTarget> standing;
    std::vector<std::pair<QString, QString>> writes;
    GrammarPolishReplaceOutcome outcome{GrammarPolishReplacePath::accessibility, GrammarPolishApplyVerdict::applied,
                                        false};
};

class FakeObservation final : public GrammarPolishApplicationObserving
{
public:
    QCoro::Task<AccessibilityKit::AXNotificationInterestToken> declareInterest(
        QSet<AccessibilityKit::AXNotificationKind>, qint32 pid) override
    {
        declared.push_back(pid);
        co_return AccessibilityKit::AXNotificationInterestToken{QUuid::createUuid(), pid};
    }
    void withdrawInterest(const AccessibilityKit::AXNotificationInterestToken& token) override
    {
        withdrawn.push_back(token.pid);
    }
    fdn::AsyncStream<AccessibilityKit::AXObservedEvent> events(qint32 pid) override
    {
        auto [stream, continuation] = fdn::makeStream<AccessibilityKit::AXObservedEvent>(fdn::Buffering::unbounded());
        streams[pid] = continuation;
        ++streamsOpened;
        return std::move(stream);
    }
    QCoro::Task<AccessibilityKit::AXElementSubscriptionToken> subscribe(AccessibilityKit::AXElementRef element) override
    {
        ++subscriptions;
        co_return AccessibilityKit::AXElementSubscriptionToken{QUuid::createUuid(), element.pid, {}};
    }
    void unsubscribe(const AccessibilityKit::AXElementSubscriptionToken&) override { ++unsubscriptions; }
    void validateValue(AccessibilityKit::AXElementRef, QString expected,
                       std::function<void(AccessibilityKit::AXValueSnapshotOutcome)> completion) override
    {
        validations.push_back({expected, std::move(completion)});
    }
    void cancelPendingValidation() override { ++cancelledValidations; }
    void send(qint32 pid, AccessibilityKit::AXNotificationKind kind,
              std::optional<AccessibilityKit::AXEmitterIdentity> emitter = std::nullopt)
    {
        streams.at(pid).yield(AccessibilityKit::AXObservedEvent{kind, pid, true, emitter});
    }

    std::vector<qint32> declared;
    std::vector<qint32> withdrawn;
    std::map<qint32, fdn::StreamContinuation<AccessibilityKit::AXObservedEvent>> streams;
    int streamsOpened = 0;
    int subscriptions = 0;
    int unsubscriptions = 0;
    int cancelledValidations = 0;
    std::vector<std::pair<QString, std::function<void(AccessibilityKit::AXValueSnapshotOutcome)>>> validations;
};

class RecordingAnalytics final : public GrammarPolishKit::GrammarPolishAnalyticsTracking
{
public:
    void track(const GrammarPolishKit::GrammarPolishAnalyticsEvent& event) override { events.push_back(event); }
    void setUserProperty(const QString& name, bool value) override { properties.push_back({name, value}); }
    QStringList names() const
    {
        QStringList out;
        for (const auto& event : events)
            out << event.name;
        return out;
    }
    std::vector<GrammarPolishKit::GrammarPolishAnalyticsEvent> events;
    std::vector<std::pair<QString, bool>> properties;
};

class RecordingObservability final : public GrammarPolishObservability
{
public:
    struct Entry
    {
        QString name;
        TelemetrySeverity severity;
        TelemetryAttributes attributes;
    };
    std::optional<QUuid> activeSessionId() const override { return active; }
    void setActiveSessionId(std::optional<QUuid> id) override { active = id; }
    void record(const QString& name, TelemetrySeverity severity, const TelemetryAttributes& attributes,
                std::optional<QUuid>) override
    {
        events.push_back({name, severity, attributes});
    }
    void log(const QString& message, TelemetrySeverity severity, const TelemetryAttributes& attributes,
             std::optional<QUuid>) override
    {
        logs.push_back({message, severity, attributes});
    }
    QStringList names() const
    {
        QStringList out;
        for (const auto& event : events)
            out << event.name;
        return out;
    }
    std::optional<QUuid> active;
    std::vector<Entry> events;
    std::vector<Entry> logs;
};

class FakeAuthGate final : public GrammarPolishAuthGating
{
public:
    std::optional<QString> id = QStringLiteral("user-1");
    std::optional<QString> currentUserId() override { return id; }
    fdn::AsyncStream<std::optional<QString>> userIdStream() override
    {
        auto [stream, continuation] = fdn::makeStream<std::optional<QString>>(fdn::Buffering::unbounded());
        continuation.yield(id);
        streams.push_back(continuation);
        return std::move(stream);
    }
    void publish(std::optional<QString> value)
    {
        id = value;
        for (auto& stream : streams)
            stream.yield(value);
    }
    std::vector<fdn::StreamContinuation<std::optional<QString>>> streams;
};

template<typename T>
struct FakeSetting
{
    T value;
    int subscriptions = 0;
    std::vector<fdn::StreamContinuation<T>> streams;
    fdn::AsyncStream<T> stream()
    {
        ++subscriptions;
        auto [out, continuation] = fdn::makeStream<T>(fdn::Buffering::unbounded());
        continuation.yield(value);
        streams.push_back(continuation);
        return std::move(out);
    }
    void publish(T next)
    {
        value = next;
        for (auto& s : streams)
            s.yield(next);
    }
};

GrammarPolishTarget selection(const QString& text, SelectionReadOutcome outcome = SelectionReadOutcome::good,
                              qsizetype location = 4)
{
    GrammarPolishTarget target;
    target.element.pid = 4242;
    target.text = text;
    target.fullText = QStringLiteral("Hey ") + text + QStringLiteral(" bye");
    target.selectedRange = GrammarPolishKit::GrammarPolishUTF16Range{location, text.size()};
    target.valueRange = target.selectedRange;
    target.anchor = GrammarPolishAnchor::selection(QRectF(300, 400, 120, 20));
    target.elementFrame = QRectF(280, 380, 600, 300);
    target.readOutcome = outcome;
    target.contextBefore = QStringLiteral("Hey ");
    target.contextAfter = QStringLiteral(" bye");
    return target;
}

class GrammarPolishControllerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        GrammarPolishControllerServices services;
        services.overlay = std::make_shared<GrammarPolishOverlayFactory>();
        services.provider = provider;
        services.observability = observability;
        services.analytics = analytics;
        services.targetResolver = resolver;
        services.accessGranted = [this] { return granted; };
        services.trustUpdates = [this] { return trust.stream(); };
        services.requestAccess = [this] { ++accessRequests; };
        services.frontmostApplication = [] {
            return std::optional<GrammarPolishFrontmostApplicationSnapshot>({4242, QStringLiteral("org.gnome.gedit")});
        };
        services.bundleIdentifierOf = [](qint32) { return std::optional<QString>(QStringLiteral("org.gnome.gedit")); };
        services.screens = [this] { return screenList; };
        services.pointer = &pointer;
        services.polishEnabledValues = [this] { return polishEnabled.stream(); };
        services.polishPausedUntilValues = [this] { return pausedUntil.stream(); };
        services.showOnHoverValues = [this] { return showOnHover.stream(); };
        services.setPolishEnabledSetting = [this](bool value) -> QCoro::Task<void> {
            storedEnabled.push_back(value);
            co_return;
        };
        services.setPolishPausedUntilSetting = [this](QDateTime value) -> QCoro::Task<void> {
            storedPauses.push_back(value);
            co_return;
        };
        services.makeRemoteGate = [this] { return remote; };
        services.isPrefetchRemoteEnabled = [this] { return prefetchFlag; };
        services.makeAuthGate = [this] { return auth; };
        services.getHasShownPolishBefore = [this] { return shownBefore; };
        services.setHasShownPolishBefore = [this] { shownBefore = true; };
        notifications.wire(services);
        services.copyToClipboard = [this](const QString& text) { copied.push_back(text); };
        services.observation = observation;
        services.manualAccessibilityEnabler = [this](qint32 pid, const std::optional<QString>& bundleId) {
            wakes.emplace_back(pid, bundleId);
        };
        services.clock = &clock;
        services.makeEscapeMonitor = [this](std::function<void()> onEscape) {
            ShortcutsKit::ContextualKeyMonitorPlatform platform;
            platform.keyboard = keyboard;
            return std::make_unique<ShortcutsKit::ContextualKeyMonitor>(ShortcutsKit::ContextualKey::escape, false,
                                                                        std::move(onEscape), std::move(platform));
        };
        controller = std::make_unique<GrammarPolishController>(std::move(services));
    }
    void TearDown() override
    {
        if (controller)
            controller->stop();
        settle();
        controller.reset();
        // Timers still waiting on the fake clock run out and find the controller gone; left
        // waiting, their frames would outlive the test.
        advance(std::chrono::hours(1));
    }

    // Spawned work begins its sleep only once the executor ran it.
    void advance(fdn::Duration d)
    {
        settle();
        clock.advance(d);
        settle();
    }
    void startEnabled()
    {
        controller->start();
        settle();
        ASSERT_TRUE(controller->isEnabled());
    }
    void showChevronFor(const GrammarPolishTarget& target)
    {
        resolver->standing = target;
        controller->scheduleRefresh();
        advance(200ms);
        settle();
    }
    void openCardFor(const GrammarPolishTarget& target)
    {
        ASSERT_NO_FATAL_FAILURE(startEnabled());
        showChevronFor(target);
        controller->viewModel().chevronTapped();
        settle();
    }

    fdn::FakeClock clock{QDateTime(QDate(2026, 12, 29), QTime(10, 0), Qt::UTC)};
    std::shared_ptr<FakeProvider> provider = std::make_shared<FakeProvider>();
    std::shared_ptr<RecordingObservability> observability = std::make_shared<RecordingObservability>();
    std::shared_ptr<RecordingAnalytics> analytics = std::make_shared<RecordingAnalytics>();
    std::shared_ptr<FakeResolver> resolver = std::make_shared<FakeResolver>();
    std::shared_ptr<FakeObservation> observation = std::make_shared<FakeObservation>();
    std::shared_ptr<pages_testing::FakeRemoteGate> remote = std::make_shared<pages_testing::FakeRemoteGate>();
    std::shared_ptr<FakeAuthGate> auth = std::make_shared<FakeAuthGate>();
    FakeSetting<bool> polishEnabled{true, 0, {}};
    FakeSetting<QDateTime> pausedUntil{GrammarPolishKit::GrammarPolishSnooze::notPausedDate(), 0, {}};
    FakeSetting<bool> showOnHover{true, 0, {}};
    FakeSetting<bool> trust{true, 0, {}};
    Platform::Pointer::FakePointerMonitor pointer;
    std::shared_ptr<Platform::Keyboard::FakeKeyboardLayer> keyboard =
        std::make_shared<Platform::Keyboard::FakeKeyboardLayer>();
    bool granted = true;
    bool prefetchFlag = false;
    bool shownBefore = false;
    int accessRequests = 0;
    std::vector<bool> storedEnabled;
    std::vector<QDateTime> storedPauses;
    std::vector<QString> copied;
    std::vector<std::pair<qint32, std::optional<QString>>> wakes;
    QList<GrammarPolishScreen> screenList{{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040)}};
    testing::FakeDesktopNotifications notifications;
    std::function<void(std::optional<qint32>)>& activation = notifications.activation;
    std::function<void()>& screenLayout = notifications.screenLayout;
    std::unique_ptr<GrammarPolishController> controller;
};

TEST_F(GrammarPolishControllerTest, aSecondStartChangesNothingAndStartsNoSecondObserver)
{
    controller->start();
    settle();
    controller->start();
    settle();
    EXPECT_EQ(polishEnabled.subscriptions, 1);
    EXPECT_EQ(remote->streams.size(), 1u);
    EXPECT_TRUE(controller->isStarted());
}

struct GateCase
{
    const char* name;
    bool signedIn;
    bool remoteFlag;
    bool localSwitch;
    bool paused;
    bool enabled;
};

class GrammarPolishGateTest : public GrammarPolishControllerTest, public ::testing::WithParamInterface<GateCase>
{
};

TEST_P(GrammarPolishGateTest, theFeatureRunsOnlyWhileEveryGateIsOpen)
{
    const GateCase& c = GetParam();
    if (!c.signedIn)
        auth->id.reset();
    remote->enabled = c.remoteFlag;
    polishEnabled.value = c.localSwitch;
    if (c.paused)
        pausedUntil.value = clock.wallNow().addSecs(600);
    resolver->standing = selection(QStringLiteral("Their is a mistak."));
    controller->start();
    settle();
    EXPECT_EQ(controller->isEnabled(), c.enabled);
    EXPECT_EQ(controller->isDetectionArmed(), c.enabled);
    EXPECT_EQ(controller->hasGlobalInputMonitors(), c.enabled);
    // Arming ends with one resolution of the selection; a closed gate reads nothing.
    EXPECT_EQ(resolver->reads > 0, c.enabled);
}

INSTANTIATE_TEST_SUITE_P(Gates, GrammarPolishGateTest,
                         ::testing::Values(GateCase{"all_open", true, true, true, false, true},
                                           GateCase{"signed_out", false, true, true, false, false},
                                           GateCase{"remote_off", true, false, true, false, false},
                                           GateCase{"switched_off", true, true, false, false, false},
                                           GateCase{"paused", true, true, true, true, false}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(GrammarPolishControllerTest, signingOutWithTheCardOpenClosesItEmptiesTheCacheAndTheSameUserComesBack)
{
    ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
    ASSERT_TRUE(controller->isPopoverOpen());
    ASSERT_EQ(controller->suggestionCacheSize(), 1);

    auth->publish(std::nullopt);
    settle();
    EXPECT_FALSE(controller->isEnabled());
    EXPECT_FALSE(controller->isPopoverOpen());
    EXPECT_FALSE(controller->panel().isVisible());
    EXPECT_FALSE(controller->isDetectionArmed());
    EXPECT_EQ(controller->suggestionCacheSize(), 0);

    auth->publish(QStringLiteral("user-1"));
    settle();
    EXPECT_TRUE(controller->isEnabled());
    EXPECT_TRUE(controller->isDetectionArmed());
}

TEST_F(GrammarPolishControllerTest, aRepeatedRemoteValueChangesNothingAndTheFlagTurningOffDisables)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    remote->refresh();
    settle();
    EXPECT_TRUE(controller->isEnabled());
    remote->enabled = false;
    remote->refresh();
    settle();
    EXPECT_FALSE(controller->isEnabled());
    EXPECT_FALSE(controller->hasGlobalInputMonitors());
}

TEST_F(GrammarPolishControllerTest, onlyALaterSwitchOnWithTheRemoteFlagOnAsksForAccessibility)
{
    polishEnabled.value = false;
    controller->start();
    settle();
    EXPECT_EQ(accessRequests, 0) << "the first value never prompts";
    polishEnabled.publish(true);
    settle();
    EXPECT_EQ(accessRequests, 1);
    EXPECT_TRUE(controller->isEnabled());
}

TEST_F(GrammarPolishControllerTest, stopHidesTheThreeCardPanelsAndEndsDetection)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    controller->stop();
    settle();
    EXPECT_FALSE(controller->isStarted());
    EXPECT_FALSE(controller->isDetectionArmed());
    EXPECT_FALSE(controller->hasGlobalInputMonitors());
    EXPECT_FALSE(controller->panel().isVisible());
    EXPECT_FALSE(controller->chevronPanel().isVisible());
    EXPECT_FALSE(controller->handoffChevronPanel().isVisible());
}

TEST_F(GrammarPolishControllerTest, aSelectionWhoseAnchorPuntsTwiceShowsTheChevronOnTheThirdTry)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    const int before = resolver->reads;
    const QString text = QStringLiteral("Their is a mistak.");
    resolver->script = {selection(text, SelectionReadOutcome::punt), selection(text, SelectionReadOutcome::punt),
                        selection(text)};
    controller->scheduleRefresh();
    advance(200ms);
    settle();
    EXPECT_FALSE(controller->chevronPanel().isVisible());
    advance(30ms);
    settle();
    EXPECT_FALSE(controller->chevronPanel().isVisible());
    advance(60ms);
    settle();
    EXPECT_EQ(resolver->reads - before, 3);
    ASSERT_TRUE(controller->currentTarget());
    EXPECT_TRUE(controller->chevronPanel().isVisible());
    EXPECT_EQ(controller->viewModel().presentation(), GrammarPolishPresentation::chevron);
}

TEST_F(GrammarPolishControllerTest, twoBadReadsKeepTheChevronAndTheThirdHidesIt)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    const QString text = QStringLiteral("Their is a mistak.");
    showChevronFor(selection(text));
    ASSERT_TRUE(controller->chevronPanel().isVisible());
    resolver->standing = selection(text, SelectionReadOutcome::punt);
    for (int i = 0; i < 2; ++i) {
        controller->resolveAndApply(3, false);
        settle();
        EXPECT_TRUE(controller->chevronPanel().isVisible()) << "bad read " << i + 1;
    }
    controller->resolveAndApply(3, false);
    settle();
    EXPECT_FALSE(controller->chevronPanel().isVisible());
    EXPECT_FALSE(controller->currentTarget());
}

TEST_F(GrammarPolishControllerTest, aWhiteSpaceSelectionCountsAsNoTarget)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    showChevronFor(selection(QStringLiteral(" \n\t ")));
    EXPECT_FALSE(controller->currentTarget());
    EXPECT_FALSE(controller->chevronPanel().isVisible());
}

TEST_F(GrammarPolishControllerTest, tenMouseUpsWithinTheRefreshDelayLeadToOneResolution)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    resolver->standing = selection(QStringLiteral("Their is a mistak."));
    const int before = resolver->reads;
    for (int i = 0; i < 10; ++i) {
        pointer.press(Platform::Pointer::PointerButton::primary);
        pointer.release(Platform::Pointer::PointerButton::primary);
        settle();
        advance(10ms);
    }
    advance(200ms);
    settle();
    EXPECT_EQ(resolver->reads - before, 1);
}

TEST_F(GrammarPolishControllerTest, theChevronOpensTheCardWhichShowsTheServicesRewriteWithItsReports)
{
    const GrammarPolishTarget target = selection(QStringLiteral("Their is a mistak."));
    ASSERT_NO_FATAL_FAILURE(openCardFor(target));
    ASSERT_EQ(provider->requests.size(), 1u);
    EXPECT_EQ(provider->requests[0].text, target.text);
    EXPECT_EQ(provider->requests[0].contextBefore, QStringLiteral("Hey "));
    EXPECT_TRUE(controller->isPopoverOpen());
    EXPECT_TRUE(controller->panel().isVisible());
    EXPECT_EQ(controller->viewModel().presentation(), GrammarPolishPresentation::popover);
    EXPECT_FALSE(controller->viewModel().isLoading());
    EXPECT_EQ(controller->viewModel().suggestionText(), target.text + QStringLiteral(" (polished)"));
    EXPECT_EQ(analytics->names(),
              (QStringList{"Grammar Polish Suggestion Shown", "Grammar Polish Card Opened", "Grammar Polish Requested",
                           "Grammar Polish Suggestion Generated"}));
    EXPECT_EQ(analytics->events[0].properties.value("is_first_polish"), "true");
    EXPECT_EQ(analytics->events[2].properties.value("attempt_kind"), "live");
    EXPECT_EQ(observability->names(), (QStringList{"polishing.started", "polishing.completed"}));
    EXPECT_EQ(observability->events[0].attributes.count("language"), 0u) << "no language outside translate";
    EXPECT_EQ(controller->inFlightRequestCount(), 0);
}

TEST_F(GrammarPolishControllerTest, theSameRequestAgainIsServedFromTheCacheAndANewTextEmptiesIt)
{
    const GrammarPolishTarget target = selection(QStringLiteral("Their is a mistak."));
    ASSERT_NO_FATAL_FAILURE(openCardFor(target));
    controller->polishCurrentTarget(GrammarPolishMode::improve, false);
    settle();
    EXPECT_EQ(provider->requests.size(), 1u);
    EXPECT_EQ(analytics->events.back().name, "Grammar Polish Suggestion Generated");
    EXPECT_EQ(analytics->events[analytics->events.size() - 2].properties.value("attempt_kind"), "cache_hit");
    controller->polishCurrentTarget(GrammarPolishMode::improve, true);
    settle();
    EXPECT_EQ(provider->requests.size(), 2u) << "a forced refresh ignores the cache";
}

TEST_F(GrammarPolishControllerTest, aReplyAfterCancellationIsNeitherCachedNorShown)
{
    provider->holdReplies = true;
    const GrammarPolishTarget target = selection(QStringLiteral("Their is a mistak."));
    ASSERT_NO_FATAL_FAILURE(openCardFor(target));
    ASSERT_TRUE(controller->viewModel().isLoading());
    controller->dismiss(GrammarPolishKit::GrammarPolishDismissReason::xButton);
    provider->releaseAll();
    settle();
    EXPECT_EQ(controller->suggestionCacheSize(), 0);
    EXPECT_NE(controller->viewModel().suggestionText(), target.text + QStringLiteral(" (polished)"));
    // The dismissal is reported at once, the cancelled request when its reply comes.
    EXPECT_EQ(analytics->events[analytics->events.size() - 2].name, "Grammar Polish Dismissed");
    const auto& cancelled = analytics->events.back();
    EXPECT_EQ(cancelled.name, "Grammar Polish Suggestion Cancelled");
    EXPECT_EQ(cancelled.properties.value("cancel_reason"), "x_button");
    EXPECT_EQ(cancelled.properties.value("had_response"), "true");
    EXPECT_EQ(controller->inFlightRequestCount(), 0);
}

TEST_F(GrammarPolishControllerTest, aFailedRequestShowsItsSentenceWithRetryAndReportsAnError)
{
    provider->nextFailure = GrammarPolishTransformError(GrammarPolishTransformError::Kind::rateLimited);
    ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
    EXPECT_EQ(controller->viewModel().errorMessage(),
              QStringLiteral("One moment - too many requests. Please try again shortly."));
    EXPECT_TRUE(controller->viewModel().errorAllowsRetry());
    ASSERT_EQ(observability->names().last(), "polishing.failed");
    EXPECT_EQ(observability->events.back().severity, TelemetrySeverity::error);
    EXPECT_EQ(analytics->events.back().name, "Grammar Polish Suggestion Failed");
}

struct BlockCase
{
    const char* name;
    bool nonText;
    bool unverifiable;
    bool tooLong;
    const char* reason;
};

class GrammarPolishBlockTest : public GrammarPolishControllerTest, public ::testing::WithParamInterface<BlockCase>
{
};

TEST_P(GrammarPolishBlockTest, aBlockedSelectionOpensTheCardWithItsMessageAndSendsNoRequest)
{
    GrammarPolishTarget target = selection(QStringLiteral("A picture \uFFFC here."));
    target.containsNonTextContent = GetParam().nonText;
    target.exceedsLimit = GetParam().tooLong;
    if (GetParam().unverifiable)
        target.ambientContentProbeResult = grammar_polish::GrammarPolishAmbientContentProbeResult::unavailable(true);
    ASSERT_NO_FATAL_FAILURE(openCardFor(target));
    EXPECT_TRUE(provider->requests.empty());
    EXPECT_TRUE(controller->viewModel().errorMessage().has_value());
    EXPECT_FALSE(controller->viewModel().errorAllowsRetry());
    ASSERT_GE(analytics->events.size(), 2u);
    const auto& requested = analytics->events[analytics->events.size() - 2];
    EXPECT_EQ(requested.properties.value("attempt_kind"), "blocked");
    EXPECT_EQ(analytics->events.back().properties.value("block_reason"), GetParam().reason);
    EXPECT_EQ(analytics->events.back().properties.value("inline_object_count"), "1");
}

INSTANTIATE_TEST_SUITE_P(Blocks, GrammarPolishBlockTest,
                         ::testing::Values(BlockCase{"inline_object_first", true, true, true, "inline_object"},
                                           BlockCase{"unverifiable", false, true, true,
                                                     "content_verification_unavailable"},
                                           BlockCase{"too_long", false, false, true, "selection_too_long"}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(GrammarPolishControllerTest, acceptingWritesTheSuggestionAfterHidingTheCardAndReportsTheOutcome)
{
    const GrammarPolishTarget target = selection(QStringLiteral("Their is a mistak."));
    ASSERT_NO_FATAL_FAILURE(openCardFor(target));
    resolver->outcome = {GrammarPolishReplacePath::paste, GrammarPolishApplyVerdict::notApplied, true};
    controller->viewModel().acceptTapped();
    EXPECT_TRUE(controller->isApplyingReplacement());
    EXPECT_FALSE(controller->panel().isVisible()) << "the card goes before the write";
    // A second accept while writing is refused.
    controller->acceptSuggestion();
    EXPECT_EQ(observability->events.back().attributes.at("reason"), "accept_replacement_in_progress");
    EXPECT_TRUE(resolver->writes.empty()) << "nothing is written before the short delay";
    advance(160ms);
    settle();
    ASSERT_EQ(resolver->writes.size(), 1u);
    EXPECT_EQ(resolver->writes[0], std::make_pair(target.text, QString(target.text + QStringLiteral(" (polished)"))));
    EXPECT_FALSE(controller->isApplyingReplacement());
    EXPECT_FALSE(controller->currentTarget());
    EXPECT_FALSE(controller->isPopoverOpen());
    QStringList tail = observability->names().mid(observability->names().size() - 3);
    EXPECT_EQ(tail, (QStringList{"polishing.apply_mismatch", "polishing.insertion_fallback", "polishing.accepted"}));
    EXPECT_EQ(observability->logs.back().name, "grammar_polish.replacement_completed");
    EXPECT_EQ(observability->logs.back().attributes.at("ax_verification"), "not_applied");
    EXPECT_EQ(analytics->events.back().name, "Grammar Polish Accepted");
    EXPECT_EQ(analytics->events.back().properties.value("insertion_path"), "paste");
    EXPECT_EQ(analytics->events.back().properties.value("is_fallback"), "true");
}

TEST_F(GrammarPolishControllerTest, theWritesVerdictIsReportedAndAPasteWithoutAnAccessibilityWriteIsNotAttempted)
{
    const struct
    {
        GrammarPolishReplaceOutcome outcome;
        const char* verification;
        const char* path;
    } cases[] = {
        {{GrammarPolishReplacePath::paste, std::nullopt, false}, "not_attempted", "paste"},
        {{GrammarPolishReplacePath::accessibility, GrammarPolishApplyVerdict::applied, true},
         "applied",
         "accessibility"},
        {{GrammarPolishReplacePath::typing, GrammarPolishApplyVerdict::indeterminate, true}, "indeterminate", "typing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.verification);
        TearDown();
        observability = std::make_shared<RecordingObservability>();
        analytics = std::make_shared<RecordingAnalytics>();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
        resolver->outcome = c.outcome;
        controller->viewModel().acceptTapped();
        advance(160ms);
        ASSERT_FALSE(observability->logs.empty());
        EXPECT_EQ(observability->logs.back().name, "grammar_polish.replacement_completed");
        EXPECT_EQ(observability->logs.back().attributes.at("ax_verification"), TelemetryValue(c.verification));
        ASSERT_FALSE(analytics->events.empty());
        EXPECT_EQ(analytics->events.back().properties.value("insertion_path"), c.path);
    }
}

struct RefusalCase
{
    const char* name;
    bool attachment;
    bool unverifiable;
    const char* suggestion;
    const char* reason;
};

class GrammarPolishAcceptRefusalTest : public GrammarPolishControllerTest,
                                       public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(GrammarPolishAcceptRefusalTest, aRefusedAcceptLeavesTheCardOpenAndWritesNothing)
{
    GrammarPolishTarget target = selection(QStringLiteral("Their is a mistak."));
    ASSERT_NO_FATAL_FAILURE(openCardFor(target));
    GrammarPolishTarget changed = *controller->currentTarget();
    // The block checks of the request are passed; the accept checks its own.
    changed.containsNonTextContent = GetParam().attachment;
    if (GetParam().unverifiable)
        changed.ambientContentProbeResult = grammar_polish::GrammarPolishAmbientContentProbeResult::unavailable(true);
    resolver->standing.reset();
    if (GetParam().attachment || GetParam().unverifiable) {
        // Re-show with the flags so the card holds that target.
        controller->hideCard(std::nullopt, false);
        showChevronFor(changed);
        controller->openCard(GrammarPolishKit::GrammarPolishEntryPoint::chevron);
        settle();
    }
    controller->viewModel().setSuggestionText(QString::fromUtf8(GetParam().suggestion));
    controller->acceptSuggestion();
    advance(200ms);
    settle();
    EXPECT_TRUE(resolver->writes.empty());
    EXPECT_TRUE(controller->isPopoverOpen());
    EXPECT_EQ(observability->events.back().name, "polishing.target_unresolved");
    EXPECT_EQ(observability->events.back().attributes.at("reason"), GetParam().reason);
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, GrammarPolishAcceptRefusalTest,
    ::testing::Values(RefusalCase{"empty", false, false, " \n ", "accept_empty_suggestion"},
                      RefusalCase{"attachment", true, false, "Fine.", "accept_contains_attachment"},
                      RefusalCase{"unverifiable", false, true, "Fine.", "accept_content_verification_unavailable"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(GrammarPolishControllerTest, escapeClosesOnlyAnOpenDisableMenuThenDismissesTheCard)
{
    ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
    controller->showDisableMenu();
    ASSERT_TRUE(controller->isDisableMenuOpen());
    controller->handleEscapeKey();
    EXPECT_FALSE(controller->isDisableMenuOpen());
    EXPECT_TRUE(controller->isPopoverOpen());
    controller->handleEscapeKey();
    EXPECT_FALSE(controller->isPopoverOpen());
    EXPECT_EQ(analytics->events.back().name, "Grammar Polish Dismissed");
    EXPECT_EQ(analytics->events.back().properties.value("dismiss_reason"), "esc_key");
}

// Escape pressed in the application in front reaches a listener of every key, which the idle
// program does without: there is one only while the card shows.
TEST_F(GrammarPolishControllerTest, escapeInTheApplicationIsListenedForOnlyWhileTheCardShows)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    showChevronFor(selection(QStringLiteral("Their is a mistak.")));
    EXPECT_EQ(keyboard->listenerCount(), 0) << "listening with the chevron only";
    controller->viewModel().chevronTapped();
    settle();
    ASSERT_TRUE(controller->isPopoverOpen());
    EXPECT_EQ(keyboard->listenerCount(), 1);

    keyboard->deliver({Platform::Keyboard::EventType::keyDown, ShortcutsKit::ContextualKey::escape});
    settle();
    EXPECT_FALSE(controller->isPopoverOpen());
    EXPECT_EQ(analytics->events.back().properties.value("dismiss_reason"), "esc_key");
    EXPECT_EQ(keyboard->listenerCount(), 0) << "still listening after the card closed";
}

TEST_F(GrammarPolishControllerTest, aClickOnTheCardKeepsItAndAClickElsewhereDismissesIt)
{
    ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
    const QRect card = controller->panel().geometry();
    controller->handleGlobalMouseDown(card.center());
    EXPECT_TRUE(controller->isPopoverOpen());
    controller->handleGlobalMouseDown(QPointF(5, 5));
    EXPECT_FALSE(controller->isPopoverOpen());
    EXPECT_EQ(analytics->events.back().properties.value("dismiss_reason"), "outside_click");
}

TEST_F(GrammarPolishControllerTest, pausingForAnHourDisablesUntilHalfASecondAfterItsEnd)
{
    ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
    controller->handleDisableSelection(GrammarPolishDisableKind::pausedHour);
    settle();
    EXPECT_FALSE(controller->isEnabled());
    EXPECT_FALSE(controller->isPopoverOpen());
    ASSERT_EQ(storedPauses.size(), 1u);
    EXPECT_EQ(storedPauses[0], clock.wallNow().addSecs(3600));
    EXPECT_EQ(observability->names().last(), "polishing.disabled");
    advance(3600s);
    settle();
    EXPECT_FALSE(controller->isEnabled());
    advance(500ms);
    settle();
    EXPECT_TRUE(controller->isEnabled());
    EXPECT_EQ(analytics->events.back().name, "Grammar Polish Re-enabled");
    EXPECT_EQ(analytics->events.back().properties.value("previous_disable_type"), "pause_1h");
    EXPECT_EQ(storedPauses.back(), GrammarPolishKit::GrammarPolishSnooze::notPausedDate());
}

TEST_F(GrammarPolishControllerTest, aPauseEndingByItselfReportsTheShortOrTheLongPause)
{
    const struct
    {
        std::chrono::seconds pause;
        const char* disableType;
    } cases[] = {{3600s, "pause_1h"}, {9000s, "pause_1h"}, {9001s, "pause_4h"}, {4h, "pause_4h"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pause.count());
        TearDown();
        analytics = std::make_shared<RecordingAnalytics>();
        pausedUntil = FakeSetting<QDateTime>{clock.wallNow().addSecs(c.pause.count()), 0, {}};
        SetUp();
        controller->start();
        settle();
        EXPECT_FALSE(controller->isEnabled());
        advance(c.pause);
        EXPECT_FALSE(controller->isEnabled());
        advance(500ms);
        EXPECT_TRUE(controller->isEnabled());
        ASSERT_FALSE(analytics->events.empty());
        EXPECT_EQ(analytics->events.back().name, "Grammar Polish Re-enabled");
        EXPECT_EQ(analytics->events.back().properties.value("re_enable_method"), "pause_expired");
        EXPECT_EQ(analytics->events.back().properties.value("previous_disable_type"), c.disableType);
    }
}

TEST_F(GrammarPolishControllerTest, turningOffFromTheCardStoresFalseAndUndoTurnsItBackOn)
{
    ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
    controller->handleDisableSelection(GrammarPolishDisableKind::allSessions);
    settle();
    EXPECT_FALSE(controller->isEnabled());
    EXPECT_EQ(storedEnabled, std::vector<bool>{false});
    EXPECT_EQ(controller->viewModel().disabledToast(), GrammarPolishDisableKind::allSessions);
    controller->undoDisable();
    settle();
    EXPECT_TRUE(controller->isEnabled());
    EXPECT_EQ(storedEnabled, (std::vector<bool>{false, true}));
    EXPECT_FALSE(controller->viewModel().disabledToast());
}

TEST_F(GrammarPolishControllerTest, aRevokedPermissionStopsDetectionButKeepsTheInputMonitors)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    trust.publish(false);
    settle();
    EXPECT_FALSE(controller->isDetectionArmed());
    EXPECT_TRUE(controller->hasGlobalInputMonitors());
    trust.publish(true);
    settle();
    EXPECT_TRUE(controller->isDetectionArmed());
}

TEST_F(GrammarPolishControllerTest, copyPutsTheTrimmedSuggestionOnTheClipboardAndConfirmsForAMoment)
{
    ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
    controller->viewModel().setSuggestionText(QStringLiteral("  Fixed text.\n"));
    controller->viewModel().copyTapped();
    EXPECT_EQ(copied, std::vector<QString>{QStringLiteral("Fixed text.")});
    EXPECT_EQ(analytics->events.back().name, "Grammar Polish Copied");
    EXPECT_TRUE(controller->viewModel().showsCopiedConfirmation());
    advance(1500ms);
    EXPECT_FALSE(controller->viewModel().showsCopiedConfirmation());
}

TEST_F(GrammarPolishControllerTest, aNewLanguageInTranslateModeAsksAgainUnderItsHeader)
{
    ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
    controller->viewModel().modeTapped(int(GrammarPolishMode::translate));
    settle();
    ASSERT_EQ(provider->requests.size(), 2u);
    controller->changeTranslationLanguage(GrammarPolishTranslationLanguage::german);
    settle();
    ASSERT_EQ(provider->requests.size(), 3u);
    EXPECT_EQ(provider->requests.back().mode, GrammarPolishMode::translate);
    EXPECT_EQ(provider->requests.back().translationLanguage, GrammarPolishTranslationLanguage::german);
    EXPECT_EQ(controller->viewModel().header(),
              QStringLiteral("Translate to ")
                  + GrammarPolishKit::GrammarPolishTranslationLanguages::displayName(
                      GrammarPolishTranslationLanguage::german));
    EXPECT_EQ(observability->events.back().attributes.at("language"),
              GrammarPolishKit::GrammarPolishTranslationLanguages::code(GrammarPolishTranslationLanguage::german));
    QStringList names = analytics->names();
    EXPECT_TRUE(names.contains(QStringLiteral("Grammar Polish Mode Selected")));
    EXPECT_TRUE(names.contains(QStringLiteral("Grammar Polish Translate Language Changed")));
}

struct LifecycleCase
{
    const char* name;
    std::optional<qint32> activated;
    bool screens;
    bool applying;
    const char* reason;
};

class GrammarPolishLifecycleTest : public GrammarPolishControllerTest,
                                   public ::testing::WithParamInterface<LifecycleCase>
{
};

TEST_P(GrammarPolishLifecycleTest, anotherApplicationOrANewScreenLayoutClosesTheOpenCard)
{
    ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
    if (GetParam().applying)
        controller->viewModel().acceptTapped();
    ASSERT_EQ(controller->isApplyingReplacement(), GetParam().applying);
    if (GetParam().screens) {
        ASSERT_TRUE(screenLayout);
        screenLayout();
    } else {
        ASSERT_TRUE(activation);
        activation(GetParam().activated);
    }
    const bool dismissed = std::string(GetParam().reason) != "kept";
    // While writing, the card is hidden but still open until the write ends.
    EXPECT_EQ(controller->isPopoverOpen(), !dismissed);
    if (dismissed) {
        EXPECT_EQ(analytics->events.back().name, "Grammar Polish Dismissed");
        EXPECT_EQ(analytics->events.back().properties.value("dismiss_reason"), GetParam().reason);
    }
    advance(200ms);
}

INSTANTIATE_TEST_SUITE_P(
    Lifecycle, GrammarPolishLifecycleTest,
    ::testing::Values(LifecycleCase{"other_application", 77, false, false, "target_app_deactivated"},
                      LifecycleCase{"the_targets_own_application", 4242, false, false, "kept"},
                      LifecycleCase{"no_process", std::nullopt, false, false, "kept"},
                      LifecycleCase{"screen_layout", std::nullopt, true, false, "screen_layout_changed"},
                      LifecycleCase{"while_writing", 77, false, true, "kept"}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST_F(GrammarPolishControllerTest, anInstructionAsksForARewriteOfTheCurrentSuggestionAndTheFieldKeepsTheCardAMoment)
{
    const GrammarPolishTarget target = selection(QStringLiteral("Their is a mistak."));
    ASSERT_NO_FATAL_FAILURE(openCardFor(target));
    controller->viewModel().reviseTapped();
    EXPECT_TRUE(controller->viewModel().isCustomInstructionVisible());
    EXPECT_TRUE(controller->panel().allowsKey());
    // The field's caret shows at once, so the keys come with it: typed into the target, they
    // would replace its selected text.
    EXPECT_TRUE(controller->panel().holdsKeyboard());
    controller->submitCustomInstruction(QStringLiteral("  make it formal \n"));
    settle();
    ASSERT_EQ(provider->requests.size(), 2u);
    EXPECT_EQ(provider->requests.back().customInstruction, QStringLiteral("make it formal"));
    EXPECT_EQ(provider->requests.back().currentSuggestion, target.text + QStringLiteral(" (polished)"));
    // Another window's activation right after the submit is the field taking focus: kept.
    ASSERT_TRUE(activation);
    activation(77);
    EXPECT_TRUE(controller->isPopoverOpen());
    advance(500ms);
    activation(77);
    EXPECT_FALSE(controller->isPopoverOpen());
    EXPECT_FALSE(controller->panel().allowsKey());
}

TEST_F(GrammarPolishControllerTest, aBlankInstructionAsksNothing)
{
    ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
    controller->viewModel().reviseTapped();
    controller->submitCustomInstruction(QStringLiteral(" \n\t"));
    settle();
    EXPECT_EQ(provider->requests.size(), 1u);
    controller->viewModel().customInstructionClosed();
    EXPECT_FALSE(controller->viewModel().isCustomInstructionVisible());
    EXPECT_FALSE(controller->panel().allowsKey());
}

TEST_F(GrammarPolishControllerTest, theInstructionFieldsCaretIsRestoredOnceItHasAnAreaAndAfterTwentyOneTriesNoMore)
{
    const struct
    {
        const char* name;
        std::optional<int> shownAfterRetries; // none: the field never gets an area
        int retries; // the last one finds the area
    } cases[] = {{"never shown", std::nullopt, 20}, {"shown after five retries", 5, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
        controller->viewModel().reviseTapped();
        settle();
        std::function<QQuickItem*(QQuickItem*)> findField = [&](QQuickItem* item) -> QQuickItem* {
            if (item->objectName() == QStringLiteral("grammar.polish.customInstruction.field"))
                return item;
            for (QQuickItem* child : item->childItems())
                if (QQuickItem* found = findField(child))
                    return found;
            return nullptr;
        };
        QQuickItem* const field = findField(controller->panel().rootObject());
        ASSERT_TRUE(field);
        field->forceActiveFocus();
        ASSERT_EQ(controller->panel().activeFocusItem(), field);
        field->setProperty("cursorVisible", false);
        // The hidden card gives the field no visible area.
        controller->panel().hide();
        controller->viewModel().customInstructionFocusGained();
        settle();
        int retries = 0;
        while (controller->hasScheduledCustomInstructionRefocus() && retries < 100) {
            if (c.shownAfterRetries && retries == *c.shownAfterRetries)
                controller->panel().show();
            advance(30ms);
            ++retries;
        }
        EXPECT_EQ(retries, c.retries);
        EXPECT_EQ(field->property("cursorVisible").toBool(), c.shownAfterRetries.has_value());
    }
}

TEST_F(GrammarPolishControllerTest, aClosedInstructionFieldIsNotRefocused)
{
    ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
    controller->refocusCustomInstruction(0);
    EXPECT_FALSE(controller->hasScheduledCustomInstructionRefocus());
}

TEST_F(GrammarPolishControllerTest, aSelectionAtTheTopOfTheScreenGetsTheCardBelowIt)
{
    const QRectF top = controller->cardFrame(true, GrammarPolishAnchor::selection(QRectF(100, 10, 200, 20)));
    EXPECT_GE(top.top(), 30) << "below the anchor";
    const QRectF bottom = controller->cardFrame(true, GrammarPolishAnchor::selection(QRectF(100, 900, 200, 20)));
    EXPECT_LE(bottom.bottom(), 900 - 8 + 1) << "above the anchor";
    const QRectF chevron = controller->cardFrame(false, GrammarPolishAnchor::field(QRectF(2, 300, 200, 40)));
    EXPECT_EQ(chevron.width(), 20);
    EXPECT_GE(chevron.left(), 8) << "kept inside the screen's left edge";
}

TEST_F(GrammarPolishControllerTest, theCardIsPlacedOnTheScreenOfItsAnchorElseOnTheMainOne)
{
    const GrammarPolishScreen main{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040)};
    const GrammarPolishScreen second{QRectF(1920, 0, 1280, 1024), QRectF(1920, 24, 1280, 1000)};
    const struct
    {
        const char* name;
        QRectF anchor;
        QRectF visible;
        double left;
    } cases[] = {
        {"on the second screen", QRectF(2200, 400, 100, 20), second.visibleFrame, 2200},
        {"near the second screen's right edge", QRectF(3150, 400, 40, 20), second.visibleFrame, 3200 - 8 - 550},
        {"on no screen", QRectF(-3000, 400, 100, 20), main.visibleFrame, 8},
    };
    screenList = {main, second};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QRectF card = controller->cardFrame(true, GrammarPolishAnchor::selection(c.anchor));
        EXPECT_EQ(card.width(), 550);
        EXPECT_EQ(card.left(), c.left);
        EXPECT_TRUE(c.visible.adjusted(8, 8, -8, -8).contains(card)) << card.x() << "," << card.y();
        EXPECT_FALSE(card.intersects(c.anchor)) << "beside the anchor, not over it";
    }
    // Without a screen there is nothing to keep it inside: it still gets its size.
    screenList.clear();
    const QRectF alone = controller->cardFrame(true, GrammarPolishAnchor::selection(QRectF(300, 400, 120, 20)));
    EXPECT_EQ(alone.width(), 550);
    EXPECT_GT(alone.height(), 0);
}

// The paragraph under the pointer.

GrammarPolishTarget paragraph(const QString& text, QRectF anchor, int ordinal = 0, quint64 editor = 7)
{
    GrammarPolishTarget target;
    target.element.pid = 4242;
    target.text = text;
    target.fullText = text;
    target.valueRange = GrammarPolishKit::GrammarPolishUTF16Range{0, text.size()};
    target.anchor = GrammarPolishAnchor::selection(anchor);
    target.elementFrame = QRectF(280, 380, 600, 300);
    target.readOutcome = SelectionReadOutcome::good;
    grammar_polish::GrammarPolishAmbientTargetContext context;
    context.accessibilityPoint = anchor.center();
    context.hostProcessIdentifier = 4242;
    context.editorIdentity = {4242, editor};
    context.writeProof = grammar_polish::GrammarPolishAmbientWriteProof::exactMarker;
    target.ambientContext = context;
    target.ambientParagraphIdentity = grammar_polish::GrammarPolishAmbientParagraphIdentity{
        grammar_polish::GrammarPolishParagraphDescriptor{text, ordinal}, ordinal, std::nullopt};
    return target;
}

const QRectF kFirstParagraph(300, 400, 400, 20);
const QRectF kSecondParagraph(300, 500, 400, 20);

class GrammarPolishHoverTest : public GrammarPolishControllerTest
{
protected:
    void startHovering()
    {
        remote->ambientRail = true;
        ASSERT_NO_FATAL_FAILURE(startEnabled());
        ASSERT_TRUE(controller->hasPointerMoveMonitor());
    }
    // The pointer comes to rest at `point` and the resolver answers `answer`.
    void restAt(QPointF point, GrammarPolishHoverResolution answer)
    {
        pointer.moveTo(point.toPoint());
        advance(120ms);
        ASSERT_EQ(resolver->ambientRequests.size(), 1u);
        resolver->answerAmbient(std::move(answer));
        settle();
    }
    void showRail(const GrammarPolishTarget& target, QPointF at)
    {
        ASSERT_NO_FATAL_FAILURE(restAt(at, GrammarPolishHoverResolution::found(target)));
        ASSERT_EQ(controller->currentTargetSource(), GrammarPolishController::TargetSource::ambientParagraph);
    }
    double chevronCentreX() { return QRectF(controller->chevronPanel().geometry()).center().x(); }
    // A fresh controller over fresh fakes, for the next case of a table.
    void restart()
    {
        TearDown();
        resolver = std::make_shared<FakeResolver>();
        analytics = std::make_shared<RecordingAnalytics>();
        observation = std::make_shared<FakeObservation>();
        showOnHover = FakeSetting<bool>{true, 0, {}};
        granted = true;
        SetUp();
    }
};

TEST_F(GrammarPolishHoverTest, aRestingPointerShowsTheRailArmsItsMorphAndCountsItsImpressionOnce)
{
    ASSERT_NO_FATAL_FAILURE(startHovering());
    // Moves within the throttle ask once, for the newest point.
    pointer.moveTo(QPoint(500, 405));
    advance(20ms);
    pointer.moveTo(QPoint(510, 410));
    advance(60ms);
    ASSERT_EQ(resolver->ambientRequests.size(), 1u);
    EXPECT_EQ(resolver->ambientRequests.front().point, QPointF(510, 410));
    resolver->answerAmbient(
        GrammarPolishHoverResolution::found(paragraph(QStringLiteral("A paragraph."), kFirstParagraph)));
    settle();
    EXPECT_EQ(controller->currentTargetSource(), GrammarPolishController::TargetSource::ambientParagraph);
    EXPECT_TRUE(controller->chevronPanel().isVisible());
    EXPECT_EQ(controller->viewModel().chevronMorphProgress(), 0);
    EXPECT_FALSE(controller->isAmbientMorphArmed()) << "a rail shown under a resting pointer does not morph at once";
    advance(50ms);
    EXPECT_TRUE(controller->isAmbientMorphArmed());
    EXPECT_FALSE(analytics->names().contains(QStringLiteral("Grammar Polish Rail Shown")));
    advance(250ms);
    EXPECT_EQ(analytics->names().count(QStringLiteral("Grammar Polish Rail Shown")), 1);

    // The same paragraph shown again after its impression qualified starts no dwell.
    controller->dismiss(GrammarPolishKit::GrammarPolishDismissReason::xButton);
    ASSERT_NO_FATAL_FAILURE(showRail(paragraph(QStringLiteral("A paragraph."), kFirstParagraph), QPointF(520, 410)));
    advance(300ms);
    EXPECT_EQ(analytics->names().count(QStringLiteral("Grammar Polish Rail Shown")), 1);
}

TEST_F(GrammarPolishHoverTest, aRailDismissedWithinItsDwellCountsNoImpression)
{
    ASSERT_NO_FATAL_FAILURE(startHovering());
    ASSERT_NO_FATAL_FAILURE(showRail(paragraph(QStringLiteral("A paragraph."), kFirstParagraph), QPointF(500, 410)));
    advance(100ms);
    pointer.moveTo(QPoint(500, 800));
    advance(300ms);
    EXPECT_FALSE(controller->chevronPanel().isVisible());
    EXPECT_FALSE(analytics->names().contains(QStringLiteral("Grammar Polish Rail Shown")));
}

TEST_F(GrammarPolishHoverTest, theLedgerForgetsItsOldestParagraphOnlyWhenThe257thComesIn)
{
    ASSERT_NO_FATAL_FAILURE(startHovering());
    const auto railsShown = [this] { return analytics->names().count(QStringLiteral("Grammar Polish Rail Shown")); };
    bool left = false;
    const auto showParagraph = [&](int n) {
        controller->dismiss(GrammarPolishKit::GrammarPolishDismissReason::xButton);
        // Alternating points: a pointer that does not move asks nothing.
        left = !left;
        ASSERT_NO_FATAL_FAILURE(showRail(paragraph(QStringLiteral("Paragraph %1.").arg(n), kFirstParagraph, n),
                                         left ? QPointF(500, 410) : QPointF(510, 410)));
        advance(300ms);
    };
    for (int n = 0; n < 256; ++n)
        ASSERT_NO_FATAL_FAILURE(showParagraph(n));
    ASSERT_EQ(railsShown(), 256);
    ASSERT_NO_FATAL_FAILURE(showParagraph(0));
    EXPECT_EQ(railsShown(), 256) << "256 paragraphs are all remembered";
    ASSERT_NO_FATAL_FAILURE(showParagraph(256));
    ASSERT_EQ(railsShown(), 257);
    ASSERT_NO_FATAL_FAILURE(showParagraph(0));
    EXPECT_EQ(railsShown(), 258) << "the oldest, shown again in between, was still the first to go";
    ASSERT_NO_FATAL_FAILURE(showParagraph(2));
    EXPECT_EQ(railsShown(), 258) << "only one went";
}

TEST_F(GrammarPolishHoverTest, pointerMovesAreIgnoredWhileTrackingIsBlocked)
{
    struct Case
    {
        const char* name;
        std::function<void()> block;
        const char* reason;
    };
    const std::vector<Case> cases{
        {"show on hover off", [this] { showOnHover.publish(false); }, "hover_user_disabled"},
        {"ambient flag off", [this] { controller->handleAmbientRailGate(false); }, "ambient_remote_disabled"},
        {"no accessibility", [this] { granted = false; }, "accessibility_denied"},
        {"a selection shown", [this] { showChevronFor(selection(QStringLiteral("Words"))); }, "selection_source"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        ASSERT_NO_FATAL_FAILURE(startHovering());
        c.block();
        settle();
        EXPECT_EQ(controller->ambientBlockReason(true), QString::fromLatin1(c.reason));
        pointer.moveTo(QPoint(500, 410));
        advance(200ms);
        EXPECT_TRUE(resolver->ambientRequests.empty());
    }
}

TEST_F(GrammarPolishHoverTest, theMorphGrowsAsThePointerNearsTheChevron)
{
    ASSERT_NO_FATAL_FAILURE(startHovering());
    ASSERT_NO_FATAL_FAILURE(showRail(paragraph(QStringLiteral("A paragraph."), kFirstParagraph), QPointF(500, 410)));
    // Not armed yet: however close, no morph.
    controller->updateAmbientMorph(QPointF(chevronCentreX(), 410));
    EXPECT_EQ(controller->viewModel().chevronMorphProgress(), 0);
    advance(50ms);
    for (const auto& [distance, progress] : std::vector<std::pair<double, double>>{{96, 0}, {120, 0}, {60, 0.5}}) {
        controller->updateAmbientMorph(QPointF(chevronCentreX() + distance, 410));
        EXPECT_DOUBLE_EQ(controller->viewModel().chevronMorphProgress(), progress) << distance;
    }
    EXPECT_FALSE(controller->didPromoteAmbientTarget());
    controller->updateAmbientMorph(QPointF(chevronCentreX() + 24, 410));
    EXPECT_DOUBLE_EQ(controller->viewModel().chevronMorphProgress(), 1);
    EXPECT_TRUE(controller->didPromoteAmbientTarget()) << "fully morphed promotes the paragraph";
}

TEST_F(GrammarPolishHoverTest, theRailStaysWithinItsHoverBandAndGoesBeyondIt)
{
    ASSERT_NO_FATAL_FAILURE(startHovering());
    ASSERT_NO_FATAL_FAILURE(showRail(paragraph(QStringLiteral("A paragraph."), kFirstParagraph), QPointF(500, 410)));
    // 40 points left of the field and 6 below the paragraph: still its band.
    pointer.moveTo(QPoint(240, 426));
    advance(120ms);
    EXPECT_TRUE(resolver->ambientRequests.empty());
    EXPECT_TRUE(controller->chevronPanel().isVisible());
    pointer.moveTo(QPoint(240, 440));
    settle();
    EXPECT_FALSE(controller->chevronPanel().isVisible());
    EXPECT_FALSE(controller->currentTarget());
    advance(60ms);
    EXPECT_EQ(resolver->ambientRequests.size(), 1u) << "leaving the band looks again";
}

TEST_F(GrammarPolishHoverTest, aLateAnswerIsShownOnlyWhileThePointerIsStillOnItsParagraph)
{
    for (const bool stillInside : {false, true}) {
        SCOPED_TRACE(stillInside ? "still inside" : "moved away");
        restart();
        ASSERT_NO_FATAL_FAILURE(startHovering());
        pointer.moveTo(QPoint(500, 410));
        advance(60ms);
        pointer.moveTo(stillInside ? QPoint(520, 412) : QPoint(900, 900));
        advance(60ms);
        ASSERT_EQ(resolver->ambientRequests.size(), 2u);
        const int before = controller->ambientTraceAttempt();
        resolver->answerAmbient(
            GrammarPolishHoverResolution::found(paragraph(QStringLiteral("A paragraph."), kFirstParagraph)));
        settle();
        EXPECT_EQ(controller->currentTarget().has_value(), stillInside);
        EXPECT_EQ(controller->ambientTraceAttempt(), stillInside ? before + 1 : before);
    }
}

TEST_F(GrammarPolishHoverTest, aSafetyPollWhileTheAnswerIsOnItsWayLeavesItFresh)
{
    ASSERT_NO_FATAL_FAILURE(startHovering());
    pointer.moveTo(QPoint(500, 410));
    advance(60ms);
    ASSERT_EQ(resolver->ambientRequests.size(), 1u);
    // No selection and nothing shown: the poll has nothing to hide.
    const int reads = resolver->reads;
    advance(1500ms);
    ASSERT_GT(resolver->reads, reads) << "no safety poll ran";
    resolver->answerAmbient(
        GrammarPolishHoverResolution::found(paragraph(QStringLiteral("A paragraph."), kFirstParagraph)));
    settle();
    EXPECT_EQ(controller->currentTargetSource(), GrammarPolishController::TargetSource::ambientParagraph);
    EXPECT_TRUE(controller->chevronPanel().isVisible());
}

TEST_F(GrammarPolishHoverTest, anAnswerAfterAnApplicationSwitchIsDropped)
{
    ASSERT_NO_FATAL_FAILURE(startHovering());
    ASSERT_NO_FATAL_FAILURE(showRail(paragraph(QStringLiteral("A paragraph."), kFirstParagraph), QPointF(500, 410)));
    controller->scheduleAmbientLayoutRefresh(false);
    advance(120ms);
    ASSERT_EQ(resolver->ambientRequests.size(), 1u);
    activation(77);
    controller->dismiss(GrammarPolishKit::GrammarPolishDismissReason::targetAppDeactivated);
    resolver->answerAmbient(
        GrammarPolishHoverResolution::found(paragraph(QStringLiteral("A paragraph."), kFirstParagraph)));
    settle();
    EXPECT_FALSE(controller->currentTarget());
}

TEST_F(GrammarPolishHoverTest, aLayoutRefreshBearsOneInconclusiveAnswerButNoMiss)
{
    struct Case
    {
        const char* name;
        std::vector<GrammarPolishHoverResolution> answers;
        bool railStays;
    };
    const GrammarPolishTarget shown = paragraph(QStringLiteral("A paragraph."), kFirstParagraph);
    const std::vector<Case> cases{
        {"one inconclusive", {GrammarPolishHoverResolution::inconclusive()}, true},
        {"two inconclusive",
         {GrammarPolishHoverResolution::inconclusive(), GrammarPolishHoverResolution::inconclusive()},
         false},
        {"a confirmation between",
         {GrammarPolishHoverResolution::inconclusive(), GrammarPolishHoverResolution::found(shown),
          GrammarPolishHoverResolution::inconclusive()},
         true},
        {"a miss", {GrammarPolishHoverResolution::definitiveMiss()}, false},
        {"unresolved", {GrammarPolishHoverResolution::unresolved()}, false},
        {"another paragraph",
         {GrammarPolishHoverResolution::found(paragraph(QStringLiteral("Another one."), kFirstParagraph, 1))},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        ASSERT_NO_FATAL_FAILURE(startHovering());
        ASSERT_NO_FATAL_FAILURE(showRail(shown, QPointF(500, 410)));
        for (const GrammarPolishHoverResolution& answer : c.answers) {
            controller->scheduleAmbientLayoutRefresh(false);
            advance(120ms);
            ASSERT_EQ(resolver->ambientRequests.size(), 1u);
            EXPECT_EQ(resolver->ambientRequests.front().point, kFirstParagraph.center())
                << "looked for where it was found";
            resolver->answerAmbient(answer);
            settle();
        }
        EXPECT_EQ(controller->chevronPanel().isVisible(), c.railStays);
        EXPECT_EQ(controller->currentTarget().has_value(), c.railStays);
    }
}

TEST_F(GrammarPolishHoverTest, aChevronTapOpensTheCardOnlyWhenMorphedFarEnough)
{
    for (const auto& [progress, opens] : std::vector<std::pair<double, bool>>{{0.79, false}, {0.8, true}}) {
        SCOPED_TRACE(progress);
        restart();
        ASSERT_NO_FATAL_FAILURE(startHovering());
        ASSERT_NO_FATAL_FAILURE(
            showRail(paragraph(QStringLiteral("A paragraph."), kFirstParagraph), QPointF(500, 410)));
        controller->viewModel().setChevronMorphProgress(progress);
        controller->viewModel().chevronTapped();
        settle();
        EXPECT_EQ(controller->isPopoverOpen(), opens);
        EXPECT_EQ(controller->didPromoteAmbientTarget(), opens);
    }
}

TEST_F(GrammarPolishHoverTest, restingOnTheChevronOpensTheCardUnlessLeftOrDismissedBefore)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    const GrammarPolishTarget words = selection(QStringLiteral("Their is a mistak."));
    showChevronFor(words);
    controller->viewModel().chevronHoverChanged(true);
    advance(150ms);
    controller->viewModel().chevronHoverChanged(false);
    advance(100ms);
    EXPECT_FALSE(controller->isPopoverOpen()) << "left within 0.2 s";

    controller->viewModel().chevronHoverChanged(true);
    advance(200ms);
    ASSERT_TRUE(controller->isPopoverOpen());
    bool hoverEntry = false;
    for (const auto& event : analytics->events)
        hoverEntry |= event.name == QStringLiteral("Grammar Polish Card Opened")
            && event.properties.value(QStringLiteral("entry_point")) == QStringLiteral("hover");
    EXPECT_TRUE(hoverEntry);

    controller->handleEscapeKey();
    settle();
    showChevronFor(words);
    controller->viewModel().chevronHoverChanged(true);
    EXPECT_FALSE(controller->hasScheduledHoverOpen()) << "dismissed before";
    showChevronFor(selection(QStringLiteral("Their is a mistak."), SelectionReadOutcome::good, 9));
    controller->viewModel().chevronHoverChanged(true);
    EXPECT_TRUE(controller->hasScheduledHoverOpen()) << "another range";
}

TEST_F(GrammarPolishHoverTest, withTheCardOpenTheHandOffChevronFollowsAnotherParagraphAndHandsOff)
{
    ASSERT_NO_FATAL_FAILURE(startHovering());
    const GrammarPolishTarget first = paragraph(QStringLiteral("First paragraph."), kFirstParagraph, 0);
    const GrammarPolishTarget second = paragraph(QStringLiteral("Second paragraph."), kSecondParagraph, 1);
    ASSERT_NO_FATAL_FAILURE(showRail(first, QPointF(500, 410)));
    controller->viewModel().setChevronMorphProgress(1);
    controller->viewModel().chevronTapped();
    settle();
    ASSERT_TRUE(controller->isPopoverOpen());

    // Small moves keep a scheduled resolution; the card waits 0.12 s.
    pointer.moveTo(QPoint(500, 505));
    advance(60ms);
    pointer.moveTo(QPoint(501, 506));
    advance(60ms);
    ASSERT_EQ(resolver->ambientRequests.size(), 1u);
    resolver->answerAmbient(GrammarPolishHoverResolution::found(second));
    settle();
    ASSERT_TRUE(controller->ambientHandoffTarget());
    EXPECT_EQ(controller->ambientHandoffTarget()->text, second.text);
    EXPECT_TRUE(controller->handoffChevronPanel().isVisible());

    // Back on the card's own paragraph: the hand-off goes.
    pointer.moveTo(QPoint(500, 410));
    settle();
    EXPECT_FALSE(controller->ambientHandoffTarget()) << "outside the hand-off band it is cleared at once";
    EXPECT_FALSE(controller->handoffChevronPanel().isVisible());

    // Again onto the second paragraph, then its chevron tapped: the card moves there.
    pointer.moveTo(QPoint(500, 505));
    advance(120ms);
    ASSERT_EQ(resolver->ambientRequests.size(), 1u);
    resolver->answerAmbient(GrammarPolishHoverResolution::found(second));
    settle();
    ASSERT_TRUE(controller->ambientHandoffTarget());
    controller->viewModel().reviseTapped();
    controller->viewModel().setCustomInstructionText(QStringLiteral("Make it formal"));
    controller->handoffChevronViewModel().setChevronMorphProgress(1);
    controller->handoffChevronViewModel().chevronTapped();
    settle();
    EXPECT_TRUE(controller->isPopoverOpen());
    ASSERT_TRUE(controller->currentTarget());
    EXPECT_EQ(controller->currentTarget()->text, second.text);
    EXPECT_FALSE(controller->ambientHandoffTarget());
    EXPECT_TRUE(controller->viewModel().isCustomInstructionVisible());
    EXPECT_EQ(controller->viewModel().customInstructionText(), QStringLiteral("Make it formal"));
}

TEST_F(GrammarPolishHoverTest, aHandOffWhoseParagraphChangedLeavesTheCardWhereItIs)
{
    ASSERT_NO_FATAL_FAILURE(startHovering());
    const GrammarPolishTarget first = paragraph(QStringLiteral("First paragraph."), kFirstParagraph, 0);
    const GrammarPolishTarget second = paragraph(QStringLiteral("Second paragraph."), kSecondParagraph, 1);
    ASSERT_NO_FATAL_FAILURE(showRail(first, QPointF(500, 410)));
    controller->viewModel().setChevronMorphProgress(1);
    controller->viewModel().chevronTapped();
    settle();
    pointer.moveTo(QPoint(500, 505));
    advance(120ms);
    resolver->answerAmbient(GrammarPolishHoverResolution::found(second));
    settle();
    resolver->elementValue = QStringLiteral("Edited meanwhile.");
    controller->handoffChevronViewModel().setChevronMorphProgress(1);
    controller->handoffChevronViewModel().chevronTapped();
    settle();
    EXPECT_TRUE(controller->isPopoverOpen());
    EXPECT_EQ(controller->currentTarget()->text, first.text);
    EXPECT_FALSE(controller->ambientHandoffTarget());
}

TEST(GrammarPolishAmbientMatch, sameCompatibleOrDifferent)
{
    const GrammarPolishTarget shown = paragraph(QStringLiteral("A paragraph."), kFirstParagraph);
    GrammarPolishTarget bare = shown;
    bare.ambientParagraphIdentity.reset();
    GrammarPolishTarget bulleted = bare;
    bulleted.text = QStringLiteral("\u2022 A paragraph.");
    GrammarPolishTarget otherEditor = shown;
    otherEditor.ambientContext->editorIdentity.token = 8;
    GrammarPolishTarget rematerialize = bare;
    rematerialize.ambientContext->writeProof =
        grammar_polish::GrammarPolishAmbientWriteProof::requiresRematerialization;
    GrammarPolishTarget inlineObject = bare;
    inlineObject.containsNonTextContent = true;
    struct Case
    {
        const char* name;
        GrammarPolishTarget earlier;
        GrammarPolishTarget found;
        int outcome;
    };
    for (const Case& c : std::vector<Case>{{"same paragraph", shown, shown, 2},
                                           {"one identity only", shown, bare, 0},
                                           {"compatible", bare, bare, 1},
                                           {"compatible after a list marker", bare, bulleted, 1},
                                           {"another editor", shown, otherEditor, 0},
                                           {"needs rematerializing", bare, rematerialize, 0},
                                           {"inline object appeared", bare, inlineObject, 0}}) {
        EXPECT_EQ(GrammarPolishController::ambientMatch(c.earlier, c.found), c.outcome) << c.name;
    }
}

TEST_F(GrammarPolishHoverTest, aScrollHidesTheRailAndTellsAnOpenCardWhereItHappened)
{
    ASSERT_NO_FATAL_FAILURE(startHovering());
    ASSERT_NO_FATAL_FAILURE(showRail(paragraph(QStringLiteral("A paragraph."), kFirstParagraph), QPointF(500, 410)));
    pointer.press(Platform::Pointer::PointerButton::wheel);
    settle();
    EXPECT_FALSE(controller->currentTarget());
    EXPECT_FALSE(controller->chevronPanel().isVisible());

    struct Case
    {
        const char* name;
        bool overCard;
        bool staysOpen;
    };
    for (const Case& c : {Case{"over the card", true, true}, Case{"elsewhere", false, false}}) {
        SCOPED_TRACE(c.name);
        restart();
        ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
        ASSERT_TRUE(controller->panel().isVisible());
        const int generation = controller->ambientResolutionContextGeneration();
        pointer.moveTo(c.overCard ? controller->panel().geometry().center() : QPoint(5, 1000));
        pointer.press(Platform::Pointer::PointerButton::wheel);
        pointer.release(Platform::Pointer::PointerButton::wheel);
        settle();
        EXPECT_EQ(controller->isPopoverOpen(), c.staysOpen);
        EXPECT_GT(controller->ambientResolutionContextGeneration(), generation);
    }
    bool scrolledDismissal = false;
    for (const auto& event : analytics->events)
        scrolledDismissal |= event.name == QStringLiteral("Grammar Polish Dismissed")
            && event.properties.value(QStringLiteral("dismiss_reason")) == QStringLiteral("scrolled");
    EXPECT_TRUE(scrolledDismissal);
}

TEST_F(GrammarPolishHoverTest, aParagraphHoveredAgainContinuesItsSuggestionSession)
{
    ASSERT_NO_FATAL_FAILURE(startHovering());
    const GrammarPolishTarget shown = paragraph(QStringLiteral("A paragraph."), kFirstParagraph);
    const auto suggestionsShown = [this] {
        return analytics->names().count(QStringLiteral("Grammar Polish Suggestion Shown"));
    };
    ASSERT_NO_FATAL_FAILURE(showRail(shown, QPointF(500, 410)));
    controller->promoteAmbientTarget();
    advance(400ms);
    ASSERT_EQ(suggestionsShown(), 1);
    const QUuid session = controller->currentPolishSessionId();

    // Another paragraph begins its own session...
    ASSERT_NO_FATAL_FAILURE(
        showRail(paragraph(QStringLiteral("Second paragraph."), kSecondParagraph, 1), QPointF(500, 505)));
    controller->promoteAmbientTarget();
    advance(400ms);
    ASSERT_EQ(suggestionsShown(), 2);
    EXPECT_NE(controller->currentPolishSessionId(), session);
    // ...and the first one, hovered again, takes up its own.
    ASSERT_NO_FATAL_FAILURE(showRail(shown, QPointF(510, 410)));
    controller->promoteAmbientTarget();
    advance(400ms);
    EXPECT_EQ(suggestionsShown(), 2) << "no second impression for the same paragraph";
    EXPECT_EQ(controller->currentPolishSessionId(), session);
    bool reused = false;
    for (const auto& entry : observability->logs)
        reused |= entry.name == QStringLiteral("grammar_polish.funnel_context_activated")
            && entry.attributes.at("reused_session") == TelemetryValue(true);
    EXPECT_TRUE(reused);
}

TEST_F(GrammarPolishHoverTest, switchingHoverOffClosesOnlyAnAmbientCard)
{
    struct Case
    {
        const char* name;
        bool ambient;
        bool staysOpen;
    };
    for (const Case& c : {Case{"ambient card", true, false}, Case{"selection card", false, true}}) {
        SCOPED_TRACE(c.name);
        restart();
        ASSERT_NO_FATAL_FAILURE(startHovering());
        if (c.ambient) {
            ASSERT_NO_FATAL_FAILURE(
                showRail(paragraph(QStringLiteral("A paragraph."), kFirstParagraph), QPointF(500, 410)));
            controller->viewModel().setChevronMorphProgress(1);
            controller->viewModel().chevronTapped();
        } else {
            showChevronFor(selection(QStringLiteral("Their is a mistak.")));
            controller->viewModel().chevronTapped();
        }
        settle();
        ASSERT_TRUE(controller->isPopoverOpen());
        showOnHover.publish(false);
        settle();
        EXPECT_EQ(controller->isPopoverOpen(), c.staysOpen);
        EXPECT_FALSE(controller->hasPointerMoveMonitor());
        bool hoverDisabled = false;
        for (const auto& event : analytics->events)
            hoverDisabled |= event.properties.value(QStringLiteral("dismiss_reason"))
                == QStringLiteral("hover_disabled");
        EXPECT_EQ(hoverDisabled, !c.staysOpen);
    }
    // Both switches on again: the monitor is back.
    showOnHover.publish(true);
    settle();
    controller->handleAmbientRailGate(true);
    EXPECT_TRUE(controller->hasPointerMoveMonitor());
    controller->dismiss(GrammarPolishKit::GrammarPolishDismissReason::xButton);
    pointer.moveTo(QPoint(500, 410));
    advance(60ms);
    EXPECT_EQ(resolver->ambientRequests.size(), 1u) << "tracking again";
}

TEST_F(GrammarPolishHoverTest, noPointerMonitorWhileGrammarPolishIsInactive)
{
    remote->ambientRail = true;
    polishEnabled.value = false;
    controller->start();
    settle();
    ASSERT_FALSE(controller->isEnabled());
    EXPECT_FALSE(controller->hasPointerMoveMonitor());
    polishEnabled.value = true;
}

// The frontmost application's accessibility notifications.

// The 1.5 s poll read the selection again and again while it stood, in the application and here.
TEST_F(GrammarPolishControllerTest, theSafetyPollGivesWayToTheApplicationsOwnSelectionEvents)
{
    using Kind = AccessibilityKit::AXNotificationKind;
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    ASSERT_NO_FATAL_FAILURE(showChevronFor(selection(QStringLiteral("Their is a mistak."))));
    int reads = resolver->reads;
    advance(1500ms);
    EXPECT_GT(resolver->reads, reads) << "nothing told yet: polled";
    observation->send(4242, Kind::selectedTextChanged);
    advance(200ms);
    reads = resolver->reads;
    for (int i = 0; i < 8; ++i)
        advance(1500ms);
    EXPECT_EQ(resolver->reads, reads) << "the application tells of its changes: not polled";
    EXPECT_FALSE(controller->isSafetyPollTicking());
    EXPECT_TRUE(controller->isDetectionArmed());
    // Its events still bring the selection's changes.
    resolver->standing = selection(QStringLiteral("Another mistak."));
    observation->send(4242, Kind::selectedTextChanged);
    advance(200ms);
    ASSERT_TRUE(controller->currentTarget());
    EXPECT_EQ(controller->currentTarget()->text, QStringLiteral("Another mistak."));
    // Attached again (its stream ended), the application is not known to tell any more.
    observation->streams.at(4242).finish();
    advance(200ms);
    reads = resolver->reads;
    advance(1500ms);
    EXPECT_GT(resolver->reads, reads) << "polled again";
    EXPECT_TRUE(controller->isSafetyPollTicking());
}

// A selection standing in an application that has told of nothing (it was there before the
// application came to the front): each poll wakes that application, which asked every 1.5 s spun
// it some 960 times a minute. While nothing changes the poll slows down; a change is still found.
TEST_F(GrammarPolishControllerTest, aStandingSelectionIsPolledLessAndLessOftenAndAChangeIsStillFound)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    ASSERT_NO_FATAL_FAILURE(showChevronFor(selection(QStringLiteral("Their is a mistak."))));
    ASSERT_TRUE(controller->isSafetyPollTicking());
    int reads = resolver->reads;
    for (int i = 0; i < 120; ++i)
        advance(500ms);
    EXPECT_LE(resolver->reads - reads, 9) << "asked at the first pace for a minute";
    EXPECT_GE(resolver->reads - reads, 5) << "the poll stopped";

    resolver->standing = selection(QStringLiteral("Another mistak."));
    ASSERT_TRUE(controller->currentTarget());
    for (int i = 0; i < 24 && controller->currentTarget()->text != QStringLiteral("Another mistak."); ++i)
        advance(500ms);
    EXPECT_EQ(controller->currentTarget()->text, QStringLiteral("Another mistak.")) << "not found within 12 s";
    // Found changed, it asks at its first pace again.
    reads = resolver->reads;
    advance(1500ms);
    EXPECT_GT(resolver->reads, reads);
}

TEST_F(GrammarPolishHoverTest, theFrontmostApplicationIsObservedAndADroppedStreamReattachedThreeTimes)
{
    ASSERT_NO_FATAL_FAILURE(startHovering());
    EXPECT_EQ(controller->observedPid(), 4242);
    EXPECT_EQ(observation->declared, (std::vector<qint32>{4242}));
    for (int drop = 1; drop <= 4; ++drop) {
        SCOPED_TRACE(drop);
        ASSERT_EQ(observation->streamsOpened, drop);
        observation->streams.at(4242).finish();
        advance(200ms);
    }
    EXPECT_EQ(observation->streamsOpened, 4) << "three re-attachments, then no more";
    EXPECT_FALSE(controller->observedPid());
    const std::pair<qint32, std::optional<QString>> wake{4242, QStringLiteral("org.gnome.gedit")};
    EXPECT_EQ(wakes, (std::vector{wake, wake, wake, wake})) << "each attachment asks for the tree";
}

TEST_F(GrammarPolishHoverTest, windowAndLayoutNotificationsMoveTheRailOrTakeItAway)
{
    struct Case
    {
        const char* name;
        AccessibilityKit::AXNotificationKind kind;
        bool railStays;
        bool refreshes;
    };
    const std::vector<Case> cases{
        {"layout changed", AccessibilityKit::AXNotificationKind::layoutChanged, true, true},
        {"window moved", AccessibilityKit::AXNotificationKind::windowMoved, false, false},
        {"main window changed", AccessibilityKit::AXNotificationKind::mainWindowChanged, false, false},
        {"focused element changed", AccessibilityKit::AXNotificationKind::focusedUIElementChanged, true, true},
        {"target destroyed", AccessibilityKit::AXNotificationKind::uiElementDestroyed, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        ASSERT_NO_FATAL_FAILURE(startHovering());
        ASSERT_NO_FATAL_FAILURE(
            showRail(paragraph(QStringLiteral("A paragraph."), kFirstParagraph), QPointF(500, 410)));
        const int generation = controller->ambientResolutionContextGeneration();
        observation->send(4242, c.kind);
        settle();
        EXPECT_EQ(controller->currentTarget().has_value(), c.railStays);
        EXPECT_GE(controller->ambientResolutionContextGeneration(), generation);
        advance(120ms);
        EXPECT_EQ(resolver->ambientRequests.size(), c.refreshes ? 1u : 0u) << "the shown paragraph re-proved";
    }
}

TEST_F(GrammarPolishHoverTest, aValueChangeOfTheTargetIsCheckedAgainstTheCardsText)
{
    struct Case
    {
        const char* name;
        AccessibilityKit::AXValueSnapshotOutcome outcome;
        bool otherEmitter;
        bool staysOpen;
    };
    const std::vector<Case> cases{
        {"unchanged", AccessibilityKit::AXValueSnapshotOutcome::unchanged, false, true},
        {"changed", AccessibilityKit::AXValueSnapshotOutcome::changed, false, false},
        {"superseded", AccessibilityKit::AXValueSnapshotOutcome::superseded, false, true},
        {"another element", AccessibilityKit::AXValueSnapshotOutcome::changed, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        restart();
        ASSERT_NO_FATAL_FAILURE(openCardFor(selection(QStringLiteral("Their is a mistak."))));
        ASSERT_TRUE(controller->isPopoverOpen());
        std::optional<AccessibilityKit::AXEmitterIdentity> emitter;
        if (c.otherEmitter)
            emitter = AccessibilityKit::AXEmitterIdentity{
                4242, Platform::Accessibility::ElementHandle{QStringLiteral(":1.9"), QStringLiteral("/other")}};
        observation->send(4242, AccessibilityKit::AXNotificationKind::valueChanged, emitter);
        settle();
        if (c.otherEmitter) {
            EXPECT_TRUE(observation->validations.empty()) << "another element's change is not checked";
        } else {
            ASSERT_EQ(observation->validations.size(), 1u);
            EXPECT_EQ(observation->validations.front().first, QStringLiteral("Hey Their is a mistak. bye"));
            observation->validations.front().second(c.outcome);
            settle();
        }
        EXPECT_EQ(controller->isPopoverOpen(), c.staysOpen);
    }
}

TEST_F(GrammarPolishHoverTest, theRailIsReprovedBySafetyPollsAtMostEveryThirtySeconds)
{
    ASSERT_NO_FATAL_FAILURE(startHovering());
    ASSERT_NO_FATAL_FAILURE(showRail(paragraph(QStringLiteral("A paragraph."), kFirstParagraph), QPointF(500, 410)));
    resolver->standing.reset();
    advance(1500ms);
    EXPECT_TRUE(resolver->ambientRequests.empty()) << "shown less than 30 s ago";
    for (int i = 0; i < 20; ++i)
        advance(1500ms);
    ASSERT_EQ(resolver->ambientRequests.size(), 1u);
    EXPECT_EQ(resolver->ambientRequests.front().point, kFirstParagraph.center());
    // A different paragraph is borne once, then the rail goes.
    resolver->answerAmbient(
        GrammarPolishHoverResolution::found(paragraph(QStringLiteral("Another one."), kFirstParagraph, 1)));
    settle();
    EXPECT_TRUE(controller->currentTarget());
    EXPECT_EQ(controller->ambientUnconfirmedReproofCount(), 1);
    advance(1500ms);
    ASSERT_EQ(resolver->ambientRequests.size(), 1u) << "an unconfirmed re-proof is due at once";
    resolver->answerAmbient(
        GrammarPolishHoverResolution::found(paragraph(QStringLiteral("Another one."), kFirstParagraph, 1)));
    settle();
    EXPECT_FALSE(controller->currentTarget());
}

TEST(GrammarPolishControllerKeys, fingerprintsAndRailImpressionKeys)
{
    EXPECT_EQ(GrammarPolishFingerprint::fnv1a(QString()), 14695981039346656037ull);
    EXPECT_EQ(GrammarPolishFingerprint::fnv1a(QStringLiteral("a")), 0xaf63dc4c8601ec8cull);
    EXPECT_NE(GrammarPolishFingerprint::fnv1a(QStringLiteral("A paragraph.")),
              GrammarPolishFingerprint::fnv1a(QStringLiteral("A paragraph. ")));

    const GrammarPolishController::RailImpressionKey withOrdinal = GrammarPolishController::railImpressionKey(
        paragraph(QStringLiteral("A paragraph."), kFirstParagraph, 3));
    EXPECT_EQ(withOrdinal.matchingParagraphOrdinal, 3);
    EXPECT_FALSE(withOrdinal.fallbackSelectionLocation);
    EXPECT_FALSE(withOrdinal.fallbackValueLocation);
    EXPECT_EQ(withOrdinal.editorIdentity, (grammar_polish::GrammarPolishAmbientEditorIdentity{4242, 7}));

    GrammarPolishTarget plain = selection(QStringLiteral("Words"));
    plain.selectedRange = GrammarPolishKit::GrammarPolishUTF16Range{12, 0};
    plain.valueRange.reset();
    const GrammarPolishController::RailImpressionKey fallback = GrammarPolishController::railImpressionKey(plain);
    EXPECT_FALSE(fallback.editorIdentity);
    EXPECT_FALSE(fallback.matchingParagraphOrdinal);
    EXPECT_EQ(fallback.fallbackSelectionLocation, 12);
    EXPECT_FALSE(fallback.fallbackValueLocation);
}

TEST_F(GrammarPolishHoverTest, onlyAnotherElementOrTextCountsAsAChangedTarget)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    const GrammarPolishTarget words = selection(QStringLiteral("Their is a mistak."));
    showChevronFor(words);
    const quint64 generation = controller->axValueValidationGeneration();
    GrammarPolishTarget narrower = words;
    narrower.text = QStringLiteral("Their");
    narrower.selectedRange = GrammarPolishKit::GrammarPolishUTF16Range{4, 5};
    showChevronFor(narrower);
    EXPECT_EQ(controller->axValueValidationGeneration(), generation) << "same element and value";
    const int cancelled = observation->cancelledValidations;
    controller->dismiss(GrammarPolishKit::GrammarPolishDismissReason::xButton);
    resolver->standing.reset();
    controller->scheduleRefresh();
    advance(200ms);
    EXPECT_EQ(controller->axValueValidationGeneration(), generation + 1) << "no target after a target";
    EXPECT_EQ(observation->cancelledValidations, cancelled + 1);
}

// Prefetch.

class GrammarPolishPrefetchTest : public GrammarPolishControllerTest
{
protected:
    void SetUp() override
    {
        prefetchFlag = true;
        GrammarPolishControllerTest::SetUp();
    }
    int requestedWith(const char* attemptKind) const
    {
        int count = 0;
        for (const auto& event : analytics->events)
            count += event.name == QStringLiteral("Grammar Polish Requested")
                && event.properties.value(QStringLiteral("attempt_kind")) == QLatin1String(attemptKind);
        return count;
    }
};

TEST_F(GrammarPolishPrefetchTest, aSettledChevronPrefetchesAndTheCardReadsTheCache)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    showChevronFor(selection(QStringLiteral("Their is a mistak.")));
    advance(300ms);
    EXPECT_TRUE(provider->requests.empty()) << "debounced";
    advance(50ms);
    ASSERT_EQ(provider->requests.size(), 1u);
    EXPECT_EQ(provider->requests.front().mode, GrammarPolishMode::improve);
    EXPECT_TRUE(observability->names().contains(QStringLiteral("polishing.prefetch.completed")));
    controller->viewModel().chevronTapped();
    settle();
    EXPECT_EQ(provider->requests.size(), 1u) << "the card found the prefetched suggestion";
    EXPECT_EQ(requestedWith("cache_hit"), 1);
}

TEST_F(GrammarPolishPrefetchTest, theCardJoinsAPrefetchStillRunning)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    provider->holdReplies = true;
    showChevronFor(selection(QStringLiteral("Their is a mistak.")));
    advance(350ms);
    ASSERT_TRUE(controller->hasRunningPrefetch());
    controller->viewModel().chevronTapped();
    settle();
    EXPECT_EQ(requestedWith("prefetch_join"), 1);
    provider->releaseAll();
    settle();
    EXPECT_EQ(provider->requests.size(), 1u);
    EXPECT_EQ(controller->inFlightRequestCount(), 0);
    EXPECT_EQ(requestedWith("live"), 0);
    EXPECT_TRUE(controller->suggestionCacheSize() > 0);
}

TEST_F(GrammarPolishPrefetchTest, prefetchingIsHeldBackByItsGates)
{
    struct Case
    {
        const char* name;
        QString text;
        bool flag;
        unsigned buttons;
        bool prefetches;
    };
    const std::vector<Case> cases{
        {"500 units", QString(500, QChar(u'a')), true, 0, true},
        {"501 units", QString(501, QChar(u'a')), true, 0, false},
        {"flag off", QStringLiteral("Short text."), false, 0, false},
        {"a button held", QStringLiteral("Short text."), true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        provider = std::make_shared<FakeProvider>();
        prefetchFlag = c.flag;
        pointer.setPressedButtonsMask(c.buttons);
        GrammarPolishControllerTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(startEnabled());
        showChevronFor(selection(c.text));
        advance(400ms);
        EXPECT_EQ(provider->requests.size(), c.prefetches ? 1u : 0u);
    }
    pointer.setPressedButtonsMask(0);
}

TEST_F(GrammarPolishPrefetchTest, aFailedPrefetchIsNotRetriedForItsTextOnly)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    provider->nextFailure = GrammarPolishTransformError(GrammarPolishTransformError::Kind::network);
    const GrammarPolishTarget first = selection(QStringLiteral("First text."));
    showChevronFor(first);
    advance(350ms);
    ASSERT_EQ(provider->requests.size(), 1u);
    EXPECT_TRUE(observability->names().contains(QStringLiteral("polishing.prefetch.failed")));
    provider->nextFailure.reset();
    controller->scheduleAmbientPrefetch(first, true);
    settle();
    EXPECT_EQ(provider->requests.size(), 1u) << "not again for the same text";
    controller->scheduleAmbientPrefetch(selection(QStringLiteral("Other text.")), true);
    settle();
    EXPECT_EQ(provider->requests.size(), 2u);
}

TEST_F(GrammarPolishPrefetchTest, anotherSelectionWithinTheDebounceReplacesThePendingPrefetch)
{
    ASSERT_NO_FATAL_FAILURE(startEnabled());
    showChevronFor(selection(QStringLiteral("First text.")));
    advance(100ms);
    showChevronFor(selection(QStringLiteral("Second text."), SelectionReadOutcome::good, 9));
    advance(400ms);
    ASSERT_EQ(provider->requests.size(), 1u);
    EXPECT_EQ(provider->requests.front().text, QStringLiteral("Second text."));
}

TEST(GrammarPolishControllerValues, railSamplesAndLengthBuckets)
{
    EXPECT_EQ(railAnalyticsSample(QString()), (GrammarPolishRailAnalyticsSample{false, 1000}));
    EXPECT_EQ(railAnalyticsSample(QStringLiteral("someone")).rateBasisPoints, 1000);
    for (const auto& [length, bucket] : std::vector<std::pair<int, QString>>{
             {49, "0-49"}, {50, "50-199"}, {200, "200-499"}, {500, "500-1999"}, {1999, "500-1999"}, {2000, "2000+"}})
        EXPECT_EQ(lengthBucket(QString(length, QChar('a'))), bucket) << length;
    EXPECT_EQ(requestErrorMessage(nullptr), QStringLiteral("Something went wrong while polishing. Please try again."));
}

TEST(GrammarPolishControllerValues, everyFailureHasItsSentenceAndTheRestTheGenericOne)
{
    using Kind = GrammarPolishTransformError::Kind;
    const QString generic = QStringLiteral("Something went wrong while polishing. Please try again.");
    const std::runtime_error other("elsewhere");
    const fdn::CancellationError cancelled;
    const struct
    {
        GrammarPolishTransformError error;
        QString text;
    } rows[] = {
        {GrammarPolishTransformError(Kind::unauthorized), QStringLiteral("You're signed out. Sign in to use polish.")},
        {GrammarPolishTransformError(Kind::couldNotRewrite),
         QStringLiteral("Couldn't generate a rewrite for this text.")},
        {GrammarPolishTransformError(Kind::serviceUnavailable),
         QStringLiteral("Polish is temporarily unavailable. Please try again later.")},
        {GrammarPolishTransformError(Kind::rateLimited),
         QStringLiteral("One moment - too many requests. Please try again shortly.")},
        {GrammarPolishTransformError(Kind::network), QStringLiteral("Check your internet connection and try again.")},
        {GrammarPolishTransformError(Kind::timeout), QStringLiteral("That took too long. Please try again.")},
        {GrammarPolishTransformError::invalidInput(QStringLiteral("too long")), generic},
        {GrammarPolishTransformError::server(503), generic},
        {GrammarPolishTransformError::server(401), generic},
        {GrammarPolishTransformError(Kind::invalidRequest), generic},
        {GrammarPolishTransformError(Kind::invalidResponse), generic},
        {GrammarPolishTransformError(Kind::emptyResponse), generic},
    };
    for (const auto& row : rows)
        EXPECT_EQ(requestErrorMessage(&row.error), row.text) << row.error.what();
    EXPECT_EQ(requestErrorMessage(&other), generic);
    EXPECT_EQ(requestErrorMessage(&cancelled), generic);
}

class RecordingWake final : public AccessibilityKit::AXWakeRequesting
{
public:
    QCoro::Task<AccessibilityKit::AXWakeReport> requestWake(qint32 pid, std::optional<QString> bundleId,
                                                            AccessibilityKit::AXWakeContext context) override
    {
        requests.push_back({pid, bundleId.value_or(QString()), context});
        co_return AccessibilityKit::AXWakeReport{pid, bundleId, answer, false, 3};
    }
    QCoro::Task<void> forget(qint32) override { co_return; }
    AccessibilityKit::AXWakeOutcome answer = AccessibilityKit::AXWakeOutcome::Kind::awake;
    std::vector<AccessibilityKit::AXWakeRequest> requests;
};

class RecordingLogHandler final : public fdn::LogHandler
{
public:
    RecordingLogHandler() : fdn::LogHandler(fdn::LogLevel::trace) {}
    void log(fdn::LogLevel level, const QString& message, const fdn::LogMetadata&, const QString&, const char*,
             const char*, int) override
    {
        records.emplace_back(level, message);
    }
    std::vector<std::pair<fdn::LogLevel, QString>> records;
};

TEST(GrammarPolishWakeManualAccessibility, onlyBrowsersAndElectronAreWokenAndAnUnusableTreeIsWarnedAbout)
{
    using Kind = AccessibilityKit::AXWakeOutcome::Kind;
    const struct
    {
        std::optional<QString> bundleId;
        AccessibilityKit::AXWakeOutcome outcome;
        bool woken;
        bool warned;
    } cases[] = {
        {QStringLiteral("org.gnome.gedit"), Kind::failed, false, false},
        {std::nullopt, Kind::failed, false, false},
        {QStringLiteral("google-chrome"), Kind::awake, true, false},
        {QStringLiteral("google-chrome"), Kind::cached, true, false},
        {QStringLiteral("google-chrome"), Kind::suppressed, true, false},
        {QStringLiteral("google-chrome"), Kind::notEligible, true, false},
        {QStringLiteral("google-chrome"), Kind::awakeWithoutMaterializedTree, true, true},
        {QStringLiteral("google-chrome"), Kind::attributeRejected, true, true},
        {QStringLiteral("slack"),
         AccessibilityKit::AXWakeOutcome::failed(AccessibilityKit::AXFailure::Kind::cannotComplete), true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bundleId.value_or(QStringLiteral("none")).toStdString() + " " + c.outcome.label().toStdString());
        RecordingWake wake;
        wake.answer = c.outcome;
        const auto handler = std::make_shared<RecordingLogHandler>();
        grammarPolishWakeManualAccessibility(wake, 77, c.bundleId, fdn::Logger(QStringLiteral("test"), handler));
        settle();
        if (c.woken) {
            ASSERT_EQ(wake.requests.size(), 1u);
            EXPECT_EQ(wake.requests[0],
                      (AccessibilityKit::AXWakeRequest{77, *c.bundleId, AccessibilityKit::AXWakeContext::demand}));
        } else {
            EXPECT_TRUE(wake.requests.empty());
        }
        if (!c.warned) {
            EXPECT_TRUE(handler->records.empty());
            continue;
        }
        ASSERT_EQ(handler->records.size(), 1u);
        EXPECT_EQ(handler->records[0].first, fdn::LogLevel::warning);
        EXPECT_EQ(handler->records[0].second,
                  QStringLiteral("AX wake did not deliver a usable tree for ") + *c.bundleId + QStringLiteral(": ")
                      + c.outcome.label() + QStringLiteral(" after 3 attempt(s)"));
    }
}

} // namespace
} // namespace vorela::grammarpolish
