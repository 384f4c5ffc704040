#include "OverlayHighlightKit/native_selection_engine.h"

#include "OverlayHighlightKit/selection_tokenizer.h"
#include "OverlayHighlightKit/word_matching_primitives.h"

#include <cmath>
#include <limits>

namespace OverlayHighlightKit::NativeSelectionEngine {

namespace {

std::vector<qsizetype> candidatesFor(const QString& text, const std::vector<SelectionPoolWord>& pool,
                                     const QSet<qsizetype>& used)
{
    std::vector<qsizetype> found;
    for (qsizetype p = 0; p < static_cast<qsizetype>(pool.size()); ++p) {
        const SelectionPoolWord& entry = pool[static_cast<size_t>(p)];
        if (!used.contains(p) && entry.text == text && entry.bounds.width() > 0 && entry.bounds.height() > 0)
            found.push_back(p);
    }
    return found;
}

// Left and top edges inside, right and bottom outside.
bool containsPoint(const QRectF& area, QPointF point)
{
    return point.x() >= area.left() && point.x() < area.right() && point.y() >= area.top() && point.y() < area.bottom();
}

std::vector<qsizetype> insideArea(const std::vector<qsizetype>& positions, const std::vector<SelectionPoolWord>& pool,
                                  const std::optional<QRectF>& anchorArea)
{
    if (!anchorArea)
        return positions;
    const QRectF grown = anchorArea->adjusted(-40, -40, 40, 40);
    std::vector<qsizetype> kept;
    for (const qsizetype p : positions) {
        if (containsPoint(grown, pool[static_cast<size_t>(p)].bounds.center()))
            kept.push_back(p);
    }
    return kept.empty() ? positions : kept;
}

} // namespace

qsizetype disambiguateAnchor(const QString& word, qsizetype chosen, const std::vector<QString>& selectionWords,
                             qsizetype index, const std::vector<SelectionPoolWord>& pool, const QSet<qsizetype>& used,
                             const std::optional<QRectF>& anchorArea)
{
    std::vector<qsizetype> candidates = candidatesFor(word, pool, used);
    if (candidates.size() < 2)
        return chosen;
    std::optional<QString> next;
    for (size_t j = static_cast<size_t>(index) + 1; j < selectionWords.size(); ++j) {
        if (selectionWords[j] != word && !WordMatching::isLowSignalToken(selectionWords[j])) {
            next = selectionWords[j];
            break;
        }
    }
    if (!next)
        return chosen;
    std::vector<qsizetype> following = candidatesFor(*next, pool, used);
    if (following.empty())
        return chosen;
    candidates = insideArea(candidates, pool, anchorArea);
    following = insideArea(following, pool, anchorArea);
    double best = std::numeric_limits<double>::infinity();
    qsizetype result = chosen;
    for (const qsizetype c : candidates) {
        for (const qsizetype n : following) {
            const double cost = WordMatching::readingCost(pool[static_cast<size_t>(c)].bounds,
                                                          pool[static_cast<size_t>(n)].bounds);
            if (std::isfinite(cost) && cost < best) {
                best = cost;
                result = c;
            }
        }
    }
    return result;
}

NativeSelectionMappingResult map(const QString& selectionText, const std::vector<NativeSelectionPoolWord>& nativePool,
                                 const std::optional<QRectF>& startRect, const std::optional<QRectF>& anchorArea,
                                 const MappingLog& log)
{
    const SelectionTokens tokens = tokenizeSelectionText(selectionText);
    NativeSelectionMappingResult result{tokens.selectionWords, tokens.selectionOriginalCase, {}, 0, {}};
    if (tokens.selectionWords.empty() || nativePool.empty())
        return result;
    bool same = nativePool.size() == tokens.selectionWords.size();
    for (size_t i = 0; same && i < nativePool.size(); ++i)
        same = nativePool[i].text == tokens.selectionWords[i];
    if (same) {
        for (size_t i = 0; i < nativePool.size(); ++i)
            result.mappedWords.push_back({static_cast<qint64>(i), tokens.selectionWords[i], nativePool[i].sourceIndex,
                                          nativePool[i].bounds, QStringLiteral("native-selected-range")});
        result.lexicalMatches = static_cast<qint64>(nativePool.size());
        if (log)
            log(QStringLiteral("Native 1:1 fast path: %1 words matched directly").arg(nativePool.size()));
    } else {
        std::vector<SelectionPoolWord> pool;
        pool.reserve(nativePool.size());
        for (const NativeSelectionPoolWord& word : nativePool)
            pool.push_back({word.sourceIndex, word.text, word.originalText, word.bounds});
        LexicalMatching::CascadeVariant variant;
        variant.linePrefix = QStringLiteral("NativeMap");
        variant.logsNoMatchAndBackfill = false;
        variant.reversesTrailingBackfill = true;
        const std::vector<QString>& words = tokens.selectionWords;
        variant.anchor = [&words, &pool, &anchorArea](const QString& word, qsizetype chosen, qsizetype index,
                                                      const QSet<qsizetype>& used) {
            return disambiguateAnchor(word, chosen, words, index, pool, used, anchorArea);
        };
        LexicalMatching::CascadeResult cascade = LexicalMatching::runCascade(
            tokens.selectionWords, tokens.selectionOriginalCase, pool, std::nullopt, startRect, log, variant);
        result.mappedWords = std::move(cascade.mappedWords);
        result.lexicalMatches = cascade.lexicalMatches;
    }
    result.regressionIndices = WordMatching::readingOrderRegressions(result.mappedWords);
    return result;
}

} // namespace OverlayHighlightKit::NativeSelectionEngine
