// The AT-SPI bus: the attribute reads (one batch of shared calls per read) and writes, actions and
// hit tests, mapped onto the parts that do them: the connection (atspi_connection.cpp), an
// element's text (atspi_text_access.cpp), the tree searches (atspi_element_search.cpp) and a web
// editor's text positions (atspi_text_positions.cpp). The calls and reply readers are in
// atspi_replies_p.h.

#include "Platform/Accessibility/atspi_accessibility_bus.h"

#include "Platform/Accessibility/atspi_element_search_p.h"
#include "Platform/Accessibility/atspi_event_source.h"
#include "Platform/Accessibility/atspi_text_positions_p.h"

#include <QDBusVariant>
#include <qcoro/qcorodbuspendingcall.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace Platform::Accessibility {
namespace {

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
// How many ranges the element's text has selected: a browser selects table cells one range each.
const QString axSelectionCount = QStringLiteral("AXSelectionCount");
const QString axCaretOffset = QStringLiteral("AXCaretOffset");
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
const QString axDOMTag = QStringLiteral("AXDOMTag");
// Its selection in the leaf that holds it.
const QString axSelectedTextPositions = QStringLiteral("AXSelectedTextPositions");
const QString axInlineRunsForTextMarkerRange = QStringLiteral("AXInlineRunsForTextMarkerRange");
const QString placeholderKey = QStringLiteral("placeholder-text");
const QString xmlRolesKey = QStringLiteral("xml-roles");
const QString tagKey = QStringLiteral("tag");

constexpr int focusableState = 11;
constexpr quint32 screenCoordinates = 0, windowCoordinates = 1;

} // namespace

AtspiAccessibilityBus::AtspiAccessibilityBus(Limits limits, EventLimits eventLimits)
    : m_limits(limits)
    , m_thread(std::make_unique<fdn::EventLoopThread>(QString::fromLatin1("com.vorela.accessibility.bus")))
    , m_connection(std::make_unique<AtspiConnection>(m_thread->executor()))
    , m_text(std::make_unique<AtspiTextAccess>(*m_connection, *this, limits))
    , m_search(std::make_unique<AtspiElementSearch>(*m_connection, limits))
    , m_positions(std::make_unique<AtspiTextPositions>(*m_connection, *m_text, *this, limits))
{
    AtspiEventSource::Settings eventSettings;
    eventSettings.limits = eventLimits;
    m_events = std::make_unique<AtspiEventSource>(*m_connection, m_thread->executor(), eventSettings);
}

AtspiAccessibilityBus::~AtspiAccessibilityBus()
{
    m_thread->executor().post([this] {
        m_events.reset();
        m_connection->close();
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
    return desktopElement();
}

QCoro::Task<Reply<ElementHandle>> AtspiAccessibilityBus::applicationElement(qint32 pid, Timeout timeout)
{
    const bool connected = co_await m_connection->ensureConnected(timeout);
    if (!connected)
        co_return Reply<ElementHandle>::failed(Status::apiDisabled);
    const QDBusMessage answer = co_await m_connection->send(
        methodCall(systemWideElement(), accessibleInterface, QString::fromLatin1("GetChildren")), timeout);
    const Reply<QList<ElementHandle>> applications = asReferences(answer, m_limits.maxChildren);
    if (!applications.ok())
        co_return Reply<ElementHandle>::failed(applications.status);
    // All owners are asked at once.
    QList<QDBusPendingCall> owners;
    for (const ElementHandle& application : applications.value) {
        const ElementHandle daemon{dbusService, dbusPath};
        owners.append(
            m_connection->send(methodCall(daemon, dbusService, QString::fromLatin1("GetConnectionUnixProcessID"),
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
    const bool connected = co_await m_connection->ensureConnected(timeout);
    if (!connected)
        co_return Reply<qint32>::failed(Status::apiDisabled);
    const ElementHandle daemon{dbusService, dbusPath};
    const QDBusMessage answer = co_await m_connection->send(
        methodCall(daemon, dbusService, QString::fromLatin1("GetConnectionUnixProcessID"), args(element.busName)),
        timeout);
    const Reply<qint64> pid = asNumber(answer, QLatin1String("u"));
    if (!pid.ok())
        co_return Reply<qint32>::failed(pid.status == Status::attributeUnsupported ? Status::invalidElement
                                                                                   : pid.status);
    co_return Reply<qint32>{Status::success, qint32(pid.value)};
}

QCoro::Task<Reply<RawValue>> AtspiAccessibilityBus::readAttribute(std::shared_ptr<AtspiBatch> batch, QString attribute)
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
                objectAttributes.ok() ? objectAttributes.value.value(xmlRolesKey) : QString(),
                objectAttributes.ok() ? objectAttributes.value.value(tagKey) : QString());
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
    } else if (attribute == axDOMClassList || attribute == axDOMIdentifier || attribute == axDOMTag) {
        const QDBusMessage answer = co_await batch->attributes();
        const Reply<QMap<QString, QString>> attributes = asAttributes(answer);
        const QString key = attribute == axDOMClassList ? QStringLiteral("class")
            : attribute == axDOMTag                     ? tagKey
                                                        : QStringLiteral("id");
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
        result = textValue(co_await m_text->valueText(batch));
    } else if (attribute == axValue) {
        result = textValue(co_await m_text->wholeText(batch));
    } else if (attribute == axNumberOfCharacters) {
        SharedReply count = batch->characterCount();
        const OffsetUnit unit = co_await m_connection->offsetUnit(batch->element.busName, batch->timeout);
        const QDBusMessage answer = co_await count;
        const Reply<qint64> characters = asIntProperty(answer);
        if (!characters.ok() || unit == OffsetUnit::utf16) {
            result = characters.ok() ? Reply<RawValue>{Status::success, characters.value} : carry(characters);
        } else {
            const Reply<QString> text = co_await m_text->wholeText(batch);
            result = text.ok() ? Reply<RawValue>{Status::success, qint64(text.value.size())} : carry(text);
        }
    } else if (attribute == axToolkitSelectedRange) {
        const Reply<TextRange> range = co_await m_text->toolkitSelectedRange(batch);
        result = range.ok() ? Reply<RawValue>{Status::success, range.value} : carry(range);
    } else if (attribute == axToolkitCharacterCount) {
        const QDBusMessage answer = co_await batch->characterCount();
        const Reply<qint64> characters = asIntProperty(answer);
        result = characters.ok() ? Reply<RawValue>{Status::success, characters.value} : carry(characters);
    } else if (attribute == axSelectionCount) {
        const QDBusMessage answer = co_await batch->call(textInterface, QString::fromLatin1("GetNSelections"));
        const Reply<qint64> count = asNumber(answer, QLatin1String("i"));
        result = count.ok() ? Reply<RawValue>{Status::success, count.value} : carry(count);
    } else if (attribute == axSelectedTextMarkerRange || attribute == axSelectedTextPositions) {
        result = co_await m_positions->selectedTextPositions(batch->element, batch->timeout,
                                                             attribute == axSelectedTextPositions);
    } else if (const std::optional<AtspiTextPositions::TextTreeReach> reach = AtspiTextPositions::textTreeReach(
                   attribute)) {
        result = co_await m_positions->textTree(batch->element, batch->timeout, *reach);
    } else if (attribute == axSelectedTextRange) {
        const Reply<TextRange> range = co_await m_text->selectedRange(batch);
        result = range.ok() ? Reply<RawValue>{Status::success, range.value} : carry(range);
    } else if (attribute == axCaretOffset) {
        const Reply<qint64> caret = co_await m_text->caretOffset(batch);
        result = caret.ok() ? Reply<RawValue>{Status::success, caret.value} : carry(caret);
    } else if (attribute == axSelectedText) {
        const Reply<TextRange> range = co_await m_text->selectedRange(batch);
        if (!range.ok())
            result = carry(range);
        else
            result = textValue(co_await m_text->textInRange(batch, range.value));
    } else if (attribute == axPosition || attribute == axSize) {
        const std::optional<QPoint> place = attribute == axPosition ? co_await m_text->windowPlace(batch)
                                                                    : std::nullopt;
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
        result = co_await m_search->focusedDescendant(batch->element, batch->timeout);
    } else if (attribute == axFocusedApplication && batch->element == systemWideElement()) {
        result = co_await m_search->activeApplication(batch->timeout);
    } else if (attribute == axFocusedWindow || attribute == axMainWindow) {
        result = co_await m_search->activeWindow(batch->element, batch->timeout);
    } else if (attribute == axMenuBar) {
        result = co_await m_search->menuBar(batch->element, batch->timeout);
    } else if (attribute == axURL || attribute == axDocument) {
        result = co_await m_search->documentAddress(batch->element, batch->timeout);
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
    const bool connected = co_await m_connection->ensureConnected(timeout);
    if (!connected)
        co_return Reply<RawValue>::failed(Status::apiDisabled);
    auto batch = std::make_shared<AtspiBatch>(*m_connection, element, timeout);
    batch->readsOneAttribute = true;
    co_return co_await readAttribute(batch, attribute);
}

QCoro::Task<Reply<MultipleValues>> AtspiAccessibilityBus::copyMultipleAttributeValues(ElementHandle element,
                                                                                      QStringList attributes,
                                                                                      Timeout timeout)
{
    if (attributes.isEmpty())
        co_return Reply<MultipleValues>{};
    const bool connected = co_await m_connection->ensureConnected(timeout);
    if (!connected)
        co_return Reply<MultipleValues>::failed(Status::apiDisabled);
    auto batch = std::make_shared<AtspiBatch>(*m_connection, element, timeout);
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
    const bool connected = co_await m_connection->ensureConnected(timeout);
    if (!connected)
        co_return Reply<RawValue>::failed(Status::apiDisabled);
    if (attribute == axInlineRunsForTextMarkerRange) {
        const auto* markers = std::get_if<TextPositionRange>(&parameter);
        if (!markers)
            co_return Reply<RawValue>::failed(Status::illegalArgument);
        co_return co_await m_positions->inlineRunsBetween(*markers, timeout);
    }
    if (attribute == axStringForTextMarkerRange || attribute == axBoundsForTextMarkerRange
        || attribute == axTextMarkerRangeForUnorderedTextMarkers) {
        const auto* markers = std::get_if<TextPositionRange>(&parameter);
        if (!markers || markers->start.element.busName != markers->end.element.busName)
            co_return Reply<RawValue>::failed(Status::illegalArgument);
        if (markers->start.element != markers->end.element) {
            // Ends in two leaves of a web editor: read through the element holding both.
            if (attribute == axTextMarkerRangeForUnorderedTextMarkers)
                co_return Reply<RawValue>{Status::success, *markers};
            if (attribute == axBoundsForTextMarkerRange)
                co_return co_await m_positions->boundsBetween(*markers, timeout);
            co_return textValue(co_await m_positions->textBetween(*markers, timeout));
        }
        if (markers->end.offset < markers->start.offset)
            co_return Reply<RawValue>::failed(Status::illegalArgument);
        if (attribute == axTextMarkerRangeForUnorderedTextMarkers)
            co_return Reply<RawValue>{Status::success, *markers};
        auto batch = std::make_shared<AtspiBatch>(*m_connection, markers->start.element, timeout);
        const TextRange range{markers->start.offset, markers->end.offset - markers->start.offset};
        if (attribute == axBoundsForTextMarkerRange)
            co_return co_await m_text->rangeBounds(batch, range);
        const Reply<QString> text = co_await m_text->textInRange(batch, range);
        // An element holding its words in its own text (Firefox's block): a link or an emphasis
        // inside the range is its U+FFFC there, read as written.
        if (text.ok() && text.value.contains(QChar(0xFFFC)))
            co_return textValue(co_await m_positions->textBetween(*markers, timeout));
        co_return textValue(text);
    }
    if (attribute == axNextTextMarker || attribute == axPreviousTextMarker) {
        const auto* marker = std::get_if<TextPosition>(&parameter);
        if (!marker)
            co_return Reply<RawValue>::failed(Status::illegalArgument);
        auto batch = std::make_shared<AtspiBatch>(*m_connection, marker->element, timeout);
        const Reply<QString> text = co_await m_text->wholeText(batch);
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
        auto batch = std::make_shared<AtspiBatch>(*m_connection, *leaf, timeout);
        const Reply<QString> text = co_await m_text->wholeText(batch);
        if (!text.ok())
            co_return carry(text);
        co_return Reply<RawValue>{Status::success,
                                  TextPositionRange{TextPosition{*leaf, 0}, TextPosition{*leaf, text.value.size()}}};
    }
    if (attribute == axRangeForPosition) {
        const auto* point = std::get_if<Point>(&parameter);
        if (!point)
            co_return Reply<RawValue>::failed(Status::illegalArgument);
        auto batch = std::make_shared<AtspiBatch>(*m_connection, element, timeout);
        co_return co_await m_text->rangeAtPoint(batch, *point);
    }
    if (attribute == axLineForIndex || attribute == axTextMarkerRangeForLine) {
        const auto* index = std::get_if<qint64>(&parameter);
        if (!index || *index < 0)
            co_return Reply<RawValue>::failed(Status::illegalArgument);
        auto batch = std::make_shared<AtspiBatch>(*m_connection, element, timeout);
        const Reply<TextRange> line = co_await m_text->lineAt(batch, *index);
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
    auto batch = std::make_shared<AtspiBatch>(*m_connection, element, timeout);
    if (attribute == axStringForRange)
        co_return textValue(co_await m_text->textInRange(batch, *range));
    co_return co_await m_text->rangeBounds(batch, *range);
}

QCoro::Task<Reply<bool>> AtspiAccessibilityBus::isAttributeSettable(ElementHandle element, QString attribute,
                                                                    Timeout timeout)
{
    const bool connected = co_await m_connection->ensureConnected(timeout);
    if (!connected)
        co_return Reply<bool>::failed(Status::apiDisabled);
    auto batch = std::make_shared<AtspiBatch>(*m_connection, element, timeout);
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

QCoro::Task<Reply<std::monostate>> AtspiAccessibilityBus::setAttributeValue(ElementHandle element, QString attribute,
                                                                            RawValue value, Timeout timeout)
{
    const bool connected = co_await m_connection->ensureConnected(timeout);
    if (!connected)
        co_return Reply<std::monostate>::failed(Status::apiDisabled);
    if (attribute == axSelectedTextRange) {
        const auto* range = std::get_if<TextRange>(&value);
        if (!range)
            co_return Reply<std::monostate>::failed(Status::illegalArgument);
        co_return co_await m_text->setSelectedRange(element, *range, timeout);
    }
    if (attribute == axSelectedTextMarkerRange)
        co_return co_await m_positions->setSelectedPositions(element, value, timeout);
    if (attribute == axSelectedText) {
        const auto* text = std::get_if<QString>(&value);
        if (!text)
            co_return Reply<std::monostate>::failed(Status::illegalArgument);
        co_return co_await m_text->replaceSelection(element, *text, timeout);
    }
    QDBusMessage answer;
    if (attribute == axValue) {
        const auto* text = std::get_if<QString>(&value);
        if (!text)
            co_return Reply<std::monostate>::failed(Status::illegalArgument);
        answer = co_await m_connection->send(
            methodCall(element, editableTextInterface, QString::fromLatin1("SetTextContents"), args(*text)), timeout);
    } else if (attribute == axFocused) {
        const auto* focus = std::get_if<bool>(&value);
        if (!focus || !*focus)
            co_return Reply<std::monostate>::failed(Status::illegalArgument);
        answer = co_await m_connection->send(methodCall(element, componentInterface, QString::fromLatin1("GrabFocus")),
                                             timeout);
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
    const bool connected = co_await m_connection->ensureConnected(timeout);
    if (!connected)
        co_return Reply<std::monostate>::failed(Status::apiDisabled);
    if (action != axPress)
        co_return Reply<std::monostate>::failed(Status::actionUnsupported);
    const QDBusMessage answer = co_await m_connection->send(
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
    const bool connected = co_await m_connection->ensureConnected(timeout);
    if (!connected)
        co_return Reply<Found>::failed(Status::apiDisabled);
    // The registry cannot hit-test across applications.
    if (element == systemWideElement())
        co_return Reply<Found>::failed(Status::notImplemented);
    const QDBusMessage answer = co_await m_connection->send(methodCall(element, componentInterface,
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
    const bool connected = co_await m_connection->ensureConnected(timeout);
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
