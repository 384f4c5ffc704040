// Text positions of a browser's editable block: (leaf, UTF-16 offset). Its selection is read where
// the words are, descending through the embedded element (one U+FFFC) a selection covers into the
// static-text child holding it; a selection is written on the element of its two positions. Its
// tree (role, text and children of each element, the leaves' frames when asked) is read level by
// level, a whole level asked at once.

#include "Platform/Accessibility/atspi_text_positions_p.h"
#include "Platform/Accessibility/accessibility_roles.h"

#include "Platform/Accessibility/atspi_text_runs_p.h"

#include <qcoro/qcorodbuspendingcall.h>

#include <algorithm>

namespace Platform::Accessibility {
namespace {

const QString axRole = QStringLiteral("AXRole");
const QString axValue = QStringLiteral("AXValue");
const QString axChildren = QStringLiteral("AXChildren");
const QString axSelectedTextRange = QStringLiteral("AXSelectedTextRange");
const QString axTextTree = QStringLiteral("AXTextTree");
const QString axLeafTree = QStringLiteral("AXStaticTextTree");
const QString axLeafFrameTree = QStringLiteral("AXStaticTextFrameTree");
const QString axMarkupTree = QStringLiteral("AXTextMarkupTree");
const QString axParent = QStringLiteral("AXParent");
const QString staticTextRole = QStringLiteral("AXStaticText");
const QString linkRole = QStringLiteral("AXLink");
const QString imageRole = QStringLiteral("AXImage");
constexpr QChar objectReplacement{0xFFFC};
// Paragraphs in sections in a document: deeper selections stay where they were read.
constexpr int maxDescent = 8;
// Children asked for the static text holding a selection.
constexpr qsizetype maxChildren = 400;
// Children whose roles and texts are asked all at once.
constexpr qsizetype maxChildrenAskedAtOnce = 16;
// Levels climbed for the element holding both ends of a range.
constexpr int maxAncestors = 12;

// The tree read: 12 levels, and elements asked in all.
constexpr int maxTreeDepth = 11;
constexpr qsizetype maxTreeVisits = 4000;
// Frames are asked of the first leaves in document order only: as many as a walk takes.
constexpr qsizetype maxFramedLeaves = 400;
constexpr quint32 screenCoordinates = 0, windowCoordinates = 1;

} // namespace

AtspiTextPositions::AtspiTextPositions(AtspiConnection& connection, AtspiTextAccess& text, AccessibilityBus& bus,
                                       Limits limits)
    : m_connection(connection)
    , m_text(text)
    , m_bus(bus)
    , m_limits(limits)
{
}

std::optional<AtspiTextPositions::TextTreeReach> AtspiTextPositions::textTreeReach(const QString& attribute)
{
    if (attribute == axTextTree)
        return TextTreeReach::allTexts;
    if (attribute == axLeafTree)
        return TextTreeReach::leafTexts;
    if (attribute == axLeafFrameTree)
        return TextTreeReach::leafTextsAndFrames;
    if (attribute == axMarkupTree)
        return TextTreeReach::allTextsWithMarkup;
    return std::nullopt;
}

QCoro::Task<Reply<RawValue>> AtspiTextPositions::textTree(ElementHandle root, Timeout timeout, TextTreeReach reach)
{
    using namespace Atspi;
    struct Node
    {
        ElementHandle handle;
        qsizetype parent = -1;
        QString role;
        QString text;
        std::optional<std::array<qint64, 4>> frame;
        std::uint32_t atspiRole = 0;
        QString tag = {};
        QString classes = {};
        QString address = {};
        QString textAttributes = {};
        // A list item's marker that has no element of its own (Firefox's: generated text at the
        // start of the item's own text), given as the item's first child: nothing is asked of it.
        bool ownMarker = false;
        // With the markup, of an element holding its words in its own text: its runs of text
        // attributes ("start,end,name:value;..." lines, UTF-16 offsets of its own text), where an
        // emphasis is an attribute of the text and no element (Firefox's `<b>`).
        QStringList textRuns = {};
    };
    const bool markup = reach == TextTreeReach::allTextsWithMarkup;
    const bool containerTexts = reach == TextTreeReach::allTexts || markup;
    const bool frames = reach == TextTreeReach::leafTextsAndFrames;
    QList<Node> nodes{Node{root, -1, {}, {}, {}}};
    qsizetype levelStart = 0;
    for (int depth = 0; depth <= maxTreeDepth && levelStart < nodes.size(); ++depth) {
        const qsizetype levelEnd = nodes.size();
        QList<std::optional<QDBusPendingCall>> roles;
        for (qsizetype i = levelStart; i < levelEnd; ++i)
            roles.append(
                nodes[i].ownMarker
                    ? std::nullopt
                    : std::optional(m_connection.send(
                        methodCall(nodes[i].handle, accessibleInterface, QString::fromLatin1("GetRole")), timeout)));
        // A static text's words are its own text: its children are not asked for. A list item's
        // static texts are told from its marker by their tag.
        QList<std::optional<QDBusPendingCall>> texts;
        QList<std::optional<QDBusPendingCall>> children;
        QList<std::optional<QDBusPendingCall>> tags;
        QList<std::optional<QDBusPendingCall>> textAttributes;
        QList<std::optional<QDBusPendingCall>> addresses;
        QList<std::optional<QDBusPendingCall>> markerRuns;
        for (qsizetype i = levelStart; i < levelEnd; ++i) {
            if (!roles[i - levelStart]) {
                for (auto* calls : {&tags, &textAttributes, &addresses, &texts, &children, &markerRuns})
                    calls->append(std::nullopt);
                continue;
            }
            const QDBusMessage answer = co_await *roles[i - levelStart];
            const Reply<qint64> role = asNumber(answer, QLatin1String("u"));
            if (!role.ok() && depth == 0)
                co_return Reply<RawValue>::failed(role.status);
            if (role.ok()) {
                nodes[i].atspiRole = std::uint32_t(role.value);
                nodes[i].role = mapRole(nodes[i].atspiRole, StateSet{}, {}).role;
            }
            const bool isLeaf = depth > 0 && nodes[i].role == QLatin1String("AXStaticText");
            const ElementHandle& handle = nodes[i].handle;
            const bool asksAttributes = markup || (isLeaf && nodes[nodes[i].parent].atspiRole == Role::listItem);
            tags.append(asksAttributes ? std::optional(m_connection.send(
                            methodCall(handle, accessibleInterface, QString::fromLatin1("GetAttributes")), timeout))
                                       : std::nullopt);
            textAttributes.append(
                markup ? std::optional(m_connection.send(
                    methodCall(handle, textInterface, QString::fromLatin1("GetDefaultAttributes")), timeout))
                       : std::nullopt);
            addresses.append(
                markup && nodes[i].role == linkRole ? std::optional(m_connection.send(
                    methodCall(handle, hyperlinkInterface, QString::fromLatin1("GetURI"), args(0)), timeout))
                                                    : std::nullopt);
            texts.append(isLeaf || containerTexts ? std::optional(m_connection.send(
                             methodCall(handle, textInterface, QString::fromLatin1("GetText"), args(0, -1)), timeout))
                                                  : std::nullopt);
            children.append(!isLeaf && depth < maxTreeDepth ? std::optional(m_connection.send(
                                methodCall(handle, accessibleInterface, QString::fromLatin1("GetChildren")), timeout))
                                                            : std::nullopt);
            markerRuns.append(
                containerTexts && nodes[i].atspiRole == Role::listItem ? std::optional(m_connection.send(
                    methodCall(handle, textInterface, QString::fromLatin1("GetAttributeRun"), args(0, false)), timeout))
                                                                       : std::nullopt);
        }
        for (qsizetype i = levelStart; i < levelEnd; ++i) {
            if (std::optional<QDBusPendingCall>& call = tags[i - levelStart]) {
                const QDBusMessage answer = co_await *call;
                if (const Reply<QMap<QString, QString>> attributes = asAttributes(answer); attributes.ok()) {
                    nodes[i].role = mapRole(nodes[i].atspiRole, StateSet{}, {},
                                            attributes.value.value(QString::fromLatin1("tag")))
                                        .role;
                    nodes[i].tag = attributes.value.value(QString::fromLatin1("tag"));
                    nodes[i].classes = attributes.value.value(QString::fromLatin1("class"));
                }
            }
            if (std::optional<QDBusPendingCall>& call = textAttributes[i - levelStart]) {
                const QDBusMessage answer = co_await *call;
                if (const Reply<QMap<QString, QString>> attributes = asAttributes(answer); attributes.ok()) {
                    QStringList lines;
                    for (auto it = attributes.value.constBegin(); it != attributes.value.constEnd(); ++it)
                        lines << it.key() + QLatin1Char(':') + it.value();
                    nodes[i].textAttributes = lines.join(QLatin1Char('\n'));
                }
            }
            if (std::optional<QDBusPendingCall>& call = addresses[i - levelStart]) {
                const QDBusMessage answer = co_await *call;
                if (const Reply<QString> uri = asString(answer); uri.ok())
                    nodes[i].address = uri.value;
            }
            if (std::optional<QDBusPendingCall>& call = texts[i - levelStart]) {
                const QDBusMessage answer = co_await *call;
                if (const Reply<QString> text = asString(answer); text.ok())
                    nodes[i].text = text.value;
            }
            if (std::optional<QDBusPendingCall>& call = markerRuns[i - levelStart]) {
                const QDBusMessage answer = co_await *call;
                const Reply<AttributeRun> run = asAttributeRun(answer);
                if (run.ok() && run.value.start == 0 && run.value.end > 0
                    && run.value.attributes.value(QString::fromLatin1("auto-generated")) == QLatin1String("true")
                    && nodes.size() < maxTreeVisits) {
                    const OffsetUnit unit = co_await m_connection.offsetUnit(nodes[i].handle.busName, timeout);
                    const qint64 length = unit == OffsetUnit::codePoint
                        ? codePointsToUtf16(nodes[i].text, run.value.end)
                        : std::min(run.value.end, qint64(nodes[i].text.size()));
                    Node marker{nodes[i].handle, i, listMarkerRole, nodes[i].text.left(length), {}};
                    marker.ownMarker = true;
                    nodes.append(marker);
                }
            }
            if (std::optional<QDBusPendingCall>& call = children[i - levelStart]) {
                const QDBusMessage answer = co_await *call;
                const Reply<QList<ElementHandle>> found = asReferences(answer, m_limits.maxChildren);
                if (!found.ok())
                    continue;
                for (const ElementHandle& child : found.value) {
                    if (nodes.size() >= maxTreeVisits)
                        break;
                    nodes.append(Node{child, i, {}, {}, {}});
                }
            }
        }
        levelStart = levelEnd;
    }
    if (markup) {
        // An element whose children are all embedded holds its words in its own text: its runs
        // of text attributes.
        QList<qsizetype> childCounts(nodes.size(), 0);
        for (qsizetype i = 1; i < nodes.size(); ++i) {
            if (!nodes[i].ownMarker && nodes[i].parent >= 0)
                ++childCounts[nodes[i].parent];
        }
        QList<qsizetype> holders;
        QList<TextRunsOf> asked;
        for (qsizetype i = 1; i < nodes.size(); ++i) {
            const Node& node = nodes[i];
            const qsizetype embedded = node.text.count(objectReplacement);
            if (node.ownMarker || node.role == staticTextRole || childCounts[i] != embedded
                || embedded == node.text.size())
                continue;
            holders.append(i);
            asked.append(TextRunsOf{node.handle, node.text});
        }
        const QList<QStringList> runs = co_await readTextRuns(m_connection, asked, timeout);
        for (qsizetype k = 0; k < holders.size() && k < runs.size(); ++k)
            nodes[holders[k]].textRuns = runs[k];
    }
    if (frames) {
        // The first leaves in document order, all asked at once; they share the root's window,
        // whose place is asked once.
        QList<QList<qsizetype>> children(nodes.size());
        for (qsizetype i = 1; i < nodes.size(); ++i)
            children[nodes[i].parent].append(i);
        QList<qsizetype> leaves;
        QList<qsizetype> stack{0};
        while (!stack.isEmpty() && leaves.size() < maxFramedLeaves) {
            const qsizetype i = stack.takeLast();
            if (i > 0 && nodes[i].role == staticTextRole) {
                leaves.append(i);
                continue;
            }
            for (qsizetype k = children[i].size() - 1; k >= 0; --k)
                stack.append(children[i][k]);
        }
        const std::optional<QPoint> place = co_await m_text.windowPlace(root, timeout);
        QList<QDBusPendingCall> extents;
        for (const qsizetype i : leaves)
            extents.append(
                m_connection.send(methodCall(nodes[i].handle, componentInterface, QString::fromLatin1("GetExtents"),
                                             args(place ? windowCoordinates : screenCoordinates)),
                                  timeout));
        for (qsizetype k = 0; k < leaves.size(); ++k) {
            const QDBusMessage answer = co_await extents[k];
            if (Reply<std::array<qint64, 4>> frame = asFourInts(answer); frame.ok()) {
                frame.value[0] += place.value_or(QPoint()).x();
                frame.value[1] += place.value_or(QPoint()).y();
                nodes[leaves[k]].frame = frame.value;
            }
        }
    }
    // Level by level, so a parent comes before its children: bus name, path, parent, role, text,
    // and the markup or the frame when asked.
    QStringList entries;
    for (const Node& node : nodes) {
        entries << node.handle.busName << node.handle.path << QString::number(node.parent) << node.role << node.text;
        if (markup)
            entries << node.tag << node.classes << node.address << node.textAttributes
                    << node.textRuns.join(QLatin1Char('\n'));
        if (!frames)
            continue;
        for (int k = 0; k < 4; ++k)
            entries << (node.frame ? QString::number((*node.frame)[size_t(k)]) : QString());
    }
    co_return Reply<RawValue>{Status::success, entries};
}

QCoro::Task<Reply<RawValue>> AtspiTextPositions::selectedTextPositions(ElementHandle element, Timeout timeout,
                                                                       bool descend)
{
    if (!descend) {
        const Reply<RawValue> read = co_await m_bus.copyAttributeValue(element, axSelectedTextRange, timeout);
        const TextRange* range = read.ok() ? std::get_if<TextRange>(&read.value) : nullptr;
        if (!range)
            co_return read.ok() ? Reply<RawValue>::failed(Status::noValue) : read;
        co_return Reply<RawValue>{Status::success,
                                  TextPositionRange{TextPosition{element, range->location},
                                                    TextPosition{element, range->location + range->length}}};
    }
    for (int depth = 0;; ++depth) {
        QStringList asked;
        asked << axSelectedTextRange << axValue;
        const Reply<MultipleValues> read = co_await m_bus.copyMultipleAttributeValues(element, asked, timeout);
        if (!read.ok())
            co_return Reply<RawValue>::failed(read.status);
        if (const auto failure = read.value.failures.constFind(axSelectedTextRange);
            failure != read.value.failures.constEnd())
            co_return Reply<RawValue>::failed(*failure);
        const RawValue rangeValue = read.value.values.value(axSelectedTextRange);
        const RawValue textValue = read.value.values.value(axValue);
        const TextRange* range = std::get_if<TextRange>(&rangeValue);
        if (!range)
            co_return Reply<RawValue>::failed(Status::noValue);
        const QString* text = std::get_if<QString>(&textValue);
        const Reply<RawValue> here{Status::success,
                                   TextPositionRange{TextPosition{element, range->location},
                                                     TextPosition{element, range->location + range->length}}};
        if (depth >= maxDescent || !text || range->location < 0 || range->length < 0
            || range->location + range->length > text->size())
            co_return here;
        // A caret on an embedded element's character lies inside that element.
        const bool caretOnObject = range->length == 0 && range->location < text->size()
            && text->at(range->location) == objectReplacement;
        const qsizetype inside = caretOnObject
            ? 1
            : QStringView(*text).mid(range->location, range->length).count(objectReplacement);
        const bool spans = inside > 1 || (inside == 1 && range->length != 1 && !caretOnObject);
        const std::optional<QList<Part>> lined = co_await linedUpChildren(element, *text, timeout);
        if (!lined)
            co_return here;
        const QList<Part>& parts = *lined;
        if (inside == 1 && !spans) {
            const auto next = std::find_if(parts.begin(), parts.end(), [&](const Part& part) {
                return part.embedded && part.start == range->location;
            });
            if (next == parts.end())
                co_return here;
            element = next->child;
            continue;
        }
        for (const Part& part : parts) {
            const qint64 start = range->location - part.start;
            if (!part.embedded && !part.marker && start >= 0 && start + range->length <= part.length)
                co_return Reply<RawValue>{
                    Status::success,
                    TextPositionRange{TextPosition{part.child, inPart(part, range->location)},
                                      TextPosition{part.child, inPart(part, range->location) + range->length}}};
        }
        // Over several leaves (a link or an emphasis between, or blocks): each end where its words
        // are. An embedded element answers its own part of the selection: lowered to its first or
        // last words instead, a drag from the middle of one paragraph into the next read as both
        // paragraphs whole.
        if (range->length == 0)
            co_return here;
        const std::optional<TextPosition> start = co_await selectionEnd(element, false, depth, timeout);
        const std::optional<TextPosition> end = co_await selectionEnd(element, true, depth, timeout);
        if (!start || !end)
            co_return here;
        co_return Reply<RawValue>{Status::success, TextPositionRange{*start, *end}};
    }
}

QCoro::Task<qint64> AtspiTextPositions::ownMarkerLength(ElementHandle element, QString text, Timeout timeout)
{
    using namespace Atspi;
    if (text.isEmpty())
        co_return 0;
    const QDBusMessage roleAnswer = co_await m_connection.send(
        methodCall(element, accessibleInterface, QString::fromLatin1("GetRole")), timeout);
    const Reply<qint64> role = asNumber(roleAnswer, QLatin1String("u"));
    if (!role.ok() || role.value != Role::listItem)
        co_return 0;
    const QDBusMessage runAnswer = co_await m_connection.send(
        methodCall(element, textInterface, QString::fromLatin1("GetAttributeRun"), args(0, false)), timeout);
    const Reply<AttributeRun> run = asAttributeRun(runAnswer);
    if (!run.ok() || run.value.start != 0 || run.value.end <= 0
        || run.value.attributes.value(QString::fromLatin1("auto-generated")) != QLatin1String("true"))
        co_return 0;
    const OffsetUnit unit = co_await m_connection.offsetUnit(element.busName, timeout);
    co_return unit == OffsetUnit::codePoint ? codePointsToUtf16(text, run.value.end)
                                            : std::min(run.value.end, qint64(text.size()));
}

QCoro::Task<std::optional<QList<AtspiTextPositions::Part>>> AtspiTextPositions::linedUpChildren(ElementHandle element,
                                                                                                QString text,
                                                                                                Timeout timeout)
{
    const Reply<RawValue> childrenRead = co_await m_bus.copyAttributeValue(element, axChildren, timeout);
    const auto* children = childrenRead.ok() ? std::get_if<QList<ElementHandle>>(&childrenRead.value) : nullptr;
    if (!children || children->size() > maxChildren)
        co_return std::nullopt;
    if (children->size() == text.count(objectReplacement)) {
        // Every child embedded: the words between are the element's own.
        QList<Part> parts;
        const qint64 marker = co_await ownMarkerLength(element, text, timeout);
        if (marker > 0)
            parts.append(Part{element, false, 0, marker, true, true});
        qsizetype child = 0;
        qint64 runStart = marker;
        for (qint64 i = marker; i <= text.size(); ++i) {
            if (i < text.size() && text.at(i) != objectReplacement)
                continue;
            if (i > runStart)
                parts.append(Part{element, false, runStart, i - runStart, false, true});
            if (i < text.size())
                parts.append(Part{children->at(child++), true, i, 1});
            runStart = i + 1;
        }
        if (parts.isEmpty())
            co_return std::nullopt;
        co_return parts;
    }
    if (children->isEmpty())
        co_return std::nullopt;
    // A U+FFFC is an embedded child (whatever its role), anything else a static-text child's text
    // inline. A paragraph's few children have their roles and texts asked at once, then lined up
    // in order; of many (an editor's paragraphs) only the inline ones are asked, one by one.
    QStringList asked;
    asked << axRole << axValue;
    const bool atOnce = children->size() <= maxChildrenAskedAtOnce;
    std::vector<QCoro::Task<Reply<MultipleValues>>> reads;
    if (atOnce) {
        reads.reserve(size_t(children->size()));
        for (const ElementHandle& child : *children)
            reads.push_back(m_bus.copyMultipleAttributeValues(child, asked, timeout));
    }
    QList<Part> parts;
    qint64 cursor = 0;
    bool linedUp = true;
    for (qsizetype k = 0; k < children->size(); ++k) {
        Reply<MultipleValues> read;
        if (atOnce) {
            const Reply<MultipleValues> answered = co_await std::move(reads[size_t(k)]);
            read = answered;
        }
        if (!linedUp)
            continue;
        const ElementHandle& child = children->at(k);
        if (cursor < text.size() && text.at(cursor) == objectReplacement) {
            parts.append(Part{child, true, cursor, 1});
            ++cursor;
            continue;
        }
        if (!atOnce) {
            // Named: g++ 12 destroys a co_await expression's temporaries twice.
            QCoro::Task<Reply<MultipleValues>> asking = m_bus.copyMultipleAttributeValues(child, asked, timeout);
            const Reply<MultipleValues> answered = co_await std::move(asking);
            read = answered;
        }
        const RawValue role = read.ok() ? read.value.values.value(axRole) : RawValue();
        const RawValue own = read.ok() ? read.value.values.value(axValue) : RawValue();
        const QString* name = std::get_if<QString>(&role);
        const QString* leaf = std::get_if<QString>(&own);
        const bool marker = name && *name == listMarkerRole;
        if (!name || (*name != staticTextRole && !marker) || !leaf
            || !QStringView(text).mid(cursor).startsWith(*leaf)) {
            linedUp = false;
            continue;
        }
        parts.append(Part{child, false, cursor, leaf->size(), marker});
        cursor += leaf->size();
    }
    if (!linedUp)
        co_return std::nullopt;
    co_return parts;
}

bool AtspiTextPositions::inMarker(const QList<Part>& parts, qint64 offset)
{
    return std::any_of(parts.begin(), parts.end(), [&](const Part& part) {
        return part.marker && part.start <= offset && offset < part.start + part.length;
    });
}

qint64 AtspiTextPositions::offMarkers(const QList<Part>& parts, qint64 offset, bool isEnd)
{
    for (const Part& part : parts) {
        if (!part.marker)
            continue;
        if (!isEnd && part.start <= offset && offset < part.start + part.length)
            offset = part.start + part.length;
        else if (isEnd && part.start < offset && offset <= part.start + part.length)
            offset = part.start;
    }
    return offset;
}

QCoro::Task<std::optional<QString>> AtspiTextPositions::ownText(ElementHandle element, Timeout timeout)
{
    const Reply<RawValue> read = co_await m_bus.copyAttributeValue(element, axValue, timeout);
    const QString* text = read.ok() ? std::get_if<QString>(&read.value) : nullptr;
    if (!text)
        co_return std::nullopt;
    co_return *text;
}

QCoro::Task<std::optional<QString>> AtspiTextPositions::textAsWritten(ElementHandle element, QString text,
                                                                      TextRange range, int depth, Timeout timeout,
                                                                      std::optional<QList<Part>> parts)
{
    if (range.location < 0 || range.length < 0 || range.location + range.length > text.size())
        co_return std::nullopt;
    const QStringView within = QStringView(text).mid(range.location, range.length);
    const bool marked = parts
        && std::any_of(parts->begin(), parts->end(), [](const Part& part) { return part.marker; });
    if (!within.contains(objectReplacement) && !marked)
        co_return within.toString();
    if (depth >= maxDescent)
        co_return std::nullopt;
    if (!parts)
        parts = co_await linedUpChildren(element, text, timeout);
    if (!parts)
        co_return std::nullopt;
    QString written;
    for (qint64 i = range.location; i < range.location + range.length; ++i) {
        if (inMarker(*parts, i))
            continue;
        if (text.at(i) != objectReplacement) {
            written.append(text.at(i));
            continue;
        }
        const auto part = std::find_if(parts->begin(), parts->end(),
                                       [&](const Part& at) { return at.embedded && at.start == i; });
        if (part == parts->end())
            co_return std::nullopt;
        const Reply<RawValue> role = co_await m_bus.copyAttributeValue(part->child, axRole, timeout);
        const QString* name = role.ok() ? std::get_if<QString>(&role.value) : nullptr;
        if (name && *name == imageRole) {
            written.append(objectReplacement);
            continue;
        }
        // Only what flows inline in a line of text: a block would need its own line.
        if (!name || (*name != linkRole && *name != staticTextRole))
            co_return std::nullopt;
        const std::optional<QString> inner = co_await ownText(part->child, timeout);
        if (!inner)
            co_return std::nullopt;
        const TextRange whole{0, qint64(inner->size())};
        QCoro::Task<std::optional<QString>> expanding = textAsWritten(part->child, *inner, whole, depth + 1, timeout,
                                                                      std::nullopt);
        const std::optional<QString> expanded = co_await std::move(expanding);
        if (!expanded)
            co_return std::nullopt;
        written.append(*expanded);
    }
    co_return written;
}

QCoro::Task<std::optional<TextPosition>> AtspiTextPositions::lowered(TextPosition position, bool isEnd, int depth,
                                                                     Timeout timeout)
{
    const std::optional<QString> text = co_await ownText(position.element, timeout);
    if (!text || position.offset < 0 || position.offset > text->size())
        co_return std::nullopt;
    const Reply<RawValue> childrenRead = co_await m_bus.copyAttributeValue(position.element, axChildren, timeout);
    const auto* children = childrenRead.ok() ? std::get_if<QList<ElementHandle>>(&childrenRead.value) : nullptr;
    // A leaf holds its words itself.
    if (!children || children->isEmpty())
        co_return position;
    if (depth >= maxDescent)
        co_return std::nullopt;
    const std::optional<QList<Part>> parts = co_await linedUpChildren(position.element, *text, timeout);
    if (!parts)
        co_return std::nullopt;
    const qint64 offset = offMarkers(*parts, position.offset, isEnd);
    for (const Part& part : *parts) {
        if (part.marker)
            continue;
        if (!part.embedded) {
            const bool holds = isEnd ? part.start < offset && offset <= part.start + part.length
                                     : part.start <= offset && offset < part.start + part.length;
            if (holds)
                co_return TextPosition{part.child, inPart(part, offset)};
            continue;
        }
        if (!isEnd && part.start == offset) {
            const TextPosition first{part.child, 0};
            co_return co_await lowered(first, false, depth + 1, timeout);
        }
        if (isEnd && part.start + 1 == offset) {
            const std::optional<QString> inner = co_await ownText(part.child, timeout);
            if (!inner)
                co_return std::nullopt;
            const TextPosition last{part.child, inner->size()};
            co_return co_await lowered(last, true, depth + 1, timeout);
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<TextPosition>> AtspiTextPositions::selectionEnd(ElementHandle element, bool isEnd, int depth,
                                                                          Timeout timeout, bool* beforeWords)
{
    QStringList asked;
    asked << axSelectedTextRange << axValue;
    const Reply<MultipleValues> read = co_await m_bus.copyMultipleAttributeValues(element, asked, timeout);
    if (!read.ok())
        co_return std::nullopt;
    const RawValue rangeValue = read.value.values.value(axSelectedTextRange);
    const RawValue textValue = read.value.values.value(axValue);
    const TextRange* range = std::get_if<TextRange>(&rangeValue);
    const QString* text = std::get_if<QString>(&textValue);
    if (!range || !text || range->location < 0 || range->length < 0 || range->location + range->length > text->size())
        co_return std::nullopt;
    const qint64 offset = isEnd ? range->location + range->length : range->location;
    // Named: g++ 12 destroys a co_await expression's temporaries twice.
    const TextPosition here{element, offset};
    const qint64 object = isEnd ? offset - 1 : offset;
    if (depth >= maxDescent || object < 0 || object >= text->size() || text->at(object) != objectReplacement) {
        // A list item selected up to its words' start (its marker alone): Chromium ends a
        // selection of the items before it there.
        if (isEnd && beforeWords && offset > 0) {
            const std::optional<QList<Part>> parts = co_await linedUpChildren(element, *text, timeout);
            if (parts && inMarker(*parts, 0) && offMarkers(*parts, offset, true) == 0) {
                *beforeWords = true;
                co_return std::nullopt;
            }
        }
        co_return co_await lowered(here, isEnd, depth, timeout);
    }
    const std::optional<QList<Part>> parts = co_await linedUpChildren(element, *text, timeout);
    const auto part = parts
        ? std::find_if(parts->begin(), parts->end(), [&](const Part& at) { return at.embedded && at.start == object; })
        : QList<Part>::const_iterator();
    if (!parts || part == parts->end())
        co_return co_await lowered(here, isEnd, depth, timeout);
    const ElementHandle child = part->child;
    bool childBeforeWords = false;
    QCoro::Task<std::optional<TextPosition>> inside = selectionEnd(child, isEnd, depth + 1, timeout, &childBeforeWords);
    const std::optional<TextPosition> within = co_await std::move(inside);
    if (within)
        co_return within;
    if (childBeforeWords) {
        const TextPosition beforeChild{element, object};
        co_return co_await lowered(beforeChild, isEnd, depth, timeout);
    }
    co_return co_await lowered(here, isEnd, depth, timeout);
}

QCoro::Task<std::optional<ElementHandle>> AtspiTextPositions::parentOf(ElementHandle element, Timeout timeout)
{
    const Reply<RawValue> read = co_await m_bus.copyAttributeValue(element, axParent, timeout);
    const auto* parent = read.ok() ? std::get_if<ElementHandle>(&read.value) : nullptr;
    if (!parent || parent->busName != element.busName)
        co_return std::nullopt;
    co_return *parent;
}

QCoro::Task<std::optional<AtspiTextPositions::Lined>> AtspiTextPositions::linedUp(ElementHandle element,
                                                                                  LinedReads reads, Timeout timeout)
{
    // Copied: QCoro's co_return moves from a non-const lvalue, and the read stays for the other end.
    if (const auto known = reads->find(element.path); known != reads->end()) {
        const Lined kept = known->second;
        co_return kept;
    }
    const std::optional<QString> text = co_await ownText(element, timeout);
    if (!text)
        co_return std::nullopt;
    std::optional<QList<Part>> parts = co_await linedUpChildren(element, *text, timeout);
    Lined lined{*text, std::move(parts)};
    reads->insert_or_assign(element.path, lined);
    co_return lined;
}

QCoro::Task<std::optional<qint64>> AtspiTextPositions::liftedOffset(TextPosition position, QList<ElementHandle> chain,
                                                                    qsizetype steps, LinedReads reads, Timeout timeout)
{
    qint64 offset = position.offset;
    for (qsizetype k = 0; k < steps; ++k) {
        const ElementHandle& child = chain[k];
        const std::optional<Lined> parent = co_await linedUp(chain[k + 1], reads, timeout);
        if (!parent || !parent->parts)
            co_return std::nullopt;
        const std::optional<QList<Part>>& parts = parent->parts;
        const auto part = std::find_if(parts->begin(), parts->end(), [&](const Part& at) { return at.child == child; });
        if (part == parts->end())
            co_return std::nullopt;
        if (!part->embedded) {
            if (offset < 0 || offset > part->length)
                co_return std::nullopt;
            offset += part->start;
            continue;
        }
        // An embedded element is one character of its parent: only its ends are positions there,
        // its start before its marker (a list item's) or after it.
        const std::optional<Lined> own = co_await linedUp(child, reads, timeout);
        if (!own)
            co_return std::nullopt;
        const qint64 wordsStart = own->parts ? offMarkers(*own->parts, 0, false) : 0;
        if (offset == 0 || offset == wordsStart)
            offset = part->start;
        else if (offset == own->text.size())
            offset = part->start + 1;
        else
            co_return std::nullopt;
    }
    co_return offset;
}

QCoro::Task<std::optional<AtspiTextPositions::Lifted>> AtspiTextPositions::lifted(TextPositionRange range,
                                                                                  Timeout timeout)
{
    if (range.start.element.busName != range.end.element.busName)
        co_return std::nullopt;
    // Both chains climbed a level at a time, until one reaches an element of the other: two leaves
    // of one paragraph meet one level up.
    QList<ElementHandle> fromStart;
    fromStart.append(range.start.element);
    QList<ElementHandle> fromEnd;
    fromEnd.append(range.end.element);
    qsizetype startSteps = -1;
    qsizetype endSteps = -1;
    bool startClimbs = true;
    bool endClimbs = true;
    for (int level = 0; level <= maxAncestors; ++level) {
        if (const qsizetype j = fromEnd.indexOf(fromStart.constLast()); j >= 0) {
            startSteps = fromStart.size() - 1;
            endSteps = j;
            break;
        }
        if (const qsizetype i = fromStart.indexOf(fromEnd.constLast()); i >= 0) {
            startSteps = i;
            endSteps = fromEnd.size() - 1;
            break;
        }
        if (!startClimbs && !endClimbs)
            break;
        if (startClimbs) {
            const std::optional<ElementHandle> parent = co_await parentOf(fromStart.constLast(), timeout);
            startClimbs = parent && !fromStart.contains(*parent);
            if (startClimbs)
                fromStart.append(*parent);
        }
        if (endClimbs) {
            const std::optional<ElementHandle> parent = co_await parentOf(fromEnd.constLast(), timeout);
            endClimbs = parent && !fromEnd.contains(*parent);
            if (endClimbs)
                fromEnd.append(*parent);
        }
    }
    if (startSteps < 0)
        co_return std::nullopt;
    const ElementHandle ancestor = fromStart[startSteps];
    // The paragraph both ends climb through is read once.
    const LinedReads reads = std::make_shared<std::map<QString, Lined>>();
    const std::optional<qint64> start = co_await liftedOffset(range.start, fromStart, startSteps, reads, timeout);
    const std::optional<qint64> end = co_await liftedOffset(range.end, fromEnd, endSteps, reads, timeout);
    const std::optional<Lined> holder = co_await linedUp(ancestor, reads, timeout);
    if (!start || !end || !holder || *end < *start || *end > holder->text.size())
        co_return std::nullopt;
    co_return Lifted{ancestor, holder->text, TextRange{*start, *end - *start}, holder->parts};
}

QCoro::Task<Reply<QString>> AtspiTextPositions::textBetween(TextPositionRange range, Timeout timeout)
{
    const std::optional<Lifted> common = co_await lifted(range, timeout);
    if (!common)
        co_return Reply<QString>::failed(Status::illegalArgument);
    // Named: g++ 12 destroys a co_await expression's temporaries twice.
    QCoro::Task<std::optional<QString>> writing = textAsWritten(common->ancestor, common->text, common->range, 0,
                                                                timeout, common->parts);
    const std::optional<QString> written = co_await std::move(writing);
    if (!written)
        co_return Reply<QString>::failed(Status::noValue);
    co_return Reply<QString>{Status::success, *written};
}

QCoro::Task<Reply<RawValue>> AtspiTextPositions::inlineRunsBetween(TextPositionRange range, Timeout timeout)
{
    using namespace Atspi;
    const std::optional<Lifted> common = co_await lifted(range, timeout);
    if (!common)
        co_return Reply<RawValue>::failed(Status::illegalArgument);
    const QStringView within = QStringView(common->text).mid(common->range.location, common->range.length);
    const std::optional<QList<Part>>& parts = common->parts;
    if (within.contains(objectReplacement) && !parts)
        co_return Reply<RawValue>::failed(Status::noValue);
    QStringList runs;
    QString plain;
    auto endPlain = [&] {
        if (!plain.isEmpty())
            runs << plain << QString() << QString();
        plain.clear();
    };
    for (qint64 i = common->range.location; i < common->range.location + common->range.length; ++i) {
        if (parts && inMarker(*parts, i))
            continue;
        if (common->text.at(i) != objectReplacement) {
            plain.append(common->text.at(i));
            continue;
        }
        const auto part = std::find_if(parts->begin(), parts->end(),
                                       [&](const Part& at) { return at.embedded && at.start == i; });
        if (part == parts->end())
            co_return Reply<RawValue>::failed(Status::noValue);
        const std::optional<QString> inner = co_await ownText(part->child, timeout);
        const Reply<RawValue> role = co_await m_bus.copyAttributeValue(part->child, axRole, timeout);
        const QString* name = role.ok() ? std::get_if<QString>(&role.value) : nullptr;
        if (!inner || inner->contains(objectReplacement) || !name || (*name != linkRole && *name != staticTextRole))
            co_return Reply<RawValue>::failed(Status::noValue);
        const QDBusMessage attributesAnswer = co_await m_connection.send(
            methodCall(part->child, accessibleInterface, QString::fromLatin1("GetAttributes")), timeout);
        const Reply<QMap<QString, QString>> attributes = asAttributes(attributesAnswer);
        const QString tag = attributes.ok() ? attributes.value.value(QString::fromLatin1("tag")) : QString();
        QString address;
        if (*name == linkRole) {
            const QDBusMessage uriAnswer = co_await m_connection.send(
                methodCall(part->child, hyperlinkInterface, QString::fromLatin1("GetURI"), args(0)), timeout);
            const Reply<QString> uri = asString(uriAnswer);
            if (!uri.ok() || uri.value.isEmpty())
                co_return Reply<RawValue>::failed(Status::noValue);
            address = uri.value;
        }
        // An element whose kind is not told keeps no markup of its own, so it cannot be rebuilt.
        if (tag.isEmpty())
            co_return Reply<RawValue>::failed(Status::noValue);
        endPlain();
        runs << *inner << tag << address;
    }
    endPlain();
    co_return Reply<RawValue>{Status::success, runs};
}

QCoro::Task<Reply<RawValue>> AtspiTextPositions::boundsBetween(TextPositionRange range, Timeout timeout)
{
    const std::optional<Lifted> common = co_await lifted(range, timeout);
    if (!common)
        co_return Reply<RawValue>::failed(Status::illegalArgument);
    auto batch = std::make_shared<AtspiBatch>(m_connection, common->ancestor, timeout);
    co_return co_await m_text.rangeBounds(batch, common->range);
}

QCoro::Task<Reply<std::monostate>> AtspiTextPositions::setSelectedPositions(ElementHandle element, RawValue value,
                                                                            Timeout timeout)
{
    const auto* range = std::get_if<TextPositionRange>(&value);
    if (!range || range->start.element.busName != element.busName || range->end.element.busName != element.busName)
        co_return Reply<std::monostate>::failed(Status::illegalArgument);
    if (range->start.element == range->end.element) {
        if (range->end.offset < range->start.offset)
            co_return Reply<std::monostate>::failed(Status::illegalArgument);
        co_return co_await m_text.setSelectedRange(
            range->start.element, TextRange{range->start.offset, range->end.offset - range->start.offset}, timeout);
    }
    // Over several leaves: selected in the element holding them.
    const std::optional<Lifted> common = co_await lifted(*range, timeout);
    if (!common)
        co_return Reply<std::monostate>::failed(Status::illegalArgument);
    co_return co_await m_text.setSelectedRange(common->ancestor, common->range, timeout);
}

} // namespace Platform::Accessibility
