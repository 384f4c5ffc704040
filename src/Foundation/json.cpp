#include "Foundation/json.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimeZone>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace fdn {

namespace {

void writeString(QByteArray& out, const QString& text, bool escapeSlashes)
{
    static constexpr char hex[] = "0123456789abcdef";
    out.append('"');
    const QByteArray utf8 = text.toUtf8();
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '/': escapeSlashes ? out.append("\\/") : out.append('/'); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        default:
            if (c < 0x20) {
                out.append("\\u00");
                out.append(hex[c >> 4]);
                out.append(hex[c & 0xf]);
            } else {
                out.append(ch);
            }
        }
    }
    out.append('"');
}

void writeNumber(QByteArray& out, const QJsonValue& value)
{
    const QVariant v = value.toVariant();
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
        out.append(QByteArray::number(v.toLongLong()));
        return;
    }
    const double d = value.toDouble();
    if (!std::isfinite(d)) {
        out.append("null");
        return;
    }
    out.append(formatJsonDouble(d).toLatin1());
}

void newline(QByteArray& out, int depth)
{
    out.append('\n');
    out.append(QByteArray(depth * 2, ' '));
}

void writeValue(QByteArray& out, const QJsonValue& value, const JsonWriterOptions& options, int depth)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        out.append("null");
        return;
    case QJsonValue::Bool:
        out.append(value.toBool() ? "true" : "false");
        return;
    case QJsonValue::Double:
        writeNumber(out, value);
        return;
    case QJsonValue::String:
        writeString(out, value.toString(), options.escapeSlashes);
        return;
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        out.append('[');
        bool first = true;
        for (const QJsonValue& item : array) {
            if (!first)
                out.append(',');
            first = false;
            if (options.prettyPrinted)
                newline(out, depth + 1);
            writeValue(out, item, options, depth + 1);
        }
        if (options.prettyPrinted && !array.isEmpty())
            newline(out, depth);
        out.append(']');
        return;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        QStringList keys = object.keys();
        // Ascending by UTF-16 code units, independent of how the object orders its keys.
        std::sort(keys.begin(), keys.end());
        out.append('{');
        bool first = true;
        for (const QString& key : keys) {
            if (!first)
                out.append(',');
            first = false;
            if (options.prettyPrinted)
                newline(out, depth + 1);
            writeString(out, key, options.escapeSlashes);
            out.append(options.prettyPrinted ? " : " : ":");
            writeValue(out, object.value(key), options, depth + 1);
        }
        if (options.prettyPrinted && !keys.isEmpty())
            newline(out, depth);
        out.append('}');
        return;
    }
    }
}

QString typeName(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null: return QStringLiteral("null");
    case QJsonValue::Bool: return QStringLiteral("a bool");
    case QJsonValue::Double: return QStringLiteral("a number");
    case QJsonValue::String: return QStringLiteral("a string");
    case QJsonValue::Array: return QStringLiteral("an array");
    case QJsonValue::Object: return QStringLiteral("a dictionary");
    case QJsonValue::Undefined: return QStringLiteral("nothing");
    }
    return {};
}

} // namespace

QByteArray JsonWriter::write(const QJsonValue& value) const
{
    QByteArray out;
    writeValue(out, value, m_options, 0);
    return out;
}

QString formatJsonDouble(double value)
{
    if (value == 0)
        return std::signbit(value) ? QStringLiteral("-0") : QStringLiteral("0");
    // Shortest digits and decimal exponent from the scientific form.
    char buf[64];
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, static_cast<size_t>(result.ptr - buf));
    const bool negative = sci.front() == '-';
    const size_t ePos = sci.find('e');
    std::string digits;
    for (const char c : sci.substr(negative ? 1 : 0, ePos - (negative ? 1 : 0))) {
        if (c != '.')
            digits.push_back(c);
    }
    int exponent = 0;
    std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);

    std::string out = negative ? "-" : "";
    const double magnitude = std::fabs(value);
    if (exponent < -4 || magnitude > 18014398509481984.0 /* 2^54 */) {
        out += digits.substr(0, 1);
        if (digits.size() > 1)
            out += '.' + digits.substr(1);
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        const int absExp = std::abs(exponent);
        if (absExp < 10)
            out += '0';
        out += std::to_string(absExp);
    } else if (exponent < 0) {
        out += "0." + std::string(static_cast<size_t>(-exponent - 1), '0') + digits;
    } else {
        const auto intDigits = static_cast<size_t>(exponent + 1);
        if (digits.size() <= intDigits) {
            out += digits + std::string(intDigits - digits.size(), '0');
        } else {
            out += digits.substr(0, intDigits) + '.' + digits.substr(intDigits);
        }
    }
    return QString::fromLatin1(out.data(), static_cast<qsizetype>(out.size()));
}

QString toSnakeCase(QStringView key)
{
    // Word boundaries: lower→upper ("userId" → user_id) and the last capital of a run of
    // capitals before a lower-case letter ("URLString" → url_string).
    if (key.isEmpty())
        return {};
    qsizetype first = 0;
    while (first < key.size() && key[first] == QLatin1Char('_'))
        ++first;
    qsizetype last = key.size() - 1;
    while (last > first && key[last] == QLatin1Char('_'))
        --last;
    if (first > last)
        return key.toString();
    QString out = key.left(first).toString();
    for (qsizetype i = first; i <= last; ++i) {
        const QChar c = key[i];
        if (c.isUpper() && i > first) {
            const QChar prev = key[i - 1];
            const bool nextLower = i + 1 <= last && key[i + 1].isLower();
            if (prev.isLower() || prev.isDigit() || (prev.isUpper() && nextLower))
                out += QLatin1Char('_');
        }
        out += c.toLower();
    }
    out += key.mid(last + 1);
    return out;
}

QString fromSnakeCase(QStringView key)
{
    qsizetype first = 0;
    while (first < key.size() && key[first] == QLatin1Char('_'))
        ++first;
    qsizetype last = key.size() - 1;
    while (last > first && key[last] == QLatin1Char('_'))
        --last;
    if (first > last || !key.mid(first, last - first + 1).contains(QLatin1Char('_')))
        return key.toString();
    QString out = key.left(first).toString();
    bool upperNext = false;
    bool firstWord = true;
    for (qsizetype i = first; i <= last; ++i) {
        const QChar c = key[i];
        if (c == QLatin1Char('_')) {
            upperNext = !firstWord;
            continue;
        }
        if (upperNext) {
            out += c.toUpper();
            upperNext = false;
        } else {
            out += c.toLower();
        }
        firstWord = false;
    }
    out += key.mid(last + 1);
    return out;
}

std::optional<QJsonValue> parseJson(const QByteArray& data, QString* error)
{
    const QByteArray trimmed = data.trimmed();
    const bool container = trimmed.startsWith('{') || trimmed.startsWith('[');
    QJsonParseError parseError{};
    // The document type only holds objects and arrays: wrap a scalar in an array to parse it.
    const QJsonDocument doc = QJsonDocument::fromJson(container ? data : QByteArray('[' + data + ']'), &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = parseError.errorString() + QStringLiteral(" at offset ") + QString::number(parseError.offset);
        return std::nullopt;
    }
    if (container)
        return doc.isObject() ? QJsonValue(doc.object()) : QJsonValue(doc.array());
    const QJsonArray wrapper = doc.array();
    if (wrapper.size() != 1) {
        if (error)
            *error = QStringLiteral("expected one value");
        return std::nullopt;
    }
    return wrapper.first();
}

DecodingError::DecodingError(Kind kind, QString description, QStringList codingPath)
    : std::runtime_error(description.toStdString()), m_kind(kind), m_description(std::move(description)),
      m_path(std::move(codingPath))
{
}

QString DecodingError::fullDescription() const
{
    if (m_path.isEmpty())
        return m_description;
    return m_path.join(QLatin1Char('.')) + QStringLiteral(": ") + m_description;
}

DecodingError DecodingError::prependingPath(const QString& component) const
{
    QStringList path = m_path;
    path.prepend(component);
    return DecodingError(m_kind, m_description, path);
}

EncodingError::EncodingError(const QString& description) : std::runtime_error(description.toStdString()) {}

QString JsonEncoder::fieldKey(const char* name) const
{
    const QString key = QString::fromUtf8(name);
    return keyStrategy == JsonKeyStrategy::snakeCase ? toSnakeCase(key) : key;
}

QJsonValue JsonEncoder::encodeDate(const QDateTime& date) const
{
    // Whole milliseconds first, one division last: the result is the double nearest the true value.
    const qint64 msecs = date.toMSecsSinceEpoch();
    switch (dateStrategy) {
    case JsonDateStrategy::secondsSinceReferenceDate:
        return static_cast<double>(msecs - static_cast<qint64>(kReferenceDateOffset) * 1000) / 1000.0;
    case JsonDateStrategy::secondsSince1970:
        return static_cast<double>(msecs) / 1000.0;
    case JsonDateStrategy::millisecondsSince1970:
        return static_cast<double>(date.toMSecsSinceEpoch());
    case JsonDateStrategy::iso8601:
        return QString(date.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z'));
    }
    return {};
}

QString JsonDecoder::fieldKey(const char* name) const
{
    // Reading snake_case input: the field's camelCase name is matched against converted keys,
    // which is the same as converting the field name to snake_case.
    const QString key = QString::fromUtf8(name);
    return keyStrategy == JsonKeyStrategy::snakeCase ? toSnakeCase(key) : key;
}

QDateTime JsonDecoder::decodeDate(const QJsonValue& value) const
{
    auto fromSeconds = [](double seconds, qint64 offsetMsecs = 0) {
        return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(std::llround(seconds * 1000.0)) + offsetMsecs,
                                              QTimeZone::utc());
    };
    switch (dateStrategy) {
    case JsonDateStrategy::secondsSinceReferenceDate:
        if (!value.isDouble())
            json_detail::throwTypeMismatch("Double", value);
        return fromSeconds(value.toDouble(), static_cast<qint64>(kReferenceDateOffset) * 1000);
    case JsonDateStrategy::secondsSince1970:
        if (!value.isDouble())
            json_detail::throwTypeMismatch("Double", value);
        return fromSeconds(value.toDouble());
    case JsonDateStrategy::millisecondsSince1970:
        if (!value.isDouble())
            json_detail::throwTypeMismatch("Double", value);
        return fromSeconds(value.toDouble() / 1000.0);
    case JsonDateStrategy::iso8601: {
        if (!value.isString())
            json_detail::throwTypeMismatch("String", value);
        const QString text = value.toString();
        QDateTime date = QDateTime::fromString(text, Qt::ISODate);
        if (!date.isValid() || !(text.endsWith(QLatin1Char('Z')) || text.contains(QLatin1Char('+'))
                                 || text.lastIndexOf(QLatin1Char('-')) > 10))
            throw DecodingError(DecodingError::Kind::dataCorrupted,
                                QStringLiteral("Expected date string to be ISO8601-formatted."));
        return date.toUTC();
    }
    }
    return {};
}

namespace json_detail {

void throwTypeMismatch(const char* expected, const QJsonValue& actual)
{
    throw DecodingError(DecodingError::Kind::typeMismatch,
                        QStringLiteral("Expected to decode %1 but found %2 instead.")
                            .arg(QLatin1String(expected), typeName(actual)));
}

qint64 decodeInteger(const QJsonValue& value, qint64 min, qint64 max)
{
    if (!value.isDouble())
        throwTypeMismatch("Int", value);
    const QVariant v = value.toVariant();
    qint64 n = 0;
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
        n = v.toLongLong();
    } else {
        const double d = value.toDouble();
        if (d != std::trunc(d) || d < -9.2233720368547758e18 || d >= 9.2233720368547758e18)
            throw DecodingError(DecodingError::Kind::dataCorrupted,
                                QStringLiteral("Parsed JSON number <%1> does not fit.").arg(formatJsonDouble(d)));
        n = static_cast<qint64>(d);
    }
    if (n < min || n > max)
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            QStringLiteral("Parsed JSON number <%1> does not fit.").arg(n));
    return n;
}

quint64 decodeUnsigned(const QJsonValue& value)
{
    if (!value.isDouble())
        throwTypeMismatch("UInt", value);
    const QVariant v = value.toVariant();
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int) {
        const qint64 n = v.toLongLong();
        if (n < 0)
            throw DecodingError(DecodingError::Kind::dataCorrupted,
                                QStringLiteral("Parsed JSON number <%1> does not fit.").arg(n));
        return static_cast<quint64>(n);
    }
    const double d = value.toDouble();
    if (d < 0 || d != std::trunc(d) || d >= 1.8446744073709552e19)
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            QStringLiteral("Parsed JSON number <%1> does not fit.").arg(formatJsonDouble(d)));
    return static_cast<quint64>(d);
}

} // namespace json_detail

QJsonValue JsonCoding<QUuid>::encode(const QUuid& v, const JsonEncoder&)
{
    return v.toString(QUuid::WithoutBraces).toUpper();
}

QUuid JsonCoding<QUuid>::decode(const QJsonValue& v, const JsonDecoder&)
{
    if (!v.isString())
        json_detail::throwTypeMismatch("String", v);
    const QString text = v.toString();
    const QUuid uuid = QUuid::fromString(text);
    // Only the plain 36-character form is a UUID here (no braces).
    if (uuid.isNull() && text != QLatin1String("00000000-0000-0000-0000-000000000000"))
        throw DecodingError(DecodingError::Kind::dataCorrupted, QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    if (text.size() != 36)
        throw DecodingError(DecodingError::Kind::dataCorrupted, QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    return uuid;
}

QJsonValue JsonCoding<QUrl>::encode(const QUrl& v, const JsonEncoder&)
{
    return v.toString(QUrl::FullyEncoded);
}

QUrl JsonCoding<QUrl>::decode(const QJsonValue& v, const JsonDecoder&)
{
    if (!v.isString())
        json_detail::throwTypeMismatch("String", v);
    const QUrl url(v.toString(), QUrl::StrictMode);
    if (!url.isValid() || v.toString().isEmpty())
        throw DecodingError(DecodingError::Kind::dataCorrupted, QStringLiteral("Invalid URL string."));
    return url;
}

QJsonValue JsonCoding<QByteArray>::encode(const QByteArray& v, const JsonEncoder&)
{
    return QString::fromLatin1(v.toBase64());
}

QByteArray JsonCoding<QByteArray>::decode(const QJsonValue& v, const JsonDecoder&)
{
    if (!v.isString())
        json_detail::throwTypeMismatch("String", v);
    const auto result = QByteArray::fromBase64Encoding(v.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        throw DecodingError(DecodingError::Kind::dataCorrupted, QStringLiteral("Encountered Data is not valid Base64."));
    return *result;
}

} // namespace fdn
