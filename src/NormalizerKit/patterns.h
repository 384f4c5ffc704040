#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <functional>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class RegexPattern;
U_NAMESPACE_END

namespace NormalizerKit {

// Compiled once per process, read-only afterwards (ICU patterns may be shared across threads).
const icu::RegexPattern& emailPattern();
const icu::RegexPattern& phoneNumberPattern();
const icu::RegexPattern& referenceNumberPattern();
const icu::RegexPattern& monthNameDatePattern();
const icu::RegexPattern& yearFirstDatePattern();
const icu::RegexPattern& yearLastDatePattern();
const icu::RegexPattern& timePattern();
const icu::RegexPattern& hourMeridiemPattern();
const icu::RegexPattern& feetInchesPattern();
const icu::RegexPattern& letterHyphenNumberPattern();
const icu::RegexPattern& romanNumeralPattern();
const icu::RegexPattern& hashtagPattern();
const icu::RegexPattern& currencyPattern();

// The assembled sources, for the patterns built from pieces.
QString monthNameDatePatternSource();
QString currencyPatternSource();

// One match: the whole span and its numbered groups, as UTF-16 offsets into the searched text.
class RegexMatch
{
public:
    static constexpr int maxGroups = 7;
    using Bounds = std::array<qsizetype, 2 * (maxGroups + 1)>;

    RegexMatch(const QString& text, const Bounds& bounds, int groups) : m_text(text), m_bounds(bounds), m_groups(groups)
    {
    }

    qsizetype location() const { return m_bounds[0]; }
    qsizetype length() const { return m_bounds[1] - m_bounds[0]; }
    bool hasGroup(int n) const { return groupStart(n) >= 0; }
    QString text() const { return group(0); }
    // A group that took no part in the match reads as the empty text at location -1.
    QString group(int n) const;
    qsizetype groupStart(int n) const;

private:
    const QString& m_text;
    Bounds m_bounds; // start and end of group 0, 1, ...
    int m_groups;
};

struct SearchOptions
{
    // Match-engine steps the whole search may take, all its matches together.
    qint64 stepBudget = 0;
    // After an empty match (or a ruled-out position) at the start of a run of white space, go
    // on after the run: for a pattern whose match is then empty at every character of the run,
    // which retrying from each of them would scan to the run's end (quadratic in its length).
    bool skipInsideSpaceRuns = false;
    // False only where the pattern's match is known to be empty; those are not reported.
    std::function<bool(const QString& text, qsizetype index)> mayStartAt;
};

// Finds the matches of `pattern` in the whole of `text`, left to right. A search that runs
// past its step budget (a pattern backtracking over a long run) ends there: the matches found
// so far stand and the rest of the text stays as written for that pattern.
void forEachMatch(const icu::RegexPattern& pattern, const QString& text,
                  const std::function<void(const RegexMatch&)>& onMatch);
void forEachMatch(const icu::RegexPattern& pattern, const QString& text, const SearchOptions& options,
                  const std::function<void(const RegexMatch&)>& onMatch);

// The budget of one search of the whole text.
qint64 searchStepBudget(qsizetype textLength);

// Where the number pattern's match can be non-empty: at a digit, sign, currency, "." or range
// dash, white space (before a unit word), or a suffix not followed by another letter.
bool currencyMatchMayStartAt(const QString& text, qsizetype index);

const QHash<QString, QString>& currencyNames();
const QHash<QString, QString>& magnitudeWords();
const QSet<QString>& magnitudeLetters();
const QHash<QString, QString>& unitNames();
const QHash<QString, QString>& monthNames();
const QSet<QString>& romanNumeralExceptions();
const QSet<QString>& numberedDivisionWords();
const QSet<QString>& numberedTitleWords();
const QSet<QString>& regnalNameWords();

} // namespace NormalizerKit
