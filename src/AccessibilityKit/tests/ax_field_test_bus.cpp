#include "AccessibilityKit/tests/ax_field_test_bus.h"

namespace AccessibilityKit::testing {

namespace Bus = Platform::Accessibility;

void FieldTestBus::setText(const ElementHandle& element, const QString& text)
{
    m_texts.insert(element, text);
    fake.setAttribute(element, QStringLiteral("AXNumberOfCharacters"), qint64(text.size()));
}

void FieldTestBus::failRanges(const ElementHandle& element, std::int32_t status)
{
    m_failingRanges.insert(element);
    fake.setFailure(element, QStringLiteral("AXStringForRange"), status);
    fake.setFailure(element, QStringLiteral("AXStringForTextMarkerRange"), status);
}

QCoro::Task<FieldTestBus::Reply<FieldTestBus::RawValue>> FieldTestBus::answerFromText(ElementHandle element,
                                                                                      QString attribute,
                                                                                      RawValue parameter,
                                                                                      Timeout timeout)
{
    // The fake logs the call and keeps its latency and hangs; its answer by name stands unless
    // the parameter names a scripted text.
    const Reply<RawValue> scripted = co_await fake.copyParameterizedAttributeValue(element, attribute, parameter,
                                                                                   timeout);
    if (scripted.status == Bus::Status::cannotComplete || scripted.status == Bus::Status::invalidElement
        || m_failingRanges.contains(element))
        co_return scripted;
    ElementHandle holder = element;
    Bus::TextRange range;
    if (attribute == QLatin1String("AXStringForRange")) {
        const auto* asked = std::get_if<Bus::TextRange>(&parameter);
        if (!asked)
            co_return Reply<RawValue>::failed(Bus::Status::illegalArgument);
        range = *asked;
    } else if (attribute == QLatin1String("AXStringForTextMarkerRange")) {
        const auto* markers = std::get_if<Bus::TextPositionRange>(&parameter);
        if (!markers || markers->start.element != markers->end.element)
            co_return Reply<RawValue>::failed(Bus::Status::illegalArgument);
        holder = markers->start.element;
        range = {markers->start.offset, markers->end.offset - markers->start.offset};
    } else {
        co_return scripted;
    }
    const auto text = m_texts.constFind(holder);
    if (text == m_texts.constEnd())
        co_return scripted;
    if (range.location < 0 || range.length < 0 || range.location + range.length > text->size())
        co_return Reply<RawValue>::failed(Bus::Status::illegalArgument);
    co_return Reply<RawValue>{Bus::Status::success, RawValue(text->mid(range.location, range.length))};
}

} // namespace AccessibilityKit::testing
