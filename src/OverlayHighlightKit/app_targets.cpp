#include "OverlayHighlightKit/app_targets.h"

namespace OverlayHighlightKit {

using namespace AccessibilityKit;

namespace {
constexpr int searchDepth = 40;

void collectBubbles(AXElementReader& reader, const AXElementRef& element, int depth, TextElementList& into)
{
    if (depth <= 0)
        return;
    if (stringAttribute(reader, element, AXAttribute::identifier) == QLatin1String("WAMessageBubbleTableViewCell")) {
        for (const AXElementRef& child : reader.children(element)) {
            if (elementRole(reader, child) != QLatin1String("AXGenericElement"))
                continue;
            const auto description = stringAttribute(reader, child, AXAttribute::description);
            if (!description || description->isEmpty())
                continue;
            const QString text = WhatsAppTarget::cleanBubbleDescription(*description);
            if (!text.isEmpty())
                into.emplace_back(child, text);
        }
        return;
    }
    for (const AXElementRef& child : childElements(reader, element))
        collectBubbles(reader, child, depth - 1, into);
}
} // namespace

std::optional<QString> AppTarget::windowIdentity(AXElementReader& reader, const AXElementRef& window) const
{
    return stringAttribute(reader, window, AXAttribute::title);
}

bool AppTarget::acceptsTextElement(AXElementReader&, const AXElementRef&, const QString&) const
{
    return true;
}

std::optional<AXElementRef> AppTarget::contentContainer(AXElementReader& reader, const AXElementRef& window) const
{
    return widestScrollArea(reader, window);
}

std::optional<QRectF> AppTarget::contentClipRect(AXElementReader& reader, const AXElementRef& window) const
{
    const auto container = contentContainer(reader, window);
    if (!container)
        return std::nullopt;
    return elementFrame(reader, *container);
}

std::optional<QString> AppTarget::elementText(AXElementReader& reader, const AXElementRef& element) const
{
    return textValue(reader, element);
}

std::optional<QString> AppTarget::fallbackSelectedText(const CopySelectionCommand&) const
{
    return std::nullopt;
}

std::optional<TextElementList> AppTarget::textElements(AXElementReader&, const AXElementRef&) const
{
    return std::nullopt;
}

std::optional<QString> ChatGPTTarget::elementText(AXElementReader& reader, const AXElementRef& element) const
{
    return stringAttribute(reader, element, AXAttribute::description);
}

std::optional<QString> ChatGPTTarget::fallbackSelectedText(const CopySelectionCommand& copy) const
{
    return copy ? copy(m_id, copyCommandWait) : std::nullopt;
}

std::optional<QString> SlackTarget::fallbackSelectedText(const CopySelectionCommand& copy) const
{
    return copy ? copy(m_id, copyCommandWait) : std::nullopt;
}

std::optional<QString> WhatsAppTarget::fallbackSelectedText(const CopySelectionCommand& copy) const
{
    return copy ? copy(m_id, copyCommandWait) : std::nullopt;
}

std::optional<QRectF> MessagesTarget::contentClipRect(AXElementReader& reader, const AXElementRef& window) const
{
    const auto transcript = findDescendantByIdentifier(reader, window, QStringLiteral("TranscriptCollectionView"),
                                                       searchDepth);
    const auto transcriptFrame = transcript ? elementFrame(reader, *transcript) : std::nullopt;
    if (!transcriptFrame)
        return elementFrame(reader, window);
    double top = transcriptFrame->y();
    if (const auto to = findDescendantByDescription(reader, window, QStringLiteral("To:"), searchDepth)) {
        if (const auto frame = elementFrame(reader, *to))
            top = frame->y() + frame->height();
    }
    double bottom = transcriptFrame->y() + transcriptFrame->height();
    if (const auto entry = findDescendantByIdentifier(reader, window, QStringLiteral("MessageEntryView"),
                                                      searchDepth)) {
        if (const auto frame = elementFrame(reader, *entry))
            bottom = frame->y();
    }
    return QRectF(transcriptFrame->x(), top, transcriptFrame->width(), bottom - top);
}

std::optional<QString> PreviewTarget::windowIdentity(AXElementReader& reader, const AXElementRef& window) const
{
    return stringAttribute(reader, window, AXAttribute::document);
}

std::optional<TextElementList> WhatsAppTarget::textElements(AXElementReader& reader, const AXElementRef& element) const
{
    TextElementList found;
    collectBubbles(reader, element, searchDepth, found);
    if (found.empty())
        return std::nullopt;
    return found;
}

QString WhatsAppTarget::cleanBubbleDescription(QString description)
{
    while (description.startsWith(QChar(0x200E)))
        description.remove(0, 1);
    static const QStringList prefixes = {QStringLiteral("Your message, "), QStringLiteral("Your photo, "),
                                         QStringLiteral("Your video, "),   QStringLiteral("Your voice message, "),
                                         QStringLiteral("message, "),      QStringLiteral("photo, "),
                                         QStringLiteral("video, "),        QStringLiteral("voice message, ")};
    for (const QString& prefix : prefixes) {
        if (description.startsWith(prefix))
            return description.mid(prefix.size());
    }
    return description;
}

} // namespace OverlayHighlightKit
