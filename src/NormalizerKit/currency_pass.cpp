#include "NormalizerKit/number_words.h"
#include "NormalizerKit/passes.h"
#include "NormalizerKit/patterns.h"

namespace NormalizerKit {
namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}
bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Names for a whole amount without cents.
QString currencyName(const QString& currency, qint64 value)
{
    if (currency == u"$")
        return value == 1 ? u"dollar"_qs : u"dollars"_qs;
    if (currency == u"£")
        return value == 1 ? u"pound"_qs : u"pounds"_qs;
    if (currency == u"€")
        return value == 1 ? u"euro"_qs : u"euros"_qs;
    return currencyNames().value(currency);
}

QString decadeWords(const QString& digits)
{
    if (digits == u"1000")
        return u"the thousands"_qs;
    const QString year = spellYear(digits);
    if (year.endsWith(u'y'))
        return year.left(year.size() - 1) + u"ies";
    return year + u's';
}

} // namespace

void normalizeCurrencyAndNumbers(const QString& text, Replacements& replacements)
{
    // Every part of the pattern is optional, so it matches, often emptily, at every position;
    // this pass drops the empty matches. At a space only the unit word after the whole run of
    // spaces can match (no unit begins with a space): when that fails at the run's first space
    // it fails at every other, so the run is skipped, which keeps long runs linear. Elsewhere
    // the engine runs only where a non-empty match can begin.
    const SearchOptions options{searchStepBudget(text.size()), true, currencyMatchMayStartAt};
    forEachMatch(currencyPattern(), text, options, [&](const RegexMatch& match) {
        // Most matches are empty (every part is optional): leave them before reading any group.
        if (!match.hasGroup(3) && !match.hasGroup(4))
            return;
        const qsizetype location = match.location();
        if (replacements.overlaps(location, match.length()))
            return;
        const QString sign = match.group(1);
        const QString currency = match.group(2);
        const QString integer = match.group(3);
        const QString fraction = match.group(4);
        const QString suffix = match.group(5);
        const QString rangeEnd = match.group(6);
        const QString unitWord = match.group(7).trimmed();
        const QChar before = location > 0 ? text[location - 1] : QChar();

        // The pattern also yields empty matches, lone signs, symbols and suffixes, and the
        // second half of "1.2.3": none of them is a number to read.
        if (integer.isEmpty()) {
            if (fraction.isEmpty() || (location > 0 && (isAsciiDigit(before) || before == u'.')))
                return;
        }

        QString digits = integer;
        digits.remove(u',');
        const auto digitsValue = readInteger(digits);
        const bool ordinal = fraction.isEmpty()
            && (suffix == u"st" || suffix == u"nd" || suffix == u"rd" || suffix == u"th");
        const bool percent = suffix == u"%" || unitWord == u"%";
        const bool cents = suffix == u"¢" || unitWord == u"¢";
        const bool decade = suffix == u"s" && characterCount(digits) == 4 && currency.isEmpty();
        const bool year = suffix.isEmpty() && currency.isEmpty() && fraction.isEmpty() && characterCount(digits) == 4
            && digitsValue && *digitsValue >= 1000 && *digitsValue <= 2099;

        // A bare magnitude letter is a unit ("5k" stays "five k"); after a currency it scales.
        const auto magnitudeOf = [&currency](const QString& key) -> QString {
            if (currency.isEmpty() && magnitudeLetters().contains(key))
                return QString();
            return magnitudeWords().value(key);
        };
        QString magnitude;
        if (!percent && !cents) {
            magnitude = magnitudeOf(suffix);
            if (magnitude.isEmpty())
                magnitude = magnitudeOf(unitWord);
        }

        QString prefix;
        if (sign == u"#")
            prefix = u"number "_qs;
        else if ((sign == u"-" || sign == u"−") && !isAsciiLetter(before))
            prefix = u"minus "_qs;

        QString words;
        if (ordinal && digitsValue)
            words = spellOrdinal(*digitsValue);
        else if (decade)
            words = decadeWords(digits);
        else if (!currency.isEmpty() && !fraction.isEmpty() && magnitude.isEmpty())
            words = spellMoney(digits, fraction.mid(1), currency);
        else if (!fraction.isEmpty())
            words = digits.isEmpty() ? u"point " + spellDigits(QStringView(fraction).mid(1))
                                     : numberToWords(digits + fraction);
        else if (year)
            words = spellYear(digits);
        else
            words = numberToWords(digits);

        // Percentages and cents end here: the range a match consumed is not spoken.
        if (percent || cents) {
            replacements.append(location, match.length(), prefix + words + (percent ? u" percent" : u" cents"));
            return;
        }

        QString tail;
        if (!magnitude.isEmpty()) {
            tail = u' ' + magnitude;
            if (currencyNames().contains(currency))
                tail += u' ' + currencyNames().value(currency);
        } else if (!currency.isEmpty() && fraction.isEmpty()) {
            const QString name = currencyName(currency, digitsValue.value_or(0));
            if (!name.isEmpty())
                tail = u' ' + name;
        }
        if (tail.isEmpty()) {
            const QString key = unitWord.isEmpty() ? suffix : unitWord;
            if (unitNames().contains(key))
                tail = u' ' + unitNames().value(key);
            else if (currency.isEmpty() && magnitudeLetters().contains(suffix))
                tail = u' ' + suffix;
        }

        QString range;
        if (!rangeEnd.isEmpty()) {
            QString end = rangeEnd;
            end.remove(u',');
            const auto endValue = readInteger(end);
            const bool yearLike = characterCount(end) == 4 && !(endValue && *endValue > 2999);
            range = u", to " + (yearLike && currency.isEmpty() ? spellYear(end) : numberToWords(end));
        }

        QString spoken = prefix + words + tail + range;
        if (spoken == match.text() || spoken.trimmed().isEmpty())
            return;
        // Keeps "abc5" from running the letters into the words.
        if (isAsciiLetter(before))
            spoken.prepend(u' ');
        replacements.append(location, match.length(), spoken);
    });
}

} // namespace NormalizerKit
