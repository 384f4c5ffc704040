#pragma once

// Text operations every capture comparison shares: the size cap, length measures and the
// bookend locator. Everything here is pure and callable from any thread.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

namespace oracle_core {

// The largest field value, or witness sum, the engine compares at all.
inline constexpr std::uint64_t kCaptureCapUtf16Units = 1'000'000;

// Whether the texts together hold at most the cap in UTF-16 code units; stops counting at the
// first unit past it.
bool fitsCaptureCap(std::initializer_list<std::string_view> texts);
inline bool fitsCaptureCap(std::string_view text)
{
    return fitsCaptureCap({text});
}

// Unicode scalar values in a UTF-8 text (an invalid byte counts as one).
std::uint64_t scalarCount(std::string_view text);

// The text between a prefix at the very start of the value and a suffix at its very end, the two
// not overlapping. Tried byte for byte first; then on the normalized forms, in which case the
// region is cut from the normalized value.
std::optional<std::string> locateBetweenBookends(std::string_view value, std::string_view prefix,
                                                 std::string_view suffix);

} // namespace oracle_core
