// The AT-SPI2 implementation of AccessibilityBus over QtDBus. It owns one event-loop thread
// with its own connection to the accessibility bus; connecting (which blocks) happens there,
// on first use and again after the bus went away, never on the main thread.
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

class AtspiEventSource;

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

    // One read's bus calls, shared by the attributes that need the same call.
    class Batch;

private:
    friend class Batch;
    friend class AtspiEventSource;

    // Bus thread only: the connection, opened when missing; false when the bus cannot be had.
    QCoro::Task<bool> ensureConnected(Timeout timeout);
    QDBusPendingCall send(const QDBusMessage& message, Timeout timeout);
    QCoro::Task<Atspi::OffsetUnit> offsetUnit(QString busName, Timeout timeout);

    QCoro::Task<Reply<RawValue>> readAttribute(std::shared_ptr<Batch> batch, QString attribute);
    QCoro::Task<Reply<QString>> wholeText(std::shared_ptr<Batch> batch);
    QCoro::Task<Reply<QString>> valueText(std::shared_ptr<Batch> batch);
    QCoro::Task<Reply<RawValue>> focusedDescendant(ElementHandle root, Timeout timeout);
    QCoro::Task<Reply<RawValue>> activeApplication(Timeout timeout);
    // The applications not of this process: ours answers on a main thread that may be the one
    // waiting for the search.
    QCoro::Task<QList<ElementHandle>> otherApplications(QList<ElementHandle> applications, Timeout timeout);
    // The child window of `element` in the active state.
    QCoro::Task<Reply<RawValue>> activeWindow(ElementHandle element, Timeout timeout);
    // The first showing descendant (level by level, bounded) whose AT-SPI role is in `roles`.
    QCoro::Task<Reply<ElementHandle>> descendantWithRole(ElementHandle root, QList<quint32> roles, Timeout timeout);
    // The menu bar of the element's active window (or of the element itself).
    QCoro::Task<Reply<RawValue>> menuBar(ElementHandle element, Timeout timeout);
    // The address of the page shown in the element's document ("DocURL" or "URI").
    QCoro::Task<Reply<RawValue>> documentAddress(ElementHandle element, Timeout timeout);
    // As the toolkit counts characters; `selectedRange` in UTF-16.
    QCoro::Task<Reply<TextRange>> toolkitSelectedRange(std::shared_ptr<Batch> batch);
    QCoro::Task<Reply<TextRange>> selectedRange(std::shared_ptr<Batch> batch);
    QCoro::Task<Reply<QString>> textInRange(std::shared_ptr<Batch> batch, TextRange range);
    // The bounds of a range of the element's text, in UTF-16 units.
    QCoro::Task<Reply<RawValue>> rangeBounds(std::shared_ptr<Batch> batch, TextRange range);
    // Wayland: the screen place of the element's window, which the toolkit's positions leave out.
    QCoro::Task<std::optional<QPoint>> windowPlace(std::shared_ptr<Batch> batch);
    QCoro::Task<std::optional<QPoint>> windowPlace(ElementHandle element, Timeout timeout);
    // The character at a screen point, as a UTF-16 range.
    QCoro::Task<Reply<RawValue>> rangeAtPoint(std::shared_ptr<Batch> batch, Point point);
    // The line holding a UTF-16 index, its line break included.
    QCoro::Task<Reply<TextRange>> lineAt(std::shared_ptr<Batch> batch, qint64 utf16Index);
    QCoro::Task<Reply<std::monostate>> setSelectedRange(ElementHandle element, TextRange range, Timeout timeout);
    QCoro::Task<Reply<std::monostate>> replaceSelection(ElementHandle element, QString text, Timeout timeout);
    // The selection as (element, offset) positions; with `descend`, where its words are: inside a
    // web editor's static-text leaf when it lies in one.
    QCoro::Task<Reply<RawValue>> selectedTextPositions(ElementHandle element, Timeout timeout, bool descend);
    QCoro::Task<Reply<std::monostate>> setSelectedPositions(ElementHandle element, RawValue value, Timeout timeout);
    // What a tree read brings of each element: every element's text ("AXTextTree"), only the
    // static texts' ("AXStaticTextTree"), or those with the static texts' frames as well
    // ("AXStaticTextFrameTree").
    enum class TextTreeReach { allTexts, leafTexts, leafTextsAndFrames };
    static std::optional<TextTreeReach> textTreeReach(const QString& attribute);
    // `root` and its descendants (12 levels, 4,000 elements; none below a static text), parents
    // before children: a string list of bus name, path, parent's index (-1 for the root), role and
    // text for each, with leafTextsAndFrames then the screen x, y, width and height of each of the
    // first 400 static texts in document order (four empty strings for every other element and
    // where a frame cannot be read).
    QCoro::Task<Reply<RawValue>> textTree(ElementHandle root, Timeout timeout, TextTreeReach reach);

    const Limits m_limits;
    std::unique_ptr<fdn::EventLoopThread> m_thread;
    // Bus thread only from here on.
    std::optional<QDBusConnection> m_bus;
    QString m_connectionName;
    QElapsedTimer m_lastConnectAttempt;
    QHash<QString, Atspi::OffsetUnit> m_offsetUnits;
    // Whether a bus name is of this process; a unique name is not given twice on one bus.
    QHash<QString, bool> m_ownBusNames;
    const qint64 m_ownProcess;
    // Counts connections made, so the event source sees when it must register again.
    quint64 m_connectionGeneration = 0;
    std::unique_ptr<AtspiEventSource> m_events;
};

} // namespace Platform::Accessibility
