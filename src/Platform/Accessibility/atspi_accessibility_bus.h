// The AT-SPI2 implementation of AccessibilityBus over QtDBus. It owns one event-loop thread
// with its own connection to the accessibility bus; connecting (which blocks) happens there,
// on first use and again after the bus went away, never on the main thread. The bus maps the
// interface's names onto its parts: the connection, an element's text, the tree searches, a web
// editor's text positions and the event source, all on that thread.
#pragma once

#include "Platform/Accessibility/accessibility_bus.h"
#include "Platform/Accessibility/accessibility_events.h"
#include "Platform/Accessibility/atspi_mapping.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QElapsedTimer>
#include <QPoint>

#include <memory>

namespace fdn {
class EventLoopThread;
}

namespace Platform::Accessibility {

class AtspiBatch;
class AtspiConnection;
class AtspiElementSearch;
class AtspiEventSource;
class AtspiTextAccess;
class AtspiTextPositions;

class AtspiAccessibilityBus final : public AccessibilityBus
{
public:
    explicit AtspiAccessibilityBus(Limits limits = {}, EventLimits eventLimits = {});
    ~AtspiAccessibilityBus() override;
    AtspiAccessibilityBus(const AtspiAccessibilityBus&) = delete;
    AtspiAccessibilityBus& operator=(const AtspiAccessibilityBus&) = delete;

    fdn::Executor& executor() override;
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

    // Events of other applications, over this bus's connection and on its thread.
    AccessibilityEventSource& events();

private:
    // One attribute of a batch's element, its calls shared with the batch's other reads.
    QCoro::Task<Reply<RawValue>> readAttribute(std::shared_ptr<AtspiBatch> batch, QString attribute);

    const Limits m_limits;
    std::unique_ptr<fdn::EventLoopThread> m_thread;
    // Bus thread only from here on; made and destroyed with the bus. The connection (ended on the
    // bus thread) goes after every part that calls over it.
    std::unique_ptr<AtspiConnection> m_connection;
    std::unique_ptr<AtspiTextAccess> m_text;
    std::unique_ptr<AtspiElementSearch> m_search;
    std::unique_ptr<AtspiTextPositions> m_positions;
    std::unique_ptr<AtspiEventSource> m_events;
};

} // namespace Platform::Accessibility
