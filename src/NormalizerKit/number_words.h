#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace NormalizerKit {

// Integer text: an optional single "+" or "-" and one or more ASCII digits, within the signed
// 64-bit range. Every reading of a number from text goes through this rule.
std::optional<qint64> readInteger(QStringView text);

// The text's characters as UTF-16 slices; an unpaired surrogate stands alone as one character.
QList<QStringView> characters(QStringView text);
qsizetype characterCount(QStringView text);
// Carries a Unicode numeric value (decimal, digit or numeric): other scripts' digits, ½, ².
bool isNumericCharacter(QStringView character);
// The numeric characters of the text, in order.
QString numericCharacters(QStringView text);

QString digitWord(QStringView character);
QString spellDigits(QStringView text);
QString spellCardinal(qint64 value);
QString numberToWords(const QString& text);
QString spellEmailAddress(QStringView address);

QString spellYear(const QString& text);
QString spellOrdinal(qint64 value);
QString ordinalizeWords(const QString& words, qint64 value);
QString spellMoney(const QString& digits, const QString& fractionDigits, const QString& currency);

} // namespace NormalizerKit
