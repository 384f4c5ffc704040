#pragma once
// Where a dictation's text would have gone when its key was pressed: the focused field's caret,
// with enough of the field's text to tell later that the field still holds that text.

#include "AccessibilityKit/ax_values.h"
#include "Foundation/clock.h"

#include <QCoro/QCoroTask>

#include <cstddef>
#include <optional>

namespace AccessibilityKit {

class AXElementCore;

struct AXPressPlace
{
    AXElementRef element;
    // In UTF-16 units, as the field's selection reads.
    qint64 caret = 0;
    // The field's text by its length and hash: a long text is never kept.
    qint64 textLength = 0;
    size_t textHash = 0;

    bool operator==(const AXPressPlace&) const = default;
};

// Main thread.
class DictationAXPressPlaces
{
public:
    // A browser shows its new caret a moment after it was set: up to `settle` on `clock`.
    explicit DictationAXPressPlaces(AXElementCore& core, fdn::Clock& clock = fdn::SystemClock::instance(),
                                    fdn::Duration settle = std::chrono::milliseconds(500))
        : m_core(core)
        , m_clock(clock)
        , m_settle(settle)
    {
    }

    // The caret of `element` with nothing selected; nothing for a selection (the text would have
    // gone over it) or a field that cannot be read.
    QCoro::Task<std::optional<AXPressPlace>> read(AXElementRef element);
    // Where `element` is the press's field, still holds the press's text and has had some of it
    // selected since, the selection collapsed to the press's caret. True when the field reads back
    // so; otherwise the field is as it was found (or as the application left it).
    QCoro::Task<bool> restore(AXPressPlace place, AXElementRef element);

private:
    struct Reading
    {
        QString text;
        AXRange selection;
    };
    QCoro::Task<std::optional<Reading>> readField(AXElementRef element);

    AXElementCore& m_core;
    fdn::Clock& m_clock;
    const fdn::Duration m_settle;
};

} // namespace AccessibilityKit
