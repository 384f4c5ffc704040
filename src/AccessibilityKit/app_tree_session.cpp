#include "AccessibilityKit/app_tree_session.h"

#include "AccessibilityKit/ax_element_core.h"
#include "AccessibilityKit/ax_observation_center.h"
#include "Foundation/executor.h"

#include <array>

namespace AccessibilityKit {
namespace {

using namespace std::chrono_literals;
using Kind = AXFailure::Kind;

constexpr std::array<fdn::Duration, 3> primingRetryDelays{100ms, 300ms, 900ms};
const QString secureTextField = QStringLiteral("AXSecureTextField");

bool childrenEquivalent(const QList<AXMirroredNode>& a, const QList<AXMirroredNode>& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!a.at(i).isEquivalent(b.at(i)))
            return false;
    }
    return true;
}

bool isGone(const AXFailure& failure)
{
    return failure.kind() == Kind::invalidElement || failure.kind() == Kind::staleReference;
}

} // namespace

std::optional<AXMirroredNode> AppTreeSession::root() const
{
    const std::optional<AXTreeMirror> current = mirror();
    if (!current)
        return std::nullopt;
    return current->root;
}

std::optional<QString> AppTreeSession::text() const
{
    const std::optional<AXMirroredNode> node = root();
    return node ? node->text : std::nullopt;
}

std::optional<AXRange> AppTreeSession::selectedRange() const
{
    const std::optional<AXMirroredNode> node = root();
    return node ? node->selectedRange : std::nullopt;
}

fdn::AsyncStream<AXTreeSessionEvent> PendingAppTreeSession::events()
{
    auto [stream, continuation] = fdn::makeStream<AXTreeSessionEvent>();
    continuation.finish();
    return std::move(stream);
}

QCoro::Task<AXInterestToken> PendingAppTreeSession::declare(AXInterest /*interest*/)
{
    co_return AXInterestToken{QUuid::createUuid()};
}

QCoro::Task<void> PendingAppTreeSession::start()
{
    co_return;
}

QCoro::Task<AXResult<AXTrackedWriteInputs>> PendingAppTreeSession::refreshForWrite()
{
    co_return AXFailure(Kind::noValue);
}

LiveAppTreeSession::LiveAppTreeSession(AppTreeSessionParts parts)
    : m_pid(parts.pid)
    , m_core(parts.core)
    , m_observation(parts.observation)
    , m_walker(parts.walker.core ? parts.walker : AXTreeWalker{parts.core, parts.policy.childLimit})
    , m_policy(parts.policy)
    , m_ticker(parts.ticker ? std::move(parts.ticker) : std::make_shared<AXSessionClockTicker>())
    , m_monotonicNow(parts.monotonicNow ? std::move(parts.monotonicNow) : std::function<fdn::ContinuousInstant()>([] {
        return fdn::defaultClock().continuousNow();
    }))
    , m_isSecureInputActive(std::move(parts.isSecureInputActive))
    , m_lastNotification(m_monotonicNow())
{
}

LiveAppTreeSession::~LiveAppTreeSession()
{
    m_eventTask.cancel();
    m_sweepTask.cancel();
    m_coalesceTask.cancel();
    m_primingRetryTask.cancel();
    m_dispatcher.finishAll();
}

fdn::AsyncStream<AXTreeSessionEvent> LiveAppTreeSession::events()
{
    auto [stream, continuation] = fdn::makeStream<AXTreeSessionEvent>(fdn::Buffering::unbounded());
    m_dispatcher.subscribe(continuation);
    return std::move(stream);
}

QCoro::Task<AXInterestToken> LiveAppTreeSession::declare(AXInterest interest)
{
    const std::shared_ptr<LiveAppTreeSession> keep = weak_from_this().lock();
    const AXInterest before = m_registry.unionOfInterests();
    const AXInterestToken token = m_registry.registerInterest(interest);
    if (!(m_registry.unionOfInterests() - before).isEmpty()) {
        // Forgetting the root makes the prime read again even where the focus stayed.
        m_rootElement.reset();
        co_await prime();
    }
    co_return token;
}

void LiveAppTreeSession::release(const AXInterestToken& token)
{
    m_registry.release(token);
    if (m_registry.unionOfInterests().isEmpty())
        discard(AXTreeSessionDiscardReason::sessionStopped);
}

QCoro::Task<void> LiveAppTreeSession::start()
{
    if (m_isStopped || m_eventTask.isValid())
        co_return;
    const std::shared_ptr<LiveAppTreeSession> keep = weak_from_this().lock();
    const Weak weak = weak_from_this();
    fdn::AsyncStream<AXObservedEvent> stream = m_observation->events(m_pid);
    auto events = [weak, stream = std::move(stream)](std::stop_token token) mutable {
        return eventLoop(weak, std::move(stream), std::move(token));
    };
    m_eventTask = fdn::spawn(fdn::mainExecutor(), std::move(events));
    auto sweep = [weak](std::stop_token token) { return sweepLoop(weak, std::move(token)); };
    m_sweepTask = fdn::spawn(fdn::mainExecutor(), std::move(sweep));
    co_await prime();
}

void LiveAppTreeSession::stop()
{
    if (m_isStopped)
        return;
    m_isStopped = true;
    m_eventTask.cancel();
    m_eventTask = {};
    m_sweepTask.cancel();
    m_sweepTask = {};
    cancelPrimingRetry();
    discard(AXTreeSessionDiscardReason::sessionStopped);
    m_registry.clear();
    m_dispatcher.finishAll();
    if (!m_laneApplication.isEmpty() && m_core)
        m_core->releaseLane(m_laneApplication);
}

QCoro::Task<void> LiveAppTreeSession::prime()
{
    const std::shared_ptr<LiveAppTreeSession> keep = weak_from_this().lock();
    const AXInterest interest = m_registry.unionOfInterests();
    if (m_isStopped || interest.isEmpty())
        co_return;
    AXFocusSnapshot focus = m_observation->currentFocus();
    if (focus.pid != m_pid || !focus.element) {
        // The application's focus notification may have come before this session listened, or its
        // refresh is still under way: waiting for the next one would leave the field unwatched.
        focus = co_await m_observation->refreshFocus(m_pid);
        if (m_isStopped || focus.pid != m_pid || !focus.element)
            co_return;
    }
    const AXElementRef element = *focus.element;
    if (m_rootElement && *m_rootElement == element && m_mirror)
        co_return;

    const QUuid id = QUuid::createUuid();
    m_sessionId = id;
    m_rootElement = element;
    m_revision = 0;
    m_laneApplication = element.element.busName;
    co_await m_observation->observeElement(element.element, m_pid);
    if (m_isStopped || m_sessionId != id)
        co_return;

    const bool secure = secureInputActive();
    const AXResult<AXTreeMirror> outcome = co_await readMirror(id, element, interest, secure);
    if (m_sessionId != id)
        co_return;
    if (const AXTreeMirror* mirror = std::get_if<AXTreeMirror>(&outcome)) {
        m_primingAttempts = 0;
        m_mirror = *mirror;
        emitChange(AXTreeSessionChange::primed(), false);
        co_return;
    }
    const AXFailure failure = std::get<AXFailure>(outcome);
    switch (failure.kind()) {
    case Kind::notTrusted:
    case Kind::cannotComplete:
    case Kind::timedOut:
    case Kind::apiDisabled:
        schedulePrimingRetry();
        break;
    case Kind::attributeUnsupported:
    case Kind::noValue:
        discard(AXTreeSessionDiscardReason::focusLost);
        break;
    case Kind::invalidElement:
    case Kind::staleReference:
        discard(AXTreeSessionDiscardReason::elementDestroyed);
        break;
    case Kind::illegalArgument:
    case Kind::notImplemented:
    case Kind::cancelled:
    case Kind::unexpected:
        // Stays rooted without a mirror until the focus, a destroyed element or a wider
        // interest primes again.
        break;
    }
}

void LiveAppTreeSession::schedulePrimingRetry()
{
    if (m_isStopped || m_primingRetryTask.isValid())
        return;
    const qint64 attempt = m_primingAttempts;
    if (attempt >= qint64(primingRetryDelays.size())) {
        discard(AXTreeSessionDiscardReason::focusLost);
        return;
    }
    const fdn::Duration delay = primingRetryDelays.at(std::size_t(attempt));
    m_primingAttempts = attempt + 1;
    const quint64 generation = ++m_primingRetryGeneration;
    auto body = [weak = weak_from_this(), generation, delay](std::stop_token token) {
        return primingRetry(weak, generation, delay, std::move(token));
    };
    m_primingRetryTask = fdn::spawn(fdn::mainExecutor(), std::move(body));
}

QCoro::Task<void> LiveAppTreeSession::primingRetry(Weak weak, quint64 generation, fdn::Duration delay,
                                                   std::stop_token token)
{
    const std::shared_ptr<LiveAppTreeSession> self = weak.lock();
    if (!self)
        co_return;
    const bool completed = co_await self->m_ticker->sleep(delay, AXSessionWaitPhase::primingRetry, token);
    if (self->m_primingRetryGeneration != generation)
        co_return;
    self->m_primingRetryTask = {};
    if (completed && !token.stop_requested() && !self->m_isStopped && !self->m_mirror)
        co_await self->prime();
}

void LiveAppTreeSession::cancelPrimingRetry()
{
    m_primingRetryTask.cancel();
    m_primingRetryTask = {};
    ++m_primingRetryGeneration;
}

QCoro::Task<void> LiveAppTreeSession::eventLoop(Weak weak, fdn::AsyncStream<AXObservedEvent> stream,
                                                std::stop_token token)
{
    while (true) {
        const std::optional<AXObservedEvent> event = co_await stream.next(token);
        if (!event)
            co_return;
        const std::shared_ptr<LiveAppTreeSession> self = weak.lock();
        if (!self)
            co_return;
        co_await self->handle(*event);
    }
}

QCoro::Task<void> LiveAppTreeSession::handle(AXObservedEvent event)
{
    if (m_isStopped || event.pid != m_pid)
        co_return;
    m_lastNotification = m_monotonicNow();
    switch (event.kind.value()) {
    case AXNotificationKind::focusedUIElementChanged:
    case AXNotificationKind::focusedWindowChanged:
        discard(AXTreeSessionDiscardReason::focusChanged);
        co_await m_observation->refreshFocus(m_pid);
        co_await prime();
        break;
    case AXNotificationKind::uiElementDestroyed:
        discard(AXTreeSessionDiscardReason::elementDestroyed);
        co_await m_observation->refreshFocus(m_pid);
        co_await prime();
        break;
    case AXNotificationKind::applicationActivated:
        m_isSuspended = false;
        break;
    case AXNotificationKind::applicationDeactivated:
        m_isSuspended = true;
        break;
    case AXNotificationKind::valueChanged:
    case AXNotificationKind::autocorrectionOccurred:
    case AXNotificationKind::selectedTextChanged:
    case AXNotificationKind::layoutChanged:
    case AXNotificationKind::windowMoved:
    case AXNotificationKind::windowResized:
    case AXNotificationKind::mainWindowChanged:
        markDirty(AXInterest::dirtied(event.kind), event.kind, event.isExternalWrite);
        break;
    }
}

void LiveAppTreeSession::markDirty(AXInterest fields, AXNotificationKind kind, bool isExternalWrite)
{
    const AXInterest wanted = fields & m_registry.unionOfInterests();
    if (wanted.isEmpty() || !m_mirror)
        return;
    m_dirtyFields |= wanted;
    m_dirtyKind = kind;
    m_dirtyIsExternalWrite = m_dirtyIsExternalWrite || isExternalWrite;
    if (m_coalesceTask.isValid())
        return;
    const quint64 generation = ++m_coalesceGeneration;
    auto body = [weak = weak_from_this(), generation](std::stop_token token) {
        return coalesceLoop(weak, generation, std::move(token));
    };
    m_coalesceTask = fdn::spawn(fdn::mainExecutor(), std::move(body));
}

QCoro::Task<void> LiveAppTreeSession::coalesceLoop(Weak weak, quint64 generation, std::stop_token token)
{
    const std::shared_ptr<LiveAppTreeSession> self = weak.lock();
    if (!self)
        co_return;
    while (true) {
        const bool completed = co_await self->m_ticker->sleep(self->m_policy.coalescingWindow,
                                                              AXSessionWaitPhase::coalescing, token);
        if (self->m_coalesceGeneration != generation)
            co_return;
        if (!completed || token.stop_requested() || self->m_isStopped) {
            self->m_coalesceTask = {};
            co_return;
        }
        co_await self->flushDirtyFields();
        if (self->m_coalesceGeneration != generation)
            co_return;
        // Notifications that came during the read, or a read skipped for a re-check.
        if (!self->m_dirtyFields.isEmpty() && self->m_mirror)
            continue;
        self->m_coalesceTask = {};
        co_return;
    }
}

QCoro::Task<void> LiveAppTreeSession::flushDirtyFields()
{
    if (m_isTreeReadInFlight)
        co_return;
    const AXInterest fields = std::exchange(m_dirtyFields, AXInterest());
    const std::optional<AXNotificationKind> kind = std::exchange(m_dirtyKind, std::nullopt);
    const bool isExternalWrite = std::exchange(m_dirtyIsExternalWrite, false);
    if (m_isStopped || fields.isEmpty() || !kind || !m_mirror)
        co_return;

    const QUuid kept = m_mirror->sessionId;
    m_isTreeReadInFlight = true;
    const bool secure = secureInputActive();
    const AXResult<AXMirroredNode> read = co_await m_walker.readNode(m_mirror->root, fields, secure);
    m_isTreeReadInFlight = false;
    if (m_sessionId != kept)
        co_return;
    if (const AXFailure* failure = std::get_if<AXFailure>(&read)) {
        if (isGone(*failure))
            discard(AXTreeSessionDiscardReason::elementDestroyed);
        co_return;
    }
    if (!m_mirror)
        co_return;
    AXTreeMirror next = *m_mirror;
    next.root = std::get<AXMirroredNode>(read);
    next.revision = ++m_revision;
    m_mirror = std::move(next);
    emitChange(AXTreeSessionChange::updated(*kind), isExternalWrite);
}

QCoro::Task<void> LiveAppTreeSession::sweepLoop(Weak weak, std::stop_token token)
{
    const std::shared_ptr<LiveAppTreeSession> self = weak.lock();
    if (!self)
        co_return;
    while (!token.stop_requested()) {
        const fdn::Duration quiet = self->m_monotonicNow() - self->m_lastNotification;
        const fdn::Duration interval = quiet < self->m_policy.quiescenceThreshold
            ? self->m_policy.activeSweepInterval
            : self->m_policy.quiescentSweepInterval;
        const bool completed = co_await self->m_ticker->sleep(interval, AXSessionWaitPhase::reconciliation, token);
        if (!completed || token.stop_requested() || self->m_isStopped)
            co_return;
        if (!self->m_isSuspended)
            co_await self->reconcile();
    }
}

QCoro::Task<void> LiveAppTreeSession::reconcile()
{
    const AXInterest interest = m_registry.unionOfInterests();
    if (m_isTreeReadInFlight || !m_rootElement || !m_mirror || interest.isEmpty())
        co_return;
    const QUuid kept = m_mirror->sessionId;
    const AXElementRef element = *m_rootElement;
    m_isTreeReadInFlight = true;
    const bool secure = secureInputActive();
    const AXResult<AXTreeMirror> outcome = co_await readMirror(kept, element, interest, secure);
    m_isTreeReadInFlight = false;
    if (m_sessionId != kept)
        co_return;
    if (const AXFailure* failure = std::get_if<AXFailure>(&outcome)) {
        if (isGone(*failure))
            discard(AXTreeSessionDiscardReason::elementDestroyed);
        co_return;
    }
    if (!m_mirror)
        co_return;
    AXTreeMirror next = std::get<AXTreeMirror>(outcome);
    if (next.root.isEquivalent(m_mirror->root) && childrenEquivalent(next.children, m_mirror->children))
        co_return;
    next.revision = ++m_revision;
    m_mirror = std::move(next);
    emitChange(AXTreeSessionChange::reconciled(), !m_observation->hasPendingOwnWrites());
}

QCoro::Task<AXResult<AXTreeMirror>> LiveAppTreeSession::readMirror(QUuid sessionId, AXElementRef element,
                                                                   AXInterest interest, bool secureInputActive)
{
    const QList<AXAttributeRequest> requests = interest.attributeRequests();
    const AXResult<AXAttributeValues> values = co_await readElementValues(*m_core, requests, element);
    if (const AXFailure* failure = std::get_if<AXFailure>(&values))
        co_return *failure;
    AXTreeMirror mirror;
    mirror.sessionId = sessionId;
    mirror.pid = m_pid;
    mirror.interest = interest;
    mirror.revision = 0;
    mirror.root = AXMirroredNode(element, 0, std::get<AXAttributeValues>(values).storage, secureInputActive);
    if (interest.contains(AXInterest::children))
        mirror.children = co_await m_walker.readChildren(element, requests, secureInputActive);
    co_return mirror;
}

void LiveAppTreeSession::discard(AXTreeSessionDiscardReason reason)
{
    if (!m_sessionId)
        return;
    const QUuid ended = *m_sessionId;
    m_coalesceTask.cancel();
    m_coalesceTask = {};
    ++m_coalesceGeneration;
    cancelPrimingRetry();
    m_primingAttempts = 0;
    m_dirtyFields = {};
    m_dirtyKind.reset();
    m_dirtyIsExternalWrite = false;
    m_mirror.reset();
    m_rootElement.reset();
    m_sessionId.reset();
    m_revision = 0;
    m_dispatcher.emit(AXTreeSessionEvent{ended, m_pid, AXTreeSessionChange::discarded(reason), false, std::nullopt});
}

void LiveAppTreeSession::emitChange(AXTreeSessionChange change, bool isExternalWrite)
{
    if (!m_sessionId)
        return;
    m_dispatcher.emit(AXTreeSessionEvent{*m_sessionId, m_pid, std::move(change), isExternalWrite, m_mirror});
}

bool LiveAppTreeSession::secureInputActive() const
{
    return m_isSecureInputActive && m_isSecureInputActive();
}

QCoro::Task<AXResult<AXTrackedWriteInputs>> LiveAppTreeSession::refreshForWrite()
{
    const std::shared_ptr<LiveAppTreeSession> keep = weak_from_this().lock();
    const AXFocusSnapshot focus = m_observation->currentFocus();
    if (focus.pid != m_pid || !focus.element)
        co_return AXFailure(Kind::noValue);
    const AXElementRef element = *focus.element;
    const AXResult<AXAttributeValues> values = co_await readElementValues(
        *m_core, AXTrackedWriteInputs::writeInputRequests(), element);
    if (const AXFailure* failure = std::get_if<AXFailure>(&values))
        co_return *failure;
    const AXTrackedWriteInputs inputs(element, std::get<AXAttributeValues>(values).storage);
    if (!m_mirror || m_mirror->root.element != inputs.element)
        co_return inputs;

    const AXMirroredNode& current = m_mirror->root;
    // Role and subrole as the mirror already holds them; the text read here is never kept for a
    // secure field.
    const bool isProtected = secureInputActive() || current.role == secureTextField
        || current.subrole == secureTextField || (!current.role && !current.subrole);
    AXMirroredNode next = current;
    next.text = isProtected ? std::nullopt : inputs.text;
    next.characterCount = isProtected ? std::nullopt : inputs.characterCount;
    next.selectedRange = inputs.selectedRange;
    if (next == current)
        co_return inputs;
    AXTreeMirror updated = *m_mirror;
    updated.root = std::move(next);
    updated.revision = ++m_revision;
    m_mirror = std::move(updated);
    emitChange(AXTreeSessionChange::refreshedForWrite(), false);
    co_return inputs;
}

} // namespace AccessibilityKit
