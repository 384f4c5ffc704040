#include "AccessibilityKit/ax_wake_performer.h"

#include "Foundation/errors.h"

namespace AccessibilityKit {
namespace {

namespace Bus = Platform::Accessibility;
using Kind = AXFailure::Kind;

AXWakeReport reportOf(const AXWakeRequest& request, AXWakeOutcome outcome, bool materialized, int attempts)
{
    return AXWakeReport{request.pid, request.bundleId, outcome, materialized, attempts};
}

AXWakeOutcome awakeOutcome(bool materialized)
{
    if (materialized)
        return AXWakeOutcome::Kind::awake;
    return AXWakeOutcome::Kind::awakeWithoutMaterializedTree;
}

// The application refuses the wake: worth another write after a pause.
bool isRefusal(const AXFailure& failure)
{
    return failure.kind() == Kind::attributeUnsupported || failure.kind() == Kind::noValue
        || failure.kind() == Kind::notImplemented;
}

QCoro::Task<void> sleepOn(fdn::Clock& clock, fdn::Duration duration)
{
    try {
        co_await clock.sleep(duration);
    } catch (const fdn::CancellationError&) {
    }
}

QCoro::Task<Bus::Reply<Bus::ElementHandle>> applicationOf(Bus::AccessibilityBus* bus, qint32 pid,
                                                          Bus::AccessibilityBus::Timeout timeout)
{
    co_return co_await bus->applicationElement(pid, timeout);
}

// Applications expose their trees only while the flag is set; a bus that does not answer has
// nobody to expose anything to.
QCoro::Task<AXResult<AXSuccess>> checkEnabled(Bus::AccessibilityBus* bus, Bus::AccessibilityBus::Timeout timeout)
{
    const std::optional<bool> enabled = co_await bus->isEnabled(timeout);
    if (!enabled.value_or(false))
        co_return AXFailure(Kind::apiDisabled);
    co_return AXSuccess();
}

// Our own elements are answered in process, never over the bus: there is nothing to wake.
QCoro::Task<AXResult<AXSuccess>> refuseOwnProcess()
{
    co_return AXFailure(Kind::notImplemented);
}

QCoro::Task<bool> noFocusInOwnProcess()
{
    co_return false;
}

// An application that registered after the wake started is looked up again here.
QCoro::Task<bool> hasFocusedElement(AXCallSite site, qint32 pid, std::optional<Bus::ElementHandle> application)
{
    if (!application) {
        const Bus::Reply<Bus::ElementHandle> found = co_await site.backend->applicationElement(
            pid, busTimeout(site.timeout));
        if (!found.ok() || found.value.isNull())
            co_return false;
        application = found.value;
    }
    const AXResult<Bus::ElementHandle> focused = co_await site.elementAttribute(AXAttribute::focusedUIElement,
                                                                                *application);
    co_return std::holds_alternative<Bus::ElementHandle>(focused);
}

} // namespace

AXWakeRitual::AXWakeRitual(float messagingTimeout, fdn::Duration callBudget, int manualAccessibilityAttempts,
                           fdn::Duration retryDelay, QList<fdn::Duration> materializationBackoff)
    : messagingTimeout(messagingTimeout)
    , callBudget(callBudget)
    , manualAccessibilityAttempts(std::max(manualAccessibilityAttempts, 1))
    , retryDelay(retryDelay)
    , materializationBackoff(std::move(materializationBackoff))
{
}

AXSystemWakePerformer::AXSystemWakePerformer(Bus::AccessibilityBus& bus, AXLaneRegistry& lanes, AXWakeRitual ritual,
                                             Sleeper sleeper)
    : m_bus(&bus)
    , m_lanes(&lanes)
    , m_ritual(std::move(ritual))
    , m_sleeper(std::move(sleeper))
{
}

AXSystemWakePerformer::Sleeper AXSystemWakePerformer::clockSleeper(fdn::Clock& clock)
{
    return [&clock](fdn::Duration duration) { return sleepOn(clock, duration); };
}

QCoro::Task<std::optional<AXSystemWakePerformer::Target>> AXSystemWakePerformer::locate(qint32 pid)
{
    if (pid == ownProcessIdentifier())
        co_return Target{AXCallTarget::MainThread{}, std::nullopt};
    // The registry knows which bus name belongs to the process; an application it does not
    // know (yet) is asked about on the registry's lane.
    const AXCallTarget::Lane registry{m_bus->systemWideElement().busName};
    Bus::AccessibilityBus* bus = m_bus;
    const Bus::AccessibilityBus::Timeout timeout = busTimeout(m_ritual.messagingTimeout);
    AXLaneRegistry::Work<Bus::Reply<Bus::ElementHandle>> work = [bus, pid, timeout]() {
        return applicationOf(bus, pid, timeout);
    };
    const std::optional<Bus::Reply<Bus::ElementHandle>> found = co_await m_lanes->run<Bus::Reply<Bus::ElementHandle>>(
        registry, m_ritual.callBudget, std::move(work));
    if (!found)
        co_return std::nullopt;
    if (!found->ok() || found->value.isNull())
        co_return Target{registry, std::nullopt};
    co_return Target{AXCallTarget::Lane{found->value.busName}, found->value};
}

QCoro::Task<std::optional<AXResult<AXSuccess>>> AXSystemWakePerformer::write(Target target)
{
    Bus::AccessibilityBus* bus = m_bus;
    const Bus::AccessibilityBus::Timeout timeout = busTimeout(m_ritual.messagingTimeout);
    const bool ownProcess = std::holds_alternative<AXCallTarget::MainThread>(target.placement);
    AXLaneRegistry::Work<AXResult<AXSuccess>> work = [bus, timeout, ownProcess]() {
        if (ownProcess)
            return refuseOwnProcess();
        return checkEnabled(bus, timeout);
    };
    co_return co_await m_lanes->runMutating<AXResult<AXSuccess>>(target.placement, m_ritual.callBudget,
                                                                 std::move(work));
}

QCoro::Task<bool> AXSystemWakePerformer::probe(qint32 pid, Target target)
{
    const AXCallSite site{m_bus, m_ritual.messagingTimeout};
    const bool ownProcess = std::holds_alternative<AXCallTarget::MainThread>(target.placement);
    for (const fdn::Duration pause : m_ritual.materializationBackoff) {
        co_await m_sleeper(pause);
        AXLaneRegistry::Work<bool> work = [site, pid, target, ownProcess]() {
            if (ownProcess)
                return noFocusInOwnProcess();
            return hasFocusedElement(site, pid, target.application);
        };
        const std::optional<bool> found = co_await m_lanes->run<bool>(target.placement, m_ritual.callBudget,
                                                                      std::move(work));
        if (found.value_or(false))
            co_return true;
    }
    co_return false;
}

QCoro::Task<AXWakeReport> AXSystemWakePerformer::perform(AXWakeRequest request)
{
    if (m_ritual.manualAccessibilityAttempts < 1)
        co_return reportOf(request, AXWakeOutcome::Kind::attributeRejected, false, 0);
    const std::optional<Target> target = co_await locate(request.pid);
    if (!target)
        co_return reportOf(request, AXWakeOutcome::failed(Kind::timedOut), false, 0);
    int attempt = 1;
    for (;;) {
        const std::optional<AXResult<AXSuccess>> written = co_await write(*target);
        if (!written)
            co_return reportOf(request, AXWakeOutcome::failed(Kind::timedOut), false, attempt);
        const AXFailure* failure = failureOf(*written);
        if (!failure) {
            const bool materialized = co_await probe(request.pid, *target);
            co_return reportOf(request, awakeOutcome(materialized), materialized, attempt);
        }
        if (!isRefusal(*failure))
            co_return reportOf(request, AXWakeOutcome::failed(*failure), false, attempt);
        if (attempt >= m_ritual.manualAccessibilityAttempts)
            co_return reportOf(request, AXWakeOutcome::Kind::attributeRejected, false,
                               m_ritual.manualAccessibilityAttempts);
        co_await m_sleeper(m_ritual.retryDelay);
        ++attempt;
    }
}

} // namespace AccessibilityKit
