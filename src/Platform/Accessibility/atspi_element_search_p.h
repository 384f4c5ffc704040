#pragma once

// The searches of an application's tree over the bus: the focused element, the active window and
// application, a menu bar, a document's address. Bus thread only.

#include "Platform/Accessibility/atspi_connection_p.h"

namespace Platform::Accessibility {

class AtspiElementSearch
{
public:
    using Timeout = AccessibilityBus::Timeout;

    AtspiElementSearch(AtspiConnection& connection, Limits limits);
    AtspiElementSearch(const AtspiElementSearch&) = delete;
    AtspiElementSearch& operator=(const AtspiElementSearch&) = delete;

    QCoro::Task<Reply<RawValue>> focusedDescendant(ElementHandle root, Timeout timeout);
    QCoro::Task<Reply<RawValue>> activeApplication(Timeout timeout);
    // The child window of `element` in the active state.
    QCoro::Task<Reply<RawValue>> activeWindow(ElementHandle element, Timeout timeout);
    // The first showing descendant (level by level, bounded) whose AT-SPI role is in `roles`.
    QCoro::Task<Reply<ElementHandle>> descendantWithRole(ElementHandle root, QList<quint32> roles, Timeout timeout);
    // The menu bar of the element's active window (or of the element itself).
    QCoro::Task<Reply<RawValue>> menuBar(ElementHandle element, Timeout timeout);
    // The address of the page shown in the element's document ("DocURL" or "URI").
    QCoro::Task<Reply<RawValue>> documentAddress(ElementHandle element, Timeout timeout);

private:
    QCoro::Task<QList<Reply<Atspi::StateSet>>> statesOf(QList<ElementHandle> level, Timeout timeout);
    // A level of the focus search; `unanswered` when a call for it went unanswered in time.
    struct FocusLevel
    {
        QList<ElementHandle> elements;
        bool unanswered = false;
    };
    QCoro::Task<FocusLevel> focusSearchLevelBelow(QList<ElementHandle> showing, qsizetype room, bool applications,
                                                  Timeout timeout);
    // The first showing element below `root` that reports both the focus and editable text.
    QCoro::Task<std::optional<ElementHandle>> focusedEditableDescendant(ElementHandle root, Timeout timeout);

    AtspiConnection& m_connection;
    const Limits m_limits;
};

} // namespace Platform::Accessibility
