// The fake bus with texts: range and position-range reads are answered from each element's
// scripted text by their parameter (the plain fake answers by name alone), after the fake's own
// latency, hang and call log. It keeps the ranges asked for and lets a test act after each read,
// for example to move the clock on between the reads of one bounded read.
#pragma once

#include "Platform/Accessibility/fake_accessibility_bus.h"

#include <functional>

namespace AccessibilityKit::testing {

class FieldTestBus final : public Platform::Accessibility::AccessibilityBus
{
public:
    using ElementHandle = Platform::Accessibility::ElementHandle;
    using RawValue = Platform::Accessibility::RawValue;
    template<typename T>
    using Reply = Platform::Accessibility::Reply<T>;

    explicit FieldTestBus(fdn::Executor& executor, fdn::Clock& clock = fdn::defaultClock()) : fake(executor, clock) {}

    // The element's text for range reads; "AXNumberOfCharacters" is scripted with it.
    void setText(const ElementHandle& element, const QString& text);
    // Range reads of `element` fail with `status`, its text notwithstanding.
    void failRanges(const ElementHandle& element, std::int32_t status);
    QList<Platform::Accessibility::TextRange> askedRanges() const { return m_ranges; }

    Platform::Accessibility::FakeAccessibilityBus fake;
    std::function<void()> afterCall;

    fdn::Executor& executor() override { return fake.executor(); }
    ElementHandle systemWideElement() const override { return fake.systemWideElement(); }
    QCoro::Task<Reply<ElementHandle>> applicationElement(qint32 pid, Timeout timeout) override
    {
        return fake.applicationElement(pid, timeout);
    }
    QCoro::Task<Reply<qint32>> processIdentifier(ElementHandle element, Timeout timeout) override
    {
        return fake.processIdentifier(element, timeout);
    }
    QCoro::Task<Reply<RawValue>> copyAttributeValue(ElementHandle element, QString attribute, Timeout timeout) override
    {
        const Reply<RawValue> reply = co_await fake.copyAttributeValue(element, attribute, timeout);
        called();
        co_return reply;
    }
    QCoro::Task<Reply<Platform::Accessibility::MultipleValues>> copyMultipleAttributeValues(ElementHandle element,
                                                                                            QStringList attributes,
                                                                                            Timeout timeout) override
    {
        const Reply<Platform::Accessibility::MultipleValues> reply = co_await fake.copyMultipleAttributeValues(
            element, attributes, timeout);
        called();
        co_return reply;
    }
    QCoro::Task<Reply<RawValue>> copyParameterizedAttributeValue(ElementHandle element, QString attribute,
                                                                 RawValue parameter, Timeout timeout) override
    {
        if (const auto* range = std::get_if<Platform::Accessibility::TextRange>(&parameter))
            m_ranges.append(*range);
        const Reply<RawValue> reply = co_await answerFromText(element, attribute, parameter, timeout);
        called();
        co_return reply;
    }
    QCoro::Task<Reply<bool>> isAttributeSettable(ElementHandle element, QString attribute, Timeout timeout) override
    {
        return fake.isAttributeSettable(element, attribute, timeout);
    }
    QCoro::Task<Reply<std::monostate>> setAttributeValue(ElementHandle element, QString attribute, RawValue value,
                                                         Timeout timeout) override
    {
        return fake.setAttributeValue(element, attribute, value, timeout);
    }
    QCoro::Task<Reply<std::monostate>> performAction(ElementHandle element, QString action, Timeout timeout) override
    {
        return fake.performAction(element, action, timeout);
    }
    QCoro::Task<Reply<std::optional<ElementHandle>>> elementAtPosition(ElementHandle element,
                                                                       Platform::Accessibility::Point point,
                                                                       Timeout timeout) override
    {
        return fake.elementAtPosition(element, point, timeout);
    }
    QCoro::Task<std::optional<bool>> isEnabled(Timeout timeout) override { return fake.isEnabled(timeout); }
    QCoro::Task<bool> requestTrust(Timeout timeout) override { return fake.requestTrust(timeout); }

private:
    QCoro::Task<Reply<RawValue>> answerFromText(ElementHandle element, QString attribute, RawValue parameter,
                                                Timeout timeout);
    void called()
    {
        if (afterCall)
            afterCall();
    }

    QHash<ElementHandle, QString> m_texts;
    QSet<ElementHandle> m_failingRanges;
    QList<Platform::Accessibility::TextRange> m_ranges;
};

} // namespace AccessibilityKit::testing
