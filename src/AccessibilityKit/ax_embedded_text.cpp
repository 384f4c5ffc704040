#include "AccessibilityKit/ax_embedded_text.h"

#include <algorithm>

namespace AccessibilityKit {

namespace {

bool isLineBreakAt(const QString& text, qsizetype index)
{
    return index >= 0 && index < text.size() && (text[index] == u'\n' || text[index] == u'\r');
}

QList<AXAttributeRequest> partRequests(bool withSelections)
{
    QList<AXAttributeRequest> requests{{QString(AXAttribute::role), AXAttributeKind::string},
                                       {QString(AXAttribute::value), AXAttributeKind::string}};
    if (withSelections)
        requests.append({QString(AXAttribute::selectedTextRange), AXAttributeKind::range});
    return requests;
}

std::optional<QList<AXEmbeddedPart>> noParts()
{
    return QList<AXEmbeddedPart>();
}

// The part the character at `index` stands for; nothing for any other unit.
std::optional<qsizetype> partAt(const QString& text, qsizetype index)
{
    if (index < 0 || index >= text.size() || text[index] != AXEmbeddedTextAssembly::objectReplacement)
        return std::nullopt;
    return QStringView(text).left(index).count(AXEmbeddedTextAssembly::objectReplacement);
}

} // namespace

bool AXEmbeddedTextAssembly::isInlineRole(const std::optional<QString>& role)
{
    return role == QLatin1String("AXStaticText") || role == QLatin1String("AXLink") || role == QLatin1String("AXImage");
}

bool AXEmbeddedTextAssembly::isWithinBounds(qsizetype embedded, int depth)
{
    return depth < maxDepth && embedded <= maxObjects;
}

bool AXEmbeddedTextAssembly::childCountMayLineUp(qsizetype embedded, qsizetype children)
{
    return children >= embedded && children <= 2 * maxObjects;
}

bool AXEmbeddedTextAssembly::standsForCharacter(const std::optional<QString>& role, qsizetype children,
                                                qsizetype embedded)
{
    return children == embedded || role != QLatin1String("AXStaticText");
}

std::optional<QList<qsizetype>> AXEmbeddedTextAssembly::embeddedChildren(const QList<std::optional<QString>>& roles,
                                                                         qsizetype embedded)
{
    if (!childCountMayLineUp(embedded, roles.size()))
        return std::nullopt;
    QList<qsizetype> kept;
    for (qsizetype i = 0; i < roles.size(); ++i) {
        if (standsForCharacter(roles[i], roles.size(), embedded))
            kept.append(i);
    }
    if (kept.size() != embedded)
        return std::nullopt;
    return kept;
}

std::optional<AXEmbeddedText> AXEmbeddedTextAssembly::assemble(const QString& text, const QList<AXEmbeddedPart>& parts)
{
    AXEmbeddedText assembled;
    assembled.offsets.reserve(text.size() + 1);
    qsizetype next = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] != objectReplacement) {
            assembled.offsets.append(assembled.text.size());
            assembled.text.append(text[i]);
            continue;
        }
        if (next >= parts.size())
            return std::nullopt;
        const AXEmbeddedPart& part = parts[next++];
        if (part.isBlock && !assembled.text.isEmpty() && !isLineBreakAt(assembled.text, assembled.text.size() - 1))
            assembled.text.append(u'\n');
        assembled.offsets.append(assembled.text.size());
        assembled.partStarts.append(assembled.text.size());
        assembled.text.append(part.text);
        if (part.isBlock && i + 1 < text.size() && !isLineBreakAt(text, i + 1))
            assembled.text.append(u'\n');
        if (assembled.text.size() > textLimit)
            return std::nullopt;
    }
    if (next != parts.size() || assembled.text.size() > textLimit)
        return std::nullopt;
    assembled.offsets.append(assembled.text.size());
    return assembled;
}

std::optional<AXRange> AXEmbeddedTextAssembly::assembledSelection(const QString& text, const AXEmbeddedText& assembled,
                                                                  const QList<AXEmbeddedPart>& parts, AXRange selection)
{
    const qint64 location = selection.location;
    const qint64 length = selection.length;
    if (location < 0 || length < 0 || location > text.size() || length > text.size() - location
        || assembled.offsets.size() != text.size() + 1 || assembled.partStarts.size() != parts.size())
        return std::nullopt;
    // Where the part's own selection starts (or ends) inside the assembled text.
    auto inPart = [&](qsizetype part, qint64 offset) {
        return assembled.partStarts[part] + std::clamp<qint64>(offset, 0, parts[part].text.size());
    };
    const std::optional<qsizetype> first = partAt(text, location);
    // The caret on one embedded element, or that element selected: its own selection says where.
    if (length <= 1 && first && parts[*first].selection) {
        const AXRange own = *parts[*first].selection;
        const qint64 start = inPart(*first, own.location);
        return AXRange{start, inPart(*first, own.location + std::max<qint64>(own.length, 0)) - start};
    }
    qint64 start = assembled.offsets[location];
    if (first && parts[*first].selection)
        start = inPart(*first, parts[*first].selection->location);
    if (length == 0)
        return AXRange{start, 0};
    const qint64 lastIndex = location + length - 1;
    qint64 end = assembled.offsets[lastIndex] + 1;
    if (const std::optional<qsizetype> last = partAt(text, lastIndex)) {
        const std::optional<AXRange> own = parts[*last].selection;
        end = own ? inPart(*last, own->location + std::max<qint64>(own->length, 0))
                  : inPart(*last, parts[*last].text.size());
    }
    return AXRange{start, std::max<qint64>(end - start, 0)};
}

QCoro::Task<std::optional<QList<AXEmbeddedPart>>> AXEmbeddedTextAssembly::fetchParts(AXElementCore& core,
                                                                                     AXElementRef element, QString text,
                                                                                     NextTimeout timeout,
                                                                                     bool withSelections, int depth)
{
    const qsizetype embedded = text.count(objectReplacement);
    if (embedded == 0)
        co_return noParts();
    if (!isWithinBounds(embedded, depth))
        co_return std::nullopt;
    const std::optional<fdn::Duration> childrenTimeout = timeout();
    if (!childrenTimeout)
        co_return std::nullopt;
    const AXResult<QList<AXElementRef>> found = co_await core.children(element, *childrenTimeout);
    if (failureOf(found))
        co_return std::nullopt;
    const QList<AXElementRef> children = std::get<QList<AXElementRef>>(found);
    if (!childCountMayLineUp(embedded, children.size()))
        co_return std::nullopt;
    const QList<AXAttributeRequest> requests = partRequests(withSelections);
    QList<AXEmbeddedPart> parts;
    for (const AXElementRef& child : children) {
        const std::optional<fdn::Duration> readTimeout = timeout();
        if (!readTimeout)
            co_return std::nullopt;
        const AXResult<AXAttributeValues> read = co_await core.values(requests, child, *readTimeout);
        if (failureOf(read))
            co_return std::nullopt;
        const AXAttributeValues& values = std::get<AXAttributeValues>(read);
        const std::optional<QString> role = values.string(QString(AXAttribute::role));
        if (!standsForCharacter(role, children.size(), embedded))
            continue;
        const std::optional<QString> own = values.string(QString(AXAttribute::value));
        if (!own)
            co_return std::nullopt;
        const std::optional<AXEmbeddedText> inner = co_await rebuild(core, child, *own, timeout, depth + 1);
        if (!inner)
            co_return std::nullopt;
        AXEmbeddedPart part;
        part.text = inner->text;
        part.isBlock = !isInlineRole(role);
        // Offsets inside a part that embeds further elements do not index its rebuilt text.
        if (withSelections && !own->contains(objectReplacement))
            part.selection = values.range(QString(AXAttribute::selectedTextRange));
        parts.append(std::move(part));
    }
    if (parts.size() != embedded)
        co_return std::nullopt;
    co_return parts;
}

QCoro::Task<std::optional<AXEmbeddedText>> AXEmbeddedTextAssembly::rebuild(AXElementCore& core, AXElementRef element,
                                                                           QString text, NextTimeout timeout, int depth)
{
    const std::optional<QList<AXEmbeddedPart>> parts = co_await fetchParts(core, element, text, timeout, false, depth);
    if (!parts)
        co_return std::nullopt;
    co_return assemble(text, *parts);
}

} // namespace AccessibilityKit
