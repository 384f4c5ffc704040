#pragma once

// Closed enumerations that travel as text: each declares its raw values once, in case order,
// and gets the text form, the exact inverse and the list of all cases from here.
//
// Declare beside the enumeration, in its namespace, where lookup by argument finds it:
//     constexpr std::array<std::string_view, 3> fdnRawValues(const Colour*) { return {"red", "green", "blue"}; }
// or with FDN_JSON_ENUM (json.h) when the raw values are the case names.

#include <QLatin1String>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <type_traits>

namespace fdn {

template<typename E>
concept HasRawValues = std::is_enum_v<E> && requires
{
    fdnRawValues(static_cast<const E*>(nullptr));
};

template<HasRawValues E>
struct RawValues
{
    static constexpr auto names = fdnRawValues(static_cast<const E*>(nullptr));
};

// The same text without an allocation, for building longer texts; empty for a value outside the cases.
template<HasRawValues E>
QLatin1String rawValueLatin1(E value)
{
    const auto& names = RawValues<E>::names;
    const auto index = static_cast<std::size_t>(value);
    if (index >= names.size())
        return {};
    return QLatin1String(names[index].data(), qsizetype(names[index].size()));
}

template<HasRawValues E>
QString rawValue(E value)
{
    return rawValueLatin1(value);
}

// Exact, case-sensitive: any other text makes no case.
template<HasRawValues E>
std::optional<E> fromRawValue(QStringView text)
{
    const auto& names = RawValues<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (text == QLatin1String(names[i].data(), qsizetype(names[i].size())))
            return static_cast<E>(i);
    }
    return std::nullopt;
}

template<HasRawValues E>
constexpr auto allCases()
{
    constexpr std::size_t count = RawValues<E>::names.size();
    std::array<E, count> cases{};
    for (std::size_t i = 0; i < count; ++i)
        cases[i] = static_cast<E>(i);
    return cases;
}

namespace raw_value_detail {
// Raw values are found by position, so a list of cases must be all of them from the first, in order.
constexpr bool inCaseOrder(std::initializer_list<long long> cases)
{
    long long expected = 0;
    for (long long value : cases) {
        if (value != expected++)
            return false;
    }
    return true;
}
} // namespace raw_value_detail

} // namespace fdn
