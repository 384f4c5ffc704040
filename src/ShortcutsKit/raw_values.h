#pragma once

#include <QString>

#include <array>
#include <cstddef>
#include <optional>

namespace ShortcutsKit {

// The case whose raw value (found by `rawValue(E)` next to the enumeration) equals `raw`.
template<typename E, std::size_t N>
std::optional<E> caseWithRawValue(const std::array<E, N>& cases, const QString& raw)
{
    for (const E value : cases) {
        if (rawValue(value) == raw)
            return value;
    }
    return std::nullopt;
}

} // namespace ShortcutsKit
