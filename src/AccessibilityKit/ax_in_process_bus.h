// Our own process's elements, answered in process through QAccessible on the main thread.
// Calling ourselves over the accessibility bus while the main thread waits for the answer would
// deadlock, so elements of our own process (the main-thread placement) go through this bus
// instead. It speaks the same names and status codes as the system bus; element handles carry
// the object paths Qt's bridge publishes, so an element of ours that came over the bus resolves
// here too.
#pragma once

#include "Platform/Accessibility/accessibility_bus.h"

class QAccessibleInterface;
class QObject;

namespace AccessibilityKit {

class AXInProcessBus final : public Platform::Accessibility::AccessibilityBus
{
public:
    using ElementHandle = Platform::Accessibility::ElementHandle;

    // The bus name our own handles carry when they were not learnt from the bus.
    static const QString& ownBusName();

    // The handle of a widget or other accessible object of ours; a null handle without one.
    static ElementHandle handleFor(QObject* object);
    static ElementHandle handleFor(QAccessibleInterface* element, const QString& busName = ownBusName());
    // The live element behind a handle, or null once it is gone. Main thread only.
    static QAccessibleInterface* resolve(const ElementHandle& element);

    fdn::Executor& executor() override;
    ElementHandle systemWideElement() const override;
    QCoro::Task<Platform::Accessibility::Reply<ElementHandle>> applicationElement(qint32 pid, Timeout timeout) override;
    QCoro::Task<Platform::Accessibility::Reply<qint32>> processIdentifier(ElementHandle element,
                                                                          Timeout timeout) override;
    QCoro::Task<Platform::Accessibility::Reply<Platform::Accessibility::RawValue>> copyAttributeValue(
        ElementHandle element, QString attribute, Timeout timeout) override;
    QCoro::Task<Platform::Accessibility::Reply<Platform::Accessibility::MultipleValues>> copyMultipleAttributeValues(
        ElementHandle element, QStringList attributes, Timeout timeout) override;
    QCoro::Task<Platform::Accessibility::Reply<Platform::Accessibility::RawValue>> copyParameterizedAttributeValue(
        ElementHandle element, QString attribute, Platform::Accessibility::RawValue parameter,
        Timeout timeout) override;
    QCoro::Task<Platform::Accessibility::Reply<bool>> isAttributeSettable(ElementHandle element, QString attribute,
                                                                          Timeout timeout) override;
    QCoro::Task<Platform::Accessibility::Reply<std::monostate>> setAttributeValue(
        ElementHandle element, QString attribute, Platform::Accessibility::RawValue value, Timeout timeout) override;
    QCoro::Task<Platform::Accessibility::Reply<std::monostate>> performAction(ElementHandle element, QString action,
                                                                              Timeout timeout) override;
    QCoro::Task<Platform::Accessibility::Reply<std::optional<ElementHandle>>> elementAtPosition(
        ElementHandle element, Platform::Accessibility::Point point, Timeout timeout) override;
    QCoro::Task<std::optional<bool>> isEnabled(Timeout timeout) override;
    QCoro::Task<bool> requestTrust(Timeout timeout) override;

    // The synchronous answers behind the calls above.
    static Platform::Accessibility::Reply<Platform::Accessibility::RawValue> read(const ElementHandle& element,
                                                                                  const QString& attribute);
    static Platform::Accessibility::Reply<bool> settable(const ElementHandle& element, const QString& attribute);
    static Platform::Accessibility::Reply<std::monostate> write(const ElementHandle& element, const QString& attribute,
                                                                const Platform::Accessibility::RawValue& value);
    static Platform::Accessibility::Reply<std::monostate> act(const ElementHandle& element, const QString& action);
    static Platform::Accessibility::Reply<Platform::Accessibility::RawValue> readParameterized(
        const ElementHandle& element, const QString& attribute, const Platform::Accessibility::RawValue& parameter);
    static Platform::Accessibility::Reply<ElementHandle> applicationReply(qint32 pid);
    static Platform::Accessibility::Reply<qint32> processReply(const ElementHandle& element);
    static Platform::Accessibility::Reply<Platform::Accessibility::MultipleValues> readMultiple(
        const ElementHandle& element, const QStringList& attributes);
    static Platform::Accessibility::Reply<std::optional<ElementHandle>> hitTest(const ElementHandle& element,
                                                                                Platform::Accessibility::Point point);
};

} // namespace AccessibilityKit
