#include "Platform/Accessibility/fake_accessibility_bus.h"

#include "Foundation/clock.h"

namespace Platform::Accessibility {

FakeAccessibilityBus::FakeAccessibilityBus(fdn::Executor& executor, fdn::Clock& clock)
    : m_executor(executor)
    , m_clock(clock)
{
}

void FakeAccessibilityBus::addApplication(qint32 pid, const QString& busName)
{
    m_pids.insert(busName, pid);
}

void FakeAccessibilityBus::setAttribute(const ElementHandle& element, const QString& attribute, RawValue value)
{
    m_attributes[element].insert(attribute, Reply<RawValue>{Status::success, std::move(value)});
}

void FakeAccessibilityBus::setFailure(const ElementHandle& element, const QString& attribute, std::int32_t status)
{
    m_attributes[element].insert(attribute, Reply<RawValue>::failed(status));
}

void FakeAccessibilityBus::setElementAtPosition(const ElementHandle& element,
                                                Reply<std::optional<ElementHandle>> answer)
{
    m_hits.insert(element, std::move(answer));
}

void FakeAccessibilityBus::setSettable(const ElementHandle& element, const QString& attribute, bool settable)
{
    if (settable)
        m_settable.insert({element, attribute});
    else
        m_settable.remove({element, attribute});
}

void FakeAccessibilityBus::setActionFailure(const ElementHandle& element, const QString& action, std::int32_t status)
{
    m_actionFailures.insert(qMakePair(element, action), status);
}

void FakeAccessibilityBus::setHung(const QString& busName, bool hung)
{
    if (hung)
        m_hung.insert(busName);
    else
        m_hung.remove(busName);
}

void FakeAccessibilityBus::setLatency(const QString& busName, Duration latency)
{
    m_latency.insert(busName, latency);
}

void FakeAccessibilityBus::removeApplication(const QString& busName)
{
    m_pids.remove(busName);
}

RawValue FakeAccessibilityBus::writtenValue(const ElementHandle& element, const QString& attribute) const
{
    return m_written.value(element).value(attribute);
}

ElementHandle FakeAccessibilityBus::systemWideElement() const
{
    return {QStringLiteral("org.a11y.atspi.Registry"), QStringLiteral("/org/a11y/atspi/accessible/root")};
}

QCoro::Task<std::int32_t> FakeAccessibilityBus::reach(QString busName, Timeout timeout)
{
    if (m_hung.contains(busName)) {
        co_await m_clock.sleep(timeout);
        co_return Status::cannotComplete;
    }
    const Duration latency = m_latency.value(busName, Duration::zero());
    if (latency >= timeout) {
        co_await m_clock.sleep(timeout);
        co_return Status::cannotComplete;
    }
    if (latency > Duration::zero())
        co_await m_clock.sleep(latency);
    if (!m_pids.contains(busName))
        co_return Status::invalidElement;
    co_return Status::success;
}

Reply<RawValue> FakeAccessibilityBus::lookup(const ElementHandle& element, const QString& attribute) const
{
    const auto attributes = m_attributes.constFind(element);
    if (attributes == m_attributes.constEnd())
        return Reply<RawValue>::failed(Status::invalidElement);
    return attributes->value(attribute, Reply<RawValue>::failed(Status::attributeUnsupported));
}

QCoro::Task<Reply<ElementHandle>> FakeAccessibilityBus::applicationElement(qint32 pid, Timeout timeout)
{
    m_calls.append({QStringLiteral("applicationElement"), {}, QString::number(pid), timeout});
    for (auto it = m_pids.constBegin(); it != m_pids.constEnd(); ++it) {
        if (it.value() == pid)
            co_return Reply<ElementHandle>{Status::success,
                                           ElementHandle{it.key(), QStringLiteral("/org/a11y/atspi/accessible/root")}};
    }
    co_return Reply<ElementHandle>::failed(Status::invalidElement);
}

QCoro::Task<Reply<qint32>> FakeAccessibilityBus::processIdentifier(ElementHandle element, Timeout timeout)
{
    m_calls.append({QStringLiteral("processIdentifier"), element, {}, timeout});
    const auto it = m_pids.constFind(element.busName);
    if (it == m_pids.constEnd())
        co_return Reply<qint32>::failed(Status::invalidElement);
    co_return Reply<qint32>{Status::success, *it};
}

QCoro::Task<Reply<RawValue>> FakeAccessibilityBus::copyAttributeValue(ElementHandle element, QString attribute,
                                                                      Timeout timeout)
{
    m_calls.append({QStringLiteral("copyAttributeValue"), element, attribute, timeout});
    const std::int32_t status = co_await reach(element.busName, timeout);
    if (status != Status::success)
        co_return Reply<RawValue>::failed(status);
    co_return lookup(element, attribute);
}

QCoro::Task<Reply<MultipleValues>> FakeAccessibilityBus::copyMultipleAttributeValues(ElementHandle element,
                                                                                     QStringList attributes,
                                                                                     Timeout timeout)
{
    m_calls.append({QStringLiteral("copyMultipleAttributeValues"), element, attributes.join(u','), timeout});
    if (attributes.isEmpty())
        co_return Reply<MultipleValues>{};
    const std::int32_t status = co_await reach(element.busName, timeout);
    if (status != Status::success)
        co_return Reply<MultipleValues>::failed(status);
    MultipleValues values;
    for (const QString& attribute : attributes) {
        const Reply<RawValue> read = lookup(element, attribute);
        if (read.ok())
            values.values.insert(attribute, read.value);
        else
            values.failures.insert(attribute, read.status);
    }
    co_return Reply<MultipleValues>{Status::success, values};
}

QCoro::Task<Reply<RawValue>> FakeAccessibilityBus::copyParameterizedAttributeValue(ElementHandle element,
                                                                                   QString attribute,
                                                                                   RawValue parameter, Timeout timeout)
{
    Q_UNUSED(parameter);
    m_calls.append({QStringLiteral("copyParameterizedAttributeValue"), element, attribute, timeout});
    const std::int32_t status = co_await reach(element.busName, timeout);
    if (status != Status::success)
        co_return Reply<RawValue>::failed(status);
    co_return lookup(element, attribute);
}

QCoro::Task<Reply<bool>> FakeAccessibilityBus::isAttributeSettable(ElementHandle element, QString attribute,
                                                                   Timeout timeout)
{
    m_calls.append({QStringLiteral("isAttributeSettable"), element, attribute, timeout});
    const std::int32_t status = co_await reach(element.busName, timeout);
    if (status != Status::success)
        co_return Reply<bool>::failed(status);
    co_return Reply<bool>{Status::success, m_settable.contains({element, attribute})};
}

QCoro::Task<Reply<std::monostate>> FakeAccessibilityBus::setAttributeValue(ElementHandle element, QString attribute,
                                                                           RawValue value, Timeout timeout)
{
    m_calls.append({QStringLiteral("setAttributeValue"), element, attribute, timeout});
    const std::int32_t status = co_await reach(element.busName, timeout);
    if (status != Status::success)
        co_return Reply<std::monostate>::failed(status);
    if (!m_settable.contains({element, attribute}))
        co_return Reply<std::monostate>::failed(Status::attributeUnsupported);
    m_written[element].insert(attribute, value);
    co_return Reply<std::monostate>{};
}

QCoro::Task<Reply<std::monostate>> FakeAccessibilityBus::performAction(ElementHandle element, QString action,
                                                                       Timeout timeout)
{
    m_calls.append({QStringLiteral("performAction"), element, action, timeout});
    const std::int32_t status = co_await reach(element.busName, timeout);
    if (status != Status::success)
        co_return Reply<std::monostate>::failed(status);
    if (const std::int32_t failure = m_actionFailures.value(qMakePair(element, action), Status::success))
        co_return Reply<std::monostate>::failed(failure);
    co_return Reply<std::monostate>{};
}

QCoro::Task<Reply<std::optional<ElementHandle>>> FakeAccessibilityBus::elementAtPosition(ElementHandle element,
                                                                                         Point point, Timeout timeout)
{
    Q_UNUSED(point);
    m_calls.append({QStringLiteral("elementAtPosition"), element, {}, timeout});
    const std::int32_t status = co_await reach(element.busName, timeout);
    if (status != Status::success)
        co_return Reply<std::optional<ElementHandle>>::failed(status);
    co_return m_hits.value(element, Reply<std::optional<ElementHandle>>{Status::success, std::nullopt});
}

QCoro::Task<std::optional<bool>> FakeAccessibilityBus::isEnabled(Timeout timeout)
{
    m_calls.append({QStringLiteral("isEnabled"), {}, {}, timeout});
    co_return m_enabled;
}

QCoro::Task<bool> FakeAccessibilityBus::requestTrust(Timeout timeout)
{
    m_calls.append({QStringLiteral("requestTrust"), {}, {}, timeout});
    ++m_requestTrustCount;
    if (!m_enabled)
        co_return false;
    m_enabled = true;
    co_return true;
}

} // namespace Platform::Accessibility
