#include "AccessibilityKit/dictation_ax_press_place.h"

#include "AccessibilityKit/ax_element_core.h"

namespace AccessibilityKit {

namespace {

constexpr fdn::Duration settlePoll = std::chrono::milliseconds(10);

QList<AXAttributeRequest> placeRequests()
{
    return {{QString(AXAttribute::value), AXAttributeKind::string},
            {QString(AXAttribute::selectedTextRange), AXAttributeKind::range}};
}

bool holdsTheTextOf(const QString& text, const AXPressPlace& place)
{
    return text.size() == place.textLength && qHash(text) == place.textHash;
}

} // namespace

QCoro::Task<std::optional<DictationAXPressPlaces::Reading>> DictationAXPressPlaces::readField(AXElementRef element)
{
    const AXResult<AXAttributeValues> read = co_await m_core.values(placeRequests(), std::move(element));
    const AXAttributeValues* values = std::get_if<AXAttributeValues>(&read);
    if (!values)
        co_return std::nullopt;
    const std::optional<QString> text = values->string(QString(AXAttribute::value));
    const std::optional<AXRange> selection = values->range(QString(AXAttribute::selectedTextRange));
    if (!text || !selection || selection->location < 0 || selection->location + selection->length > text->size())
        co_return std::nullopt;
    co_return Reading{*text, *selection};
}

QCoro::Task<std::optional<AXPressPlace>> DictationAXPressPlaces::read(AXElementRef element)
{
    const std::optional<Reading> field = co_await readField(element);
    if (!field || field->selection.length != 0)
        co_return std::nullopt;
    co_return AXPressPlace{std::move(element), field->selection.location, field->text.size(), qHash(field->text)};
}

QCoro::Task<bool> DictationAXPressPlaces::restore(AXPressPlace place, AXElementRef element)
{
    if (!element.isSameElement(place.element))
        co_return false;
    const std::optional<Reading> now = co_await readField(element);
    // A caret that moved alone is where the user put it; only a selection over the same text is
    // undone.
    if (!now || now->selection.length == 0 || !holdsTheTextOf(now->text, place))
        co_return false;
    const AXRange caret{place.caret, 0};
    const AXResult<AXSuccess> set = co_await m_core.setValue(AXAttributeValue(caret),
                                                             QString(AXAttribute::selectedTextRange), element);
    if (failureOf(set))
        co_return false;
    const fdn::ContinuousInstant deadline = m_clock.continuousNow() + m_settle;
    for (;;) {
        const std::optional<Reading> after = co_await readField(element);
        if (after && after->selection == caret && holdsTheTextOf(after->text, place))
            co_return true;
        if (!after || !holdsTheTextOf(after->text, place) || !(m_clock.continuousNow() < deadline))
            co_return false;
        co_await m_clock.sleep(settlePoll);
    }
}

} // namespace AccessibilityKit
