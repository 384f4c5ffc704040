// A fake bus whose text elements answer "AXStringForRange" with the slice of their text that the
// range asks for (the plain fake answers every range alike), and that lets a test act after each
// call, for example to move the clock on between the reads of one bounded read.
#pragma once

#include "Platform/Accessibility/fake_accessibility_bus.h"

#include <functional>

namespace AccessibilityKit::testing {

class TextBus final : public Platform::Accessibility::AccessibilityBus
{
public:
    using ElementHandle = Platform::Accessibility::ElementHandle;
    using RawValue = Platform::Accessibility::RawValue;
    template<typename T>
    using Reply = Platform::Accessibility::Reply<T>;

    explicit TextBus(fdn::Executor& executor) : fake(executor) {}

    // Ranges of `element` are sliced out of `text`, which is also its count.
    void setText(const ElementHandle& element, const QString& text)
    {
        m_texts.insert(element, text);
        fake.setAttribute(element, QStringLiteral("AXNumberOfCharacters"), qint64(text.size()));
        fake.setAttribute(element, QStringLiteral("AXStringForRange"), QString());
    }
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
        const auto* range = std::get_if<Platform::Accessibility::TextRange>(&parameter);
        if (range)
            m_ranges.append(*range);
        Reply<RawValue> reply = co_await fake.copyParameterizedAttributeValue(element, attribute, parameter, timeout);
        const auto text = m_texts.constFind(element);
        if (reply.ok() && range && text != m_texts.constEnd())
            reply.value = text->mid(range->location, range->length);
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
    void called()
    {
        if (afterCall)
            afterCall();
    }

    QHash<ElementHandle, QString> m_texts;
    QList<Platform::Accessibility::TextRange> m_ranges;
};

} // namespace AccessibilityKit::testing
