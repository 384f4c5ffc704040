// An in-memory AccessibilityBus for tests: elements with scripted attribute replies, hung
// applications (calls end with cannotComplete at their time-out on its clock), a call log.
#pragma once

#include "Foundation/clock.h"
#include "Platform/Accessibility/accessibility_bus.h"

#include <QSet>

namespace Platform::Accessibility {

class FakeAccessibilityBus final : public AccessibilityBus
{
public:
    using Duration = std::chrono::nanoseconds;

    // Calls run on `executor` (the test's thread, usually); latencies and time-outs pass on `clock`.
    explicit FakeAccessibilityBus(fdn::Executor& executor, fdn::Clock& clock = fdn::defaultClock());

    // Scripting.
    void addApplication(qint32 pid, const QString& busName);
    void setAttribute(const ElementHandle& element, const QString& attribute, RawValue value);
    void setFailure(const ElementHandle& element, const QString& attribute, std::int32_t status);
    void setSettable(const ElementHandle& element, const QString& attribute, bool settable);
    void setHung(const QString& busName, bool hung);
    // The action answers with `status` (success when not set).
    void setActionFailure(const ElementHandle& element, const QString& action, std::int32_t status);
    // What the element answers a hit test with, at any point: no element when not set.
    void setElementAtPosition(const ElementHandle& element, Reply<std::optional<ElementHandle>> answer);
    // Every call of an application waits this long (on the bus's clock) before it answers.
    void setLatency(const QString& busName, Duration latency);
    void removeApplication(const QString& busName);
    // Nothing: the accessibility bus does not answer.
    void setEnabled(std::optional<bool> enabled) { m_enabled = enabled; }

    // Observation.
    struct Call
    {
        QString operation;
        ElementHandle element;
        QString name;
        Timeout timeout;
    };
    const QList<Call>& calls() const { return m_calls; }
    int requestTrustCount() const { return m_requestTrustCount; }
    RawValue writtenValue(const ElementHandle& element, const QString& attribute) const;

    fdn::Executor& executor() override { return m_executor; }
    ElementHandle systemWideElement() const override;
    QCoro::Task<Reply<ElementHandle>> applicationElement(qint32 pid, Timeout timeout) override;
    QCoro::Task<Reply<qint32>> processIdentifier(ElementHandle element, Timeout timeout) override;
    QCoro::Task<Reply<RawValue>> copyAttributeValue(ElementHandle element, QString attribute, Timeout timeout) override;
    QCoro::Task<Reply<MultipleValues>> copyMultipleAttributeValues(ElementHandle element, QStringList attributes,
                                                                   Timeout timeout) override;
    QCoro::Task<Reply<RawValue>> copyParameterizedAttributeValue(ElementHandle element, QString attribute,
                                                                 RawValue parameter, Timeout timeout) override;
    QCoro::Task<Reply<bool>> isAttributeSettable(ElementHandle element, QString attribute, Timeout timeout) override;
    QCoro::Task<Reply<std::monostate>> setAttributeValue(ElementHandle element, QString attribute, RawValue value,
                                                         Timeout timeout) override;
    QCoro::Task<Reply<std::monostate>> performAction(ElementHandle element, QString action, Timeout timeout) override;
    QCoro::Task<Reply<std::optional<ElementHandle>>> elementAtPosition(ElementHandle element, Point point,
                                                                       Timeout timeout) override;
    QCoro::Task<std::optional<bool>> isEnabled(Timeout timeout) override;
    QCoro::Task<bool> requestTrust(Timeout timeout) override;

private:
    // The status the application answers with after its latency, or after the time-out when hung.
    QCoro::Task<std::int32_t> reach(QString busName, Timeout timeout);
    Reply<RawValue> lookup(const ElementHandle& element, const QString& attribute) const;

    fdn::Executor& m_executor;
    fdn::Clock& m_clock;
    QHash<QString, qint32> m_pids;
    QHash<ElementHandle, QHash<QString, Reply<RawValue>>> m_attributes;
    QHash<ElementHandle, QHash<QString, RawValue>> m_written;
    QSet<QPair<ElementHandle, QString>> m_settable;
    QSet<QString> m_hung;
    QHash<QPair<ElementHandle, QString>, std::int32_t> m_actionFailures;
    QHash<ElementHandle, Reply<std::optional<ElementHandle>>> m_hits;
    QHash<QString, Duration> m_latency;
    QList<Call> m_calls;
    std::optional<bool> m_enabled = true;
    int m_requestTrustCount = 0;
};

} // namespace Platform::Accessibility
