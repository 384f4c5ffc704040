#include "NormalizerKit/number_words.h"

#include "NormalizerKit/patterns.h"

#include <unicode/rbnf.h>
#include <unicode/uchar.h>

#include <charconv>
#include <memory>

namespace NormalizerKit {
namespace {

char32_t codePoint(QStringView character)
{
    if (character.size() == 2)
        return QChar::surrogateToUcs4(character[0], character[1]);
    return character.isEmpty() ? 0 : character[0].unicode();
}

// Making a spell-out formatter costs about a thousand times as much as using one, and an ICU
// formatter must not be shared between threads: one per thread.
icu::RuleBasedNumberFormat* spellOutFormatter()
{
    thread_local std::unique_ptr<icu::RuleBasedNumberFormat> formatter = [] {
        UErrorCode status = U_ZERO_ERROR;
        auto made = std::make_unique<icu::RuleBasedNumberFormat>(icu::URBNF_SPELLOUT, icu::Locale("en_US"), status);
        if (U_FAILURE(status))
            return std::unique_ptr<icu::RuleBasedNumberFormat>();
        // The cardinal reading ("one thousand nine hundred eighty-four"), never the year one.
        made->setDefaultRuleSet(icu::UnicodeString(u"%spellout-numbering"), status);
        return made;
    }();
    return formatter.get();
}

bool isAsciiDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

std::optional<QString> spellOut(qint64 value)
{
    icu::RuleBasedNumberFormat* formatter = spellOutFormatter();
    if (!formatter)
        return std::nullopt;
    icu::UnicodeString words;
    formatter->format(int64_t(value), words);
    if (words.isBogus() || words.length() == 0)
        return std::nullopt;
    return QString(reinterpret_cast<const QChar*>(words.getBuffer()), words.length());
}

} // namespace

std::optional<qint64> readInteger(QStringView text)
{
    qsizetype start = 0;
    bool negative = false;
    if (!text.isEmpty() && (text[0] == u'+' || text[0] == u'-')) {
        negative = text[0] == u'-';
        start = 1;
    }
    if (start >= text.size() || text.size() > 40)
        return std::nullopt;
    char digits[41];
    qsizetype n = 0;
    if (negative)
        digits[n++] = '-';
    for (qsizetype i = start; i < text.size(); ++i) {
        if (!isAsciiDigit(text[i]))
            return std::nullopt;
        digits[n++] = char(text[i].unicode());
    }
    qint64 value = 0;
    const auto [end, error] = std::from_chars(digits, digits + n, value);
    if (error != std::errc() || end != digits + n)
        return std::nullopt;
    return value;
}

QList<QStringView> characters(QStringView text)
{
    QList<QStringView> list;
    list.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            list.append(text.mid(i, 2));
            ++i;
        } else {
            list.append(text.mid(i, 1));
        }
    }
    return list;
}

qsizetype characterCount(QStringView text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        ++count;
    }
    return count;
}

bool isNumericCharacter(QStringView character)
{
    return u_getIntPropertyValue(UChar32(codePoint(character)), UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

QString numericCharacters(QStringView text)
{
    QString out;
    for (QStringView c : characters(text)) {
        if (isNumericCharacter(c))
            out.append(c);
    }
    return out;
}

QString digitWord(QStringView character)
{
    static const char16_t* const words[] = {u"zero", u"one", u"two",   u"three", u"four",
                                            u"five", u"six", u"seven", u"eight", u"nine"};
    if (character.size() == 1 && isAsciiDigit(character[0]))
        return QString::fromUtf16(words[character[0].unicode() - u'0']);
    return character.toString();
}

QString spellDigits(QStringView text)
{
    QStringList words;
    for (QStringView c : characters(text))
        words.append(digitWord(c));
    return words.join(u' ');
}

QString spellCardinal(qint64 value)
{
    return spellOut(value).value_or(QString::number(value));
}

QString numberToWords(const QString& text)
{
    QString plain = text;
    plain.remove(u',');
    if (plain.isEmpty())
        return text;
    if (plain.contains(u'.')) {
        const QStringList pieces = plain.split(u'.');
        if (pieces.size() == 2 && !pieces[0].isEmpty()) {
            if (const auto whole = readInteger(pieces[0]))
                return spellCardinal(*whole) + u" point " + spellDigits(pieces[1]);
        }
        return plain;
    }
    if (const auto value = readInteger(plain))
        return spellCardinal(*value);
    return plain;
}

QString spellEmailAddress(QStringView address)
{
    QStringList pieces;
    for (QStringView c : characters(address)) {
        if (c == u"@")
            pieces.append(QStringLiteral("at"));
        else if (c == u".")
            pieces.append(QStringLiteral("dot"));
        else if (c == u"-")
            pieces.append(QStringLiteral("dash"));
        else if (c == u"_")
            pieces.append(QStringLiteral("underscore"));
        else if (c == u"+")
            pieces.append(QStringLiteral("plus"));
        else if (isNumericCharacter(c))
            pieces.append(digitWord(c));
        else if (QChar::isLetter(codePoint(c)))
            pieces.append(c.toString().toUpper());
        else
            pieces.append(c.toString());
    }
    return pieces.join(u", ");
}

QString spellYear(const QString& text)
{
    const auto parsed = readInteger(text);
    if (!parsed)
        return text;
    const qint64 y = *parsed;
    if (y < 1000 || y > 2099)
        return spellCardinal(y);
    if (y == 2000)
        return QStringLiteral("two thousand");
    if (y < 2010 && y > 2000)
        return u"two thousand oh " + spellCardinal(y - 2000);
    if (y > 2000)
        return u"twenty " + spellCardinal(y - 2000);
    if (y == 1000)
        return QStringLiteral("one thousand");
    if (y < 1010)
        return u"one thousand oh " + spellCardinal(y - 1000);
    if (y < 1100)
        return u"ten " + spellCardinal(y - 1000);
    const qint64 hundreds = y / 100;
    const qint64 rest = y % 100;
    QString words = spellCardinal(hundreds);
    if (rest == 0)
        words += u" hundred";
    else if (rest < 10)
        words += u" oh " + spellCardinal(rest);
    else
        words += u' ' + spellCardinal(rest);
    return words;
}

QString spellOrdinal(qint64 value)
{
    const std::optional<QString> words = spellOut(value);
    return words ? ordinalizeWords(*words, value) : QString::number(value);
}

QString ordinalizeWords(const QString& words, qint64 value)
{
    const auto replaceEnd = [&words](qsizetype drop, QStringView ending) -> QString {
        return words.left(words.size() - drop) + ending;
    };
    if (words.endsWith(u"twelve"))
        return replaceEnd(6, u"twelfth");
    const qint64 lastTwo = value % 100;
    if (lastTwo == 11 || lastTwo == 12 || lastTwo == 13)
        return words + u"th";
    switch (value % 10) {
    case 1:
        if (words.endsWith(u"one"))
            return replaceEnd(3, u"first");
        break;
    case 2:
        if (words.endsWith(u"two"))
            return replaceEnd(3, u"second");
        break;
    case 3:
        if (words.endsWith(u"three"))
            return replaceEnd(5, u"third");
        break;
    case 5:
        if (words.endsWith(u"five"))
            return replaceEnd(2, u"fth");
        break;
    case 8:
        if (words.endsWith(u"t"))
            return words + u"h";
        break;
    case 9:
        if (words.endsWith(u"nine"))
            return replaceEnd(1, u"th");
        break;
    default:
        break;
    }
    if (words.endsWith(u"y"))
        return replaceEnd(1, u"ieth");
    return words + u"th";
}

QString spellMoney(const QString& digits, const QString& fractionDigits, const QString& currency)
{
    const QString asDecimal = digits + u'.' + fractionDigits;
    const auto whole = readInteger(digits);
    if (!whole)
        return numberToWords(asDecimal);
    QString centsText;
    const QList<QStringView> fractionCharacters = characters(fractionDigits);
    if (fractionCharacters.size() < 2)
        centsText = fractionDigits + QString(2 - fractionCharacters.size(), u'0');
    else
        centsText = fractionCharacters[0].toString() + fractionCharacters[1];
    const auto cents = readInteger(centsText);
    if (!cents)
        return numberToWords(asDecimal);

    QString one, several, hundredth = QStringLiteral("cent"), hundredths = QStringLiteral("cents");
    if (currency == u"$") {
        one = QStringLiteral("dollar");
        several = QStringLiteral("dollars");
    } else if (currency == u"£") {
        one = QStringLiteral("pound");
        several = QStringLiteral("pounds");
        hundredth = QStringLiteral("penny");
        hundredths = QStringLiteral("pence");
    } else if (currency == u"€") {
        one = QStringLiteral("euro");
        several = QStringLiteral("euros");
    } else {
        one = currencyNames().value(currency, QStringLiteral("unit"));
        several = one;
    }

    if (*whole == 0 && *cents == 0)
        return u"zero " + several;
    QStringList pieces;
    if (*whole >= 1)
        pieces.append(spellCardinal(*whole) + u' ' + (*whole == 1 ? one : several));
    if (*cents > 0)
        pieces.append(spellCardinal(*cents) + u' ' + (*cents == 1 ? hundredth : hundredths));
    return pieces.join(u" and ");
}

} // namespace NormalizerKit
