#include "OverlayHighlightKit/word_matching_primitives.h"

#include "Foundation/user_perceived_characters.h"
#include "OverlayHighlightKit/word_records.h"
#include "OverlayHighlightKit/word_tokens.h"

#include <QSet>

#include <algorithm>
#include <cmath>

namespace OverlayHighlightKit::WordMatching {

std::vector<QString> characters(const QString& word)
{
    const QString composed = word.normalized(QString::NormalizationForm_C);
    std::vector<QString> result;
    for (const auto& [offset, length] : graphemeClusters(composed))
        result.push_back(composed.mid(offset, length));
    return result;
}

qsizetype characterCount(const QString& word)
{
    return fdn::userPerceivedCharacterCount(word);
}

bool isSymbolToken(const QString& word)
{
    return !word.isEmpty() && !containsAlphanumeric(word);
}

bool isLowSignalToken(const QString& word)
{
    static const QSet<QString> stopWords = {u"a"_qs,    u"an"_qs,  u"and"_qs,  u"as"_qs, u"at"_qs, u"be"_qs,
                                            u"by"_qs,   u"for"_qs, u"from"_qs, u"if"_qs, u"in"_qs, u"is"_qs,
                                            u"it"_qs,   u"of"_qs,  u"on"_qs,   u"or"_qs, u"so"_qs, u"the"_qs,
                                            u"this"_qs, u"to"_qs,  u"we"_qs,   u"you"_qs};
    if (word.isEmpty() || !containsAlphanumeric(word))
        return true;
    if (characterCount(word) < 3)
        return true;
    return stopWords.contains(word);
}

bool charactersConfusable(const QString& a, const QString& b)
{
    if (a == b)
        return true;
    static const std::vector<QSet<QString>> classes = {
        {u"i"_qs, u"l"_qs, u"1"_qs, u"|"_qs, u"!"_qs}, {u"o"_qs, u"0"_qs}, {u"s"_qs, u"5"_qs}, {u"z"_qs, u"2"_qs}};
    for (const QSet<QString>& group : classes) {
        if (group.contains(a) && group.contains(b))
            return true;
    }
    return false;
}

namespace {
QString lowerCharacter(const QString& character)
{
    const QString lower = character.toLower();
    if (lower.isEmpty())
        return character;
    // The first character of the lower-cased form.
    const auto clusters = characters(lower);
    return clusters.empty() ? character : clusters.front();
}
} // namespace

bool isShortConfusableMatch(const QString& candidate, const QString& word)
{
    const auto c = characters(candidate);
    const auto w = characters(word);
    if (c == w)
        return true;
    if (c.size() != w.size() || c.size() > 4)
        return false;
    int substitutions = 0;
    for (size_t i = 0; i < c.size(); ++i) {
        const QString a = lowerCharacter(c[i]);
        const QString b = lowerCharacter(w[i]);
        if (a == b)
            continue;
        if (!charactersConfusable(a, b))
            return false;
        ++substitutions;
    }
    return substitutions == 1 || substitutions == 2;
}

std::optional<int> boundedEditDistance(const QString& a, const QString& b, int maxDistance)
{
    const auto x = characters(a);
    const auto y = characters(b);
    const auto n = static_cast<int>(x.size());
    const auto m = static_cast<int>(y.size());
    if (std::abs(n - m) > maxDistance)
        return std::nullopt;
    std::vector<int> previous(static_cast<size_t>(m) + 1);
    std::vector<int> current(static_cast<size_t>(m) + 1);
    for (int j = 0; j <= m; ++j)
        previous[static_cast<size_t>(j)] = j;
    for (int i = 1; i <= n; ++i) {
        current[0] = i;
        int smallest = i;
        for (int j = 1; j <= m; ++j) {
            const int cost = x[static_cast<size_t>(i - 1)] == y[static_cast<size_t>(j - 1)] ? 0 : 1;
            current[static_cast<size_t>(j)] = std::min({previous[static_cast<size_t>(j)] + 1,
                                                        current[static_cast<size_t>(j - 1)] + 1,
                                                        previous[static_cast<size_t>(j - 1)] + cost});
            smallest = std::min(smallest, current[static_cast<size_t>(j)]);
        }
        if (smallest > maxDistance)
            return std::nullopt;
        std::swap(previous, current);
    }
    const int distance = previous[static_cast<size_t>(m)];
    if (distance > maxDistance)
        return std::nullopt;
    return distance;
}

std::vector<QString> splitWordParts(const QString& word)
{
    std::vector<QString> parts;
    for (const WordPart& piece : splitAtWordJoiners(word)) {
        const QString cleaned = normalizeWordToken(piece.text).toLower();
        if (characterCount(cleaned) >= 2)
            parts.push_back(cleaned);
    }
    return parts;
}

double positionCost(const QRectF& rect)
{
    return rect.x() + 10000 * rect.y();
}

double readingCost(const QRectF& previous, const QRectF& candidate)
{
    const double line = std::max({previous.height(), candidate.height(), 8.0});
    const double dy = candidate.center().y() - previous.center().y();
    const double dx = candidate.left() - previous.right();
    if (dy < -0.6 * line)
        return 25000 + 60 * std::abs(dy) + std::abs(dx);
    if (std::abs(dy) <= 0.7 * line) {
        if (dx >= -line)
            return std::abs(dx) + 30 * std::abs(dy);
        return 12000 + 30 * std::abs(dx) + 20 * std::abs(dy);
    }
    double cost = 18 * std::max(dy, 0.0);
    if (dx < -8 * line)
        cost += 0.4 * candidate.left() + 3 * line;
    else if (dx >= -line)
        cost += 2.2 * std::abs(dx);
    else
        cost += 1.8 * std::abs(dx);
    cost += 2 * std::max(candidate.left() - previous.left(), 0.0);
    return cost;
}

std::vector<qint64> readingOrderRegressions(const std::vector<SelectionMappedWord>& mappedWords)
{
    std::vector<qint64> regressions;
    for (size_t p = 1; p < mappedWords.size(); ++p) {
        const SelectionMappedWord& previous = mappedWords[p - 1];
        const SelectionMappedWord& current = mappedWords[p];
        if (isSymbolToken(previous.text) || isSymbolToken(current.text))
            continue;
        if (!previous.bounds || !current.bounds)
            continue;
        const QRectF& a = *previous.bounds;
        const QRectF& b = *current.bounds;
        if (std::abs(a.left() - b.left()) <= 0.5 && std::abs(a.top() - b.top()) <= 0.5
            && std::abs(a.width() - b.width()) <= 0.5 && std::abs(a.height() - b.height()) <= 0.5)
            continue;
        const double line = std::max({a.height(), b.height(), 8.0});
        const double dy = b.center().y() - a.center().y();
        const double dx = b.left() - a.right();
        const bool regression = std::abs(dy) <= 0.7 * line ? (dy < -0.6 * line || dx < -1.5 * line) : dy < -0.6 * line;
        if (regression)
            regressions.push_back(static_cast<qint64>(p));
    }
    return regressions;
}

} // namespace OverlayHighlightKit::WordMatching
