// Text positions of a browser's editable block: (leaf, UTF-16 offset). Its selection is read where
// the words are, descending through the embedded element (one U+FFFC) a selection covers into the
// static-text child holding it; a selection is written on the element of its two positions. Its
// tree (role, text and children of each element, the leaves' frames when asked) is read level by
// level, a whole level asked at once.

#include "Platform/Accessibility/atspi_text_positions_p.h"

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
const QString staticTextRole = QStringLiteral("AXStaticText");
constexpr QChar objectReplacement{0xFFFC};
// Paragraphs in sections in a document: deeper selections stay where they were read.
constexpr int maxDescent = 8;
// Children asked for the static text holding a selection.
constexpr qsizetype maxChildren = 400;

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
    };
    const bool containerTexts = reach == TextTreeReach::allTexts;
    const bool frames = reach == TextTreeReach::leafTextsAndFrames;
    QList<Node> nodes{Node{root, -1, {}, {}, {}}};
    qsizetype levelStart = 0;
    for (int depth = 0; depth <= maxTreeDepth && levelStart < nodes.size(); ++depth) {
        const qsizetype levelEnd = nodes.size();
        QList<QDBusPendingCall> roles;
        for (qsizetype i = levelStart; i < levelEnd; ++i)
            roles.append(m_connection.send(
                methodCall(nodes[i].handle, accessibleInterface, QString::fromLatin1("GetRole")), timeout));
        // A static text's words are its own text: its children are not asked for.
        QList<std::optional<QDBusPendingCall>> texts;
        QList<std::optional<QDBusPendingCall>> children;
        for (qsizetype i = levelStart; i < levelEnd; ++i) {
            const QDBusMessage answer = co_await roles[i - levelStart];
            const Reply<qint64> role = asNumber(answer, QLatin1String("u"));
            if (!role.ok() && depth == 0)
                co_return Reply<RawValue>::failed(role.status);
            if (role.ok())
                nodes[i].role = mapRole(std::uint32_t(role.value), StateSet{}, {}).role;
            const bool isLeaf = depth > 0 && nodes[i].role == QLatin1String("AXStaticText");
            const ElementHandle& handle = nodes[i].handle;
            texts.append(isLeaf || containerTexts ? std::optional(m_connection.send(
                             methodCall(handle, textInterface, QString::fromLatin1("GetText"), args(0, -1)), timeout))
                                                  : std::nullopt);
            children.append(!isLeaf && depth < maxTreeDepth ? std::optional(m_connection.send(
                                methodCall(handle, accessibleInterface, QString::fromLatin1("GetChildren")), timeout))
                                                            : std::nullopt);
        }
        for (qsizetype i = levelStart; i < levelEnd; ++i) {
            if (std::optional<QDBusPendingCall>& call = texts[i - levelStart]) {
                const QDBusMessage answer = co_await *call;
                if (const Reply<QString> text = asString(answer); text.ok())
                    nodes[i].text = text.value;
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
    // and the frame when asked.
    QStringList entries;
    for (const Node& node : nodes) {
        entries << node.handle.busName << node.handle.path << QString::number(node.parent) << node.role << node.text;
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
        if (inside > 1 || (inside == 1 && range->length != 1 && !caretOnObject))
            co_return here;
        const Reply<RawValue> childrenRead = co_await m_bus.copyAttributeValue(element, axChildren, timeout);
        const auto* children = childrenRead.ok() ? std::get_if<QList<ElementHandle>>(&childrenRead.value) : nullptr;
        if (!children || children->isEmpty() || children->size() > maxChildren)
            co_return here;
        // The children lined up with the text: a U+FFFC is an embedded child (whatever its role),
        // anything else a static-text child's text inline.
        struct Part
        {
            ElementHandle child;
            bool embedded = false;
            qint64 start = 0;
            qint64 length = 0;
        };
        QList<Part> parts;
        qint64 cursor = 0;
        bool linedUp = true;
        for (const ElementHandle& child : *children) {
            if (cursor < text->size() && text->at(cursor) == objectReplacement) {
                parts.append(Part{child, true, cursor, 1});
                ++cursor;
                continue;
            }
            const Reply<RawValue> role = co_await m_bus.copyAttributeValue(child, axRole, timeout);
            const Reply<RawValue> own = co_await m_bus.copyAttributeValue(child, axValue, timeout);
            const QString* name = role.ok() ? std::get_if<QString>(&role.value) : nullptr;
            const QString* leaf = own.ok() ? std::get_if<QString>(&own.value) : nullptr;
            if (!name || *name != staticTextRole || !leaf || !QStringView(*text).mid(cursor).startsWith(*leaf)) {
                linedUp = false;
                break;
            }
            parts.append(Part{child, false, cursor, leaf->size()});
            cursor += leaf->size();
        }
        if (!linedUp)
            co_return here;
        if (inside == 1) {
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
            if (!part.embedded && start >= 0 && start + range->length <= part.length)
                co_return Reply<RawValue>{Status::success,
                                          TextPositionRange{TextPosition{part.child, start},
                                                            TextPosition{part.child, start + range->length}}};
        }
        co_return here;
    }
}

QCoro::Task<Reply<std::monostate>> AtspiTextPositions::setSelectedPositions(ElementHandle element, RawValue value,
                                                                            Timeout timeout)
{
    const auto* range = std::get_if<TextPositionRange>(&value);
    if (!range || range->start.element != range->end.element || range->end.offset < range->start.offset
        || range->start.element.busName != element.busName)
        co_return Reply<std::monostate>::failed(Status::illegalArgument);
    co_return co_await m_text.setSelectedRange(
        range->start.element, TextRange{range->start.offset, range->end.offset - range->start.offset}, timeout);
}

} // namespace Platform::Accessibility
