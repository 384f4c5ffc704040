#include "Telemetry/telemetry_event.h"

#include "Foundation/user_perceived_characters.h"

#include <QTextBoundaryFinder>

#include <algorithm>

#include <cmath>

namespace vorela {

namespace {
constexpr std::array<const char*, 6> kCaseNames{"string", "int", "double", "bool", "date", "stringArray"};
}

QString TelemetryValue::caseName() const
{
    return QString::fromLatin1(kCaseNames[m_storage.index()]);
}

QString TelemetryValue::description() const
{
    switch (valueCase()) {
    case Case::string:
        return *string();
    case Case::int_:
        return QString::number(*integer());
    case Case::double_:
        return shortestDoubleText(*floating());
    case Case::bool_:
        return *boolean() ? QStringLiteral("true") : QStringLiteral("false");
    case Case::date:
        return telemetryDateText(*date());
    case Case::stringArray:
        return stringArray()->join(QStringLiteral(", "));
    }
    return {};
}

QString telemetryDateText(const QDateTime& instant)
{
    return instant.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
}

QString shortestDoubleText(double value)
{
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    QString text = fdn::formatJsonDouble(value);
    if (!text.contains(QLatin1Char('.')) && !text.contains(QLatin1Char('e')))
        text += QStringLiteral(".0");
    return text;
}

qsizetype userPerceivedLength(const QString& text)
{
    return fdn::userPerceivedCharacterCount(text);
}

QString userPerceivedPrefix(const QString& text, qsizetype count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype position = 0;
    while (seen < count) {
        position = finder.toNextBoundary();
        if (position == -1)
            return text;
        ++seen;
    }
    return text.left(position);
}

QString textLengthBucket(const QString& text)
{
    // Past the last bound the length makes no difference: read no more of a long text than
    // tells it is past. A prefix's last character may go on beyond it (one more is left out).
    constexpr qsizetype lastBound = 2048;
    qsizetype length = 0;
    for (qsizetype read = std::min(text.size(), 4 * (lastBound + 2));; read = std::min(text.size(), 2 * read)) {
        if (read == text.size()) {
            length = userPerceivedLength(text);
            break;
        }
        const qsizetype known = userPerceivedLength(text.left(read)) - 2;
        if (known > lastBound) {
            length = known;
            break;
        }
    }
    if (length == 0)
        return QStringLiteral("0");
    if (length <= 128)
        return QStringLiteral("1_128");
    if (length <= 512)
        return QStringLiteral("129_512");
    if (length <= 2048)
        return QStringLiteral("513_2048");
    return QStringLiteral("2049_plus");
}

TelemetryEvent::TelemetryEvent(TelemetryEventName name, TelemetrySeverity severity, TelemetryRoute routeHint,
                               TelemetryPrivacyClass privacyClass, TelemetryCardinality cardinality,
                               TelemetryFeatureArea featureArea, std::optional<QUuid> sessionId,
                               TelemetryAttributes attributes)
    : m_name(std::move(name))
    , m_timestamp(QDateTime::currentDateTimeUtc())
    , m_severity(severity)
    , m_routeHint(routeHint)
    , m_privacyClass(privacyClass)
    , m_cardinality(cardinality)
    , m_featureArea(featureArea)
    , m_sessionId(std::move(sessionId))
    , m_attributes(std::move(attributes))
{
}

} // namespace vorela

namespace fdn {

using vorela::TelemetryValue;

QJsonValue JsonCoding<TelemetryValue>::encode(const TelemetryValue& value, const JsonEncoder& encoder)
{
    QJsonValue payload;
    switch (value.valueCase()) {
    case TelemetryValue::Case::string:
        payload = *value.string();
        break;
    case TelemetryValue::Case::int_:
        payload = *value.integer();
        break;
    case TelemetryValue::Case::double_:
        if (!std::isfinite(*value.floating()))
            throw EncodingError(QStringLiteral("Unable to encode Double.")
                                + vorela::shortestDoubleText(*value.floating()) + QStringLiteral(" directly in JSON."));
        payload = *value.floating();
        break;
    case TelemetryValue::Case::bool_:
        payload = *value.boolean();
        break;
    case TelemetryValue::Case::date:
        payload = encoder.encodeDate(*value.date());
        break;
    case TelemetryValue::Case::stringArray:
        payload = QJsonArray::fromStringList(*value.stringArray());
        break;
    }
    return QJsonObject{{value.caseName(), QJsonObject{{QStringLiteral("_0"), payload}}}};
}

TelemetryValue JsonCoding<TelemetryValue>::decode(const QJsonValue& value, const JsonDecoder& decoder)
{
    const QJsonObject object = JsonCoding<QJsonObject>::decode(value, decoder);
    std::optional<std::size_t> found;
    int count = 0;
    for (std::size_t i = 0; i < vorela::kCaseNames.size(); ++i) {
        if (object.contains(QLatin1String(vorela::kCaseNames[i]))) {
            found = i;
            ++count;
        }
    }
    if (count != 1)
        throw DecodingError(DecodingError::Kind::typeMismatch,
                            QStringLiteral("Invalid number of keys found, expected one."));
    const QString caseName = QLatin1String(vorela::kCaseNames[*found]);
    try {
        const QJsonObject inner = JsonCoding<QJsonObject>::decode(object.value(caseName), decoder);
        const auto payload = inner.constFind(QStringLiteral("_0"));
        if (payload == inner.constEnd())
            throw DecodingError(DecodingError::Kind::keyNotFound,
                                QStringLiteral("No value associated with key \"_0\""));
        try {
            switch (static_cast<TelemetryValue::Case>(*found)) {
            case TelemetryValue::Case::string:
                return JsonCoding<QString>::decode(*payload, decoder);
            case TelemetryValue::Case::int_:
                return JsonCoding<qint64>::decode(*payload, decoder);
            case TelemetryValue::Case::double_:
                return JsonCoding<double>::decode(*payload, decoder);
            case TelemetryValue::Case::bool_:
                return JsonCoding<bool>::decode(*payload, decoder);
            case TelemetryValue::Case::date:
                return JsonCoding<QDateTime>::decode(*payload, decoder);
            case TelemetryValue::Case::stringArray:
                return JsonCoding<QStringList>::decode(*payload, decoder);
            }
        } catch (const DecodingError& error) {
            throw error.prependingPath(QStringLiteral("_0"));
        }
    } catch (const DecodingError& error) {
        throw error.prependingPath(caseName);
    }
    Q_UNREACHABLE();
    return {};
}

} // namespace fdn
