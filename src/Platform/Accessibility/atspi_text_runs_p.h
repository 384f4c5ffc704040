#pragma once
// The runs of text attributes of elements that hold their words in their own text (Firefox's
// blocks, whose emphasis is an attribute of the text and no element). Bus thread only.

#include "Platform/Accessibility/atspi_connection_p.h"

#include <qcoro/qcorotask.h>

#include <QList>
#include <QString>
#include <QStringList>

namespace Platform::Accessibility {

struct TextRunsOf
{
    ElementHandle element;
    // Its own text, which the runs' offsets are read against.
    QString text;
};

// Per element, in order: its runs with any attribute, "start,end,name:value;..." each (UTF-16
// offsets of its text); all elements asked at once, a run a round, 64 rounds at the most.
QCoro::Task<QList<QStringList>> readTextRuns(AtspiConnection& connection, QList<TextRunsOf> elements,
                                             AccessibilityBus::Timeout timeout);

} // namespace Platform::Accessibility
