// The AT-SPI bus: its connection on the bus thread, the attribute reads (one batch of shared
// calls per read) and writes, actions and hit tests. The calls and reply readers are in
// atspi_replies_p.h, the tree searches in atspi_element_search.cpp.

#include "Platform/Accessibility/atspi_accessibility_bus.h"

#include "Platform/Accessibility/atspi_event_source.h"
#include "Platform/Accessibility/atspi_replies_p.h"
#include "Platform/Accessibility/wayland_window_place.h"

#include <QCoreApplication>
#include <QDBusVariant>
#include <QHash>
#include <qcoro/qcorodbuspendingcall.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Platform::Accessibility {
namespace {

using namespace std::chrono_literals;
using namespace Atspi;

const QString axRole = QStringLiteral("AXRole");
const QString axSubrole = QStringLiteral("AXSubrole");
const QString axRoleDescription = QStringLiteral("AXRoleDescription");
const QString axTitle = QStringLiteral("AXTitle");
const QString axDescription = QStringLiteral("AXDescription");
const QString axIdentifier = QStringLiteral("AXIdentifier");
const QString axPlaceholderValue = QStringLiteral("AXPlaceholderValue");
const QString axFocused = QStringLiteral("AXFocused");
const QString axEnabled = QStringLiteral("AXEnabled");
const QString axIsEditable = QStringLiteral("AXIsEditable");
const QString axValue = QStringLiteral("AXValue");
const QString axNumberOfCharacters = QStringLiteral("AXNumberOfCharacters");
const QString axSelectedTextRange = QStringLiteral("AXSelectedTextRange");
const QString axSelectedText = QStringLiteral("AXSelectedText");
const QString axSelectedTextMarkerRange = QStringLiteral("AXSelectedTextMarkerRange");
// The selected range and the text's length as the toolkit counts them: no text is read for them.
const QString axToolkitSelectedRange = QStringLiteral("AXToolkitSelectedRange");
const QString axToolkitCharacterCount = QStringLiteral("AXToolkitCharacterCount");
const QString axPosition = QStringLiteral("AXPosition");
const QString axSize = QStringLiteral("AXSize");
const QString axParent = QStringLiteral("AXParent");
const QString axChildren = QStringLiteral("AXChildren");
const QString axStringForRange = QStringLiteral("AXStringForRange");
const QString axBoundsForRange = QStringLiteral("AXBoundsForRange");
const QString axStringForTextMarkerRange = QStringLiteral("AXStringForTextMarkerRange");
const QString axRangeForPosition = QStringLiteral("AXRangeForPosition");
const QString axLineForIndex = QStringLiteral("AXLineForIndex");
const QString axBoundsForTextMarkerRange = QStringLiteral("AXBoundsForTextMarkerRange");
const QString axNextTextMarker = QStringLiteral("AXNextTextMarkerForTextMarker");
const QString axPreviousTextMarker = QStringLiteral("AXPreviousTextMarkerForTextMarker");
const QString axTextMarkerRangeForUnorderedTextMarkers = QStringLiteral("AXTextMarkerRangeForUnorderedTextMarkers");
const QString axTextMarkerRangeForUIElement = QStringLiteral("AXTextMarkerRangeForUIElement");
const QString axTextMarkerRangeForLine = QStringLiteral("AXTextMarkerRangeForLine");
const QString axPress = QStringLiteral("AXPress");
const QString axFocusedUIElement = QStringLiteral("AXFocusedUIElement");
const QString axFocusedApplication = QStringLiteral("AXFocusedApplication");
const QString axFocusedWindow = QStringLiteral("AXFocusedWindow");
const QString axMenuBar = QStringLiteral("AXMenuBar");
const QString axMenuItemCmdChar = QStringLiteral("AXMenuItemCmdChar");
const QString axURL = QStringLiteral("AXURL");
// The document a window shows, as the document interface names it (DocURL, else URI).
const QString axDocument = QStringLiteral("AXDocument");
// The frame with ACTIVE, else the first showing one: the same answer as the focused window.
const QString axMainWindow = QStringLiteral("AXMainWindow");
// Web content's DOM classes and id, from the object attributes "class" and "id".
const QString axDOMClassList = QStringLiteral("AXDOMClassList");
const QString axDOMIdentifier = QStringLiteral("AXDOMIdentifier");
// Its selection in the leaf that holds it.
const QString axSelectedTextPositions = QStringLiteral("AXSelectedTextPositions");
const QString placeholderKey = QStringLiteral("placeholder-text");
const QString xmlRolesKey = QStringLiteral("xml-roles");

constexpr int focusableState = 11;
// GTK measures a range character by character (half a second for 8,000, its window frozen
// meanwhile): a longer range is measured by its first and last 128 units.
constexpr qint64 wholeBoundsLimit = 256;
constexpr qint64 boundsEndLength = 128;
constexpr quint32 lineGranularity = 3;
constexpr quint32 lineStartBoundary = 5;
constexpr quint32 screenCoordinates = 0, windowCoordinates = 1;

Rect unitedBounds(const Rect& a, const Rect& b)
{
    if (a.size.width <= 0 || a.size.height <= 0)
        return b;
    if (b.size.width <= 0 || b.size.height <= 0)
        return a;
    const double left = std::min(a.origin.x, b.origin.x);
    const double top = std::min(a.origin.y, b.origin.y);
    const double right = std::max(a.origin.x + a.size.width, b.origin.x + b.size.width);
    const double bottom = std::max(a.origin.y + a.size.height, b.origin.y + b.size.height);
    return Rect{Point{left, top}, Size{right - left, bottom - top}};
}

constexpr auto reconnectInterval = 1s;
constexpr qsizetype maxCachedToolkits = 512;

} // namespace

class AtspiAccessibilityBus::Batch
{
public:
    Batch(AtspiAccessibilityBus& owner, ElementHandle element, Timeout timeout)
        : bus(owner)
        , element(std::move(element))
        , timeout(timeout)
    {
    }

    SharedReply call(const QString& interface, const QString& method, const QVariantList& arguments = {})
    {
        const QString key = callKey(interface, method, arguments);
        if (const auto it = m_calls.constFind(key); it != m_calls.constEnd())
            return *it;
        SharedReply pending(bus.send(methodCall(element, interface, method, arguments), timeout));
        m_calls.insert(key, pending);
        return pending;
    }

    SharedReply property(const QString& interface, const QString& name)
    {
        return call(propertiesInterface, QString::fromLatin1("Get"), args(interface, name));
    }

    SharedReply role() { return call(accessibleInterface, QString::fromLatin1("GetRole")); }
    SharedReply state() { return call(accessibleInterface, QString::fromLatin1("GetState")); }
    SharedReply attributes() { return call(accessibleInterface, QString::fromLatin1("GetAttributes")); }
    SharedReply characterCount() { return property(textInterface, QString::fromLatin1("CharacterCount")); }

    AtspiAccessibilityBus& bus;
    const ElementHandle element;
    const Timeout timeout;
    // The element's text once read whole, in UTF-16.
    std::optional<Reply<QString>> text;
    // Nothing else of the element is read with it: no other read shares its text.
    bool readsOneAttribute = false;

private:
    QHash<QString, SharedReply> m_calls;
};

AtspiAccessibilityBus::AtspiAccessibilityBus(Limits limits, EventLimits eventLimits)
    : m_limits(limits)
    , m_thread(std::make_unique<fdn::EventLoopThread>(QString::fromLatin1("com.vorela.accessibility.bus")))
    , m_ownProcess(QCoreApplication::applicationPid())
{
    AtspiEventSource::Settings eventSettings;
    eventSettings.limits = eventLimits;
    m_events = std::make_unique<AtspiEventSource>(*this, eventSettings);
    static std::atomic<int> serial = 0;
    m_connectionName = QString::fromLatin1("vorela-accessibility-%1").arg(++serial);
}

AtspiAccessibilityBus::~AtspiAccessibilityBus()
{
    m_thread->executor().post([this] {
        m_events.reset();
        if (m_bus) {
            m_bus.reset();
            QDBusConnection::disconnectFromBus(m_connectionName);
        }
    });
    m_thread->stop();
}

fdn::Executor& AtspiAccessibilityBus::executor()
{
    return m_thread->executor();
}

AccessibilityEventSource& AtspiAccessibilityBus::events()
{
    return *m_events;
}

ElementHandle AtspiAccessibilityBus::systemWideElement() const
{
    return {registryService, rootPath};
}

QCoro::Task<bool> AtspiAccessibilityBus::ensureConnected(Timeout timeout)
{
    Q_ASSERT(m_thread->executor().isCurrent());
    if (m_bus && m_bus->isConnected())
        co_return true;
    if (m_lastConnectAttempt.isValid() && m_lastConnectAttempt.elapsed() < reconnectInterval.count() * 1000)
        co_return false;
    m_lastConnectAttempt.start();
    if (m_bus) {
        m_bus.reset();
        QDBusConnection::disconnectFromBus(m_connectionName);
    }
    m_offsetUnits.clear();
    m_ownBusNames.clear();
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected())
        co_return false;
    const QDBusMessage request = QDBusMessage::createMethodCall(
        QString::fromLatin1("org.a11y.Bus"), QString::fromLatin1("/org/a11y/bus"), QString::fromLatin1("org.a11y.Bus"),
        QString::fromLatin1("GetAddress"));
    const QDBusMessage answer = co_await session.asyncCall(request, milliseconds(timeout));
    const Reply<QString> address = asString(answer);
    if (!address.ok() || address.value.isEmpty())
        co_return false;
    // Blocks while the connection is made: this runs on the bus thread only.
    QDBusConnection bus = QDBusConnection::connectToBus(address.value, m_connectionName);
    if (!bus.isConnected()) {
        QDBusConnection::disconnectFromBus(m_connectionName);
        co_return false;
    }
    m_bus.emplace(bus);
    ++m_connectionGeneration;
    m_lastConnectAttempt.invalidate();
    co_return true;
}

QDBusPendingCall AtspiAccessibilityBus::send(const QDBusMessage& message, Timeout timeout)
{
    if (!m_bus || !m_bus->isConnected())
        return QDBusPendingCall::fromError(
            QDBusError(QDBusError::Disconnected, QString::fromLatin1("no accessibility bus")));
    return m_bus->asyncCall(message, milliseconds(timeout));
}

QCoro::Task<OffsetUnit> AtspiAccessibilityBus::offsetUnit(QString busName, Timeout timeout)
{
    if (const auto it = m_offsetUnits.constFind(busName); it != m_offsetUnits.constEnd())
        co_return *it;
    const ElementHandle application{busName, rootPath};
    const QDBusMessage answer = co_await send(
        propertyGet(application, applicationInterface, QString::fromLatin1("ToolkitName")), timeout);
    const Reply<QString> toolkit = asStringProperty(answer);
    // Unknown toolkits count as AT-SPI2 itself does: in code points.
    const OffsetUnit unit = toolkit.ok() ? Atspi::offsetUnitForToolkit(toolkit.value) : OffsetUnit::codePoint;
    if (toolkit.ok()) {
        if (m_offsetUnits.size() >= maxCachedToolkits)
            m_offsetUnits.clear();
        m_offsetUnits.insert(busName, unit);
    }
    co_return unit;
}

QCoro::Task<Reply<ElementHandle>> AtspiAccessibilityBus::applicationElement(qint32 pid, Timeout timeout)
{
    const bool connected = co_await ensureConnected(timeout);
    if (!connected)
        co_return Reply<ElementHandle>::failed(Status::apiDisabled);
    const QDBusMessage answer = co_await send(
        methodCall(systemWideElement(), accessibleInterface, QString::fromLatin1("GetChildren")), timeout);
    const Reply<QList<ElementHandle>> applications = asReferences(answer, m_limits.maxChildren);
    if (!applications.ok())
        co_return Reply<ElementHandle>::failed(applications.status);
    // All owners are asked at once.
    QList<QDBusPendingCall> owners;
    for (const ElementHandle& application : applications.value) {
        const ElementHandle daemon{dbusService, dbusPath};
        owners.append(send(methodCall(daemon, dbusService, QString::fromLatin1("GetConnectionUnixProcessID"),
                                      args(application.busName)),
                           timeout));
    }
    for (qsizetype i = 0; i < owners.size(); ++i) {
        const QDBusMessage owner = co_await owners[i];
        const Reply<qint64> ownerPid = asNumber(owner, QLatin1String("u"));
        if (ownerPid.ok() && ownerPid.value == pid)
            co_return Reply<ElementHandle>{Status::success, ElementHandle{applications.value[i].busName, rootPath}};
    }
    co_return Reply<ElementHandle>::failed(Status::invalidElement);
}

QCoro::Task<Reply<qint32>> AtspiAccessibilityBus::processIdentifier(ElementHandle element, Timeout timeout)
{
    const bool connected = co_await ensureConnected(timeout);
    if (!connected)
        co_return Reply<qint32>::failed(Status::apiDisabled);
    const ElementHandle daemon{dbusService, dbusPath};
    const QDBusMessage answer = co_await send(
        methodCall(daemon, dbusService, QString::fromLatin1("GetConnectionUnixProcessID"), args(element.busName)),
        timeout);
    const Reply<qint64> pid = asNumber(answer, QLatin1String("u"));
    if (!pid.ok())
        co_return Reply<qint32>::failed(pid.status == Status::attributeUnsupported ? Status::invalidElement
                                                                                   : pid.status);
    co_return Reply<qint32>{Status::success, qint32(pid.value)};
}

QCoro::Task<Reply<QString>> AtspiAccessibilityBus::wholeText(std::shared_ptr<Batch> batch)
{
    // A copy: QCoro's co_return of an lvalue moves from it, which would empty the batch's text for
    // the reads after this one.
    if (batch->text)
        co_return Reply<QString>(*batch->text);
    const QDBusMessage countAnswer = co_await batch->characterCount();
    const Reply<qint64> count = asIntProperty(countAnswer);
    Reply<QString> result;
    if (!count.ok()) {
        result = Reply<QString>::failed(count.status);
    } else if (count.value < 0 || count.value > m_limits.maxTextLength) {
        // Too long to transfer: nothing of it is read.
        result = Reply<QString>::failed(Status::noValue);
    } else {
        const QDBusMessage textAnswer = co_await batch->call(textInterface, QString::fromLatin1("GetText"),
                                                             args(0, int(count.value)));
        result = asString(textAnswer);
        if (result.ok() && result.value.size() > m_limits.maxTextLength)
            result = Reply<QString>::failed(Status::noValue);
    }
    batch->text = result;
    co_return result;
}

QCoro::Task<Reply<QString>> AtspiAccessibilityBus::valueText(std::shared_ptr<Batch> batch)
{
    // One call to the end (-1): a watched field's value is read alone every tick.
    const QDBusMessage answer = co_await batch->call(textInterface, QString::fromLatin1("GetText"), args(0, -1));
    Reply<QString> text = asString(answer);
    if (text.ok() && text.value.size() > m_limits.maxTextLength)
        text = Reply<QString>::failed(Status::noValue);
    co_return text;
}

QCoro::Task<Reply<TextRange>> AtspiAccessibilityBus::toolkitSelectedRange(std::shared_ptr<Batch> batch)
{
    SharedReply selections = batch->call(textInterface, QString::fromLatin1("GetNSelections"));
    SharedReply caret = batch->property(textInterface, QString::fromLatin1("CaretOffset"));
    const QDBusMessage selectionsAnswer = co_await selections;
    const Reply<qint64> count = asNumber(selectionsAnswer, QLatin1String("i"));
    if (!count.ok())
        co_return Reply<TextRange>::failed(count.status);
    qint64 start = 0;
    qint64 end = 0;
    // GTK answers the first selection with the caret when there is none: ask the count first.
    if (count.value > 0) {
        const QDBusMessage selectionAnswer = co_await batch->call(textInterface, QString::fromLatin1("GetSelection"),
                                                                  args(0));
        const Reply<std::pair<qint64, qint64>> bounds = asTwoInts(selectionAnswer);
        if (!bounds.ok())
            co_return Reply<TextRange>::failed(bounds.status);
        start = std::min(bounds.value.first, bounds.value.second);
        end = std::max(bounds.value.first, bounds.value.second);
    } else {
        const QDBusMessage caretAnswer = co_await caret;
        const Reply<qint64> offset = asIntProperty(caretAnswer);
        if (!offset.ok())
            co_return Reply<TextRange>::failed(offset.status);
        start = end = offset.value;
    }
    if (start < 0 || end < 0)
        co_return Reply<TextRange>::failed(Status::noValue);
    co_return Reply<TextRange>{Status::success, TextRange{start, end - start}};
}

QCoro::Task<Reply<TextRange>> AtspiAccessibilityBus::selectedRange(std::shared_ptr<Batch> batch)
{
    QCoro::Task<Reply<TextRange>> reading = toolkitSelectedRange(batch);
    const OffsetUnit unit = co_await offsetUnit(batch->element.busName, batch->timeout);
    const Reply<TextRange> range = co_await std::move(reading);
    if (!range.ok() || unit != OffsetUnit::codePoint)
        co_return range;
    const Reply<QString> text = co_await wholeText(batch);
    if (!text.ok())
        co_return Reply<TextRange>::failed(text.status);
    const qint64 start = Atspi::codePointsToUtf16(text.value, range.value.location);
    const qint64 end = Atspi::codePointsToUtf16(text.value, range.value.location + range.value.length);
    co_return Reply<TextRange>{Status::success, TextRange{start, end - start}};
}

QCoro::Task<Reply<QString>> AtspiAccessibilityBus::textInRange(std::shared_ptr<Batch> batch, TextRange range)
{
    if (range.location < 0 || range.length < 0 || range.location > m_limits.maxTextLength
        || range.length > m_limits.maxTextLength)
        co_return Reply<QString>::failed(Status::illegalArgument);
    const OffsetUnit unit = co_await offsetUnit(batch->element.busName, batch->timeout);
    if (unit == OffsetUnit::utf16) {
        const QDBusMessage answer = co_await batch->call(textInterface, QString::fromLatin1("GetText"),
                                                         args(int(range.location), int(range.location + range.length)));
        co_return asString(answer);
    }
    // Read in the same batch, the positions convert through that text; a range read alone converts
    // through the text up to its end: its first location + length characters hold at least as
    // many UTF-16 units.
    Reply<QString> text;
    if (batch->text) {
        text = *batch->text;
    } else {
        const QDBusMessage countAnswer = co_await batch->characterCount();
        const Reply<qint64> count = asIntProperty(countAnswer);
        if (!count.ok())
            co_return Reply<QString>::failed(count.status);
        const qint64 end = std::min(count.value, range.location + range.length);
        if (end < 0 || end > m_limits.maxTextLength)
            co_return Reply<QString>::failed(Status::noValue);
        const QDBusMessage textAnswer = co_await batch->call(textInterface, QString::fromLatin1("GetText"),
                                                             args(0, int(end)));
        text = asString(textAnswer);
        if (text.ok() && text.value.size() > m_limits.maxTextLength)
            text = Reply<QString>::failed(Status::noValue);
    }
    if (!text.ok())
        co_return text;
    if (range.location + range.length > text.value.size())
        co_return Reply<QString>::failed(Status::illegalArgument);
    co_return Reply<QString>{Status::success, text.value.mid(range.location, range.length)};
}

QCoro::Task<Reply<RawValue>> AtspiAccessibilityBus::readAttribute(std::shared_ptr<Batch> batch, QString attribute)
{
    Reply<RawValue> result = Reply<RawValue>::failed(Status::attributeUnsupported);
    if (attribute == axRole || attribute == axSubrole) {
        // Sent together: the role alone does not say what a text element is.
        SharedReply role = batch->role();
        SharedReply state = batch->state();
        SharedReply attributes = batch->attributes();
        const QDBusMessage roleAnswer = co_await role;
        const QDBusMessage stateAnswer = co_await state;
        const QDBusMessage attributesAnswer = co_await attributes;
        const Reply<qint64> atspiRole = asNumber(roleAnswer, QLatin1String("u"));
        const Reply<Atspi::StateSet> states = asStates(stateAnswer);
        const Reply<QMap<QString, QString>> objectAttributes = asAttributes(attributesAnswer);
        if (!atspiRole.ok()) {
            result = carry(atspiRole);
        } else {
            const Atspi::MappedRole mapped = Atspi::mapRole(
                std::uint32_t(atspiRole.value), states.ok() ? states.value : Atspi::StateSet{},
                objectAttributes.ok() ? objectAttributes.value.value(xmlRolesKey) : QString());
            const QString& text = attribute == axRole ? mapped.role : mapped.subrole;
            result = text.isEmpty() ? Reply<RawValue>::failed(Status::noValue) : Reply<RawValue>{Status::success, text};
        }
    } else if (attribute == axRoleDescription) {
        const QDBusMessage answer = co_await batch->call(accessibleInterface,
                                                         QString::fromLatin1("GetLocalizedRoleName"));
        result = textValue(asString(answer));
    } else if (attribute == axTitle || attribute == axDescription || attribute == axIdentifier) {
        const QString name = attribute == axTitle ? QString::fromLatin1("Name")
            : attribute == axDescription          ? QString::fromLatin1("Description")
                                                  : QString::fromLatin1("AccessibleId");
        const QDBusMessage answer = co_await batch->property(accessibleInterface, name);
        const Reply<QString> text = asStringProperty(answer);
        result = text.ok() && text.value.isEmpty() ? Reply<RawValue>::failed(Status::noValue) : textValue(text);
    } else if (attribute == axPlaceholderValue) {
        const QDBusMessage answer = co_await batch->attributes();
        const Reply<QMap<QString, QString>> attributes = asAttributes(answer);
        if (!attributes.ok())
            result = carry(attributes);
        else if (!attributes.value.contains(placeholderKey))
            result = Reply<RawValue>::failed(Status::noValue);
        else
            result = {Status::success, attributes.value.value(placeholderKey)};
    } else if (attribute == axDOMClassList || attribute == axDOMIdentifier) {
        const QDBusMessage answer = co_await batch->attributes();
        const Reply<QMap<QString, QString>> attributes = asAttributes(answer);
        const QString key = attribute == axDOMClassList ? QStringLiteral("class") : QStringLiteral("id");
        if (!attributes.ok())
            result = carry(attributes);
        else if (!attributes.value.contains(key))
            result = Reply<RawValue>::failed(Status::noValue);
        else if (attribute == axDOMClassList)
            result = {Status::success, attributes.value.value(key).split(QLatin1Char(' '), Qt::SkipEmptyParts)};
        else
            result = {Status::success, attributes.value.value(key)};
    } else if (attribute == axFocused || attribute == axEnabled || attribute == axIsEditable) {
        const QDBusMessage answer = co_await batch->state();
        const Reply<Atspi::StateSet> states = asStates(answer);
        const int bit = attribute == axFocused ? Atspi::State::focused
            : attribute == axEnabled           ? Atspi::State::enabled
                                               : Atspi::State::editable;
        result = states.ok() ? Reply<RawValue>{Status::success, states.value.has(bit)} : carry(states);
    } else if (attribute == axValue && batch->readsOneAttribute) {
        result = textValue(co_await valueText(batch));
    } else if (attribute == axValue) {
        result = textValue(co_await wholeText(batch));
    } else if (attribute == axNumberOfCharacters) {
        SharedReply count = batch->characterCount();
        const OffsetUnit unit = co_await offsetUnit(batch->element.busName, batch->timeout);
        const QDBusMessage answer = co_await count;
        const Reply<qint64> characters = asIntProperty(answer);
        if (!characters.ok() || unit == OffsetUnit::utf16) {
            result = characters.ok() ? Reply<RawValue>{Status::success, characters.value} : carry(characters);
        } else {
            const Reply<QString> text = co_await wholeText(batch);
            result = text.ok() ? Reply<RawValue>{Status::success, qint64(text.value.size())} : carry(text);
        }
    } else if (attribute == axToolkitSelectedRange) {
        const Reply<TextRange> range = co_await toolkitSelectedRange(batch);
        result = range.ok() ? Reply<RawValue>{Status::success, range.value} : carry(range);
    } else if (attribute == axToolkitCharacterCount) {
        const QDBusMessage answer = co_await batch->characterCount();
        const Reply<qint64> characters = asIntProperty(answer);
        result = characters.ok() ? Reply<RawValue>{Status::success, characters.value} : carry(characters);
    } else if (attribute == axSelectedTextMarkerRange || attribute == axSelectedTextPositions) {
        result = co_await selectedTextPositions(batch->element, batch->timeout, attribute == axSelectedTextPositions);
    } else if (const std::optional<TextTreeReach> reach = textTreeReach(attribute)) {
        result = co_await textTree(batch->element, batch->timeout, *reach);
    } else if (attribute == axSelectedTextRange) {
        const Reply<TextRange> range = co_await selectedRange(batch);
        result = range.ok() ? Reply<RawValue>{Status::success, range.value} : carry(range);
    } else if (attribute == axSelectedText) {
        const Reply<TextRange> range = co_await selectedRange(batch);
        if (!range.ok())
            result = carry(range);
        else
            result = textValue(co_await textInRange(batch, range.value));
    } else if (attribute == axPosition || attribute == axSize) {
        const std::optional<QPoint> place = attribute == axPosition ? co_await windowPlace(batch) : std::nullopt;
        const QDBusMessage answer = co_await batch->call(componentInterface, QString::fromLatin1("GetExtents"),
                                                         args(place ? windowCoordinates : screenCoordinates));
        const Reply<std::array<qint64, 4>> extents = asFourInts(answer);
        const QPoint offset = place.value_or(QPoint());
        if (!extents.ok())
            result = carry(extents);
        else if (attribute == axPosition)
            result = {Status::success,
                      Point{double(extents.value[0] + offset.x()), double(extents.value[1] + offset.y())}};
        else
            result = {Status::success, Size{double(extents.value[2]), double(extents.value[3])}};
    } else if (attribute == axParent) {
        const QDBusMessage answer = co_await batch->property(accessibleInterface, QString::fromLatin1("Parent"));
        const Reply<QVariant> property = asProperty(answer);
        const Reply<std::optional<ElementHandle>> parent = property.ok()
            ? asReference(property.value)
            : carry<QVariant, std::optional<ElementHandle>>(property);
        if (!parent.ok())
            result = carry(parent);
        else if (!parent.value)
            result = Reply<RawValue>::failed(Status::noValue);
        else
            result = {Status::success, *parent.value};
    } else if (attribute == axFocusedUIElement) {
        result = co_await focusedDescendant(batch->element, batch->timeout);
    } else if (attribute == axFocusedApplication && batch->element == systemWideElement()) {
        result = co_await activeApplication(batch->timeout);
    } else if (attribute == axFocusedWindow || attribute == axMainWindow) {
        result = co_await activeWindow(batch->element, batch->timeout);
    } else if (attribute == axMenuBar) {
        result = co_await menuBar(batch->element, batch->timeout);
    } else if (attribute == axURL || attribute == axDocument) {
        result = co_await documentAddress(batch->element, batch->timeout);
    } else if (attribute == axMenuItemCmdChar) {
        const QDBusMessage answer = co_await batch->call(actionInterface, QString::fromLatin1("GetKeyBinding"),
                                                         args(0));
        const Reply<QString> binding = asString(answer);
        const std::optional<QString> key = binding.ok() ? controlKeyOf(binding.value) : std::nullopt;
        if (!binding.ok())
            result = carry(binding);
        else if (!key)
            result = Reply<RawValue>::failed(Status::noValue);
        else
            result = {Status::success, *key};
    } else if (attribute == axChildren) {
        const QDBusMessage answer = co_await batch->call(accessibleInterface, QString::fromLatin1("GetChildren"));
        const Reply<QList<ElementHandle>> children = asReferences(answer, m_limits.maxChildren);
        result = children.ok() ? Reply<RawValue>{Status::success, children.value} : carry(children);
    }
    // Qt answers a method it lacks with "no such object": the element is alive when it still
    // answers GetRole.
    if (result.status == Status::invalidElement) {
        const QDBusMessage roleAnswer = co_await batch->role();
        if (statusOf(roleAnswer) == Status::success)
            result = Reply<RawValue>::failed(Status::attributeUnsupported);
    }
    co_return result;
}

QCoro::Task<Reply<RawValue>> AtspiAccessibilityBus::copyAttributeValue(ElementHandle element, QString attribute,
                                                                       Timeout timeout)
{
    const bool connected = co_await ensureConnected(timeout);
    if (!connected)
        co_return Reply<RawValue>::failed(Status::apiDisabled);
    auto batch = std::make_shared<Batch>(*this, element, timeout);
    batch->readsOneAttribute = true;
    co_return co_await readAttribute(batch, attribute);
}

QCoro::Task<Reply<MultipleValues>> AtspiAccessibilityBus::copyMultipleAttributeValues(ElementHandle element,
                                                                                      QStringList attributes,
                                                                                      Timeout timeout)
{
    if (attributes.isEmpty())
        co_return Reply<MultipleValues>{};
    const bool connected = co_await ensureConnected(timeout);
    if (!connected)
        co_return Reply<MultipleValues>::failed(Status::apiDisabled);
    auto batch = std::make_shared<Batch>(*this, element, timeout);
    batch->readsOneAttribute = attributes.size() == 1;
    // Each read starts at once and sends its first calls before any reply is awaited.
    std::vector<QCoro::Task<Reply<RawValue>>> reads;
    reads.reserve(size_t(attributes.size()));
    for (const QString& attribute : attributes)
        reads.push_back(readAttribute(batch, attribute));
    MultipleValues values;
    for (qsizetype i = 0; i < attributes.size(); ++i) {
        const Reply<RawValue> read = co_await std::move(reads[size_t(i)]);
        values.values.remove(attributes[i]);
        values.failures.remove(attributes[i]);
        if (read.ok())
            values.values.insert(attributes[i], read.value);
        else
            values.failures.insert(attributes[i], read.status);
    }
    co_return Reply<MultipleValues>{Status::success, values};
}

QCoro::Task<Reply<RawValue>> AtspiAccessibilityBus::copyParameterizedAttributeValue(ElementHandle element,
                                                                                    QString attribute,
                                                                                    RawValue parameter, Timeout timeout)
{
    const bool connected = co_await ensureConnected(timeout);
    if (!connected)
        co_return Reply<RawValue>::failed(Status::apiDisabled);
    if (attribute == axStringForTextMarkerRange || attribute == axBoundsForTextMarkerRange
        || attribute == axTextMarkerRangeForUnorderedTextMarkers) {
        const auto* markers = std::get_if<TextPositionRange>(&parameter);
        if (!markers || markers->start.element != markers->end.element || markers->end.offset < markers->start.offset)
            co_return Reply<RawValue>::failed(Status::illegalArgument);
        if (attribute == axTextMarkerRangeForUnorderedTextMarkers)
            co_return Reply<RawValue>{Status::success, *markers};
        auto batch = std::make_shared<Batch>(*this, markers->start.element, timeout);
        const TextRange range{markers->start.offset, markers->end.offset - markers->start.offset};
        if (attribute == axBoundsForTextMarkerRange)
            co_return co_await rangeBounds(batch, range);
        co_return textValue(co_await textInRange(batch, range));
    }
    if (attribute == axNextTextMarker || attribute == axPreviousTextMarker) {
        const auto* marker = std::get_if<TextPosition>(&parameter);
        if (!marker)
            co_return Reply<RawValue>::failed(Status::illegalArgument);
        auto batch = std::make_shared<Batch>(*this, marker->element, timeout);
        const Reply<QString> text = co_await wholeText(batch);
        if (!text.ok())
            co_return carry(text);
        const qint64 stepped = Atspi::steppedOffset(text.value, marker->offset, attribute == axNextTextMarker);
        if (marker->offset < 0 || marker->offset > text.value.size() || stepped < 0 || stepped > text.value.size())
            co_return Reply<RawValue>::failed(Status::noValue);
        co_return Reply<RawValue>{Status::success, TextPosition{marker->element, stepped}};
    }
    if (attribute == axTextMarkerRangeForUIElement) {
        const auto* leaf = std::get_if<ElementHandle>(&parameter);
        if (!leaf || leaf->busName != element.busName)
            co_return Reply<RawValue>::failed(Status::illegalArgument);
        auto batch = std::make_shared<Batch>(*this, *leaf, timeout);
        const Reply<QString> text = co_await wholeText(batch);
        if (!text.ok())
            co_return carry(text);
        co_return Reply<RawValue>{Status::success,
                                  TextPositionRange{TextPosition{*leaf, 0}, TextPosition{*leaf, text.value.size()}}};
    }
    if (attribute == axRangeForPosition) {
        const auto* point = std::get_if<Point>(&parameter);
        if (!point)
            co_return Reply<RawValue>::failed(Status::illegalArgument);
        auto batch = std::make_shared<Batch>(*this, element, timeout);
        co_return co_await rangeAtPoint(batch, *point);
    }
    if (attribute == axLineForIndex || attribute == axTextMarkerRangeForLine) {
        const auto* index = std::get_if<qint64>(&parameter);
        if (!index || *index < 0)
            co_return Reply<RawValue>::failed(Status::illegalArgument);
        auto batch = std::make_shared<Batch>(*this, element, timeout);
        const Reply<TextRange> line = co_await lineAt(batch, *index);
        if (!line.ok())
            co_return carry(line);
        // A line is known by the offset it starts at: the same line, the same number.
        if (attribute == axLineForIndex)
            co_return Reply<RawValue>{Status::success, line.value.location};
        co_return Reply<RawValue>{Status::success,
                                  TextPositionRange{TextPosition{element, line.value.location},
                                                    TextPosition{element, line.value.location + line.value.length}}};
    }
    if (attribute != axStringForRange && attribute != axBoundsForRange)
        co_return Reply<RawValue>::failed(Status::parameterizedAttributeUnsupported);
    const auto* range = std::get_if<TextRange>(&parameter);
    if (!range || range->location < 0 || range->length < 0)
        co_return Reply<RawValue>::failed(Status::illegalArgument);
    auto batch = std::make_shared<Batch>(*this, element, timeout);
    if (attribute == axStringForRange)
        co_return textValue(co_await textInRange(batch, *range));
    co_return co_await rangeBounds(batch, *range);
}

QCoro::Task<Reply<RawValue>> AtspiAccessibilityBus::rangeBounds(std::shared_ptr<Batch> batch, TextRange range)
{
    const OffsetUnit unit = co_await offsetUnit(batch->element.busName, batch->timeout);
    QList<TextRange> parts{range};
    if (unit == OffsetUnit::codePoint && range.length > wholeBoundsLimit)
        parts = {TextRange{range.location, boundsEndLength},
                 TextRange{range.location + range.length - boundsEndLength, boundsEndLength}};
    std::optional<QString> text;
    if (unit == OffsetUnit::codePoint) {
        const Reply<QString> whole = co_await wholeText(batch);
        if (!whole.ok())
            co_return carry(whole);
        text = whole.value;
    }
    const std::optional<QPoint> place = co_await windowPlace(batch);
    const QPoint offset = place.value_or(QPoint());
    std::vector<SharedReply> calls;
    for (const TextRange& part : parts) {
        qint64 start = part.location;
        qint64 end = part.location + part.length;
        if (text) {
            start = Atspi::utf16ToCodePoints(*text, start);
            end = Atspi::utf16ToCodePoints(*text, end);
        }
        calls.push_back(batch->call(textInterface, QString::fromLatin1("GetRangeExtents"),
                                    args(int(start), int(end), place ? windowCoordinates : screenCoordinates)));
    }
    Rect bounds;
    for (SharedReply& call : calls) {
        const QDBusMessage answer = co_await call;
        const Reply<std::array<qint64, 4>> extents = asFourInts(answer);
        if (!extents.ok())
            co_return carry(extents);
        bounds = unitedBounds(bounds,
                              Rect{Point{double(extents.value[0] + offset.x()), double(extents.value[1] + offset.y())},
                                   Size{double(extents.value[2]), double(extents.value[3])}});
    }
    co_return Reply<RawValue>{Status::success, bounds};
}

QCoro::Task<std::optional<QPoint>> AtspiAccessibilityBus::windowPlace(std::shared_ptr<Batch> batch)
{
    co_return co_await windowPlace(batch->element, batch->timeout);
}

QCoro::Task<Reply<RawValue>> AtspiAccessibilityBus::rangeAtPoint(std::shared_ptr<Batch> batch, Point point)
{
    const OffsetUnit unit = co_await offsetUnit(batch->element.busName, batch->timeout);
    const QDBusMessage answer = co_await batch->call(textInterface, QString::fromLatin1("GetOffsetAtPoint"),
                                                     args(int(point.x), int(point.y), 0u));
    const Reply<qint64> offset = asNumber(answer, QLatin1String("i"));
    if (!offset.ok())
        co_return carry(offset);
    if (offset.value < 0)
        co_return Reply<RawValue>::failed(Status::noValue);
    const Reply<QString> text = co_await wholeText(batch);
    if (!text.ok())
        co_return carry(text);
    const qint64 location = unit == OffsetUnit::codePoint ? Atspi::codePointsToUtf16(text.value, offset.value)
                                                          : std::min<qint64>(offset.value, text.value.size());
    const qint64 length = location < text.value.size() ? Atspi::steppedOffset(text.value, location, true) - location
                                                       : 0;
    co_return Reply<RawValue>{Status::success, TextRange{location, length}};
}

QCoro::Task<Reply<TextRange>> AtspiAccessibilityBus::lineAt(std::shared_ptr<Batch> batch, qint64 utf16Index)
{
    const OffsetUnit unit = co_await offsetUnit(batch->element.busName, batch->timeout);
    const Reply<QString> text = co_await wholeText(batch);
    if (!text.ok())
        co_return Reply<TextRange>::failed(text.status);
    if (utf16Index > text.value.size())
        co_return Reply<TextRange>::failed(Status::illegalArgument);
    const qint64 index = unit == OffsetUnit::codePoint ? Atspi::utf16ToCodePoints(text.value, utf16Index) : utf16Index;
    // Qt 6.4 has no GetStringAtOffset (it answers "no such object"): its line boundary instead.
    QDBusMessage answer = co_await batch->call(textInterface, QString::fromLatin1("GetStringAtOffset"),
                                               args(int(index), lineGranularity));
    if (!hasSignature(answer, QLatin1String("sii")))
        answer = co_await batch->call(textInterface, QString::fromLatin1("GetTextAtOffset"),
                                      args(int(index), lineStartBoundary));
    if (const auto status = statusOf(answer))
        co_return Reply<TextRange>::failed(status);
    if (!hasSignature(answer, QLatin1String("sii")))
        co_return malformed<TextRange>();
    qint64 start = answer.arguments().at(1).toInt();
    qint64 end = answer.arguments().at(2).toInt();
    if (start < 0 || end < start)
        co_return Reply<TextRange>::failed(Status::noValue);
    if (unit == OffsetUnit::codePoint) {
        start = Atspi::codePointsToUtf16(text.value, start);
        end = Atspi::codePointsToUtf16(text.value, end);
    }
    co_return Reply<TextRange>{Status::success, TextRange{start, end - start}};
}

QCoro::Task<Reply<bool>> AtspiAccessibilityBus::isAttributeSettable(ElementHandle element, QString attribute,
                                                                    Timeout timeout)
{
    const bool connected = co_await ensureConnected(timeout);
    if (!connected)
        co_return Reply<bool>::failed(Status::apiDisabled);
    auto batch = std::make_shared<Batch>(*this, element, timeout);
    if (attribute == axValue || attribute == axSelectedText || attribute == axFocused) {
        const QDBusMessage answer = co_await batch->state();
        const Reply<Atspi::StateSet> states = asStates(answer);
        if (!states.ok())
            co_return Reply<bool>::failed(states.status);
        const int bit = attribute == axFocused ? focusableState : Atspi::State::editable;
        co_return Reply<bool>{Status::success, states.value.has(bit)};
    }
    if (attribute == axSelectedTextRange || attribute == axSelectedTextMarkerRange) {
        const QDBusMessage answer = co_await batch->characterCount();
        const Reply<qint64> count = asIntProperty(answer);
        if (!count.ok() && count.status != Status::attributeUnsupported)
            co_return Reply<bool>::failed(count.status);
        co_return Reply<bool>{Status::success, count.ok()};
    }
    co_return Reply<bool>{Status::success, false};
}

QCoro::Task<Reply<std::monostate>> AtspiAccessibilityBus::setSelectedRange(ElementHandle element, TextRange range,
                                                                           Timeout timeout)
{
    if (range.location < 0 || range.length < 0)
        co_return Reply<std::monostate>::failed(Status::illegalArgument);
    auto batch = std::make_shared<Batch>(*this, element, timeout);
    qint64 start = range.location;
    qint64 end = range.location + range.length;
    const OffsetUnit unit = co_await offsetUnit(element.busName, timeout);
    if (unit == OffsetUnit::codePoint) {
        const Reply<QString> text = co_await wholeText(batch);
        if (!text.ok())
            co_return Reply<std::monostate>::failed(text.status);
        start = Atspi::utf16ToCodePoints(text.value, start);
        end = Atspi::utf16ToCodePoints(text.value, end);
    }
    QDBusMessage answer;
    if (start == end) {
        answer = co_await batch->call(textInterface, QString::fromLatin1("SetCaretOffset"), args(int(start)));
    } else {
        const QDBusMessage countAnswer = co_await batch->call(textInterface, QString::fromLatin1("GetNSelections"));
        const Reply<qint64> count = asNumber(countAnswer, QLatin1String("i"));
        if (!count.ok())
            co_return Reply<std::monostate>::failed(count.status);
        if (count.value > 0)
            answer = co_await batch->call(textInterface, QString::fromLatin1("SetSelection"),
                                          args(0, int(start), int(end)));
        else
            answer = co_await batch->call(textInterface, QString::fromLatin1("AddSelection"),
                                          args(int(start), int(end)));
    }
    const Reply<bool> done = asBool(answer);
    if (!done.ok())
        co_return Reply<std::monostate>::failed(done.status);
    co_return done.value ? Reply<std::monostate>{} : Reply<std::monostate>::failed(Status::cannotComplete);
}

QCoro::Task<Reply<std::monostate>> AtspiAccessibilityBus::replaceSelection(ElementHandle element, QString text,
                                                                           Timeout timeout)
{
    auto batch = std::make_shared<Batch>(*this, element, timeout);
    const Reply<TextRange> range = co_await selectedRange(batch);
    if (!range.ok())
        co_return Reply<std::monostate>::failed(range.status);
    const OffsetUnit unit = co_await offsetUnit(element.busName, timeout);
    qint64 start = range.value.location;
    qint64 end = range.value.location + range.value.length;
    if (unit == OffsetUnit::codePoint) {
        const Reply<QString> current = co_await wholeText(batch);
        if (!current.ok())
            co_return Reply<std::monostate>::failed(current.status);
        start = Atspi::utf16ToCodePoints(current.value, start);
        end = Atspi::utf16ToCodePoints(current.value, end);
    }
    // Insert before delete: a write cut short leaves both texts, never neither. An answered
    // "no" before anything was written is a plain failure; a missing answer (the write may
    // still land) or a half-done write is cannotComplete.
    if (!text.isEmpty()) {
        // GTK takes the length in UTF-8 bytes; Qt in UTF-16 units (and -1 inserts nothing there).
        const int length = unit == OffsetUnit::codePoint ? int(text.toUtf8().size()) : int(text.size());
        const QDBusMessage inserted = co_await send(
            methodCall(element, editableTextInterface, QString::fromLatin1("InsertText"), args(int(end), text, length)),
            timeout);
        const Reply<bool> done = asBool(inserted);
        if (!done.ok())
            co_return Reply<std::monostate>::failed(done.status);
        if (!done.value)
            co_return Reply<std::monostate>::failed(Status::failure);
    }
    if (end > start) {
        const QDBusMessage deleted = co_await send(
            methodCall(element, editableTextInterface, QString::fromLatin1("DeleteText"), args(int(start), int(end))),
            timeout);
        const Reply<bool> done = asBool(deleted);
        if (!done.ok())
            co_return Reply<std::monostate>::failed(text.isEmpty() ? done.status : Status::cannotComplete);
        if (!done.value)
            co_return Reply<std::monostate>::failed(text.isEmpty() ? Status::failure : Status::cannotComplete);
    }
    co_return Reply<std::monostate>{};
}

QCoro::Task<Reply<std::monostate>> AtspiAccessibilityBus::setAttributeValue(ElementHandle element, QString attribute,
                                                                            RawValue value, Timeout timeout)
{
    const bool connected = co_await ensureConnected(timeout);
    if (!connected)
        co_return Reply<std::monostate>::failed(Status::apiDisabled);
    if (attribute == axSelectedTextRange) {
        const auto* range = std::get_if<TextRange>(&value);
        if (!range)
            co_return Reply<std::monostate>::failed(Status::illegalArgument);
        co_return co_await setSelectedRange(element, *range, timeout);
    }
    if (attribute == axSelectedTextMarkerRange)
        co_return co_await setSelectedPositions(element, value, timeout);
    if (attribute == axSelectedText) {
        const auto* text = std::get_if<QString>(&value);
        if (!text)
            co_return Reply<std::monostate>::failed(Status::illegalArgument);
        co_return co_await replaceSelection(element, *text, timeout);
    }
    QDBusMessage answer;
    if (attribute == axValue) {
        const auto* text = std::get_if<QString>(&value);
        if (!text)
            co_return Reply<std::monostate>::failed(Status::illegalArgument);
        answer = co_await send(
            methodCall(element, editableTextInterface, QString::fromLatin1("SetTextContents"), args(*text)), timeout);
    } else if (attribute == axFocused) {
        const auto* focus = std::get_if<bool>(&value);
        if (!focus || !*focus)
            co_return Reply<std::monostate>::failed(Status::illegalArgument);
        answer = co_await send(methodCall(element, componentInterface, QString::fromLatin1("GrabFocus")), timeout);
    } else {
        co_return Reply<std::monostate>::failed(Status::attributeUnsupported);
    }
    const Reply<bool> done = asBool(answer);
    if (!done.ok())
        co_return Reply<std::monostate>::failed(done.status);
    co_return done.value ? Reply<std::monostate>{} : Reply<std::monostate>::failed(Status::cannotComplete);
}

QCoro::Task<Reply<std::monostate>> AtspiAccessibilityBus::performAction(ElementHandle element, QString action,
                                                                        Timeout timeout)
{
    const bool connected = co_await ensureConnected(timeout);
    if (!connected)
        co_return Reply<std::monostate>::failed(Status::apiDisabled);
    if (action != axPress)
        co_return Reply<std::monostate>::failed(Status::actionUnsupported);
    const QDBusMessage answer = co_await send(
        methodCall(element, actionInterface, QString::fromLatin1("DoAction"), args(0)), timeout);
    const Reply<bool> done = asBool(answer);
    if (!done.ok())
        co_return Reply<std::monostate>::failed(done.status == Status::attributeUnsupported ? Status::actionUnsupported
                                                                                            : done.status);
    co_return done.value ? Reply<std::monostate>{} : Reply<std::monostate>::failed(Status::cannotComplete);
}

QCoro::Task<Reply<std::optional<ElementHandle>>> AtspiAccessibilityBus::elementAtPosition(ElementHandle element,
                                                                                          Point point, Timeout timeout)
{
    using Found = std::optional<ElementHandle>;
    const bool connected = co_await ensureConnected(timeout);
    if (!connected)
        co_return Reply<Found>::failed(Status::apiDisabled);
    // The registry cannot hit-test across applications.
    if (element == systemWideElement())
        co_return Reply<Found>::failed(Status::notImplemented);
    const QDBusMessage answer = co_await send(methodCall(element, componentInterface,
                                                         QString::fromLatin1("GetAccessibleAtPoint"),
                                                         args(int(point.x), int(point.y), 0u)),
                                              timeout);
    if (const auto status = statusOf(answer))
        co_return Reply<Found>::failed(status);
    if (!hasSignature(answer, QLatin1String("(so)")))
        co_return malformed<Found>();
    co_return asReference(answer.arguments().constFirst());
}

QCoro::Task<std::optional<bool>> AtspiAccessibilityBus::isEnabled(Timeout timeout)
{
    const bool connected = co_await ensureConnected(timeout);
    if (!connected)
        co_return std::nullopt;
    const ElementHandle status{QString::fromLatin1("org.a11y.Bus"), QString::fromLatin1("/org/a11y/bus")};
    const QDBusMessage answer = co_await QDBusConnection::sessionBus().asyncCall(
        propertyGet(status, statusInterface, QString::fromLatin1("IsEnabled")), milliseconds(timeout));
    const Reply<QVariant> enabled = asProperty(answer);
    if (!enabled.ok() || enabled.value.typeId() != QMetaType::Bool)
        co_return std::nullopt;
    co_return enabled.value.toBool();
}

QCoro::Task<bool> AtspiAccessibilityBus::requestTrust(Timeout timeout)
{
    const ElementHandle status{QString::fromLatin1("org.a11y.Bus"), QString::fromLatin1("/org/a11y/bus")};
    QDBusMessage set = methodCall(status, propertiesInterface, QString::fromLatin1("Set"));
    set.setArguments(args(statusInterface, QString::fromLatin1("IsEnabled"), QDBusVariant(true)));
    const QDBusMessage answer = co_await QDBusConnection::sessionBus().asyncCall(set, milliseconds(timeout));
    if (statusOf(answer) != Status::success)
        co_return false;
    const std::optional<bool> enabled = co_await isEnabled(timeout);
    co_return enabled.value_or(false);
}

} // namespace Platform::Accessibility
