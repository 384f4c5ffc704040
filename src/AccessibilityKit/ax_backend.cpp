#include "AccessibilityKit/ax_backend.h"

#include <cmath>

namespace AccessibilityKit {
namespace {

namespace Bus = Platform::Accessibility;

AXFailure failureFor(std::int32_t status)
{
    return AXFailure::fromStatus(status).value_or(AXFailure::unexpected(status));
}

} // namespace

Bus::AccessibilityBus::Timeout busTimeout(float seconds)
{
    const double milliseconds = std::ceil(double(seconds) * 1000.0);
    return Bus::AccessibilityBus::Timeout(qint64(std::clamp(milliseconds, 1.0, 1.0e9)));
}

QCoro::Task<AXResult<Bus::ElementHandle>> AXCallSite::elementAttribute(QString attribute,
                                                                       Bus::ElementHandle element) const
{
    const Bus::Reply<Bus::RawValue> reply = co_await backend->copyAttributeValue(element, attribute,
                                                                                 busTimeout(timeout));
    if (!reply.ok())
        co_return failureFor(reply.status);
    const auto* found = std::get_if<Bus::ElementHandle>(&reply.value);
    if (!found || found->isNull())
        co_return AXFailure(AXFailure::Kind::noValue);
    co_return *found;
}

QCoro::Task<AXResult<std::optional<Bus::ElementHandle>>> AXCallSite::elementAtPosition(AXPoint point,
                                                                                       Bus::ElementHandle element) const
{
    // The point narrowed to 32-bit floats, as the platform takes it.
    const Bus::Point narrowed{double(float(point.x)), double(float(point.y))};
    const Bus::Reply<std::optional<Bus::ElementHandle>> reply = co_await backend->elementAtPosition(
        element, narrowed, busTimeout(timeout));
    if (!reply.ok())
        co_return failureFor(reply.status);
    co_return reply.value;
}

namespace AXLaneWork {

QCoro::Task<AXResult<AXAttributeValues>> values(AXCallSite site, AXElementRef element,
                                                QList<AXAttributeRequest> requests, quint64 generation)
{
    QStringList names;
    for (const AXAttributeRequest& request : requests)
        names.append(request.attribute);
    const Bus::Reply<Bus::MultipleValues> reply = co_await site.backend->copyMultipleAttributeValues(
        element.element, names, busTimeout(site.timeout));
    if (!reply.ok())
        co_return failureFor(reply.status);
    AXAttributeValues values;
    for (const AXAttributeRequest& request : requests) {
        const auto raw = reply.value.values.constFind(request.attribute);
        if (raw == reply.value.values.constEnd())
            continue;
        if (auto decoded = decode(*raw, request.kind, element.pid, generation))
            values.storage.insert(request.attribute, std::move(*decoded));
    }
    for (auto it = reply.value.failures.constBegin(); it != reply.value.failures.constEnd(); ++it) {
        // A failure reported as success means the value is absent.
        values.failures.insert(it.key(),
                               it.value() == 0 ? AXFailure(AXFailure::Kind::noValue) : failureFor(it.value()));
    }
    co_return values;
}

QCoro::Task<AXResult<QList<AXElementRef>>> children(AXCallSite site, AXElementRef element, quint64 generation)
{
    const Bus::Reply<Bus::RawValue> reply = co_await site.backend->copyAttributeValue(
        element.element, AXAttribute::children, busTimeout(site.timeout));
    if (!reply.ok())
        co_return failureFor(reply.status);
    const auto* handles = std::get_if<QList<Bus::ElementHandle>>(&reply.value);
    if (!handles)
        co_return AXFailure(AXFailure::Kind::noValue);
    // Children of one application share its bus name: its process id is read once.
    QHash<QString, std::optional<qint32>> pids;
    QList<AXElementRef> children;
    for (const Bus::ElementHandle& child : *handles) {
        if (!pids.contains(child.busName)) {
            const Bus::Reply<qint32> pid = co_await site.backend->processIdentifier(child, busTimeout(site.timeout));
            pids.insert(child.busName, pid.ok() ? std::optional<qint32>(pid.value) : std::nullopt);
        }
        if (const std::optional<qint32> pid = pids.value(child.busName))
            children.append(AXElementRef{child, *pid, generation});
    }
    co_return children;
}

QCoro::Task<AXResult<AXElementRef>> elementReference(AXCallSite site, QString attribute, AXElementRef element,
                                                     quint64 generation)
{
    const AXResult<Bus::ElementHandle> found = co_await site.elementAttribute(attribute, element.element);
    if (const AXFailure* failure = failureOf(found))
        co_return *failure;
    const Bus::ElementHandle handle = std::get<Bus::ElementHandle>(found);
    const Bus::Reply<qint32> pid = co_await site.backend->processIdentifier(handle, busTimeout(site.timeout));
    if (!pid.ok())
        co_return AXFailure(AXFailure::Kind::invalidElement);
    co_return AXElementRef{handle, pid.value, generation};
}

QCoro::Task<AXResult<AXAttributeValue>> parameterizedValue(AXCallSite site, QString attribute, Bus::RawValue parameter,
                                                           AXElementRef element, AXAttributeKind kind,
                                                           quint64 generation)
{
    const Bus::Reply<Bus::RawValue> reply = co_await site.backend->copyParameterizedAttributeValue(
        element.element, attribute, parameter, busTimeout(site.timeout));
    if (!reply.ok())
        co_return failureFor(reply.status);
    std::optional<AXAttributeValue> decoded = decode(reply.value, kind, element.pid, generation);
    if (!decoded)
        co_return AXFailure(AXFailure::Kind::noValue);
    co_return std::move(*decoded);
}

QCoro::Task<AXResult<AXSuccess>> setValue(AXCallSite site, QString attribute, Bus::RawValue value, AXElementRef element)
{
    const Bus::Reply<std::monostate> reply = co_await site.backend->setAttributeValue(element.element, attribute, value,
                                                                                      busTimeout(site.timeout));
    if (!reply.ok())
        co_return failureFor(reply.status);
    co_return AXSuccess();
}

QCoro::Task<AXResult<AXSuccess>> perform(AXCallSite site, QString action, AXElementRef element)
{
    const Bus::Reply<std::monostate> reply = co_await site.backend->performAction(element.element, action,
                                                                                  busTimeout(site.timeout));
    if (!reply.ok())
        co_return failureFor(reply.status);
    co_return AXSuccess();
}

QCoro::Task<AXResult<AXElementRef>> focusedElementOf(AXCallSite site, QString attribute, AXElementRef holder,
                                                     std::function<std::optional<quint64>()> nextGeneration)
{
    const AXResult<Bus::ElementHandle> found = co_await site.elementAttribute(attribute, holder.element);
    if (const AXFailure* failure = failureOf(found))
        co_return *failure;
    const Bus::ElementHandle handle = std::get<Bus::ElementHandle>(found);
    const Bus::Reply<qint32> pid = co_await site.backend->processIdentifier(handle, busTimeout(site.timeout));
    if (!pid.ok())
        co_return AXFailure(AXFailure::Kind::invalidElement);
    const std::optional<quint64> generation = nextGeneration();
    if (!generation)
        co_return AXFailure(AXFailure::Kind::cancelled);
    co_return AXElementRef{handle, pid.value, *generation};
}

QCoro::Task<AXResult<AXElementRef>> applicationElement(AXCallSite site, qint32 pid, quint64 generation)
{
    const Bus::Reply<Bus::ElementHandle> found = co_await site.backend->applicationElement(pid,
                                                                                           busTimeout(site.timeout));
    if (!found.ok())
        co_return AXFailure::fromStatus(found.status).value_or(AXFailure(AXFailure::Kind::invalidElement));
    if (found.value.isNull())
        co_return AXFailure(AXFailure::Kind::invalidElement);
    co_return AXElementRef{found.value, pid, generation};
}

QCoro::Task<std::optional<AXElementRef>> reference(AXCallSite site, Bus::ElementHandle element,
                                                   std::function<std::optional<quint64>()> nextGeneration)
{
    const Bus::Reply<qint32> pid = co_await site.backend->processIdentifier(element, busTimeout(site.timeout));
    if (!pid.ok())
        co_return std::nullopt;
    const std::optional<quint64> generation = nextGeneration();
    if (!generation)
        co_return std::nullopt;
    co_return AXElementRef{element, pid.value, *generation};
}

bool isWebPage(const std::optional<QString>& role)
{
    return role == QLatin1String("AXWebArea");
}

QCoro::Task<AXResult<Bus::ElementHandle>> focusedInFocusedWindow(AXCallSite site, Bus::ElementHandle application,
                                                                 qint32 pid)
{
    const AXResult<Bus::ElementHandle> window = co_await site.elementAttribute(QString(AXAttribute::focusedWindow),
                                                                               application);
    if (const AXFailure* failure = failureOf(window))
        co_return *failure;
    const Bus::ElementHandle windowHandle = std::get<Bus::ElementHandle>(window);
    const AXResult<Bus::ElementHandle> found = co_await site.elementAttribute(QString(AXAttribute::focusedUIElement),
                                                                              windowHandle);
    if (const AXFailure* failure = failureOf(found))
        co_return *failure;
    const Bus::ElementHandle handle = std::get<Bus::ElementHandle>(found);
    const Bus::Reply<qint32> owner = co_await site.backend->processIdentifier(handle, busTimeout(site.timeout));
    if (!owner.ok() || owner.value != pid)
        co_return AXFailure(AXFailure::Kind::noValue);
    co_return handle;
}

} // namespace AXLaneWork
} // namespace AccessibilityKit
