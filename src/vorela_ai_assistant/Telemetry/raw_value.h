#pragma once

// Closed enumerations that travel as text: each declares its raw values once, in case order,
// and gets the text form, the exact inverse and the list of all cases from here.

#include "Foundation/json.h"

#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace vorela {

// Specialise with `static constexpr std::array<std::string_view, N> names` in case order.
template<typename E>
struct RawValues;

// The same text without an allocation, for building longer texts.
template<typename E>
QLatin1String rawValueLatin1(E value)
{
    const auto& names = RawValues<E>::names;
    const auto index = static_cast<std::size_t>(value);
    if (index >= names.size())
        return {};
    return QLatin1String(names[index].data(), qsizetype(names[index].size()));
}

template<typename E>
QString rawValue(E value)
{
    return rawValueLatin1(value);
}

// Exact, case-sensitive: any other text makes no case.
template<typename E>
std::optional<E> fromRawValue(QStringView text)
{
    const auto& names = RawValues<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (text == QLatin1String(names[i].data(), qsizetype(names[i].size())))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

template<typename E>
constexpr auto allCases()
{
    constexpr std::size_t count = RawValues<E>::names.size();
    std::array<E, count> cases{};
    for (std::size_t i = 0; i < count; ++i)
        cases[i] = static_cast<E>(i);
    return cases;
}

template<typename E>
concept HasRawValues = std::is_enum_v<E> && requires { RawValues<E>::names; };

} // namespace vorela

// In JSON an enumeration is its raw value as a bare string; any other string is corrupt data.
template<typename E>
struct fdn::JsonCoding<E, std::enable_if_t<vorela::HasRawValues<E>>>
{
    static QJsonValue encode(E value, const JsonEncoder&) { return vorela::rawValue(value); }
    static E decode(const QJsonValue& value, const JsonDecoder&)
    {
        if (!value.isString())
            json_detail::throwTypeMismatch("String", value);
        if (const auto decoded = vorela::fromRawValue<E>(value.toString()))
            return *decoded;
        throw DecodingError(DecodingError::Kind::dataCorrupted,
                            QStringLiteral("Cannot initialize from invalid raw value ") + value.toString());
    }
};
