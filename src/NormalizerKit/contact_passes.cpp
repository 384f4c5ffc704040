#include "NormalizerKit/number_words.h"
#include "NormalizerKit/passes.h"
#include "NormalizerKit/patterns.h"

namespace NormalizerKit {

void normalizeEmails(const QString& text, Replacements& replacements)
{
    // The pattern retries a run of address characters from every boundary inside it; without
    // an "@" it cannot match at all, so ordinary long texts never pay for that.
    if (!text.contains(u'@'))
        return;
    forEachUnclaimedMatch(emailPattern(), text, replacements, [&](const RegexMatch& match) {
        replacements.append(match.location(), match.length(), spellEmailAddress(match.text().toUpper()));
    });
}

void normalizePhoneNumbers(const QString& text, Replacements& replacements)
{
    forEachUnclaimedMatch(phoneNumberPattern(), text, replacements, [&](const RegexMatch& match) {
        const QString matched = match.text();
        const QString digitText = numericCharacters(matched);
        const QList<QStringView> digits = characters(digitText);
        if (digits.size() != 10 && digits.size() != 11)
            return;
        const auto join = [&digits](qsizetype from, qsizetype to) {
            QString joined;
            for (qsizetype i = from; i < to; ++i)
                joined.append(digits[i]);
            return joined;
        };
        QStringList pieces;
        qsizetype next = 0;
        if (digits.size() == 11) {
            const QString country = spellDigits(digits[0]);
            pieces.append(matched.contains(u'+') ? u"plus " + country : country);
            next = 1;
        }
        pieces.append(spellDigits(join(next, next + 3)));
        pieces.append(spellDigits(join(next + 3, next + 6)));
        pieces.append(spellDigits(join(next + 6, digits.size())));
        replacements.append(match.location(), match.length(), pieces.join(u", "));
    });
}

void normalizeReferenceNumbers(const QString& text, Replacements& replacements)
{
    forEachUnclaimedMatch(referenceNumberPattern(), text, replacements, [&](const RegexMatch& match) {
        const QString label = match.group(1);
        const QString number = match.group(2);
        QString spoken;
        if (label.toUpper().startsWith(u"ISBN")) {
            QStringList pieces{label};
            for (QStringView c : characters(number)) {
                if (isNumericCharacter(c))
                    pieces.append(digitWord(c));
                else if (c == u"-")
                    pieces.append(QStringLiteral(","));
            }
            spoken = pieces.join(u' ');
        } else {
            spoken = u"number " + numberToWords(numericCharacters(number));
        }
        replacements.append(match.location(), match.length(), spoken);
    });
}

} // namespace NormalizerKit
