// The accessibility path's pool: word rectangles from "AXBoundsForRange", estimated where the
// application reports one rectangle for several words.
#include "OverlayHighlightKit/native_word_extraction.h"

#include "OverlayHighlightKit/native_selection_engine.h"
#include "OverlayHighlightKit/selection_tokenizer.h"
#include "OverlayHighlightKit/word_matching_primitives.h"
#include "OverlayHighlightKit/word_tokens.h"

#include <QHash>
#include <QSet>

#include <cmath>
#include <unordered_map>

namespace OverlayHighlightKit {

namespace {

// Minimum edges inclusive, maximum edges exclusive.
bool containsPoint(const QRectF& rect, QPointF point)
{
    const QRectF r = rect.normalized();
    return point.x() >= r.left() && point.x() < r.right() && point.y() >= r.top() && point.y() < r.bottom();
}

QStringList piecesOf(const QString& text)
{
    QStringList pieces;
    QString current;
    for (const QChar c : text) {
        if (isWhitespaceOrNewline(c.unicode()) || c == u'/') {
            if (!current.isEmpty())
                pieces.append(current);
            current.clear();
        } else {
            current.append(c);
        }
    }
    if (!current.isEmpty())
        pieces.append(current);
    return pieces;
}

QString f0(double v)
{
    return QString::number(v, 'f', 0);
}

QString f1(double v)
{
    return QString::number(v, 'f', 1);
}

qint64 roundAway(double v)
{
    return static_cast<qint64>(std::round(v));
}

} // namespace

NativeWordExtraction::WordBounds NativeWordExtraction::resolveWordBounds(
    const QString& selectionText, const TextElementList& textElements, AXBridgeSelectionSource selectionSource,
    const std::optional<QRectF>& windowFrame, const std::optional<QRectF>& selectionStartRect,
    const std::optional<QRectF>& contentClipRect) const
{
    // Step 1: the words of every element.
    std::vector<WordInfo> words;
    for (const auto& [element, text] : textElements) {
        qsizetype cursor = 0;
        for (const QString& raw : piecesOf(text)) {
            const QString piece = raw.trimmed();
            if (piece.isEmpty())
                continue;
            const QString normalized = normalizeWordToken(piece).toLower();
            if (normalized.isEmpty())
                continue;
            const qsizetype found = text.indexOf(piece, cursor);
            if (found < 0)
                continue;
            const auto [lead, trail] = punctuationTrimCounts(piece);
            const qsizetype length = std::max<qsizetype>(1, piece.size() - lead - trail);
            words.push_back(WordInfo{normalized, element, found + lead, length, 0, 0, 0, 0, QString(), std::nullopt});
            cursor = found + piece.size();
        }
    }

    // Step 2: the pool of plausible rectangles.
    std::vector<NativeSelectionPoolWord> pool;
    QHash<AXElementRef, std::optional<QRectF>> frames;
    const std::vector<std::optional<QRectF>> rects = WordInfo::accessibilityFrames(words, reader());
    for (size_t i = 0; i < words.size(); ++i) {
        const std::optional<QRectF>& rect = rects[i];
        if (!rect)
            continue;
        auto cached = frames.constFind(words[i].element);
        if (cached == frames.constEnd())
            cached = frames.insert(words[i].element, elementFrame(reader(), words[i].element));
        if (const std::optional<QRectF>& frame = *cached) {
            const double margin = 1.5 * std::max(rect->height(), 24.0);
            if (!containsPoint(frame->adjusted(-margin, -margin, margin, margin), rect->center()))
                continue;
        }
        pool.push_back({static_cast<qint64>(i), words[i].text, words[i].originalText, *rect});
    }
    const std::vector<NativeSelectionPoolWord> rawPool = pool;

    // Step 3: rectangles the application reported for several words at once.
    QSet<qsizetype> degenerate;
    const auto count = static_cast<qsizetype>(pool.size());
    if (count >= 3) {
        qsizetype runStart = 0;
        for (qsizetype p = 1; p < count; ++p) {
            const QRectF& a = pool[static_cast<size_t>(p - 1)].bounds;
            const QRectF& b = pool[static_cast<size_t>(p)].bounds;
            const bool continues = std::abs(a.left() - b.left()) < 1 && std::abs(a.top() - b.top()) < 1
                && std::abs(a.width() - b.width()) < 1;
            if (!continues)
                runStart = p;
            if (p - runStart + 1 >= 3) {
                for (qsizetype q = runStart; q <= p; ++q)
                    degenerate.insert(q);
            }
        }
    }
    if (count >= 2) {
        std::unordered_map<quint64, std::vector<qsizetype>> groups;
        for (qsizetype p = 0; p < count; ++p) {
            const QRectF& r = pool[static_cast<size_t>(p)].bounds;
            if (!std::isfinite(r.left()) || !std::isfinite(r.top()) || !std::isfinite(r.width()))
                continue;
            const quint64 key = static_cast<quint64>(roundAway(r.left())) * 1000003ULL
                + static_cast<quint64>(roundAway(r.top())) * 1009ULL + static_cast<quint64>(roundAway(r.width()));
            groups[key].push_back(p);
        }
        for (const auto& [key, members] : groups) {
            Q_UNUSED(key);
            if (members.size() >= 3
                || (members.size() == 2
                    && WordMatching::characterCount(pool[static_cast<size_t>(members[0])].text)
                        != WordMatching::characterCount(pool[static_cast<size_t>(members[1])].text))) {
                for (const qsizetype p : members)
                    degenerate.insert(p);
            }
        }
    }

    // Step 4: degenerate rectangles laid out again like running text.
    QSet<qsizetype> estimated;
    if (!degenerate.isEmpty()) {
        std::vector<qsizetype> measured;
        for (qsizetype p = 0; p < count; ++p) {
            if (!degenerate.contains(p))
                measured.push_back(p);
        }
        if (measured.empty()) {
            pool.clear();
        } else {
            double widthPerChar = 0;
            double heights = 0;
            double lineLeft = std::numeric_limits<double>::infinity();
            double lineRight = -std::numeric_limits<double>::infinity();
            for (const qsizetype p : measured) {
                const NativeSelectionPoolWord& entry = pool[static_cast<size_t>(p)];
                widthPerChar += entry.bounds.width()
                    / static_cast<double>(std::max<qsizetype>(1, WordMatching::characterCount(entry.text)));
                heights += entry.bounds.height();
                lineLeft = std::min(lineLeft, entry.bounds.left());
                lineRight = std::max(lineRight, entry.bounds.right());
            }
            const double n = static_cast<double>(measured.size());
            const double avgCharW = widthPerChar / n;
            const double lineH = heights / n;
            const double lineW = std::max(lineRight - lineLeft, 200.0);
            const double gap = 0.8 * avgCharW;
            const double lineStep = 1.3 * lineH;
            const auto widthOf = [&](qsizetype p) {
                return avgCharW
                    * static_cast<double>(
                           std::max<qsizetype>(1, WordMatching::characterCount(pool[static_cast<size_t>(p)].text)));
            };
            const qsizetype first = measured.front();
            QRectF anchor = pool[static_cast<size_t>(first)].bounds;
            for (qsizetype p = first - 1; p >= 0; --p) {
                const double w = widthOf(p);
                double x = anchor.left() - gap - w;
                double y = anchor.top();
                if (lineLeft > x) {
                    y -= lineStep;
                    x = lineRight - w;
                }
                pool[static_cast<size_t>(p)].bounds = QRectF(x, y, w, lineH);
                estimated.insert(p);
                anchor = pool[static_cast<size_t>(p)].bounds;
            }
            std::optional<QRectF> forward;
            for (qsizetype p = 0; p < count; ++p) {
                if (!degenerate.contains(p)) {
                    forward = pool[static_cast<size_t>(p)].bounds;
                    continue;
                }
                if (p < first || !forward)
                    continue;
                const double w = widthOf(p);
                double x = forward->right() + gap;
                double y = forward->top();
                if (x + w > lineLeft + lineW) {
                    y += lineStep;
                    x = lineLeft;
                }
                pool[static_cast<size_t>(p)].bounds = QRectF(x, y, w, lineH);
                estimated.insert(p);
                forward = pool[static_cast<size_t>(p)].bounds;
            }
            m_settings.debugLine(
                AXBridgeDebugOptions::diagnostics,
                QStringLiteral("Degenerate bounds: estimated %1/%2 pool entries (avgCharW=%3, lineH=%4, lineW=%5)")
                    .arg(QString::number(degenerate.size()), QString::number(count), f1(avgCharW), f1(lineH),
                         f0(lineW)));
        }
    }

    // Step 5: the content area.
    if (!contentClipRect) {
        m_settings.debugLine(AXBridgeDebugOptions::diagnostics,
                             QStringLiteral("No clip rect available for pool filtering"));
    } else {
        QRectF clip = *contentClipRect;
        if (selectionStartRect && selectionStartRect->top() < clip.top()) {
            const double oldY = clip.top();
            const double newY = selectionStartRect->top() - 60;
            clip = QRectF(clip.x(), newY, clip.width(), clip.bottom() - newY);
            m_settings.debugLine(
                AXBridgeDebugOptions::diagnostics,
                QStringLiteral("Clip rect expanded upward for selection start: y %1 → %2").arg(f0(oldY), f0(newY)));
        }
        const QRectF test = clip.adjusted(-40, -40, 40, 40);
        std::vector<NativeSelectionPoolWord> kept;
        for (qsizetype p = 0; p < static_cast<qsizetype>(pool.size()); ++p) {
            if (estimated.contains(p) || containsPoint(test, pool[static_cast<size_t>(p)].bounds.center()))
                kept.push_back(pool[static_cast<size_t>(p)]);
        }
        m_settings.debugLine(
            AXBridgeDebugOptions::diagnostics,
            QStringLiteral("Clip rect filter: (%1,%2,%3,%4) removed %5/%6 pool entries (%7 estimated kept)")
                .arg(f0(clip.x()), f0(clip.y()), f0(clip.width()), f0(clip.height()),
                     QString::number(pool.size() - kept.size()), QString::number(pool.size()),
                     QString::number(estimated.size())));
        pool = std::move(kept);
    }

    // Step 6: the mapping.
    const NativeSelectionMappingResult mapping = NativeSelectionEngine::map(selectionText, pool, selectionStartRect,
                                                                            windowFrame);
    std::vector<WordInfo> result;
    for (const SelectionMappedWord& mapped : mapping.mappedWords) {
        if (mapped.sourceIndex && *mapped.sourceIndex >= 0 && *mapped.sourceIndex < static_cast<qint64>(words.size())) {
            const auto source = static_cast<size_t>(*mapped.sourceIndex);
            WordInfo word = words[source];
            word.text = mapped.text;
            // A word the application measured stays placed by its range, read again each time, so
            // that its highlight follows the window; only an estimate is a rectangle of its own.
            if (mapped.bounds && mapped.bounds != rects[source])
                word.overrideBounds = mapped.bounds;
            result.push_back(std::move(word));
        } else if (!result.empty()) {
            WordInfo word = result.back();
            word.text = mapped.text;
            result.push_back(std::move(word));
        }
    }

    // Step 7: the replay snapshot.
    QRectF captureFrame;
    if (windowFrame) {
        captureFrame = *windowFrame;
    } else {
        for (const NativeSelectionPoolWord& entry : pool)
            captureFrame = captureFrame.isNull() ? entry.bounds : captureFrame.united(entry.bounds);
    }
    const auto asPool = [](const std::vector<NativeSelectionPoolWord>& entries) {
        std::vector<SelectionPoolWord> converted;
        for (const NativeSelectionPoolWord& entry : entries)
            converted.push_back({entry.sourceIndex, entry.text, entry.originalText, entry.bounds});
        return converted;
    };
    AXBridgeReplaySnapshot snapshot;
    snapshot.extractionPath = AXBridgeExtractionPath::native;
    snapshot.selectionSource = selectionSource;
    snapshot.mappingInput = {selectionText, captureFrame, asPool(pool), {}, {}, {}, asPool(rawPool), contentClipRect};
    SelectionMappingResult& answer = snapshot.mappingResult;
    answer.selectionWords = mapping.selectionWords;
    answer.selectionOriginalCase = mapping.selectionOriginalCase;
    answer.mappedWords = mapping.mappedWords;
    answer.lexicalMatches = mapping.lexicalMatches;
    answer.regressionIndices = mapping.regressionIndices;
    answer.poolLikelihood = std::vector<double>(pool.size(), 0.0);
    snapshot.captureSpaceFrame = captureFrame;
    snapshot.windowFrame = windowFrame.value_or(captureFrame);
    snapshot.screenshotSize = QSizeF(0, 0);
    return {std::move(result), std::move(snapshot)};
}

} // namespace OverlayHighlightKit
