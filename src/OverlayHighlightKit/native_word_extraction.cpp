// The accessibility path's entry: the selected range of the focused element (with PDF and
// estimated rectangles) or all text elements of the window.
#include "OverlayHighlightKit/native_word_extraction.h"

#include "OverlayHighlightKit/pdf_bounds_resolver.h"
#include "OverlayHighlightKit/selection_tokenizer.h"
#include "OverlayHighlightKit/word_matching_primitives.h"

#include <QElapsedTimer>
#include <QSet>

#include <cmath>
#include <map>

namespace OverlayHighlightKit {

using namespace AccessibilityKit;

namespace {

QString f0(double v)
{
    return QString::number(v, 'f', 0);
}

QString f1(double v)
{
    return QString::number(v, 'f', 1);
}

void placeOverride(WordInfo& word, const QRectF& rect)
{
    word.overrideBounds = rect;
    word.offsetX = 0;
    word.offsetY = 0;
    word.width = 0;
    word.height = 0;
}

} // namespace

std::vector<qint64> wordReadingOrderRegressions(AXElementReader& reader, const std::vector<WordInfo>& words)
{
    std::vector<SelectionMappedWord> mapped;
    for (size_t i = 0; i < words.size(); ++i)
        mapped.push_back({static_cast<qint64>(i), words[i].text, {}, words[i].accessibilityFrame(reader), {}});
    return WordMatching::readingOrderRegressions(mapped);
}

NativeWordExtraction::NativeWordExtraction(const AXSelectionReader& selection, const AXExtractionSettings& settings)
    : m_selection(selection)
    , m_settings(settings)
{
}

AXExtraction NativeWordExtraction::extract() const
{
    QElapsedTimer clock;
    clock.start();
    const auto finish = [&](AXBridgeSelectionSource source, std::vector<WordInfo> words,
                            std::optional<AXBridgeReplaySnapshot> snapshot = std::nullopt) {
        const AXBridgeExtractionDiagnostics diagnostics{AXBridgeExtractionPath::native,
                                                        source,
                                                        AXBridgeScreenshotSource::notRequired,
                                                        static_cast<qint64>(words.size()),
                                                        static_cast<double>(clock.nsecsElapsed()) / 1e6,
                                                        false};
        return AXExtraction{std::move(words), diagnostics, std::move(snapshot)};
    };
    const auto window = m_selection.focusedWindowElement();
    if (!window)
        return finish(AXBridgeSelectionSource::unavailable, {});
    const std::optional<QRectF> windowFrame = elementFrame(reader(), *window);

    const auto allElements =
        [&](const QString& selection, AXBridgeSelectionSource source, const std::optional<QRectF>& anchor) {
        const TextElementList elements = m_selection.windowTextElements(*window);
        m_settings.debugLine(AXBridgeDebugOptions::diagnostics,
                             QStringLiteral("All-elements fallback: %1 text elements for selection len=%2")
                                 .arg(elements.size())
                                 .arg(WordMatching::characterCount(selection)));
        WordBounds bounds = resolveWordBounds(selection, elements, source, windowFrame, anchor,
                                              target().contentClipRect(reader(), *window));
        return finish(source, std::move(bounds.words), std::move(bounds.snapshot));
    };

    if (const auto override = m_settings.trimmedSelectedTextOverride())
        return allElements(*override, AXBridgeSelectionSource::overrideValue, std::nullopt);
    const auto focused = m_selection.focusedElementSelection();
    if (!focused) {
        if (const auto text = m_selection.findSelectedText(*window, 25))
            return allElements(*text, AXBridgeSelectionSource::windowTreeAX, std::nullopt);
        return finish(AXBridgeSelectionSource::unavailable, {});
    }

    // The native selected-range path.
    const QString& selection = focused->text;
    const AXElementRef& element = focused->element;
    const std::optional<QString> value = textValue(reader(), element);
    std::vector<WordInfo> words;
    std::optional<QRectF> anchorRect;
    if (focused->range && value && !value->isEmpty()) {
        words = wordsInValueRange(focused->range->first, focused->range->second, element, *value);
    } else {
        const auto clip = target().contentClipRect(reader(), *window);
        if (const auto child = m_selection.elementContainingText(element, selection, clip, 8)) {
            m_settings.debugLine(AXBridgeDebugOptions::diagnostics,
                                 QStringLiteral("Resolved selection to child: range=(%1,%2) valueLen=%3")
                                     .arg(child->location)
                                     .arg(child->length)
                                     .arg(WordMatching::characterCount(child->value)));
            words = wordsInValueRange(child->location, child->length, child->element, child->value);
        } else {
            m_settings.debugLine(AXBridgeDebugOptions::diagnostics,
                                 QStringLiteral("Child search: no single element contains full selection (len=%1)")
                                     .arg(WordMatching::characterCount(selection)));
            if (auto spanning = m_selection.multiElementSelectionWords(element, selection, clip)) {
                words = std::move(*spanning);
                m_settings.debugLine(
                    AXBridgeDebugOptions::diagnostics,
                    QStringLiteral("Multi-element native path: %1 words from spanning elements").arg(words.size()));
            } else {
                m_settings.debugLine(AXBridgeDebugOptions::diagnostics,
                                     QStringLiteral("Multi-element native path: no spanning elements found"));
                if (const auto anchor = m_selection.selectionAnchorBounds(element, selection, clip)) {
                    anchorRect = anchor->rect;
                    m_settings.debugLine(AXBridgeDebugOptions::diagnostics,
                                         QStringLiteral("Prefix anchor: element at (%1,%2) via prefix len=%3")
                                             .arg(f0(anchor->rect.center().x()), f0(anchor->rect.center().y()),
                                                  QString::number(anchor->prefixLength)));
                }
            }
        }
    }
    if (words.empty()) {
        if (value && !value->isEmpty()) {
            WordBounds alone = resolveWordBounds(selection, {{element, *value}},
                                                 AXBridgeSelectionSource::focusedElementAX, windowFrame, std::nullopt,
                                                 std::nullopt);
            // The single-element pass leaves no snapshot behind.
            if (!alone.words.empty())
                return finish(AXBridgeSelectionSource::focusedElementAX, std::move(alone.words));
        }
        return allElements(selection, AXBridgeSelectionSource::focusedElementAX, anchorRect);
    }

    // Finishing the native path.
    const auto documentPath = m_settings.pdfKitBoundsMode == PDFKitBoundsMode::never
        ? std::nullopt
        : m_selection.pdfDocumentPath(*window);
    const auto positioned = [&words]() {
        std::vector<PDFKitBoundsResolver::PositionedWord> list;
        for (size_t i = 0; i < words.size(); ++i)
            list.push_back({static_cast<qsizetype>(i), words[i].originalText});
        return list;
    };
    if (m_settings.pdfKitBoundsMode == PDFKitBoundsMode::always && documentPath) {
        std::optional<std::pair<qsizetype, QRectF>> anchor;
        for (size_t i = 0; i < std::min<size_t>(10, words.size()) && !anchor; ++i) {
            if (const auto frame = words[i].accessibilityFrame(reader()))
                anchor = std::pair{static_cast<qsizetype>(i), *frame};
        }
        if (anchor) {
            if (const auto rects = PDFKitBoundsResolver::resolveScreenBounds(
                    *documentPath, selection, positioned(), anchor->first, anchor->second, m_settings.openDocument)) {
                for (auto it = rects->constBegin(); it != rects->constEnd(); ++it)
                    placeOverride(words[static_cast<size_t>(it.key())], it.value());
                m_settings.debugLine(
                    AXBridgeDebugOptions::diagnostics,
                    QStringLiteral("PDFKit resolved %1/%2 words (always mode)").arg(rects->size()).arg(words.size()));
            }
        }
    }
    std::vector<std::pair<qsizetype, QRectF>> pool;
    for (size_t i = 0; i < words.size(); ++i) {
        if (const auto frame = words[i].accessibilityFrame(reader()))
            pool.emplace_back(static_cast<qsizetype>(i), *frame);
    }
    std::map<qsizetype, QRectF> table(pool.begin(), pool.end());
    QSet<qsizetype> collapsed;
    size_t runStart = 0;
    for (size_t k = 1; k < pool.size(); ++k) {
        const QRectF& a = pool[k - 1].second;
        const QRectF& b = pool[k].second;
        if (!(std::abs(a.left() - b.left()) < 1 && std::abs(a.top() - b.top()) < 1
              && std::abs(a.width() - b.width()) < 1))
            runStart = k;
        if (k - runStart + 1 >= 3) {
            for (size_t q = runStart; q <= k; ++q)
                collapsed.insert(pool[q].first);
        }
    }
    QSet<qsizetype> documented;
    QSet<qsizetype> estimated;
    std::map<qsizetype, QRectF> resolved = table;
    if (!collapsed.isEmpty()) {
        if (m_settings.pdfKitBoundsMode == PDFKitBoundsMode::fallback && documentPath) {
            std::optional<std::pair<qsizetype, QRectF>> anchor;
            for (const auto& [position, bounds] : pool) {
                if (!collapsed.contains(position)) {
                    anchor = std::pair{position, bounds};
                    break;
                }
            }
            if (anchor) {
                if (const auto rects = PDFKitBoundsResolver::resolveScreenBounds(*documentPath, selection, positioned(),
                                                                                 anchor->first, anchor->second,
                                                                                 m_settings.openDocument)) {
                    const QList<qsizetype> candidates(collapsed.begin(), collapsed.end());
                    for (const qsizetype position : candidates) {
                        if (rects->contains(position)) {
                            table[position] = rects->value(position);
                            collapsed.remove(position);
                            documented.insert(position);
                        }
                    }
                    if (!documented.isEmpty())
                        m_settings.debugLine(AXBridgeDebugOptions::diagnostics,
                                             QStringLiteral("PDFKit resolved %1 collapsed words (fallback mode)")
                                                 .arg(documented.size()));
                }
            }
        }
        // Estimates, from the entries that did not collapse (with their accessibility rectangles).
        double widthPerChar = 0;
        double heights = 0;
        double minX = std::numeric_limits<double>::infinity();
        double maxX = -std::numeric_limits<double>::infinity();
        int good = 0;
        for (const auto& [position, bounds] : pool) {
            if (collapsed.contains(position))
                continue;
            ++good;
            widthPerChar += bounds.width()
                / double(std::max<qsizetype>(1,
                                             WordMatching::characterCount(words[static_cast<size_t>(position)].text)));
            heights += bounds.height();
            minX = std::min(minX, bounds.left());
            maxX = std::max(maxX, bounds.right());
        }
        const double avgCharW = good > 0 ? widthPerChar / good : 8;
        const double lineH = good > 0 ? heights / good : 22;
        if (good == 0) {
            minX = 300;
            maxX = 1100;
        }
        const double gap = 0.8 * avgCharW;
        const double lineW = std::max(maxX - minX, 200.0);
        const double rightEdge = minX + lineW;
        const QRectF elementRect = elementFrame(reader(), element).value_or(QRectF());
        m_settings.debugLine(
            AXBridgeDebugOptions::diagnostics,
            QStringLiteral("Bounds collapse: %1/%2 words degenerate; estimating (avgCharW=%3, lineH=%4, lineW=%5)")
                .arg(QString::number(collapsed.size()), QString::number(words.size()), f1(avgCharW), f1(lineH),
                     f0(lineW)));
        std::optional<QRectF> previous;
        resolved.clear();
        for (size_t i = 0; i < words.size(); ++i) {
            const auto position = static_cast<qsizetype>(i);
            if (collapsed.contains(position)) {
                const double w = double(std::max<qsizetype>(1, WordMatching::characterCount(words[i].text))) * avgCharW;
                double x = minX;
                double y = elementRect.y() + elementRect.height() + lineH;
                if (previous) {
                    x = previous->right() + gap;
                    y = previous->top();
                    if (x + w > rightEdge) {
                        x = minX;
                        y = previous->top() + 1.3 * lineH;
                    }
                }
                const QRectF rect(x, y, w, lineH);
                resolved[position] = rect;
                placeOverride(words[i], rect);
                estimated.insert(position);
                previous = rect;
            } else if (const auto found = table.find(position); found != table.end()) {
                resolved[position] = found->second;
                if (documented.contains(position))
                    placeOverride(words[i], found->second);
                previous = found->second;
            }
        }
    }

    AXBridgeReplaySnapshot snapshot;
    snapshot.extractionPath = AXBridgeExtractionPath::native;
    snapshot.selectionSource = AXBridgeSelectionSource::focusedElementAX;
    snapshot.mappingInput.selectionText = selection;
    snapshot.mappingInput.clipRect = windowFrame.value_or(QRectF());
    const SelectionTokens tokens = tokenizeSelectionText(selection);
    SelectionMappingResult& answer = snapshot.mappingResult;
    answer.selectionWords = tokens.selectionWords;
    answer.selectionOriginalCase = tokens.selectionOriginalCase;
    for (const auto& [position, bounds] : resolved) {
        const WordInfo& word = words[static_cast<size_t>(position)];
        snapshot.mappingInput.pool.push_back({position, word.text, word.originalText, bounds});
        const QString reason = documented.contains(position) ? QStringLiteral("native-selected-range-pdfkit")
            : estimated.contains(position)                   ? QStringLiteral("native-selected-range-estimated")
                                                             : QStringLiteral("native-selected-range");
        answer.mappedWords.push_back({position, word.text, position, bounds, reason});
    }
    answer.lexicalMatches = static_cast<qint64>(answer.mappedWords.size());
    answer.regressionIndices = wordReadingOrderRegressions(reader(), words);
    answer.poolLikelihood = std::vector<double>(snapshot.mappingInput.pool.size(), 0.0);
    snapshot.captureSpaceFrame = windowFrame.value_or(QRectF());
    snapshot.windowFrame = windowFrame.value_or(QRectF());
    snapshot.screenshotSize = QSizeF(0, 0);
    return finish(AXBridgeSelectionSource::focusedElementAX, std::move(words), std::move(snapshot));
}

} // namespace OverlayHighlightKit
