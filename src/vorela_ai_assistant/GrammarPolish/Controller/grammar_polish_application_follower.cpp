#include "GrammarPolish/Controller/grammar_polish_application_follower.h"

#include "AccessibilityKit/ax_app_family.h"
#include "AccessibilityKit/ax_wake_coordinator.h"

#include "Foundation/attempt.h"
#include "Foundation/errors.h"

namespace vorela::grammarpolish {

using namespace std::chrono_literals;
using AccessibilityKit::AXNotificationKind;
using AccessibilityKit::AXValueSnapshotOutcome;

namespace {

constexpr int kMaximumReattachAttempts = 3;
// A restarted browser's window often comes to the front a few milliseconds before the browser
// joins the accessibility bus: its observer is asked for again, twice as long after each miss.
constexpr std::chrono::milliseconds kFirstObserveRetry{250};
constexpr std::chrono::milliseconds kLongestObserveRetry{4000};

const QSet<AXNotificationKind>& applicationInterest()
{
    static const QSet<AXNotificationKind> kinds{AXNotificationKind::layoutChanged, AXNotificationKind::windowMoved,
                                                AXNotificationKind::windowResized,
                                                AXNotificationKind::mainWindowChanged};
    return kinds;
}

} // namespace

void grammarPolishWakeManualAccessibility(AccessibilityKit::AXWakeRequesting& wake, qint32 pid,
                                          const std::optional<QString>& bundleId, const fdn::Logger& logger)
{
    using AccessibilityKit::AXAppFamily;
    const AXAppFamily family = AccessibilityKit::AXAppFamilyRegistry::family(bundleId);
    if (family != AXAppFamily::chromiumBrowser && family != AXAppFamily::electron)
        return;
    fdn::spawn(fdn::mainExecutor(), [&wake, pid, bundleId, logger](std::stop_token) -> QCoro::Task<void> {
        QCoro::Task<AccessibilityKit::AXWakeReport> waking = wake.requestWake(pid, bundleId,
                                                                              AccessibilityKit::AXWakeContext::demand);
        const AccessibilityKit::AXWakeReport report = co_await std::move(waking);
        using Kind = AccessibilityKit::AXWakeOutcome::Kind;
        const Kind kind = report.outcome.kind();
        if (kind != Kind::failed && kind != Kind::awakeWithoutMaterializedTree && kind != Kind::attributeRejected)
            co_return;
        logger.warning(QStringLiteral("AX wake did not deliver a usable tree for ")
                       + bundleId.value_or(QStringLiteral("unknown")) + QStringLiteral(": ") + report.outcomeLabel()
                       + QStringLiteral(" after ") + QString::number(report.attempts) + QStringLiteral(" attempt(s)"));
    });
}

GrammarPolishApplicationFollower::GrammarPolishApplicationFollower(Services services, Hooks hooks)
    : m_services(std::move(services))
    , m_hooks(std::move(hooks))
{
}

GrammarPolishApplicationFollower::~GrammarPolishApplicationFollower()
{
    m_lifeline.release();
}

void GrammarPolishApplicationFollower::follow(
    const std::optional<GrammarPolishFrontmostApplicationSnapshot>& application)
{
    if (!application || application->bundleIdentifier == m_services.ownBundleIdentifier) {
        detach();
        return;
    }
    attach(application->processIdentifier, application->bundleIdentifier);
}

void GrammarPolishApplicationFollower::attach(qint32 processIdentifier, const std::optional<QString>& bundleIdentifier)
{
    if (!m_services.observation || m_observedPid == processIdentifier)
        return;
    // Read before the detach clears it: a re-attach of the same process keeps its count.
    if (m_reattachPid != processIdentifier)
        m_reattachAttempts = 0;
    detach();
    m_reattachPid = processIdentifier;
    m_observedPid = processIdentifier;
    m_hooks.followChanged();
    if (m_services.manualAccessibilityEnabler)
        m_services.manualAccessibilityEnabler(processIdentifier, bundleIdentifier);
    // Registering for such an editor's events would cost its user the keyboard selections in
    // PRIMARY: the controller's safety poll finds its selections instead.
    m_followsByPolling = bundleIdentifier && AccessibilityKit::losesPrimaryWhileObserved(*bundleIdentifier);
    if (m_followsByPolling)
        return;
    m_observationTask = fdn::spawn(
        fdn::mainExecutor(), [weak = m_lifeline.weak(), processIdentifier, bundleIdentifier](std::stop_token token) {
            return runWhileAlive(
                weak, [processIdentifier, bundleIdentifier, token](GrammarPolishApplicationFollower& follower) {
                    return follower.observationTask(processIdentifier, bundleIdentifier, token);
                });
        });
}

QCoro::Task<void> GrammarPolishApplicationFollower::observationTask(qint32 pid, std::optional<QString> bundleIdentifier,
                                                                    std::stop_token token)
{
    // Everything after a suspension re-checks that the follower is still there.
    std::weak_ptr<GrammarPolishApplicationFollower*> weak = m_lifeline.weak();
    const std::shared_ptr<GrammarPolishApplicationObserving> observation = m_services.observation;
    fdn::Clock* clock = m_services.clock;
    QCoro::Task<AccessibilityKit::AXNotificationInterestToken> declaring = observation->declareInterest(
        applicationInterest(), pid);
    const AccessibilityKit::AXNotificationInterestToken interest = co_await std::move(declaring);
    {
        const auto self = weak.lock();
        if (!self || token.stop_requested() || (**self).m_observedPid != pid) {
            observation->withdrawInterest(interest);
            co_return;
        }
        (**self).m_interestToken = interest;
    }
    const auto stillFollowed = [&weak, &token, pid] {
        const auto self = weak.lock();
        return self && !token.stop_requested() && (**self).m_observedPid == pid;
    };
    // Until its observer stands nothing tells of its changes, and the poll goes on finding them.
    for (std::chrono::milliseconds pause = kFirstObserveRetry;; pause = std::min(2 * pause, kLongestObserveRetry)) {
        QCoro::Task<bool> observing = observation->observe(pid);
        const bool observed = co_await std::move(observing);
        if (!stillFollowed())
            co_return;
        if (observed)
            break;
        auto wait = [clock, pause, &token] { return clock->sleep(pause, token); };
        const std::exception_ptr cancelled = co_await fdn::attempt(wait);
        if (cancelled || !stillFollowed())
            co_return;
    }
    {
        const auto self = weak.lock();
        GrammarPolishApplicationFollower& follower = **self;
        follower.m_tellsOfChanges = true;
        follower.m_hooks.followChanged();
        if (const std::optional<AccessibilityKit::AXElementRef> element = follower.m_hooks.shownParagraphElement()) {
            // Renewed after a re-attach.
            follower.m_observedElement.reset();
            follower.observeElement(element);
        }
    }
    fdn::AsyncStream<AccessibilityKit::AXObservedEvent> events = observation->events(pid);
    while (auto event = co_await events.next(token)) {
        const auto self = weak.lock();
        if (!self)
            co_return;
        GrammarPolishApplicationFollower& follower = **self;
        follower.m_reattachAttempts = 0;
        follower.m_hooks.event(event->kind, event->emitter);
    }
    if (token.stop_requested())
        co_return;
    {
        const auto self = weak.lock();
        if (!self || (**self).m_observedPid != pid)
            co_return;
        GrammarPolishApplicationFollower& follower = **self;
        if (follower.m_reattachAttempts >= kMaximumReattachAttempts) {
            follower.m_observedPid.reset();
            co_return;
        }
        ++follower.m_reattachAttempts;
    }
    try {
        QCoro::Task<void> pause = clock->sleep(200ms, token);
        co_await std::move(pause);
    } catch (const fdn::CancellationError&) {
        co_return;
    }
    const auto self = weak.lock();
    if (!self || (**self).m_observedPid != pid)
        co_return;
    (**self).m_observedPid.reset();
    // The new task replaces this one's handle; this body ends right after.
    (**self).attach(pid, bundleIdentifier);
}

void GrammarPolishApplicationFollower::detach()
{
    cancelTask(m_observationTask);
    if (m_interestToken && m_services.observation)
        m_services.observation->withdrawInterest(*m_interestToken);
    m_interestToken.reset();
    dropElementSubscription();
    m_observedElement.reset();
    m_reattachPid.reset();
    m_observedPid.reset();
    m_followsByPolling = false;
    // Another application, or none: nothing tells of its changes until its subscription stands.
    m_tellsOfChanges = false;
    m_hooks.followChanged();
}

void GrammarPolishApplicationFollower::rereadFocus()
{
    if (m_services.observation && m_observedPid && m_tellsOfChanges)
        m_services.observation->rereadFocus(*m_observedPid);
}

void GrammarPolishApplicationFollower::dropElementSubscription()
{
    ++m_elementSubscriptionGeneration;
    if (const auto token = std::exchange(m_elementSubscriptionToken, std::nullopt); token && m_services.observation)
        m_services.observation->unsubscribe(*token);
}

void GrammarPolishApplicationFollower::observeElement(const std::optional<AccessibilityKit::AXElementRef>& element)
{
    if (m_observedElement == element)
        return;
    m_observedElement = element;
    const std::optional<AccessibilityKit::AXElementSubscriptionToken> old = std::exchange(m_elementSubscriptionToken,
                                                                                          std::nullopt);
    const quint64 generation = ++m_elementSubscriptionGeneration;
    const std::shared_ptr<GrammarPolishApplicationObserving> observation = m_services.observation;
    if (!observation)
        return;
    if (!element || element->pid != m_observedPid || m_followsByPolling) {
        if (old)
            observation->unsubscribe(*old);
        return;
    }
    fdn::spawn(fdn::mainExecutor(),
               [weak = m_lifeline.weak(), observation, old, generation, element = *element]() -> QCoro::Task<void> {
                   QCoro::Task<AccessibilityKit::AXElementSubscriptionToken> subscribing = observation->subscribe(
                       element);
                   const AccessibilityKit::AXElementSubscriptionToken token = co_await std::move(subscribing);
                   if (old)
                       observation->unsubscribe(*old);
                   const auto self = weak.lock();
                   if (self && (**self).m_elementSubscriptionGeneration == generation)
                       (**self).m_elementSubscriptionToken = token;
                   else
                       observation->unsubscribe(token);
               });
}

void GrammarPolishApplicationFollower::dropValueChecks()
{
    ++m_valueCheckGeneration;
    if (m_services.observation)
        m_services.observation->cancelPendingValidation();
}

void GrammarPolishApplicationFollower::checkValue(const GrammarPolishTarget& target)
{
    if (!m_services.observation)
        return;
    m_services.observation->validateValue(
        target.element, target.fullText,
        [weak = m_lifeline.weak(), generation = m_valueCheckGeneration, target](AXValueSnapshotOutcome outcome) {
        fdn::mainExecutor().post([weak, generation, target, outcome] {
            const auto self = weak.lock();
            if (self && outcome != AXValueSnapshotOutcome::superseded && generation == (**self).m_valueCheckGeneration)
                (**self).m_hooks.valueChecked(outcome, target);
        });
        });
}

} // namespace vorela::grammarpolish
