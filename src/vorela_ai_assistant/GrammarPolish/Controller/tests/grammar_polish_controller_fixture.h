#pragma once
// The controller over fakes on a fake clock, shared by the tests of its parts that go through
// it: the services' fakes, the fixture that wires them, and the hover's and prefetch's fixtures.

#include "AppUI/testing/panel_forms.h"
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

namespace vorela::grammarpolish::controller_testing {

using namespace std::chrono_literals;
using grammar_polish::GrammarPolishApplyVerdict;
using grammar_polish::GrammarPolishReplacePath;
using grammar_polish::SelectionReadOutcome;
using GrammarPolishKit::GrammarPolishAnchor;
using GrammarPolishKit::GrammarPolishSuggestion;
using GrammarPolishKit::GrammarPolishTransformArguments;
using GrammarPolishKit::GrammarPolishTransformError;

inline void settle()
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
        lastUnansweredBy = unansweredBy;
        if (unansweredBy)
            return std::nullopt;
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
        if (heldWrites) {
            const fdn::OneShot<bool> gate = *heldWrites;
            co_await gate.wait();
        }
        co_return outcome;
    }

    void resolveAmbient(QPointF point, GrammarPolishFrontmostApplicationSnapshot,
                        GrammarPolishAmbientTraceContext trace,
                        std::function<void(GrammarPolishHoverResolution)> completion) override
    {
        ambientRequests.push_back({point, trace, std::move(completion)});
    }
    std::optional<QString> readElementValue(const AccessibilityKit::AXElementRef&) override { return elementValue; }
    std::optional<qint32> lastUnansweredFocusOwner() const override { return lastUnansweredBy; }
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
    // Set: every read finds nothing, this process answering its focus too late (a busy browser).
    std::optional<qint32> unansweredBy;
    std::optional<qint32> lastUnansweredBy;
    std::vector<std::pair<QString, QString>> writes;
    // Set: every write is under way until it is resolved.
    std::optional<fdn::OneShot<bool>> heldWrites;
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
        if (holdsDeclarations) {
            // Unanswered until answerDeclarations(), as an observer still being made is.
            auto [answer, continuation] = fdn::makeStream<bool>(fdn::Buffering::unbounded());
            heldDeclarations.push_back(continuation);
            const std::optional<bool> answered = co_await answer.next();
            (void)answered;
        }
        co_return AccessibilityKit::AXNotificationInterestToken{QUuid::createUuid(), pid};
    }
    QCoro::Task<bool> observe(qint32 pid) override
    {
        observed.push_back(pid);
        co_return observable;
    }
    void answerDeclarations()
    {
        holdsDeclarations = false;
        for (fdn::StreamContinuation<bool>& held : std::exchange(heldDeclarations, {}))
            held.yield(true);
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
    void rereadFocus(qint32 pid) override { focusRereads.push_back(pid); }
    void send(qint32 pid, AccessibilityKit::AXNotificationKind kind,
              std::optional<AccessibilityKit::AXEmitterIdentity> emitter = std::nullopt)
    {
        streams.at(pid).yield(AccessibilityKit::AXObservedEvent{kind, pid, true, emitter});
    }

    bool holdsDeclarations = false;
    std::vector<fdn::StreamContinuation<bool>> heldDeclarations;
    std::vector<qint32> declared;
    std::vector<qint32> focusRereads;
    // False: the application is not on the accessibility bus, and no observer can be made for it.
    bool observable = true;
    std::vector<qint32> observed;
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

inline GrammarPolishTarget selection(const QString& text, SelectionReadOutcome outcome = SelectionReadOutcome::good,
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
        services.overlay = std::make_shared<GrammarPolishOverlayFactory>(AppUI::testing::enginePanelForms());
        services.provider = provider;
        services.observability = observability;
        services.analytics = analytics;
        services.targetResolver = resolver;
        services.accessGranted = [this] { return granted; };
        services.trustUpdates = [this] { return trust.stream(); };
        services.requestAccess = [this] { ++accessRequests; };
        services.frontmostApplication = [this] {
            return std::optional<GrammarPolishFrontmostApplicationSnapshot>({frontmostPid, frontmostBundle});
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
        services.copyToClipboard = [this](QString text) -> QCoro::Task<bool> {
            copied.push_back(text);
            co_return copyReadsBack;
        };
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
        // A declaration a test left unanswered holds the follower's task: answered, the task finds
        // the follower gone and ends instead of outliving the test.
        if (observation)
            observation->answerDeclarations();
        settle();
        // Timers still waiting on the fake clock run out and find the controller gone; left
        // waiting, their frames would outlive the test.
        advance(std::chrono::hours(1));
    }

    // A fresh controller over fresh fakes, for the next case of a table.
    void restart()
    {
        TearDown();
        resolver = std::make_shared<FakeResolver>();
        analytics = std::make_shared<RecordingAnalytics>();
        observation = std::make_shared<FakeObservation>();
        showOnHover = FakeSetting<bool>{true, 0, {}};
        trust = FakeSetting<bool>{true, 0, {}};
        granted = true;
        SetUp();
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
    // The followed application tells of a new selection: it is the target 0.2 s later.
    void expectToldSelection(const QString& text)
    {
        resolver->standing = selection(text);
        observation->send(4242, AccessibilityKit::AXNotificationKind::selectedTextChanged);
        advance(200ms);
        ASSERT_TRUE(controller->currentTarget());
        EXPECT_EQ(controller->currentTarget()->text, text);
    }
    // The field answers a selection only `late` after, and no event tells of it: its chevron still
    // shows within 2 s of that.
    void expectUntoldSelectionShownAfter(std::chrono::milliseconds late)
    {
        for (std::chrono::milliseconds waited{0}; waited < late; waited += 500ms)
            advance(500ms);
        resolver->standing = selection(QStringLiteral("Their is a mistak."));
        for (int i = 0; i < 4 && !controller->chevronPanel().isVisible(); ++i)
            advance(500ms);
        EXPECT_TRUE(controller->chevronPanel().isVisible()) << "no longer asked when the field answered";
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
    // The frontmost application's id, read as detection arms.
    QString frontmostBundle = QStringLiteral("org.gnome.gedit");
    qint32 frontmostPid = 4242;
    bool prefetchFlag = false;
    bool shownBefore = false;
    int accessRequests = 0;
    std::vector<bool> storedEnabled;
    std::vector<QDateTime> storedPauses;
    std::vector<QString> copied;
    // Whether the clipboard read back after a copy holds the copied text.
    bool copyReadsBack = true;
    std::vector<std::pair<qint32, std::optional<QString>>> wakes;
    QList<GrammarPolishScreen> screenList{{QRectF(0, 0, 1920, 1080), QRectF(0, 0, 1920, 1040)}};
    testing::FakeDesktopNotifications notifications;
    std::function<void(std::optional<qint32>)>& activation = notifications.activation;
    std::function<void()>& screenLayout = notifications.screenLayout;
    std::unique_ptr<GrammarPolishController> controller;
};

// The paragraph under the pointer.

inline GrammarPolishTarget paragraph(const QString& text, QRectF anchor, int ordinal = 0, quint64 editor = 7)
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

inline const QRectF kFirstParagraph(300, 400, 400, 20);
inline const QRectF kSecondParagraph(300, 500, 400, 20);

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
};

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

} // namespace vorela::grammarpolish::controller_testing
