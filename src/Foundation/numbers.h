#pragma once

#include <QtGlobal>

#include <optional>

namespace fdn {

// A double's whole part when a qint64 holds it. Casting any other double (NaN, ±inf, beyond
// ±2^63) is undefined behaviour, and outside input (JSON numbers, files) can carry such values.
constexpr std::optional<qint64> truncatedInt64(double number)
{
    if (!(number >= -0x1p63 && number < 0x1p63))
        return std::nullopt;
    return static_cast<qint64>(number);
}

} // namespace fdn
