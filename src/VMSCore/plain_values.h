// Field wrappers that fix how a catalogue field is coded: tolerant optionals, plain language codes
// and checked locales; and the three field kinds of the catalogue's records.
#pragma once

#include "Foundation/json.h"
#include "VMSCore/locale.h"

#include <QHash>
#include <QJsonObject>
#include <QString>

#include <exception>
#include <optional>

namespace vms {

// Whatever does not read as T is absent; absent is written as null.
template<typename T>
struct NullCodable
{
    std::optional<T> wrappedValue;

    bool operator==(const NullCodable&) const = default;
};

template<typename T>
size_t qHash(const NullCodable<T>& value, size_t seed = 0)
{
    return value.wrappedValue ? qHashMulti(seed, true, *value.wrappedValue) : qHashMulti(seed, false);
}

// A language coded as its plain language code ("en").
struct PlainLanguage
{
    Language language;

    QString id() const { return languageCode(language); }
    bool operator==(const PlainLanguage&) const = default;
};

size_t qHash(const PlainLanguage& value, size_t seed = 0);

class InvalidLocaleIdentifierError : public std::exception
{
public:
    explicit InvalidLocaleIdentifierError(QString identifier) : m_identifier(std::move(identifier)) {}
    const QString& identifier() const { return m_identifier; }
    const char* what() const noexcept override { return "InvalidLocaleIdentifierError"; }
    bool operator==(const InvalidLocaleIdentifierError& other) const { return m_identifier == other.m_identifier; }

private:
    QString m_identifier;
};

// A locale coded as its BCP 47 tag, read only when the platform knows it (directly or by alias).
class PlainLocale
{
public:
    PlainLocale() = default;
    // A locale that fails the check is kept as given.
    explicit PlainLocale(const Locale& locale);

    const Locale& locale() const { return m_locale; }
    QString id() const { return m_locale.identifier(); }
    bool operator==(const PlainLocale&) const = default;

    // Throws InvalidLocaleIdentifierError with `identifier` as given.
    static Locale validatedLocale(const QString& identifier);
    // Canonical identifiers without a script -> the identifier with it ("zh_CN" -> "zh_Hans_CN").
    static const QHash<QString, QString>& identifierAliases();

private:
    struct Checked
    {
    };
    PlainLocale(Checked, Locale locale) : m_locale(std::move(locale)) {}
    friend struct fdn::JsonCoding<PlainLocale>;

    Locale m_locale;
};

size_t qHash(const PlainLocale& value, size_t seed = 0);

// --- record fields --------------------------------------------------------------------------

namespace coding {

QJsonObject requireObject(const QJsonValue& value);

// Missing, null or mistyped: the record fails with the error of that key.
template<typename T>
T required(const QJsonObject& object, const QString& key, const fdn::JsonDecoder& decoder)
{
    const auto found = object.constFind(key);
    if (found == object.constEnd())
        throw fdn::DecodingError(fdn::DecodingError::Kind::keyNotFound,
                                 QStringLiteral("No value associated with key \"%1\".").arg(key), {key});
    if (found->isNull())
        throw fdn::DecodingError(fdn::DecodingError::Kind::valueNotFound,
                                 QStringLiteral("Expected a value but found null instead."), {key});
    try {
        return decoder.fromValue<T>(*found);
    } catch (const fdn::DecodingError& error) {
        throw error.prependingPath(key);
    }
}

// Never fails: anything that does not read is absent.
template<typename T>
NullCodable<T> lenient(const QJsonObject& object, const QString& key, const fdn::JsonDecoder& decoder)
{
    const auto found = object.constFind(key);
    if (found == object.constEnd() || found->isNull())
        return {};
    try {
        return {decoder.fromValue<T>(*found)};
    } catch (const std::exception&) {
        return {};
    }
}

// Missing or null is absent; any other value must read.
template<typename T>
std::optional<T> strictOptional(const QJsonObject& object, const QString& key, const fdn::JsonDecoder& decoder)
{
    const auto found = object.constFind(key);
    if (found == object.constEnd() || found->isNull())
        return std::nullopt;
    try {
        return decoder.fromValue<T>(*found);
    } catch (const fdn::DecodingError& error) {
        throw error.prependingPath(key);
    }
}

template<typename T>
QJsonValue encodeLenient(const NullCodable<T>& value, const fdn::JsonEncoder& encoder)
{
    return value.wrappedValue ? encoder.toValue(*value.wrappedValue) : QJsonValue(QJsonValue::Null);
}

} // namespace coding
} // namespace vms

template<typename T>
struct fdn::JsonCoding<vms::NullCodable<T>>
{
    static QJsonValue encode(const vms::NullCodable<T>& v, const JsonEncoder& e)
    {
        return vms::coding::encodeLenient(v, e);
    }
    static vms::NullCodable<T> decode(const QJsonValue& v, const JsonDecoder& d)
    {
        try {
            return {d.fromValue<T>(v)};
        } catch (const std::exception&) {
            return {};
        }
    }
};

template<>
struct fdn::JsonCoding<vms::PlainLanguage>
{
    static QJsonValue encode(const vms::PlainLanguage& v, const JsonEncoder&);
    static vms::PlainLanguage decode(const QJsonValue& v, const JsonDecoder&);
};

template<>
struct fdn::JsonCoding<vms::PlainLocale>
{
    static QJsonValue encode(const vms::PlainLocale& v, const JsonEncoder&);
    static vms::PlainLocale decode(const QJsonValue& v, const JsonDecoder&);
};
