#include "Tessaline/phonemizer_output.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace Tessaline {

namespace {

QJsonArray rangesToJson(const std::vector<IntRange>& ranges)
{
    QJsonArray array;
    for (const auto& range : ranges)
        array.append(QJsonArray{range.lowerBound, range.upperBound});
    return array;
}

QByteArray compact(const QJsonValue& value)
{
    // QJsonDocument holds only arrays and objects: wrap the value and strip the brackets.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// Checked before the cast: converting a double outside the qint64 range is undefined.
bool isWholeInt64(double value)
{
    constexpr double bound = 9223372036854775808.0; // 2^63
    return value >= -bound && value < bound && value == std::trunc(value);
}

std::optional<std::vector<IntRange>> rangesFromJson(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    std::vector<IntRange> ranges;
    for (const auto& item : value.toArray()) {
        const QJsonArray pair = item.toArray();
        if (!item.isArray() || pair.size() != 2 || !pair[0].isDouble() || !pair[1].isDouble())
            return std::nullopt;
        const double lower = pair[0].toDouble();
        const double upper = pair[1].toDouble();
        if (!isWholeInt64(lower) || !isWholeInt64(upper) || lower > upper)
            return std::nullopt;
        ranges.push_back({qint64(lower), qint64(upper)});
    }
    return ranges;
}

} // namespace

QByteArray PhonemizerOutput::toJson() const
{
    // QJsonObject sorts its keys; the members' order is part of the form, so the object is written
    // by hand.
    QByteArray out = "{\"phonemes\":";
    out += compact(phonemes);
    out += ",\"phonemeWordBoundaries\":";
    out += compact(rangesToJson(phonemeBoundaries));
    out += ",\"words\":";
    out += compact(QJsonArray::fromStringList(words));
    out += ",\"wordBoundaries\":";
    out += compact(rangesToJson(wordBoundaries));
    out += '}';
    return out;
}

std::optional<PhonemizerOutput> PhonemizerOutput::fromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue phonemes = object.value(QStringLiteral("phonemes"));
    const QJsonValue words = object.value(QStringLiteral("words"));
    if (!phonemes.isString() || !words.isArray())
        return std::nullopt;
    auto phonemeBoundaries = rangesFromJson(object.value(QStringLiteral("phonemeWordBoundaries")));
    auto wordBoundaries = rangesFromJson(object.value(QStringLiteral("wordBoundaries")));
    if (!phonemeBoundaries || !wordBoundaries)
        return std::nullopt;
    PhonemizerOutput output;
    output.phonemes = phonemes.toString();
    for (const auto& word : words.toArray()) {
        if (!word.isString())
            return std::nullopt;
        output.words.append(word.toString());
    }
    output.phonemeBoundaries = std::move(*phonemeBoundaries);
    output.wordBoundaries = std::move(*wordBoundaries);
    return output;
}

} // namespace Tessaline
