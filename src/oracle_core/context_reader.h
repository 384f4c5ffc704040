#pragma once

// The first half of getContext: everything read from the frontmost application's accessibility
// tree in one pass on the caller's thread (never the main or the bus thread). Every call is bounded
// by the element access's 0.25 s; the window walk stops after 2,000 recorded elements or one
// second, whichever comes first, and keeps what it has. Nothing is cached between calls.

#include "oracle_core/context_assembly.h"
#include "oracle_core/element_access.h"

#include "Platform/Workspace/window_stacking.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace oracle_core {

struct ContextLimits
{
    std::size_t maxNodes = 2000;
    std::chrono::milliseconds walkBudget{1000};
    // Between the attempts at the focused window.
    std::chrono::milliseconds windowRetryPause{50};
};

struct CaretSplit
{
    std::optional<std::string> before;
    std::optional<std::string> after;
    bool operator==(const CaretSplit&) const = default;
};

// Splits a field's value at the caret, `location` counted in UTF-16 units. Line feeds count one
// unit in web content too: the bus's offsets count them there as in any other text.
CaretSplit splitAtCaret(std::string_view value, std::int64_t location);

// The host part of an http or https address, port included; nothing for any other address.
std::optional<std::string> hostnameOf(std::string_view address);

// Throws ContextError when trust is missing, nothing is frontmost or no window can be read.
RawContext readPlatformContext(const ElementAccess& access, const ContextLimits& limits = {});
// The platform read, then the assembly.
Context readContext(const ElementAccess& access, const ContextLimits& limits = {});

// The application in front by the window manager's word: the process of the active window where
// it names one, else that of the top window of `stack` (read only then); nothing when that window
// names no process. The desktop gives no localized name there; the reader then asks the
// application's accessible name.
std::optional<FrontmostApplication> frontmostOf(
    const std::optional<Platform::ActiveWindowOwner>& active,
    const std::function<std::optional<std::vector<Platform::StackedWindow>>()>& stack);

// The frontmost application as the window manager stacks client windows: the top window's
// process.
ElementAccess::Frontmost windowStackFrontmost();

// Gives getContext its reads; until then every call fails with a PlatformError.
void installContextReader(std::shared_ptr<ElementAccess> access);
bool isContextReaderInstalled();

} // namespace oracle_core
