#include "Foundation/json.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <QTimeZone>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>
#include <vector>

namespace fdn {

namespace {

// Writes the UTF-8 of one UTF-16 unit (or surrogate pair) at `p`; an unpaired surrogate
// becomes '?', as QString::toUtf8 writes it.
char* putUtf8(char* p, const char16_t* s, qsizetype& i, qsizetype n)
{
    const char16_t c = s[i];
    if (c < 0x800) {
        *p++ = static_cast<char>(0xc0 | (c >> 6));
        *p++ = static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0xd800 || c > 0xdfff) {
        *p++ = static_cast<char>(0xe0 | (c >> 12));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        *p++ = static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0xdc00 && i + 1 < n && s[i + 1] >= 0xdc00 && s[i + 1] <= 0xdfff) {
        const char32_t u = 0x10000 + ((char32_t(c) - 0xd800) << 10) + (char32_t(s[i + 1]) - 0xdc00);
        *p++ = static_cast<char>(0xf0 | (u >> 18));
        *p++ = static_cast<char>(0x80 | ((u >> 12) & 0x3f));
        *p++ = static_cast<char>(0x80 | ((u >> 6) & 0x3f));
        *p++ = static_cast<char>(0x80 | (u & 0x3f));
        ++i;
    } else {
        *p++ = '?';
    }
    return p;
}

// A key holding an unpaired surrogate is written with '?' in its place: order the members by
// the keys as written, keeping the first of keys that are written alike, so that the text reads
// back as the same object.
void orderByWrittenKeys(std::vector<std::pair<QString, QJsonValue>>& members)
{
    for (auto& member : members) {
        QString& key = member.first;
        for (qsizetype i = 0; i < key.size(); ++i) {
            if (key[i].isHighSurrogate() && i + 1 < key.size() && key[i + 1].isLowSurrogate())
                ++i;
            else if (key[i].isSurrogate())
                key[i] = u'?';
        }
    }
    std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    members.erase(
        std::unique(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
        members.end());
}

void writeNumber(QByteArray& out, const QJsonValue& value)
{
    const QVariant v = value.toVariant();
    if (v.typeId() == QMetaType::LongLong || v.typeId() == QMetaType::Int)
        appendJsonInteger(out, v.toLongLong());
    else
        appendJsonDouble(out, value.toDouble());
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
        appendJsonString(out, value.toString(), options.escapeSlashes);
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
        std::vector<std::pair<QString, QJsonValue>> members;
        members.reserve(static_cast<size_t>(object.size()));
        bool unpaired = false;
        for (auto it = object.begin(); it != object.end(); ++it) {
            members.emplace_back(it.key(), it.value());
            unpaired = unpaired || !it.key().isValidUtf16();
        }
        // Ascending by UTF-16 code units, independent of how the object orders its keys.
        std::sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        if (unpaired)
            orderByWrittenKeys(members);
        out.append('{');
        bool first = true;
        for (const auto& [key, member] : members) {
            if (!first)
                out.append(',');
            first = false;
            if (options.prettyPrinted)
                newline(out, depth + 1);
            appendJsonString(out, key, options.escapeSlashes);
            out.append(options.prettyPrinted ? " : " : ":");
            writeValue(out, member, options, depth + 1);
        }
        if (options.prettyPrinted && !members.empty())
            newline(out, depth);
        out.append('}');
        return;
    }
    }
}

QString typeName(const QJsonValue& v)
{
    switch (v.type()) {
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Bool:
        return QStringLiteral("a bool");
    case QJsonValue::Double:
        return QStringLiteral("a number");
    case QJsonValue::String:
        return QStringLiteral("a string");
    case QJsonValue::Array:
        return QStringLiteral("an array");
    case QJsonValue::Object:
        return QStringLiteral("a dictionary");
    case QJsonValue::Undefined:
        return QStringLiteral("nothing");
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

namespace {

// The text of formatJsonDouble in `buf` (32 bytes are enough); returns its end.
char* formatDouble(char* buf, double value)
{
    char* p = buf;
    if (value == 0) {
        if (std::signbit(value))
            *p++ = '-';
        *p++ = '0';
        return p;
    }
    // Shortest digits and decimal exponent from the scientific form.
    char sci[64];
    const auto result = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    const std::string_view text(sci, static_cast<size_t>(result.ptr - sci));
    const bool negative = text.front() == '-';
    const size_t ePos = text.find('e');
    char digits[32];
    size_t count = 0;
    for (const char c : text.substr(negative ? 1 : 0, ePos - (negative ? 1 : 0))) {
        if (c != '.')
            digits[count++] = c;
    }
    int exponent = 0;
    std::from_chars(text.data() + ePos + 1 + (text[ePos + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);

    auto put = [&p](const char* from, size_t n) {
        std::memcpy(p, from, n);
        p += n;
    };
    if (negative)
        *p++ = '-';
    if (exponent < -4 || std::fabs(value) > 18014398509481984.0 /* 2^54 */) {
        *p++ = digits[0];
        if (count > 1) {
            *p++ = '.';
            put(digits + 1, count - 1);
        }
        *p++ = 'e';
        *p++ = exponent < 0 ? '-' : '+';
        const int absExp = std::abs(exponent);
        if (absExp < 10)
            *p++ = '0';
        p = std::to_chars(p, p + 4, absExp).ptr;
    } else if (exponent < 0) {
        *p++ = '0';
        *p++ = '.';
        for (int i = 0; i < -exponent - 1; ++i)
            *p++ = '0';
        put(digits, count);
    } else {
        const auto intDigits = static_cast<size_t>(exponent + 1);
        if (count <= intDigits) {
            put(digits, count);
            for (size_t i = count; i < intDigits; ++i)
                *p++ = '0';
        } else {
            put(digits, intDigits);
            *p++ = '.';
            put(digits + intDigits, count - intDigits);
        }
    }
    return p;
}

} // namespace

// ASCII characters that JSON strings cannot hold as they are ("/" is decided apart).
constexpr std::array<bool, 128> kNeedsEscape = [] {
    std::array<bool, 128> escape{};
    for (int c = 0; c < 0x20; ++c)
        escape[c] = true;
    escape['"'] = escape['\\'] = escape['/'] = true;
    return escape;
}();

void appendJsonString(QByteArray& out, QStringView text, bool escapeSlashes)
{
    static constexpr char hex[] = "0123456789abcdef";
    // Escaped straight into `out`, a slice at a time: each slice first grows `out` by the most it
    // can take (six bytes per UTF-16 unit, "\u00XX"), and the rest is cut off afterwards.
    constexpr qsizetype kSlice = 1024;
    const char16_t* s = text.utf16();
    const qsizetype n = text.size();
    qsizetype at = out.size();
    qsizetype i = 0;
    do {
        qsizetype end = std::min(n, i + kSlice);
        while (end < n && QChar::isHighSurrogate(s[end - 1]))
            ++end; // a pair never straddles two slices
        out.resize(at + 6 * (end - i) + 2);
        char* const begin = out.data();
        char* p = begin + at;
        if (i == 0)
            *p++ = '"';
        for (; i < end; ++i) {
            const char16_t c = s[i];
            if (c < 0x80 && !kNeedsEscape[c]) {
                *p++ = static_cast<char>(c);
                continue;
            }
            if (c == 0xfeff) {
                // Qt's reader drops this character raw at the start of a string: escaped, it stays.
                std::memcpy(p, "\\ufeff", 6);
                p += 6;
                continue;
            }
            if (c >= 0x80) {
                p = putUtf8(p, s, i, end);
                continue;
            }
            switch (c) {
            case '"':
                *p++ = '\\';
                *p++ = '"';
                break;
            case '\\':
                *p++ = '\\';
                *p++ = '\\';
                break;
            case '/':
                if (escapeSlashes)
                    *p++ = '\\';
                *p++ = '/';
                break;
            case '\b':
                *p++ = '\\';
                *p++ = 'b';
                break;
            case '\f':
                *p++ = '\\';
                *p++ = 'f';
                break;
            case '\n':
                *p++ = '\\';
                *p++ = 'n';
                break;
            case '\r':
                *p++ = '\\';
                *p++ = 'r';
                break;
            case '\t':
                *p++ = '\\';
                *p++ = 't';
                break;
            default:
                if (c < 0x20) {
                    std::memcpy(p, "\\u00", 4);
                    p += 4;
                    *p++ = hex[c >> 4];
                    *p++ = hex[c & 0xf];
                } else {
                    *p++ = static_cast<char>(c);
                }
            }
        }
        if (i == n)
            *p++ = '"';
        at = p - begin;
    } while (i < n);
    out.truncate(at);
}

void appendJsonInteger(QByteArray& out, qint64 value)
{
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr - buf);
}

void appendJsonUnsigned(QByteArray& out, quint64 value)
{
    char buf[24];
    out.append(buf, std::to_chars(buf, buf + sizeof buf, value).ptr - buf);
}

void appendJsonDouble(QByteArray& out, double value)
{
    if (!std::isfinite(value)) {
        out.append("null");
        return;
    }
    char buf[40];
    out.append(buf, formatDouble(buf, value) - buf);
}

QString formatJsonDouble(double value)
{
    // Decoders name the number they refuse, and values built in code (a database row) can be
    // non-finite: formatDouble expects the digits of a finite number.
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value > 0 ? QStringLiteral("inf") : QStringLiteral("-inf");
    char buf[40];
    return QString::fromLatin1(buf, formatDouble(buf, value) - buf);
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
    : std::runtime_error(description.toStdString())
    , m_kind(kind)
    , m_description(std::move(description))
    , m_path(std::move(codingPath))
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
    auto fromSeconds = [&value](double seconds, qint64 offsetMsecs = 0) {
        // A number far past any real date would overflow the milliseconds it is counted in: the
        // range taken is the one web services' dates have, 100 million days either side.
        constexpr double kMaxMsecs = 8.64e15;
        const double msecs = std::round(seconds * 1000.0);
        if (!(std::fabs(msecs) <= kMaxMsecs))
            json_detail::throwDoesNotFit(value.toDouble());
        return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msecs) + offsetMsecs, QTimeZone::utc());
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
        if (!date.isValid()
            || !(text.endsWith(QLatin1Char('Z')) || text.contains(QLatin1Char('+'))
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
    throw DecodingError(
        DecodingError::Kind::typeMismatch,
        QStringLiteral("Expected to decode %1 but found %2 instead.").arg(QLatin1String(expected), typeName(actual)));
}

void throwDoesNotFit(double number)
{
    throw DecodingError(DecodingError::Kind::dataCorrupted,
                        QStringLiteral("Parsed JSON number <%1> does not fit.").arg(formatJsonDouble(number)));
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
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    if (text.size() != 36)
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            QStringLiteral("Attempted to decode UUID from invalid UUID string."));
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
    // Qt keeps a second '#' raw in the fragment but writes it as "%23", which reads back as a
    // different URL: take the URL as its written text reads, so it survives being stored again.
    return QUrl(url.toString(QUrl::FullyEncoded), QUrl::StrictMode);
}

QJsonValue JsonCoding<QByteArray>::encode(const QByteArray& v, const JsonEncoder&)
{
    return QString::fromLatin1(v.toBase64());
}

QByteArray JsonCoding<QByteArray>::decode(const QJsonValue& v, const JsonDecoder&)
{
    if (!v.isString())
        json_detail::throwTypeMismatch("String", v);
    const auto result = QByteArray::fromBase64Encoding(v.toString().toLatin1(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (!result)
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            QStringLiteral("Encountered Data is not valid Base64."));
    return *result;
}

} // namespace fdn
