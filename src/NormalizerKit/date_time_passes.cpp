#include "NormalizerKit/number_words.h"
#include "NormalizerKit/passes.h"
#include "NormalizerKit/patterns.h"

namespace NormalizerKit {
namespace {

bool inRange(const std::optional<qint64>& value, qint64 low, qint64 high)
{
    return value && *value >= low && *value <= high;
}

QString meridiemWord(const QString& meridiem)
{
    return meridiem.toLower().startsWith(u'a') ? u"AM"_qs : u"PM"_qs;
}

bool isSpace(QChar c)
{
    return c == u' ';
}

bool isSymbolWhiteSpace(QChar c)
{
    return c == u'\t' || c == u'\n' || c == u'\r' || c == u' ';
}

} // namespace

void normalizeMonthNameDates(const QString& text, Replacements& replacements)
{
    forEachUnclaimedMatch(monthNameDatePattern(), text, replacements, [&](const RegexMatch& match) {
        const QString dayBefore = match.group(1);
        const QString month = match.group(2);
        const QString dayAfter = match.group(3);
        const QString year = match.group(4);
        // A month name alone stays a word.
        if (month.isEmpty() || (dayBefore.isEmpty() && dayAfter.isEmpty() && year.isEmpty()))
            return;
        QString key = month.left(3);
        key.remove(u'.');
        const QString monthName = monthNames().value(key, month);

        QString spoken = monthName;
        const auto after = dayAfter.isEmpty() ? std::nullopt : readInteger(numericCharacters(dayAfter));
        const auto before = dayBefore.isEmpty() ? std::nullopt : readInteger(numericCharacters(dayBefore));
        if (after)
            spoken = monthName + u' ' + spellOrdinal(*after);
        else if (before)
            spoken = u"the " + spellOrdinal(*before) + u" of " + monthName;
        if (!year.isEmpty())
            spoken += u", " + spellYear(year);
        replacements.append(match.location(), match.length(), spoken);
    });
}

void normalizeYearFirstDates(const QString& text, Replacements& replacements)
{
    forEachUnclaimedMatch(yearFirstDatePattern(), text, replacements, [&](const RegexMatch& match) {
        const QString yearText = match.group(1);
        const auto year = readInteger(yearText);
        const auto month = readInteger(match.group(2));
        const QString dayText = match.group(3);
        if (!inRange(month, 1, 12) || !year || *year < 1)
            return;
        const QString monthName = monthNames().value(QString::number(*month));
        const auto day = dayText.isEmpty() ? std::nullopt : readInteger(dayText);
        // A day out of range disappears with the match.
        QString spoken = inRange(day, 1, 31) ? monthName + u' ' + spellOrdinal(*day) : monthName;
        spoken += u", " + spellYear(yearText);
        replacements.append(match.location(), match.length(), spoken);
    });
}

void normalizeYearLastDates(const QString& text, Replacements& replacements)
{
    forEachUnclaimedMatch(yearLastDatePattern(), text, replacements, [&](const RegexMatch& match) {
        const QString firstText = match.group(1);
        const QString secondText = match.group(2);
        const QString year = match.group(3);
        const auto first = readInteger(firstText);
        const auto second = readInteger(secondText);
        if (!first || !second || *first < 1 || *second < 1)
            return;
        // Slashes are shared with fractions: "3/4" is no date, "03/04" is.
        if (match.text().contains(u'/')) {
            if (year.isEmpty() ? !firstText.startsWith(u'0') : characterCount(year) != 4)
                return;
        }
        const bool dayFirst = *first >= 13 && *first <= 31;
        const auto month = dayFirst ? second : first;
        const auto day = dayFirst ? first : second;
        if (!inRange(month, 1, 12))
            return;
        const QString monthName = monthNames().value(QString::number(*month), dayFirst ? secondText : firstText);
        QString spoken = inRange(day, 1, 31) ? monthName + u' ' + spellOrdinal(*day) : monthName;
        if (!year.isEmpty())
            spoken += u", " + spellYear(year);
        replacements.append(match.location(), match.length(), spoken);
    });
}

void normalizeTimes(const QString& text, Replacements& replacements)
{
    forEachUnclaimedMatch(timePattern(), text, replacements, [&](const RegexMatch& match) {
        const auto hour = readInteger(match.group(1));
        const QString minutesText = match.group(2);
        const auto minutes = readInteger(minutesText);
        const QString secondsText = match.group(3);
        const QString fraction = match.group(4);
        const QString meridiem = match.group(5);
        if (!hour || !minutes)
            return;

        QString spoken;
        if (!secondsText.isEmpty()) {
            const auto seconds = readInteger(secondsText);
            if (!seconds)
                return;
            spoken = spellCardinal(*hour) + (*hour == 1 ? u" hour " : u" hours ") + spellCardinal(*minutes)
                + u" minutes " + spellCardinal(*seconds) + u" seconds";
        } else if (!fraction.isEmpty()) {
            // A fraction makes the fields minutes and seconds.
            spoken = spellCardinal(*hour) + u" minutes " + numberToWords(minutesText + fraction) + u" seconds";
        } else {
            spoken = spellCardinal(*hour);
            if (*minutes == 0)
                spoken += meridiem.isEmpty() ? u" o'clock"_qs : QString();
            else if (*minutes < 10)
                spoken += u" o " + spellCardinal(*minutes);
            else
                spoken += u' ' + spellCardinal(*minutes);
            if (!meridiem.isEmpty())
                spoken += u' ' + meridiemWord(meridiem);
        }
        replacements.append(match.location(), match.length(), spoken);
    });

    forEachUnclaimedMatch(hourMeridiemPattern(), text, replacements, [&](const RegexMatch& match) {
        const auto hour = readInteger(match.group(1));
        if (!inRange(hour, 1, 12))
            return;
        replacements.append(match.location(), match.length(),
                            spellCardinal(*hour) + u' ' + meridiemWord(match.group(2)));
    });
}

void normalizeFeetInches(const QString& text, Replacements& replacements)
{
    forEachUnclaimedMatch(feetInchesPattern(), text, replacements, [&](const RegexMatch& match) {
        QStringList pieces;
        if (const auto feet = readInteger(match.group(1)))
            pieces.append(spellCardinal(*feet) + u" feet");
        if (const auto inches = readInteger(match.group(2)))
            pieces.append(spellCardinal(*inches) + u" inches");
        if (!pieces.isEmpty())
            replacements.append(match.location(), match.length(), pieces.join(u' '));
    });
}

void normalizeLetterHyphenNumbers(const QString& text, Replacements& replacements)
{
    // Like the e-mail pattern, this one retries long dotted runs; it needs a hyphen.
    if (!text.contains(u'-'))
        return;
    forEachUnclaimedMatch(letterHyphenNumberPattern(), text, replacements, [&](const RegexMatch& match) {
        const QString word = match.group(1);
        const QString number = match.group(2);
        const QString reading = numberToWords(number);
        if (word.isEmpty() || number.isEmpty() || reading == number)
            return;
        replacements.append(match.location(), match.length(), word + u' ' + reading);
    });
}

void normalizeHashtags(const QString& text, Replacements& replacements)
{
    forEachUnclaimedMatch(hashtagPattern(), text, replacements, [&](const RegexMatch& match) {
        const QString tag = match.group(1);
        if (!tag.isEmpty())
            replacements.append(match.location(), match.length(), u"hashtag " + tag);
    });
}

qint64 romanNumeralValue(const QString& numeral)
{
    qint64 total = 0;
    qint64 previous = 0;
    const QString upper = numeral.toUpper();
    for (qsizetype i = upper.size() - 1; i >= 0; --i) {
        qint64 value = 0;
        switch (upper[i].unicode()) {
        case u'M':
            value = 1000;
            break;
        case u'D':
            value = 500;
            break;
        case u'C':
            value = 100;
            break;
        case u'L':
            value = 50;
            break;
        case u'X':
            value = 10;
            break;
        case u'V':
            value = 5;
            break;
        case u'I':
            value = 1;
            break;
        default:
            break;
        }
        total += value < previous ? -value : value;
        previous = value;
    }
    return total;
}

RomanNumeralContext romanNumeralContext(const QString& text, qsizetype location)
{
    if (location < 2 || !isSpace(text[location - 1]))
        return RomanNumeralContext::none;
    const qsizetype end = location - 1;
    qsizetype start = end;
    while (start > 0 && !isSpace(text[start - 1]))
        --start;
    QStringView word = QStringView(text).mid(start, end - start);
    while (!word.isEmpty() && word.front().isPunct())
        word = word.mid(1);
    while (!word.isEmpty() && word.back().isPunct())
        word.chop(1);
    if (word.isEmpty())
        return RomanNumeralContext::none;
    const QString key = word.toString().toLower();
    if (regnalNameWords().contains(key))
        return RomanNumeralContext::regnal;
    if (numberedDivisionWords().contains(key))
        return RomanNumeralContext::division;
    if (numberedTitleWords().contains(key))
        return RomanNumeralContext::title;
    return RomanNumeralContext::none;
}

bool isFollowedBySentenceBreak(const QString& text, qsizetype location, qsizetype length)
{
    qsizetype i = location + length;
    if (i >= text.size())
        return false;
    if (text[i] == u'.')
        return true;
    if (!isSpace(text[i]))
        return false;
    while (i < text.size() && isSpace(text[i]))
        ++i;
    return i < text.size() && text[i] >= u'A' && text[i] <= u'Z';
}

void normalizeRomanNumerals(const QString& text, Replacements& replacements)
{
    forEachUnclaimedMatch(romanNumeralPattern(), text, replacements, [&](const RegexMatch& match) {
        const QString numeral = match.text();
        // "I" is the pronoun far more often than the number.
        if (numeral.isEmpty() || numeral == u"I" || romanNumeralExceptions().contains(numeral))
            return;
        const qint64 value = romanNumeralValue(numeral);
        if (value < 1)
            return;
        const qsizetype letters = numeral.size();
        const QString cardinal = spellCardinal(value);
        QString spoken;
        switch (romanNumeralContext(text, match.location())) {
        case RomanNumeralContext::division:
            spoken = cardinal;
            break;
        case RomanNumeralContext::title:
            if (letters == 1)
                return;
            spoken = cardinal;
            break;
        case RomanNumeralContext::none:
            if (numeral == u"IV")
                spoken = u"I V"_qs;
            else if ((letters >= 2 && value <= 20) || letters >= 5)
                spoken = cardinal;
            else
                return;
            break;
        case RomanNumeralContext::regnal:
            if (letters == 1 && isFollowedBySentenceBreak(text, match.location(), match.length()))
                return;
            spoken = u"the " + spellOrdinal(value);
            break;
        }
        replacements.append(match.location(), match.length(), spoken);
    });
}

void normalizeSlashes(const QString& text, Replacements& replacements)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        if (text[i] != u'/' || replacements.overlaps(i, 1))
            continue;
        const bool spaceBefore = i == 0 || isSpace(text[i - 1]);
        const bool spaceAfter = i == size - 1 || isSpace(text[i + 1]);
        replacements.append(i, 1, (spaceBefore ? QString() : u" "_qs) + u"slash" + (spaceAfter ? QString() : u" "_qs));
    }
}

QString padSymbolWord(const QString& word, qsizetype index, const QString& text)
{
    const bool whiteBefore = index == 0 || isSymbolWhiteSpace(text[index - 1]);
    const bool whiteAfter = index == text.size() - 1 || isSymbolWhiteSpace(text[index + 1]);
    return (whiteBefore ? QString() : u" "_qs) + word + (whiteAfter ? QString() : u" "_qs);
}

void normalizeAtAndPlusSigns(const QString& text, Replacements& replacements)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if ((c != u'@' && c != u'+') || replacements.overlaps(i, 1))
            continue;
        replacements.append(i, 1, padSymbolWord(c == u'@' ? u"at"_qs : u"plus"_qs, i, text));
    }
}

} // namespace NormalizerKit
