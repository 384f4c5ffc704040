// JSON with exact output rules, and encoding/decoding of our own value types.
//
// Output: compact by default, object keys in ascending order, "/" written as "\/", integers
// without a fraction, doubles as the shortest text that reads back as the same double.
//
// A type becomes codable by listing its fields once:
//     struct Entry { QUuid id; QString text; std::optional<QDateTime> createdAt; };
//     FDN_JSON_FIELDS(Entry, id, text, createdAt)
// or by specialising fdn::JsonCoding<T> with static encode/decode.
#pragma once

#include "Foundation/raw_value.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QUuid>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <type_traits>
#include <vector>

namespace fdn {

enum class JsonDateStrategy {
    secondsSinceReferenceDate, // seconds since 2001-01-01T00:00:00Z, the default
    secondsSince1970,
    millisecondsSince1970,
    iso8601, // "yyyy-MM-ddTHH:mm:ssZ", whole seconds, UTC
};

enum class JsonKeyStrategy {
    useDefaultKeys,
    snakeCase, // writing: camelCase field names become snake_case; reading: the reverse
};

struct JsonWriterOptions
{
    bool prettyPrinted = false; // two-space indent, " : " between key and value
    bool escapeSlashes = true;
};

class JsonWriter
{
public:
    explicit JsonWriter(JsonWriterOptions options = {}) : m_options(options) {}
    QByteArray write(const QJsonValue& value) const;
    QByteArray write(const QJsonObject& object) const { return write(QJsonValue(object)); }
    QByteArray write(const QJsonArray& array) const { return write(QJsonValue(array)); }

private:
    JsonWriterOptions m_options;
};

// The pieces of JsonWriter's compact output, for encoders of a fixed shape that skip building a
// QJsonObject. Strings: UTF-8, standard escapes, "\/" when `escapeSlashes`. Doubles as by
// formatJsonDouble, non-finite ones as null.
void appendJsonString(QByteArray& out, QStringView text, bool escapeSlashes = true);
void appendJsonInteger(QByteArray& out, qint64 value);
void appendJsonUnsigned(QByteArray& out, quint64 value);
void appendJsonDouble(QByteArray& out, double value);

// Shortest round-trip text of a double; integral values without ".0"; exponent form below 1e-4
// and above 2^54 ("1e-05", "1.8014398509481984e+16"). NaN and infinities have no JSON form and
// are written as null by the writer; here they give "nan", "inf" and "-inf" (for messages).
QString formatJsonDouble(double value);

// "userID" -> "user_id", "createdAt" -> "created_at", "URLString" -> "url_string".
QString toSnakeCase(QStringView key);
// "created_at" -> "createdAt"; leading and trailing underscores are kept.
QString fromSnakeCase(QStringView key);

// Parses any JSON text, scalars at the top level included. Returns nullopt on malformed input and
// sets `error` when given.
std::optional<QJsonValue> parseJson(const QByteArray& data, QString* error = nullptr);

class DecodingError : public std::runtime_error
{
public:
    enum class Kind { dataCorrupted, keyNotFound, typeMismatch, valueNotFound };

    DecodingError(Kind kind, QString description, QStringList codingPath = {});
    Kind kind() const { return m_kind; }
    const QStringList& codingPath() const { return m_path; }
    const QString& description() const { return m_description; }
    // The path joined with "." followed by ": " and the description.
    QString fullDescription() const;
    DecodingError prependingPath(const QString& component) const;

private:
    Kind m_kind;
    QString m_description;
    QStringList m_path;
};

class EncodingError : public std::runtime_error
{
public:
    explicit EncodingError(const QString& description);
};

template<typename T, typename = void>
struct JsonCoding; // specialise: static QJsonValue encode(const T&, const JsonEncoder&);
                   //             static T decode(const QJsonValue&, const JsonDecoder&);

class JsonEncoder
{
public:
    JsonDateStrategy dateStrategy = JsonDateStrategy::secondsSinceReferenceDate;
    JsonKeyStrategy keyStrategy = JsonKeyStrategy::useDefaultKeys;
    JsonWriterOptions output;

    template<typename T>
    QJsonValue toValue(const T& value) const
    {
        return JsonCoding<T>::encode(value, *this);
    }
    template<typename T>
    QByteArray encode(const T& value) const
    {
        return JsonWriter(output).write(toValue(value));
    }

    QString fieldKey(const char* name) const;
    QJsonValue encodeDate(const QDateTime& date) const;
};

class JsonDecoder
{
public:
    JsonDateStrategy dateStrategy = JsonDateStrategy::secondsSinceReferenceDate;
    JsonKeyStrategy keyStrategy = JsonKeyStrategy::useDefaultKeys;

    template<typename T>
    T fromValue(const QJsonValue& value) const
    {
        return JsonCoding<T>::decode(value, *this);
    }
    // Throws DecodingError (dataCorrupted for text that is not JSON).
    template<typename T>
    T decode(const QByteArray& data) const
    {
        QString error;
        const auto value = parseJson(data, &error);
        if (!value)
            throw DecodingError(DecodingError::Kind::dataCorrupted,
                                QStringLiteral("The given data was not valid JSON: ") + error);
        return fromValue<T>(*value);
    }

    QString fieldKey(const char* name) const;
    QDateTime decodeDate(const QJsonValue& value) const;
};

// Seconds between 1970-01-01 and 2001-01-01.
inline constexpr double kReferenceDateOffset = 978307200.0;

// --- built-in codings ---------------------------------------------------------------------

namespace json_detail {
[[noreturn]] void throwTypeMismatch(const char* expected, const QJsonValue& actual);
[[noreturn]] void throwDoesNotFit(double number);
qint64 decodeInteger(const QJsonValue& value, qint64 min, qint64 max);
quint64 decodeUnsigned(const QJsonValue& value);
} // namespace json_detail

template<>
struct JsonCoding<bool>
{
    static QJsonValue encode(bool v, const JsonEncoder&) { return v; }
    static bool decode(const QJsonValue& v, const JsonDecoder&)
    {
        if (!v.isBool())
            json_detail::throwTypeMismatch("Bool", v);
        return v.toBool();
    }
};

template<typename T>
struct JsonCoding<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>>
{
    static QJsonValue encode(T v, const JsonEncoder&)
    {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(qint64)) {
            if (v > static_cast<T>(std::numeric_limits<qint64>::max()))
                return static_cast<double>(v);
        }
        return static_cast<qint64>(v);
    }
    static T decode(const QJsonValue& v, const JsonDecoder&)
    {
        if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(qint64))
            return static_cast<T>(json_detail::decodeUnsigned(v));
        else
            return static_cast<T>(
                json_detail::decodeInteger(v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
    }
};

template<typename T>
struct JsonCoding<T, std::enable_if_t<std::is_floating_point_v<T>>>
{
    static QJsonValue encode(T v, const JsonEncoder&) { return static_cast<double>(v); }
    static T decode(const QJsonValue& v, const JsonDecoder&)
    {
        if (!v.isDouble())
            json_detail::throwTypeMismatch("Double", v);
        const double number = v.toDouble();
        const T value = static_cast<T>(number);
        // A number beyond a float's range would become an infinity, which JSON cannot hold.
        if (std::isinf(value) && std::isfinite(number))
            json_detail::throwDoesNotFit(number);
        return value;
    }
};

template<>
struct JsonCoding<QString>
{
    static QJsonValue encode(const QString& v, const JsonEncoder&) { return v; }
    static QString decode(const QJsonValue& v, const JsonDecoder&)
    {
        if (!v.isString())
            json_detail::throwTypeMismatch("String", v);
        return v.toString();
    }
};

// Upper-case, without braces: "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
template<>
struct JsonCoding<QUuid>
{
    static QJsonValue encode(const QUuid& v, const JsonEncoder&);
    static QUuid decode(const QJsonValue& v, const JsonDecoder&);
};

template<>
struct JsonCoding<QDateTime>
{
    static QJsonValue encode(const QDateTime& v, const JsonEncoder& e) { return e.encodeDate(v); }
    static QDateTime decode(const QJsonValue& v, const JsonDecoder& d) { return d.decodeDate(v); }
};

// The URL's full text.
template<>
struct JsonCoding<QUrl>
{
    static QJsonValue encode(const QUrl& v, const JsonEncoder&);
    static QUrl decode(const QJsonValue& v, const JsonDecoder&);
};

// Base64 text.
template<>
struct JsonCoding<QByteArray>
{
    static QJsonValue encode(const QByteArray& v, const JsonEncoder&);
    static QByteArray decode(const QJsonValue& v, const JsonDecoder&);
};

template<>
struct JsonCoding<QJsonValue>
{
    static QJsonValue encode(const QJsonValue& v, const JsonEncoder&) { return v; }
    static QJsonValue decode(const QJsonValue& v, const JsonDecoder&) { return v; }
};

template<>
struct JsonCoding<QJsonObject>
{
    static QJsonValue encode(const QJsonObject& v, const JsonEncoder&) { return v; }
    static QJsonObject decode(const QJsonValue& v, const JsonDecoder&)
    {
        if (!v.isObject())
            json_detail::throwTypeMismatch("Dictionary", v);
        return v.toObject();
    }
};

// A missing value reads as nullopt; as a field, nullopt leaves the key out.
template<typename T>
struct JsonCoding<std::optional<T>>
{
    static QJsonValue encode(const std::optional<T>& v, const JsonEncoder& e)
    {
        return v ? JsonCoding<T>::encode(*v, e) : QJsonValue(QJsonValue::Null);
    }
    static std::optional<T> decode(const QJsonValue& v, const JsonDecoder& d)
    {
        if (v.isNull() || v.isUndefined())
            return std::nullopt;
        return JsonCoding<T>::decode(v, d);
    }
};

namespace json_detail {
template<typename Seq>
QJsonValue encodeSequence(const Seq& seq, const JsonEncoder& e)
{
    QJsonArray array;
    for (const auto& item : seq)
        array.append(JsonCoding<std::decay_t<decltype(item)>>::encode(item, e));
    return array;
}
template<typename Seq>
Seq decodeSequence(const QJsonValue& v, const JsonDecoder& d)
{
    if (!v.isArray())
        throwTypeMismatch("Array", v);
    Seq seq;
    const QJsonArray array = v.toArray();
    int index = 0;
    for (const QJsonValue& item : array) {
        try {
            seq.push_back(JsonCoding<typename Seq::value_type>::decode(item, d));
        } catch (const DecodingError& e) {
            throw e.prependingPath(QStringLiteral("Index ") + QString::number(index));
        }
        ++index;
    }
    return seq;
}
template<typename Map>
QJsonValue encodeMap(const Map& map, const JsonEncoder& e)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it) {
        if constexpr (requires { it->second; })
            object.insert(it->first, JsonCoding<std::decay_t<decltype(it->second)>>::encode(it->second, e));
        else
            object.insert(it.key(), JsonCoding<std::decay_t<decltype(it.value())>>::encode(it.value(), e));
    }
    return object;
}
template<typename Map, typename V>
Map decodeMap(const QJsonValue& v, const JsonDecoder& d)
{
    if (!v.isObject())
        throwTypeMismatch("Dictionary", v);
    Map map;
    const QJsonObject object = v.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        try {
            map.insert({it.key(), JsonCoding<V>::decode(it.value(), d)});
        } catch (const DecodingError& e) {
            throw e.prependingPath(it.key());
        }
    }
    return map;
}
} // namespace json_detail

template<typename T>
struct JsonCoding<std::vector<T>>
{
    static QJsonValue encode(const std::vector<T>& v, const JsonEncoder& e)
    {
        return json_detail::encodeSequence(v, e);
    }
    static std::vector<T> decode(const QJsonValue& v, const JsonDecoder& d)
    {
        return json_detail::decodeSequence<std::vector<T>>(v, d);
    }
};

template<typename T>
struct JsonCoding<QList<T>>
{
    static QJsonValue encode(const QList<T>& v, const JsonEncoder& e) { return json_detail::encodeSequence(v, e); }
    static QList<T> decode(const QJsonValue& v, const JsonDecoder& d)
    {
        return json_detail::decodeSequence<QList<T>>(v, d);
    }
};

template<typename T>
struct JsonCoding<std::map<QString, T>>
{
    static QJsonValue encode(const std::map<QString, T>& v, const JsonEncoder& e)
    {
        return json_detail::encodeMap(v, e);
    }
    static std::map<QString, T> decode(const QJsonValue& v, const JsonDecoder& d)
    {
        return json_detail::decodeMap<std::map<QString, T>, T>(v, d);
    }
};

template<typename T>
struct JsonCoding<QMap<QString, T>>
{
    static QJsonValue encode(const QMap<QString, T>& v, const JsonEncoder& e) { return json_detail::encodeMap(v, e); }
    static QMap<QString, T> decode(const QJsonValue& v, const JsonDecoder& d)
    {
        return json_detail::decodeMap<QMap<QString, T>, T>(v, d);
    }
};

// --- fields of structs --------------------------------------------------------------------

template<typename C, typename M>
struct JsonField
{
    const char* name;
    M C::*member;
};

template<typename C, typename M>
constexpr JsonField<C, M> jsonField(const char* name, M C::*member)
{
    return {name, member};
}

namespace json_detail {
template<typename T>
struct IsOptional : std::false_type
{
};
template<typename T>
struct IsOptional<std::optional<T>> : std::true_type
{
};

template<typename T>
concept HasJsonFields = requires
{
    fdnJsonFields(static_cast<const T*>(nullptr));
};

template<typename T>
QJsonValue encodeFields(const T& value, const JsonEncoder& e)
{
    QJsonObject object;
    std::apply(
        [&](const auto&... field) {
        (([&] {
             const auto& member = value.*(field.member);
             using M = std::decay_t<decltype(member)>;
             if constexpr (IsOptional<M>::value) {
                 if (!member)
                     return;
             }
             object.insert(e.fieldKey(field.name), JsonCoding<M>::encode(member, e));
         }()),
         ...);
        },
        fdnJsonFields(static_cast<const T*>(nullptr)));
    return object;
}

template<typename T>
T decodeFields(const QJsonValue& v, const JsonDecoder& d)
{
    if (!v.isObject())
        throwTypeMismatch("Dictionary", v);
    const QJsonObject object = v.toObject();
    T value{};
    std::apply(
        [&](const auto&... field) {
        (([&] {
             using M = std::decay_t<decltype(value.*(field.member))>;
             const QString key = d.fieldKey(field.name);
             const auto it = object.constFind(key);
             if (it == object.constEnd()) {
                 if constexpr (IsOptional<M>::value)
                     return;
                 throw DecodingError(DecodingError::Kind::keyNotFound,
                                     QStringLiteral("No value associated with key \"") + key + QLatin1Char('"'));
             }
             if constexpr (!IsOptional<M>::value) {
                 if (it->isNull())
                     throw DecodingError(DecodingError::Kind::valueNotFound,
                                         QStringLiteral("Expected a value but found null"), {key});
             }
             try {
                 value.*(field.member) = JsonCoding<M>::decode(*it, d);
             } catch (const DecodingError& e) {
                 throw e.prependingPath(key);
             }
         }()),
         ...);
        },
        fdnJsonFields(static_cast<const T*>(nullptr)));
    return value;
}
} // namespace json_detail

template<typename T>
struct JsonCoding<T, std::enable_if_t<json_detail::HasJsonFields<T>>>
{
    static QJsonValue encode(const T& v, const JsonEncoder& e) { return json_detail::encodeFields(v, e); }
    static T decode(const QJsonValue& v, const JsonDecoder& d) { return json_detail::decodeFields<T>(v, d); }
};

// --- enums written as text ----------------------------------------------------------------

// In JSON an enumeration with raw values is its raw value as a bare string; any other string is corrupt data.
template<typename E>
struct JsonCoding<E, std::enable_if_t<HasRawValues<E>>>
{
    static QJsonValue encode(E value, const JsonEncoder&)
    {
        if (static_cast<std::size_t>(value) >= RawValues<E>::names.size())
            throw EncodingError(QStringLiteral("Enum value without a name"));
        return rawValue(value);
    }
    static E decode(const QJsonValue& value, const JsonDecoder&)
    {
        if (!value.isString())
            json_detail::throwTypeMismatch("String", value);
        if (const auto decoded = fromRawValue<E>(value.toString()))
            return *decoded;
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            QStringLiteral("Cannot initialize from invalid raw value ") + value.toString());
    }
};

} // namespace fdn

// --- macros ---------------------------------------------------------------------------------

#define FDN_JSON_PP_NARG(...) FDN_JSON_PP_NARG_(__VA_ARGS__, FDN_JSON_PP_RSEQ())
#define FDN_JSON_PP_NARG_(...) FDN_JSON_PP_ARG_N(__VA_ARGS__)
#define FDN_JSON_PP_ARG_N(_1, _2, _3, _4, _5, _6, _7, _8, _9, _10, _11, _12, _13, _14, _15, _16, _17, _18, _19, _20,   \
                          _21, _22, _23, _24, _25, _26, _27, _28, _29, _30, _31, _32, N, ...)                          \
    N
#define FDN_JSON_PP_RSEQ()                                                                                             \
    32, 31, 30, 29, 28, 27, 26, 25, 24, 23, 22, 21, 20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3,   \
        2, 1
#define FDN_JSON_PP_CAT(a, b) FDN_JSON_PP_CAT_(a, b)
#define FDN_JSON_PP_CAT_(a, b) a##b

#define FDN_JSON_F1(M, T, x) M(T, x)
#define FDN_JSON_F2(M, T, x, ...) M(T, x), FDN_JSON_F1(M, T, __VA_ARGS__)
#define FDN_JSON_F3(M, T, x, ...) M(T, x), FDN_JSON_F2(M, T, __VA_ARGS__)
#define FDN_JSON_F4(M, T, x, ...) M(T, x), FDN_JSON_F3(M, T, __VA_ARGS__)
#define FDN_JSON_F5(M, T, x, ...) M(T, x), FDN_JSON_F4(M, T, __VA_ARGS__)
#define FDN_JSON_F6(M, T, x, ...) M(T, x), FDN_JSON_F5(M, T, __VA_ARGS__)
#define FDN_JSON_F7(M, T, x, ...) M(T, x), FDN_JSON_F6(M, T, __VA_ARGS__)
#define FDN_JSON_F8(M, T, x, ...) M(T, x), FDN_JSON_F7(M, T, __VA_ARGS__)
#define FDN_JSON_F9(M, T, x, ...) M(T, x), FDN_JSON_F8(M, T, __VA_ARGS__)
#define FDN_JSON_F10(M, T, x, ...) M(T, x), FDN_JSON_F9(M, T, __VA_ARGS__)
#define FDN_JSON_F11(M, T, x, ...) M(T, x), FDN_JSON_F10(M, T, __VA_ARGS__)
#define FDN_JSON_F12(M, T, x, ...) M(T, x), FDN_JSON_F11(M, T, __VA_ARGS__)
#define FDN_JSON_F13(M, T, x, ...) M(T, x), FDN_JSON_F12(M, T, __VA_ARGS__)
#define FDN_JSON_F14(M, T, x, ...) M(T, x), FDN_JSON_F13(M, T, __VA_ARGS__)
#define FDN_JSON_F15(M, T, x, ...) M(T, x), FDN_JSON_F14(M, T, __VA_ARGS__)
#define FDN_JSON_F16(M, T, x, ...) M(T, x), FDN_JSON_F15(M, T, __VA_ARGS__)
#define FDN_JSON_F17(M, T, x, ...) M(T, x), FDN_JSON_F16(M, T, __VA_ARGS__)
#define FDN_JSON_F18(M, T, x, ...) M(T, x), FDN_JSON_F17(M, T, __VA_ARGS__)
#define FDN_JSON_F19(M, T, x, ...) M(T, x), FDN_JSON_F18(M, T, __VA_ARGS__)
#define FDN_JSON_F20(M, T, x, ...) M(T, x), FDN_JSON_F19(M, T, __VA_ARGS__)
#define FDN_JSON_F21(M, T, x, ...) M(T, x), FDN_JSON_F20(M, T, __VA_ARGS__)
#define FDN_JSON_F22(M, T, x, ...) M(T, x), FDN_JSON_F21(M, T, __VA_ARGS__)
#define FDN_JSON_F23(M, T, x, ...) M(T, x), FDN_JSON_F22(M, T, __VA_ARGS__)
#define FDN_JSON_F24(M, T, x, ...) M(T, x), FDN_JSON_F23(M, T, __VA_ARGS__)
#define FDN_JSON_F25(M, T, x, ...) M(T, x), FDN_JSON_F24(M, T, __VA_ARGS__)
#define FDN_JSON_F26(M, T, x, ...) M(T, x), FDN_JSON_F25(M, T, __VA_ARGS__)
#define FDN_JSON_F27(M, T, x, ...) M(T, x), FDN_JSON_F26(M, T, __VA_ARGS__)
#define FDN_JSON_F28(M, T, x, ...) M(T, x), FDN_JSON_F27(M, T, __VA_ARGS__)
#define FDN_JSON_F29(M, T, x, ...) M(T, x), FDN_JSON_F28(M, T, __VA_ARGS__)
#define FDN_JSON_F30(M, T, x, ...) M(T, x), FDN_JSON_F29(M, T, __VA_ARGS__)
#define FDN_JSON_F31(M, T, x, ...) M(T, x), FDN_JSON_F30(M, T, __VA_ARGS__)
#define FDN_JSON_F32(M, T, x, ...) M(T, x), FDN_JSON_F31(M, T, __VA_ARGS__)
#define FDN_JSON_FOR_EACH(M, T, ...) FDN_JSON_PP_CAT(FDN_JSON_F, FDN_JSON_PP_NARG(__VA_ARGS__))(M, T, __VA_ARGS__)

#define FDN_JSON_FIELD_ENTRY(T, x) ::fdn::jsonField(#x, &T::x)
#define FDN_JSON_ENUM_CASE(T, x) static_cast<long long>(T::x)
#define FDN_JSON_ENUM_NAME(T, x) std::string_view(#x)

// Makes a struct codable by its field names (up to 32), in the struct's namespace.
#define FDN_JSON_FIELDS(Type, ...)                                                                                     \
    [[maybe_unused]] inline auto fdnJsonFields(const Type*)                                                            \
    {                                                                                                                  \
        return std::make_tuple(FDN_JSON_FOR_EACH(FDN_JSON_FIELD_ENTRY, Type, __VA_ARGS__));                            \
    }

// Gives an enum raw values that are its case names (all of them, in case order, up to 32),
// so it is codable as that text; in the enum's namespace.
#define FDN_JSON_ENUM(Type, ...)                                                                                       \
    [[maybe_unused]] constexpr auto fdnRawValues(const Type*)                                                          \
    {                                                                                                                  \
        static_assert(                                                                                                 \
            ::fdn::raw_value_detail::inCaseOrder({FDN_JSON_FOR_EACH(FDN_JSON_ENUM_CASE, Type, __VA_ARGS__)}),          \
            "FDN_JSON_ENUM lists every case, in case order");                                                          \
        return std::array{FDN_JSON_FOR_EACH(FDN_JSON_ENUM_NAME, Type, __VA_ARGS__)};                                   \
    }
