#include "AccessibilityKit/ax_element_core.h"

#include <QtGlobal>

#include <limits>

namespace AccessibilityKit {
namespace {

namespace Bus = Platform::Accessibility;
using Kind = AXFailure::Kind;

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
{
}

quint64 AXElementCore::nextGeneration()
{
    return m_generation->next();
}

bool AXElementCore::isOwnProcess(const AXElementRef& element)
{
    return std::holds_alternative<AXCallTarget::MainThread>(element.callTarget().placement);
}

AXElementRef AXElementCore::systemWideElement()
{
    return AXElementRef{m_site.backend->systemWideElement(), 0, nextGeneration()};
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
    if (isOwnProcess(element))
        co_return AXFailure(Kind::notImplemented);
    const quint64 generation = nextGeneration();
    const AXCallSite site = m_site;
    AXLaneRegistry::Work<Result> work = [site, element, requests, generation]() {
        return AXLaneWork::values(site, element, requests, generation);
    };
    const fdn::Duration budget = timeout.value_or(m_operationBudget);
    std::optional<Result> result = co_await m_lanes.run<Result>(element.callTarget().placement, budget,
                                                                std::move(work));
    if (!result)
        co_return AXFailure(Kind::timedOut);
    co_return std::move(*result);
}

QCoro::Task<AXResult<QList<AXElementRef>>> AXElementCore::children(AXElementRef element, Timeout timeout)
{
    using Result = AXResult<QList<AXElementRef>>;
    if (!m_isTrusted())
        co_return AXFailure(Kind::notTrusted);
    if (isOwnProcess(element))
        co_return AXFailure(Kind::notImplemented);
    const quint64 generation = nextGeneration();
    const AXCallSite site = m_site;
    AXLaneRegistry::Work<Result> work = [site, element, generation]() {
        return AXLaneWork::children(site, element, generation);
    };
    const fdn::Duration budget = timeout.value_or(m_operationBudget);
    std::optional<Result> result = co_await m_lanes.run<Result>(element.callTarget().placement, budget,
                                                                std::move(work));
    if (!result)
        co_return AXFailure(Kind::timedOut);
    co_return std::move(*result);
}

QCoro::Task<AXResult<AXElementRef>> AXElementCore::elementReference(QString attribute, AXElementRef element,
                                                                    Timeout timeout)
{
    using Result = AXResult<AXElementRef>;
    if (!m_isTrusted())
        co_return AXFailure(Kind::notTrusted);
    if (isOwnProcess(element))
        co_return AXFailure(Kind::notImplemented);
    const quint64 generation = nextGeneration();
    const AXCallSite site = m_site;
    AXLaneRegistry::Work<Result> work = [site, attribute, element, generation]() {
        return AXLaneWork::elementReference(site, attribute, element, generation);
    };
    const fdn::Duration budget = timeout.value_or(m_operationBudget);
    std::optional<Result> result = co_await m_lanes.run<Result>(element.callTarget().placement, budget,
                                                                std::move(work));
    if (!result)
        co_return AXFailure(Kind::timedOut);
    co_return std::move(*result);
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
    if (isOwnProcess(element))
        co_return AXFailure(Kind::notImplemented);
    const quint64 generation = nextGeneration();
    const AXCallSite site = m_site;
    const Bus::RawValue prepared = std::move(*raw);
    AXLaneRegistry::Work<Result> work = [site, attribute, prepared, element, kind, generation]() {
        return AXLaneWork::parameterizedValue(site, attribute, prepared, element, kind, generation);
    };
    const fdn::Duration budget = timeout.value_or(m_operationBudget);
    std::optional<Result> result = co_await m_lanes.run<Result>(element.callTarget().placement, budget,
                                                                std::move(work));
    if (!result)
        co_return AXFailure(Kind::timedOut);
    co_return std::move(*result);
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
    if (isOwnProcess(element))
        co_return AXFailure(Kind::notImplemented);
    const AXCallSite site = m_site;
    const Bus::RawValue prepared = std::move(*raw);
    AXLaneRegistry::Work<Result> work = [site, attribute, prepared, element]() {
        return AXLaneWork::setValue(site, attribute, prepared, element);
    };
    const fdn::Duration budget = timeout.value_or(m_operationBudget);
    std::optional<Result> result = co_await m_lanes.runMutating<Result>(element.callTarget().placement, budget,
                                                                        std::move(work));
    if (!result)
        co_return AXFailure(Kind::timedOut);
    co_return std::move(*result);
}

QCoro::Task<AXResult<AXSuccess>> AXElementCore::perform(QString action, AXElementRef element, Timeout timeout)
{
    using Result = AXResult<AXSuccess>;
    if (!m_isTrusted())
        co_return AXFailure(Kind::notTrusted);
    if (isOwnProcess(element))
        co_return AXFailure(Kind::notImplemented);
    const AXCallSite site = m_site;
    AXLaneRegistry::Work<Result> work = [site, action, element]() {
        return AXLaneWork::perform(site, action, element);
    };
    const fdn::Duration budget = timeout.value_or(m_operationBudget);
    std::optional<Result> result = co_await m_lanes.runMutating<Result>(element.callTarget().placement, budget,
                                                                        std::move(work));
    if (!result)
        co_return AXFailure(Kind::timedOut);
    co_return std::move(*result);
}

QCoro::Task<AXResult<AXElementRef>> AXElementCore::focusedApplication(fdn::Duration timeout)
{
    using Result = AXResult<AXElementRef>;
    const AXCallSite site = m_site;
    const AXElementRef systemWide{site.backend->systemWideElement(), 0, 0};
    // The lane work holds the counter weakly: a core released meanwhile gets nothing more.
    std::weak_ptr<Counter> counter = m_generation;
    std::function<std::optional<quint64>()> next = [counter]() -> std::optional<quint64> {
        if (auto alive = counter.lock())
            return alive->next();
        return std::nullopt;
    };
    AXLaneRegistry::Work<Result> work = [site, systemWide, next]() {
        return AXLaneWork::focusedElementOf(site, AXAttribute::focusedApplication, systemWide, next);
    };
    const AXCallTarget::Placement registryLane = AXCallTarget::Lane{systemWide.element.busName};
    std::optional<Result> result = co_await m_lanes.run<Result>(registryLane, timeout, std::move(work));
    if (!result)
        co_return AXFailure(Kind::timedOut);
    co_return std::move(*result);
}

QCoro::Task<AXResult<AXElementRef>> AXElementCore::applicationFocusedElement(AXElementRef application,
                                                                             fdn::Duration timeout)
{
    using Result = AXResult<AXElementRef>;
    if (isOwnProcess(application))
        co_return AXFailure(Kind::notImplemented);
    const AXCallSite site = m_site;
    std::weak_ptr<Counter> counter = m_generation;
    std::function<std::optional<quint64>()> next = [counter]() -> std::optional<quint64> {
        if (auto alive = counter.lock())
            return alive->next();
        return std::nullopt;
    };
    AXLaneRegistry::Work<Result> work = [site, application, next]() {
        return AXLaneWork::focusedElementOf(site, AXAttribute::focusedUIElement, application, next);
    };
    std::optional<Result> result = co_await m_lanes.run<Result>(application.callTarget().placement, timeout,
                                                                std::move(work));
    if (!result)
        co_return AXFailure(Kind::timedOut);
    co_return std::move(*result);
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
