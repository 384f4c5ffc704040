#include "AccessibilityKit/ax_element_core.h"

#include "AccessibilityKit/ax_in_process_bus.h"

#include <QtGlobal>

#include <limits>

namespace AccessibilityKit {
namespace {

namespace Bus = Platform::Accessibility;
using Kind = AXFailure::Kind;

enum class Change { none, mutating };

// The work's answer from its lane; a lane that gives no answer within the budget is timedOut.
template<typename Result>
QCoro::Task<Result> onLane(AXLaneRegistry& lanes, AXCallTarget::Placement lane, fdn::Duration budget,
                           AXLaneRegistry::Work<Result> work, Change change = Change::none)
{
    std::optional<Result> result;
    if (change == Change::mutating)
        result = co_await lanes.runMutating<Result>(std::move(lane), budget, std::move(work));
    else
        result = co_await lanes.run<Result>(std::move(lane), budget, std::move(work));
    if (!result)
        co_return AXFailure(Kind::timedOut);
    co_return std::move(*result);
}

} // namespace

quint64 AXElementCore::Counter::next()
{
    std::lock_guard lock(mutex);
    if (value == std::numeric_limits<quint64>::max())
        qFatal("accessibility generation overflow");
    return ++value;
}

AXElementCore::AXElementCore(Bus::AccessibilityBus& backend, AXLaneRegistry& lanes, std::function<bool()> isTrusted,
                             fdn::Duration operationBudget, float messagingTimeout)
    : m_site{&backend, messagingTimeout}
    , m_lanes(lanes)
    , m_isTrusted(std::move(isTrusted))
    , m_operationBudget(operationBudget)
    , m_ownProcess(std::make_shared<AXInProcessBus>())
{
}

quint64 AXElementCore::nextGeneration()
{
    return m_generation->next();
}

std::function<std::optional<quint64>()> AXElementCore::generationsOf(std::weak_ptr<Counter> counter)
{
    return [counter]() -> std::optional<quint64> {
        if (auto alive = counter.lock())
            return alive->next();
        return std::nullopt;
    };
}

AXCallSite AXElementCore::siteFor(const AXElementRef& element) const
{
    if (std::holds_alternative<AXCallTarget::MainThread>(element.callTarget().placement))
        return AXCallSite{m_ownProcess.get(), m_site.timeout};
    return m_site;
}

AXElementRef AXElementCore::systemWideElement()
{
    return AXElementRef{m_site.backend->systemWideElement(), 0, nextGeneration()};
}

QCoro::Task<AXResult<AXElementRef>> AXElementCore::applicationElement(qint32 pid, Timeout timeout)
{
    using Result = AXResult<AXElementRef>;
    if (!m_isTrusted())
        co_return AXFailure(Kind::notTrusted);
    const quint64 generation = nextGeneration();
    const AXCallTarget target = AXCallTarget::forProcess(pid, m_site.backend->systemWideElement().busName);
    const AXCallSite site = std::holds_alternative<AXCallTarget::MainThread>(target.placement)
        ? AXCallSite{m_ownProcess.get(), m_site.timeout}
        : m_site;
    AXLaneRegistry::Work<Result> work = [site, pid, generation]() {
        return AXLaneWork::applicationElement(site, pid, generation);
    };
    co_return co_await onLane<Result>(m_lanes, target.placement, timeout.value_or(m_operationBudget), std::move(work));
}

QCoro::Task<std::optional<AXElementRef>> AXElementCore::reference(Bus::ElementHandle element, Timeout timeout)
{
    using Result = std::optional<AXElementRef>;
    if (element.isNull() || !m_isTrusted())
        co_return std::nullopt;
    const AXCallSite site = m_site;
    const std::function<std::optional<quint64>()> next = generationsOf(m_generation);
    AXLaneRegistry::Work<Result> work = [site, element, next]() { return AXLaneWork::reference(site, element, next); };
    const AXCallTarget::Placement lane = AXCallTarget::Lane{element.busName};
    const std::optional<Result> found = co_await m_lanes.run<Result>(lane, timeout.value_or(m_operationBudget),
                                                                     std::move(work));
    if (!found)
        co_return std::nullopt;
    co_return *found;
}

void AXElementCore::releaseLane(const QString& application)
{
    m_lanes.release(application);
}

QCoro::Task<AXResult<AXAttributeValues>> AXElementCore::values(QList<AXAttributeRequest> requests, AXElementRef element,
                                                               Timeout timeout)
{
    using Result = AXResult<AXAttributeValues>;
    if (!m_isTrusted())
        co_return AXFailure(Kind::notTrusted);
    if (requests.isEmpty())
        co_return AXAttributeValues();
    const quint64 generation = nextGeneration();
    const AXCallSite site = siteFor(element);
    AXLaneRegistry::Work<Result> work = [site, element, requests, generation]() {
        return AXLaneWork::values(site, element, requests, generation);
    };
    co_return co_await onLane<Result>(m_lanes, element.callTarget().placement, timeout.value_or(m_operationBudget),
                                      std::move(work));
}

QCoro::Task<AXResult<QList<AXElementRef>>> AXElementCore::children(AXElementRef element, Timeout timeout)
{
    using Result = AXResult<QList<AXElementRef>>;
    if (!m_isTrusted())
        co_return AXFailure(Kind::notTrusted);
    const quint64 generation = nextGeneration();
    const AXCallSite site = siteFor(element);
    AXLaneRegistry::Work<Result> work = [site, element, generation]() {
        return AXLaneWork::children(site, element, generation);
    };
    co_return co_await onLane<Result>(m_lanes, element.callTarget().placement, timeout.value_or(m_operationBudget),
                                      std::move(work));
}

QCoro::Task<AXResult<AXElementRef>> AXElementCore::elementReference(QString attribute, AXElementRef element,
                                                                    Timeout timeout)
{
    using Result = AXResult<AXElementRef>;
    if (!m_isTrusted())
        co_return AXFailure(Kind::notTrusted);
    const quint64 generation = nextGeneration();
    const AXCallSite site = siteFor(element);
    AXLaneRegistry::Work<Result> work = [site, attribute, element, generation]() {
        return AXLaneWork::elementReference(site, attribute, element, generation);
    };
    co_return co_await onLane<Result>(m_lanes, element.callTarget().placement, timeout.value_or(m_operationBudget),
                                      std::move(work));
}

QCoro::Task<AXResult<AXAttributeValue>> AXElementCore::parameterizedValue(QString attribute, AXParameterValue parameter,
                                                                          AXElementRef element, AXAttributeKind kind,
                                                                          Timeout timeout)
{
    using Result = AXResult<AXAttributeValue>;
    if (!m_isTrusted())
        co_return AXFailure(Kind::notTrusted);
    std::optional<Bus::RawValue> raw = platformObject(parameter, element.pid);
    if (!raw)
        co_return AXFailure(Kind::illegalArgument);
    const quint64 generation = nextGeneration();
    const AXCallSite site = siteFor(element);
    const Bus::RawValue prepared = std::move(*raw);
    AXLaneRegistry::Work<Result> work = [site, attribute, prepared, element, kind, generation]() {
        return AXLaneWork::parameterizedValue(site, attribute, prepared, element, kind, generation);
    };
    co_return co_await onLane<Result>(m_lanes, element.callTarget().placement, timeout.value_or(m_operationBudget),
                                      std::move(work));
}

QCoro::Task<AXResult<AXSuccess>> AXElementCore::setValue(AXAttributeValue value, QString attribute,
                                                         AXElementRef element, Timeout timeout)
{
    using Result = AXResult<AXSuccess>;
    if (!m_isTrusted())
        co_return AXFailure(Kind::notTrusted);
    std::optional<Bus::RawValue> raw = platformObject(value, element.pid);
    if (!raw)
        co_return AXFailure(Kind::illegalArgument);
    const AXCallSite site = siteFor(element);
    const Bus::RawValue prepared = std::move(*raw);
    AXLaneRegistry::Work<Result> work = [site, attribute, prepared, element]() {
        return AXLaneWork::setValue(site, attribute, prepared, element);
    };
    co_return co_await onLane<Result>(m_lanes, element.callTarget().placement, timeout.value_or(m_operationBudget),
                                      std::move(work), Change::mutating);
}

QCoro::Task<AXResult<AXSuccess>> AXElementCore::perform(QString action, AXElementRef element, Timeout timeout)
{
    using Result = AXResult<AXSuccess>;
    if (!m_isTrusted())
        co_return AXFailure(Kind::notTrusted);
    const AXCallSite site = siteFor(element);
    AXLaneRegistry::Work<Result> work = [site, action, element]() {
        return AXLaneWork::perform(site, action, element);
    };
    co_return co_await onLane<Result>(m_lanes, element.callTarget().placement, timeout.value_or(m_operationBudget),
                                      std::move(work), Change::mutating);
}

QCoro::Task<AXResult<AXElementRef>> AXElementCore::focusedApplication(fdn::Duration timeout)
{
    using Result = AXResult<AXElementRef>;
    const AXCallSite site = m_site;
    const AXElementRef systemWide{site.backend->systemWideElement(), 0, 0};
    const std::function<std::optional<quint64>()> next = generationsOf(m_generation);
    AXLaneRegistry::Work<Result> work = [site, systemWide, next]() {
        return AXLaneWork::focusedElementOf(site, AXAttribute::focusedApplication, systemWide, next);
    };
    const AXCallTarget::Placement registryLane = AXCallTarget::Lane{systemWide.element.busName};
    co_return co_await onLane<Result>(m_lanes, registryLane, timeout, std::move(work));
}

QCoro::Task<AXResult<AXElementRef>> AXElementCore::applicationFocusedElement(AXElementRef application,
                                                                             fdn::Duration timeout)
{
    using Result = AXResult<AXElementRef>;
    const AXCallSite site = siteFor(application);
    const std::function<std::optional<quint64>()> next = generationsOf(m_generation);
    AXLaneRegistry::Work<Result> work = [site, application, next]() {
        return AXLaneWork::focusedElementOf(site, AXAttribute::focusedUIElement, application, next);
    };
    co_return co_await onLane<Result>(m_lanes, application.callTarget().placement, timeout, std::move(work));
}

QCoro::Task<AXResult<AXElementRef>> AXElementCore::focusedElement(Timeout timeout)
{
    if (!m_isTrusted())
        co_return AXFailure(Kind::notTrusted);
    const fdn::Duration budget = timeout.value_or(m_operationBudget);
    const AXResult<AXElementRef> application = co_await focusedApplication(budget);
    if (const AXFailure* failure = failureOf(application))
        co_return *failure;
    const AXElementRef found = std::get<AXElementRef>(application);
    co_return co_await applicationFocusedElement(found, budget);
}

} // namespace AccessibilityKit
