// The reads of an application's selection and of the elements that hold it, and its text elements
// as debug records.
#include "OverlayHighlightKit/ax_selection_reader.h"

#include "OverlayHighlightKit/selection_tokenizer.h"
#include "OverlayHighlightKit/word_matching_primitives.h"
#include "OverlayHighlightKit/word_tokens.h"

#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cmath>

namespace OverlayHighlightKit {

using namespace AccessibilityKit;

namespace {

// The first `count` characters (grapheme clusters) of `text`.
QString leadingCharacters(const QString& text, qsizetype count)
{
    const auto clusters = graphemeClusters(text);
    if (static_cast<qsizetype>(clusters.size()) <= count)
        return text;
    const auto& last = clusters[static_cast<size_t>(count - 1)];
    return text.left(last.first + last.second);
}

QString preview(const QString& value)
{
    QString shown = leadingCharacters(value, 60);
    shown.replace(QLatin1Char('\n'), QStringLiteral("\\n"));
    return shown;
}

} // namespace

void sortDebugInfoInReadingOrder(std::vector<AXTextElementDebugInfo>& entries)
{
    std::stable_sort(entries.begin(), entries.end(),
                     [](const AXTextElementDebugInfo& a, const AXTextElementDebugInfo& b) {
        if (a.frame && !b.frame)
            return true;
        if (!a.frame && !b.frame)
            return a.value < b.value;
        if (!a.frame || !b.frame)
            return false;
        if (std::abs(a.frame->y() - b.frame->y()) < 1)
            return a.frame->x() < b.frame->x();
        return a.frame->y() < b.frame->y();
    });
}

AXSelectionReader::AXSelectionReader(std::shared_ptr<AXElementReader> reader, std::shared_ptr<const AppTarget> target,
                                     AXElementRef appElement, const AXExtractionSettings& settings)
    : m_reader(std::move(reader))
    , m_target(std::move(target))
    , m_appElement(std::move(appElement))
    , m_settings(settings)
{
}

std::optional<AXElementRef> AXSelectionReader::focusedWindowElement() const
{
    if (auto window = reader().elementAttribute(m_appElement, AXAttribute::focusedWindow))
        return window;
    return reader().elementAttribute(m_appElement, QStringLiteral("AXMainWindow"));
}

std::optional<QString> AXSelectionReader::pdfDocumentPath(const AXElementRef& element) const
{
    const auto document = stringAttribute(reader(), element, AXAttribute::document);
    if (!document || document->isEmpty())
        return std::nullopt;
    QString path;
    const QUrl url(*document);
    if (url.isValid() && url.isLocalFile())
        path = url.toLocalFile();
    else if (document->startsWith(QLatin1Char('/')))
        path = *document;
    else
        return std::nullopt;
    if (QFileInfo(path).suffix().toLower() != QLatin1String("pdf"))
        return std::nullopt;
    return path;
}

std::optional<AXSelectionReader::FocusedSelection> AXSelectionReader::focusedElementSelection() const
{
    const auto focused = reader().elementAttribute(appElement(), AXAttribute::focusedUIElement);
    if (!focused)
        return std::nullopt;
    const auto text = stringAttribute(reader(), *focused, AXAttribute::selectedText);
    if (!text || text->isEmpty())
        return std::nullopt;
    return FocusedSelection{*focused, *text, selectedTextRange(reader(), *focused)};
}

std::optional<QString> AXSelectionReader::findSelectedText(const AXElementRef& element, int depth) const
{
    if (depth <= 0)
        return std::nullopt;
    // A browser's block selects its paragraphs as one U+FFFC each: the text lies below it.
    if (const auto text = stringAttribute(reader(), element, AXAttribute::selectedText);
        text && containsCharacterOutside(*text, [](char32_t c) { return c == 0xFFFC; }))
        return text;
    for (const AXElementRef& child : childElements(reader(), element)) {
        if (auto found = findSelectedText(child, depth - 1))
            return found;
    }
    return std::nullopt;
}

void AXSelectionReader::collectStaticTextElements(const AXElementRef& element, TextElementList& into, int depth) const
{
    if (depth <= 0)
        return;
    const auto role = elementRole(reader(), element);
    const auto editable = reader().attribute(element, AXAttribute::isEditable, AXAttributeKind::boolean);
    const bool isEditable = editable && std::holds_alternative<bool>(*editable) && std::get<bool>(*editable);
    if (role && isStaticTextRole(*role) && !isEditable) {
        const auto text = target().elementText(reader(), element);
        if (text && !text->isEmpty() && target().acceptsTextElement(reader(), element, *text))
            into.emplace_back(element, *text);
    }
    for (const AXElementRef& child : childElements(reader(), element))
        collectStaticTextElements(child, into, depth - 1);
}

TextElementList AXSelectionReader::windowTextElements(const AXElementRef& window) const
{
    if (auto own = target().textElements(reader(), window))
        return std::move(*own);
    TextElementList elements;
    collectStaticTextElements(window, elements, 40);
    return elements;
}

void AXSelectionReader::collectElementsContainingText(const AXElementRef& element, const QString& probe, int depth,
                                                      std::vector<ContainingElement>& into) const
{
    if (depth < 1)
        return;
    for (const AXElementRef& child : childElements(reader(), element)) {
        const auto value = textValue(reader(), child);
        if (value && !value->isEmpty()) {
            qsizetype found = value->indexOf(probe);
            if (found < 0) {
                QString flatValue = *value;
                QString flatProbe = probe;
                flatValue.replace(QLatin1Char('\n'), QLatin1Char(' '));
                flatProbe.replace(QLatin1Char('\n'), QLatin1Char(' '));
                found = flatValue.indexOf(flatProbe);
            }
            if (found >= 0) {
                into.push_back({child, *value, found, probe.size()});
                continue;
            }
        }
        collectElementsContainingText(child, probe, depth - 1, into);
    }
}

std::optional<AXSelectionReader::ContainingElement> AXSelectionReader::elementContainingText(
    const AXElementRef& element, const QString& probe, const std::optional<QRectF>& clip, int depth) const
{
    std::vector<ContainingElement> candidates;
    collectElementsContainingText(element, probe, depth, candidates);
    if (candidates.empty())
        return std::nullopt;
    if (candidates.size() == 1)
        return candidates.front();
    if (!clip)
        return std::nullopt;
    std::vector<ContainingElement> kept;
    for (const ContainingElement& candidate : candidates) {
        const auto frame = elementFrame(reader(), candidate.element);
        if (frame && frame->intersects(*clip))
            kept.push_back(candidate);
    }
    if (kept.empty())
        return std::nullopt;
    if (kept.size() == 1)
        return kept.front();
    const QPointF centre = clip->center();
    std::optional<ContainingElement> best;
    double bestDistance = 0;
    for (const ContainingElement& candidate : kept) {
        const QRectF frame = elementFrame(reader(), candidate.element).value_or(QRectF());
        const QPointF c = frame.isNull() ? QPointF() : frame.center();
        const double distance = std::abs(c.x() - centre.x()) + std::abs(c.y() - centre.y());
        if (!best || distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

std::optional<AXSelectionReader::SelectionAnchor> AXSelectionReader::selectionAnchorBounds(
    const AXElementRef& element, const QString& selection, const std::optional<QRectF>& clip) const
{
    QStringList probes;
    const qsizetype characters = WordMatching::characterCount(selection);
    const qsizetype newline = selection.indexOf(QLatin1Char('\n'));
    const QString firstLine = newline >= 0 ? selection.left(newline) : leadingCharacters(selection, 120);
    if (WordMatching::characterCount(firstLine) >= 20)
        probes.append(firstLine);
    for (const qsizetype length : {80, 40, 20}) {
        if (characters > length) {
            const QString prefix = leadingCharacters(selection, length);
            if (!probes.contains(prefix))
                probes.append(prefix);
        }
    }
    for (const QString& probe : std::as_const(probes)) {
        const auto found = elementContainingText(element, probe, clip, 8);
        if (!found)
            continue;
        const auto bounds = reader().parameterized(found->element, AXAttribute::boundsForRange,
                                                   AXRange{found->location, 1}, AXAttributeKind::rect);
        if (bounds) {
            if (const AXRect* rect = std::get_if<AXRect>(&*bounds);
                rect && rect->size.width > 0 && rect->size.height > 0)
                return SelectionAnchor{QRectF(rect->origin.x, rect->origin.y, rect->size.width, rect->size.height),
                                       WordMatching::characterCount(probe)};
        }
        if (const auto frame = elementFrame(reader(), found->element))
            return SelectionAnchor{*frame, WordMatching::characterCount(probe)};
        return std::nullopt;
    }
    return std::nullopt;
}

void AXSelectionReader::collectValueElements(const AXElementRef& element, const std::optional<QRectF>& clip,
                                             const std::optional<QString>& parentValue, int depth,
                                             std::vector<LeafTextElement>& into) const
{
    if (depth <= 0)
        return;
    const QString value = textValue(reader(), element).value_or(QString());
    const QString parent = parentValue.value_or(QString());
    if (!value.isEmpty() && value != parent) {
        bool childCarriesOther = false;
        for (const AXElementRef& child : reader().children(element)) {
            const QString childValue = textValue(reader(), child).value_or(QString());
            if (!childValue.isEmpty() && childValue != value) {
                childCarriesOther = true;
                break;
            }
        }
        if (!childCarriesOther) {
            const QRectF frame = elementFrame(reader(), element).value_or(QRectF());
            if (clip && !frame.isEmpty() && !frame.intersects(*clip))
                return;
            into.push_back({element, value, frame});
            return;
        }
    }
    const std::optional<QString> passed = value.isEmpty() ? parentValue : std::optional<QString>(value);
    for (const AXElementRef& child : childElements(reader(), element))
        collectValueElements(child, clip, passed, depth - 1, into);
}

std::optional<std::vector<WordInfo>> AXSelectionReader::multiElementSelectionWords(
    const AXElementRef& element, const QString& selection, const std::optional<QRectF>& clip) const
{
    std::vector<LeafTextElement> leaves;
    collectValueElements(element, clip, std::nullopt, 40, leaves);
    if (leaves.size() < 2)
        return std::nullopt;
    std::vector<TextElementTriple> ordered;
    for (const LeafTextElement& leaf : leaves)
        ordered.push_back({leaf.element, leaf.value, leaf.frame});
    sortTextElementsInReadingOrder(ordered);
    QString sel = selection;
    sel.replace(QLatin1Char('\n'), QLatin1Char(' '));
    qsizetype position = 0;
    std::vector<WordInfo> words;
    for (size_t i = 0; i < ordered.size() && position < sel.size(); ++i) {
        QString nv = ordered[i].text;
        nv.replace(QLatin1Char('\n'), QLatin1Char(' '));
        const QString rest = sel.mid(position);
        if (rest.startsWith(nv)) {
            const auto found = wordsInValueRange(0, ordered[i].text.size(), ordered[i].element, ordered[i].text);
            m_settings.debugLine(AXBridgeDebugOptions::diagnostics,
                                 QStringLiteral("  Match[%1]: FULL valueLen=%2 words=%3 value=%4")
                                     .arg(QString::number(i),
                                          QString::number(WordMatching::characterCount(ordered[i].text)),
                                          QString::number(found.size()), preview(ordered[i].text)));
            words.insert(words.end(), found.begin(), found.end());
            position += nv.size();
            while (position < sel.size() && isWhitespaceOrNewline(sel[position].unicode()))
                ++position;
        } else if (nv.startsWith(rest)) {
            const auto found = wordsInValueRange(0, rest.size(), ordered[i].element, ordered[i].text);
            m_settings.debugLine(AXBridgeDebugOptions::diagnostics,
                                 QStringLiteral("  Match[%1]: PARTIAL selLen=%2/%3 words=%4 value=%5")
                                     .arg(QString::number(i), QString::number(WordMatching::characterCount(rest)),
                                          QString::number(WordMatching::characterCount(ordered[i].text)),
                                          QString::number(found.size()), preview(ordered[i].text)));
            words.insert(words.end(), found.begin(), found.end());
            break;
        }
    }
    m_settings.debugLine(AXBridgeDebugOptions::diagnostics,
                         QStringLiteral("Multi-element selection: %1 text elements, %2 words matched")
                             .arg(ordered.size())
                             .arg(words.size()));
    if (words.empty())
        return std::nullopt;
    return words;
}

std::vector<AXTextElementDebugInfo> AXSelectionReader::textElementDebugInfo(
    const std::optional<AXElementRef>& given) const
{
    const std::optional<AXElementRef> window = given ? given : focusedWindowElement();
    if (!window)
        return {};
    std::vector<AXTextElementDebugInfo> entries;
    for (const auto& [element, text] : windowTextElements(*window))
        entries.push_back({elementRole(reader(), element).value_or(QStringLiteral("?")),
                           stringAttribute(reader(), element, AXAttribute::identifier),
                           stringAttribute(reader(), element, AXAttribute::description), text,
                           elementFrame(reader(), element)});
    sortDebugInfoInReadingOrder(entries);
    return entries;
}

} // namespace OverlayHighlightKit
