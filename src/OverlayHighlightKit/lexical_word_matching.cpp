#include "OverlayHighlightKit/lexical_word_matching.h"

#include "OverlayHighlightKit/word_matching_primitives.h"

namespace OverlayHighlightKit::LexicalMatching {

using namespace WordMatching;

namespace {

bool usable(const std::vector<SelectionPoolWord>& pool, qsizetype position, const QSet<qsizetype>& used,
            const std::optional<QSet<qsizetype>>& allowed)
{
    Q_UNUSED(pool);
    return !used.contains(position) && (!allowed || allowed->contains(position));
}

double baseCost(const std::optional<QRectF>& previousRect, const QRectF& bounds)
{
    return previousRect ? readingCost(*previousRect, bounds) : positionCost(bounds);
}

QString quoted(const QString& text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString format1(double value)
{
    return QString::number(value, 'f', 1);
}

} // namespace

std::optional<Candidate> findExactCandidate(const std::optional<QString>& word,
                                            const std::optional<QString>& originalCase,
                                            const std::vector<SelectionPoolWord>& pool, const QSet<qsizetype>& used,
                                            const std::optional<QSet<qsizetype>>& allowed,
                                            const std::optional<QRectF>& previousRect, bool allowConfusable,
                                            std::optional<double> costLimit)
{
    std::optional<Candidate> best;
    for (qsizetype p = 0; p < static_cast<qsizetype>(pool.size()); ++p) {
        if (!usable(pool, p, used, allowed))
            continue;
        const SelectionPoolWord& entry = pool[static_cast<size_t>(p)];
        const bool matches = !word || entry.text == *word
            || (allowConfusable && isShortConfusableMatch(entry.text, *word));
        if (!matches || entry.bounds.width() <= 0 || entry.bounds.height() <= 0)
            continue;
        double cost = baseCost(previousRect, entry.bounds);
        if (originalCase && !entry.originalText.isEmpty() && entry.originalText == *originalCase)
            cost = previousRect ? cost * 0.7 : cost - 4000000;
        if (!best || cost < best->cost)
            best = Candidate{p, cost};
    }
    if (best && previousRect && costLimit && best->cost > *costLimit)
        return std::nullopt;
    return best;
}

std::optional<qsizetype> findEditDistanceCandidate(const QString& word, const std::vector<SelectionPoolWord>& pool,
                                                   const QSet<qsizetype>& used,
                                                   const std::optional<QSet<qsizetype>>& allowed,
                                                   const std::optional<QRectF>& previousRect, double costLimit)
{
    std::optional<std::tuple<int, double, qsizetype>> best;
    const qsizetype wordLength = characterCount(word);
    for (qsizetype p = 0; p < static_cast<qsizetype>(pool.size()); ++p) {
        if (!usable(pool, p, used, allowed))
            continue;
        const SelectionPoolWord& entry = pool[static_cast<size_t>(p)];
        if (entry.text == word)
            continue;
        const qsizetype textLength = characterCount(entry.text);
        const qsizetype shorter = std::min(wordLength, textLength);
        if (shorter < 3)
            continue;
        const int bound = shorter < 8 ? 1 : 2;
        if (std::abs(wordLength - textLength) > bound)
            continue;
        const auto distance = boundedEditDistance(word, entry.text, bound);
        if (!distance)
            continue;
        const double cost = baseCost(previousRect, entry.bounds);
        if (previousRect && cost > costLimit)
            continue;
        const std::tuple<int, double, qsizetype> key{*distance, cost, p};
        if (!best || key < *best)
            best = key;
    }
    if (!best)
        return std::nullopt;
    return std::get<2>(*best);
}

std::optional<qsizetype> findContainsCandidate(const QString& word, const std::vector<SelectionPoolWord>& pool,
                                               const QSet<qsizetype>& used,
                                               const std::optional<QSet<qsizetype>>& allowed,
                                               const std::optional<QRectF>& previousRect, double costLimit)
{
    std::optional<std::tuple<qsizetype, double, qsizetype>> best;
    const qsizetype wordLength = characterCount(word);
    for (qsizetype p = 0; p < static_cast<qsizetype>(pool.size()); ++p) {
        if (!usable(pool, p, used, allowed))
            continue;
        const SelectionPoolWord& entry = pool[static_cast<size_t>(p)];
        if (entry.text == word || !entry.text.contains(word))
            continue;
        const qsizetype extra = characterCount(entry.text) - wordLength;
        if (extra <= 0)
            continue;
        if (wordLength < 12 ? extra > 6 : extra > wordLength / 2)
            continue;
        const double cost = baseCost(previousRect, entry.bounds);
        if (previousRect && cost > costLimit)
            continue;
        const std::tuple<qsizetype, double, qsizetype> key{extra, cost, p};
        if (!best || key < *best)
            best = key;
    }
    if (!best)
        return std::nullopt;
    return std::get<2>(*best);
}

CascadeResult runCascade(const std::vector<QString>& selectionWords, const std::vector<QString>& selectionOriginalCase,
                         const std::vector<SelectionPoolWord>& pool, const std::optional<QSet<qsizetype>>& allowed,
                         const std::optional<QRectF>& startRect, const MappingLog& log, const CascadeVariant& variant)
{
    CascadeResult result;
    QSet<qsizetype> used;
    std::optional<QRectF> previousRect = startRect;
    int missCount = 0;
    std::vector<QString> pendingLeadingSymbols;
    const QString prefix = variant.linePrefix;
    const auto line = [&](qsizetype i, const QString& word, const QString& ending) {
        if (log)
            log(prefix + QStringLiteral("[%1] ").arg(i) + quoted(word) + ending);
    };
    const auto repeatedLast = [&](qsizetype i, const QString& word, const QString& reason) {
        const SelectionMappedWord& last = result.mappedWords.back();
        result.mappedWords.push_back({static_cast<qint64>(i), word, last.sourceIndex, last.bounds, reason});
    };

    for (qsizetype i = 0; i < static_cast<qsizetype>(selectionWords.size()); ++i) {
        const QString& word = selectionWords[static_cast<size_t>(i)];
        const std::optional<QString> orig = i < static_cast<qsizetype>(selectionOriginalCase.size())
            ? std::optional<QString>(selectionOriginalCase[static_cast<size_t>(i)])
            : std::nullopt;
        const bool symbol = isSymbolToken(word);
        const bool lowSignal = isLowSignalToken(word);

        std::optional<qsizetype> match;
        QString reason;
        bool lexical = true;
        bool anchorable = false;
        if (const auto exact = findExactCandidate(word, orig, pool, used, allowed, previousRect, false,
                                                  strictCostLimit)) {
            match = exact->position;
            reason = QStringLiteral("lexical");
            anchorable = true;
        } else if (const auto fuzzy = findExactCandidate(word, orig, pool, used, allowed, previousRect, true,
                                                         strictCostLimit)) {
            match = fuzzy->position;
            reason = QStringLiteral("lexical-fuzzy");
            anchorable = true;
        } else {
            for (const QString& part : splitWordParts(word)) {
                if (const auto found = findExactCandidate(part, std::nullopt, pool, used, allowed, previousRect, false,
                                                          strictCostLimit)) {
                    match = found->position;
                    reason = QStringLiteral("lexical-part(") + part + QLatin1Char(')');
                    break;
                }
                if (const auto found = findExactCandidate(part, std::nullopt, pool, used, allowed, previousRect, true,
                                                          strictCostLimit)) {
                    match = found->position;
                    reason = QStringLiteral("lexical-fuzzy-part(") + part + QLatin1Char(')');
                    break;
                }
            }
            anchorable = match.has_value();
        }
        if (match && anchorable && !previousRect && variant.anchor)
            match = variant.anchor(word, *match, i, used);

        if (!match && lowSignal) {
            if (symbol && result.mappedWords.empty()) {
                pendingLeadingSymbols.push_back(word);
                line(i, word, QStringLiteral(" -> pending-leading-symbol"));
                continue;
            }
            if (symbol) {
                repeatedLast(i, word, QStringLiteral("repeated-last (symbol token)"));
                line(i, word, QStringLiteral(" -> repeated-last (symbol token)"));
                continue;
            }
            if (!result.mappedWords.empty()) {
                repeatedLast(i, word, QStringLiteral("repeated-last (low-signal token)"));
                line(i, word, QStringLiteral(" -> repeated-last (low-signal token)"));
                continue;
            }
        }
        if (!match && !lowSignal && previousRect) {
            if (const auto found = findEditDistanceCandidate(word, pool, used, allowed, previousRect,
                                                             strictCostLimit)) {
                match = found;
                reason = QStringLiteral("lexical-edit-distance");
            } else if (characterCount(word) >= 4) {
                if (const auto contained = findContainsCandidate(word, pool, used, allowed, previousRect,
                                                                 strictCostLimit)) {
                    match = contained;
                    reason = QStringLiteral("lexical-contains");
                }
            }
        }
        if (!match && missCount >= 2 && previousRect) {
            const auto wide = findExactCandidate(word, orig, pool, used, allowed, previousRect, false, std::nullopt);
            if (wide && wide->cost <= wideCostLimit) {
                match = wide->position;
                reason = QStringLiteral("lexical-wide");
                if (log)
                    log(prefix + QStringLiteral("[%1] Wide retry matched ").arg(i) + quoted(word)
                        + QStringLiteral(" after %1 failures").arg(missCount));
            }
        }
        if (!match) {
            if (result.mappedWords.empty()) {
                if (const auto nearest = findExactCandidate(std::nullopt, std::nullopt, pool, used, allowed,
                                                            previousRect, false, geometryCostLimit)) {
                    match = nearest->position;
                    reason = QStringLiteral("geometry");
                    lexical = false;
                } else {
                    result.mappedWords.push_back(
                        {static_cast<qint64>(i), word, std::nullopt, std::nullopt, QStringLiteral("no-match")});
                    if (variant.logsNoMatchAndBackfill)
                        line(i, word, QStringLiteral(" -> no-match"));
                    continue;
                }
            } else {
                ++missCount;
                repeatedLast(i, word, QStringLiteral("repeated-last (no lexical match)"));
                line(i, word, QStringLiteral(" -> repeated-last (no lexical match)"));
                continue;
            }
        }

        const SelectionPoolWord& chosen = pool[static_cast<size_t>(*match)];
        if (!pendingLeadingSymbols.empty()) {
            for (const QString& pending : pendingLeadingSymbols)
                result.mappedWords.push_back({static_cast<qint64>(i), pending, chosen.sourceIndex, chosen.bounds,
                                              QStringLiteral("backfilled-leading-symbol")});
            if (log && variant.logsNoMatchAndBackfill)
                log(QStringLiteral("Backfilled %1 leading symbol token(s) at %2[%3]")
                        .arg(pendingLeadingSymbols.size())
                        .arg(prefix)
                        .arg(i));
            pendingLeadingSymbols.clear();
        }
        used.insert(*match);
        previousRect = chosen.bounds;
        if (lexical) {
            missCount = 0;
            ++result.lexicalMatches;
        }
        result.mappedWords.push_back({static_cast<qint64>(i), word, chosen.sourceIndex, chosen.bounds, reason});
        if (log)
            log(prefix
                + QStringLiteral("[%1] %2 -> pool[%3] %4 via %5 bounds=(%6,%7,%8,%9)")
                      .arg(QString::number(i), quoted(word), QString::number(*match), quoted(chosen.text), reason,
                           format1(chosen.bounds.x()), format1(chosen.bounds.y()), format1(chosen.bounds.width()),
                           format1(chosen.bounds.height())));
    }

    if (!pendingLeadingSymbols.empty() && !result.mappedWords.empty()) {
        const SelectionMappedWord first = result.mappedWords.front();
        std::vector<SelectionMappedWord> block;
        for (const QString& pending : pendingLeadingSymbols)
            block.push_back({0, pending, first.sourceIndex, first.bounds, QStringLiteral("backfilled-prefix")});
        if (variant.reversesTrailingBackfill)
            std::reverse(block.begin(), block.end());
        result.mappedWords.insert(result.mappedWords.begin(), block.begin(), block.end());
        if (log && variant.logsNoMatchAndBackfill)
            log(QStringLiteral("Backfilled trailing pending leading symbol token(s): %1").arg(block.size()));
    }
    return result;
}

} // namespace OverlayHighlightKit::LexicalMatching
