#pragma once

#include "NormalizerKit/patterns.h"
#include "NormalizerKit/replacements.h"

#include <QString>

namespace NormalizerKit {

// Runs every pass over the whole of `text`, in the fixed order below, and returns the records
// sorted by location. The order is the only arbitration between passes: the earlier one keeps
// characters that two could read.
QList<Replacement> collectReplacements(const QString& text);

// The matches of `pattern` in `text` that no record yet covers: an earlier pass owns its characters.
void forEachUnclaimedMatch(const icu::RegexPattern& pattern, const QString& text, const Replacements& replacements,
                           const std::function<void(const RegexMatch&)>& onMatch);

// Each pass searches the whole text (never another pass's output) and only appends records.
void normalizeEmails(const QString& text, Replacements& replacements);
void normalizePhoneNumbers(const QString& text, Replacements& replacements);
void normalizeReferenceNumbers(const QString& text, Replacements& replacements);
void normalizeMonthNameDates(const QString& text, Replacements& replacements);
void normalizeYearFirstDates(const QString& text, Replacements& replacements);
void normalizeYearLastDates(const QString& text, Replacements& replacements);
void normalizeTimes(const QString& text, Replacements& replacements);
void normalizeFeetInches(const QString& text, Replacements& replacements);
void normalizeLetterHyphenNumbers(const QString& text, Replacements& replacements);
void normalizeHashtags(const QString& text, Replacements& replacements);
void normalizeCurrencyAndNumbers(const QString& text, Replacements& replacements);
void normalizeRomanNumerals(const QString& text, Replacements& replacements);
void normalizeSlashes(const QString& text, Replacements& replacements);
void normalizeAtAndPlusSigns(const QString& text, Replacements& replacements);

enum class RomanNumeralContext { regnal, division, title, none };

qint64 romanNumeralValue(const QString& numeral);
RomanNumeralContext romanNumeralContext(const QString& text, qsizetype location);
bool isFollowedBySentenceBreak(const QString& text, qsizetype location, qsizetype length);
QString padSymbolWord(const QString& word, qsizetype index, const QString& text);

} // namespace NormalizerKit
