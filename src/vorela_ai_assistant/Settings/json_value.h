#pragma once
// Any JSON value, as a user's settings snapshot holds it per setting key.

#include "Foundation/json.h"

#include <QJsonValue>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <map>
#include <variant>
#include <vector>

namespace vorela {

class JSONValue
{
public:
    using Array = std::vector<JSONValue>;
    using Object = std::map<QString, JSONValue>;
    // Case order matters for hashing.
    enum class Kind { string, number, boolean, array, object, null };

    JSONValue() : m_value(nullptr) {}
    JSONValue(std::nullptr_t) : m_value(nullptr) {}
    JSONValue(QString text) : m_value(std::move(text)) {}
    JSONValue(const char* text) : m_value(QString::fromUtf8(text)) {}
    JSONValue(double number) : m_value(number) {}
    JSONValue(int number) : m_value(static_cast<double>(number)) {}
    JSONValue(std::int64_t number) : m_value(static_cast<double>(number)) {}
    JSONValue(bool flag) : m_value(flag) {}
    JSONValue(Array array) : m_value(std::move(array)) {}
    JSONValue(Object object) : m_value(std::move(object)) {}

    Kind kind() const { return static_cast<Kind>(m_value.index()); }
    bool isNull() const { return kind() == Kind::null; }
    const QString* string() const { return std::get_if<QString>(&m_value); }
    const double* number() const { return std::get_if<double>(&m_value); }
    const bool* boolean() const { return std::get_if<bool>(&m_value); }
    const Array* array() const { return std::get_if<Array>(&m_value); }
    const Object* object() const { return std::get_if<Object>(&m_value); }

    // Throws fdn::EncodingError for a number without a JSON form (NaN, infinities).
    QJsonValue toQJsonValue() const;
    // Throws fdn::DecodingError "Unsupported JSON value type" for an undefined value.
    static JSONValue fromQJsonValue(const QJsonValue& value);

    // Numbers compare numerically (NaN never equal, +0 == -0); objects as maps.
    friend bool operator==(const JSONValue& a, const JSONValue& b) { return a.m_value == b.m_value; }
    std::size_t hashValue() const;

private:
    std::variant<QString, double, bool, Array, Object, std::nullptr_t> m_value;
};

// A user's settings: setting key to stored value.
using SettingsMap = std::map<QString, JSONValue>;

} // namespace vorela

template<>
struct std::hash<vorela::JSONValue>
{
    std::size_t operator()(const vorela::JSONValue& value) const { return value.hashValue(); }
};

template<>
struct fdn::JsonCoding<vorela::JSONValue>
{
    static QJsonValue encode(const vorela::JSONValue& v, const JsonEncoder&) { return v.toQJsonValue(); }
    static vorela::JSONValue decode(const QJsonValue& v, const JsonDecoder&)
    {
        return vorela::JSONValue::fromQJsonValue(v);
    }
};
