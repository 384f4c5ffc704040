#pragma once
// How a dictation session is processed: one strategy, stored as its raw value "processedSTT".

#include "Foundation/raw_value.h"

#include <QJsonValue>

#include <array>
#include <optional>
#include <string_view>

namespace vorela {

enum class DictationStrategyType { processedSTT };

constexpr std::array<std::string_view, 1> fdnRawValues(const DictationStrategyType*)
{
    return {"processedSTT"};
}

// Any text reads as processedSTT (rows written by other versions may name another strategy);
// anything that is not a text reads as nothing.
inline std::optional<DictationStrategyType> decodeDictationStrategyType(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    return DictationStrategyType::processedSTT;
}

} // namespace vorela
