// The fake bus with texts: range and position-range reads are answered from each element's
// scripted text by their parameter (the plain fake answers by name alone), after the fake's own
// latency, hang and call log.
#pragma once

#include "Platform/Accessibility/fake_accessibility_bus.h"

namespace AccessibilityKit::testing {

class FieldTestBus final : public Platform::Accessibility::AccessibilityBus
{
public:
    using ElementHandle = Platform::Accessibility::ElementHandle;
    using RawValue = Platform::Accessibility::RawValue;
    template<typename T>
    using Reply = Platform::Accessibility::Reply<T>;

    explicit FieldTestBus(fdn::Executor& executor) : fake(executor) {}

    // The element's text for range reads; "AXNumberOfCharacters" is scripted with it.
    void setText(const ElementHandle& element, const QString& text);

    Platform::Accessibility::FakeAccessibilityBus fake;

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
        return fake.copyAttributeValue(element, attribute, timeout);
    }
    QCoro::Task<Reply<Platform::Accessibility::MultipleValues>> copyMultipleAttributeValues(ElementHandle element,
                                                                                            QStringList attributes,
                                                                                            Timeout timeout) override
    {
        return fake.copyMultipleAttributeValues(element, attributes, timeout);
    }
    QCoro::Task<Reply<RawValue>> copyParameterizedAttributeValue(ElementHandle element, QString attribute,
                                                                 RawValue parameter, Timeout timeout) override;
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
    QHash<ElementHandle, QString> m_texts;
};

} // namespace AccessibilityKit::testing
