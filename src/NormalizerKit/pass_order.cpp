#include "NormalizerKit/passes.h"

namespace NormalizerKit {

void forEachUnclaimedMatch(const icu::RegexPattern& pattern, const QString& text, const Replacements& replacements,
                           const std::function<void(const RegexMatch&)>& onMatch)
{
    forEachMatch(pattern, text, [&](const RegexMatch& match) {
        if (replacements.overlaps(match.location(), match.length()))
            return;
        onMatch(match);
    });
}

QList<Replacement> collectReplacements(const QString& text)
{
    Replacements replacements;
    // Addresses, phone and reference numbers first: they own their digits. Dates before times
    // and times before plain numbers; the symbol scans last, for what nothing else claimed.
    normalizeEmails(text, replacements);
    normalizePhoneNumbers(text, replacements);
    normalizeReferenceNumbers(text, replacements);
    normalizeMonthNameDates(text, replacements);
    normalizeYearFirstDates(text, replacements);
    normalizeYearLastDates(text, replacements);
    normalizeTimes(text, replacements);
    normalizeFeetInches(text, replacements);
    normalizeLetterHyphenNumbers(text, replacements);
    normalizeHashtags(text, replacements);
    normalizeCurrencyAndNumbers(text, replacements);
    normalizeRomanNumerals(text, replacements);
    normalizeSlashes(text, replacements);
    normalizeAtAndPlusSigns(text, replacements);
    return replacements.sorted();
}

} // namespace NormalizerKit
