#pragma once

// The engine's own thin layer over the accessibility kit: owned element references, typed reads
// that keep the bus's status codes, the mapping of those codes to ContextError, and the few
// composite reads the poll thread and the context reader build on. Every call blocks its caller
// for at most the messaging time-out and is refused on the main thread and on the bus thread
// (either would stall the very loop that must answer).

#include "oracle_core/oracle.h"

#include "AccessibilityKit/ax_element_core.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace oracle_core {

// The status number an accessibility call answers; 0 is success.
using AxErrorCode = std::int32_t;
namespace AxError {
constexpr AxErrorCode invalidUIElement = -25202;
constexpr AxErrorCode cannotComplete = -25204; // also: no reply within the time-out
constexpr AxErrorCode attributeUnsupported = -25205;
constexpr AxErrorCode apiDisabled = -25211;
constexpr AxErrorCode noValue = -25212;
constexpr AxErrorCode parameterizedAttributeUnsupported = -25213;
} // namespace AxError

// One element of another application. Identity is the element itself (bus name and object path),
// never the read that produced it.
struct AxElement
{
    AccessibilityKit::AXElementRef ref;

    std::int32_t pid() const { return ref.pid; }
    // One 64-bit value of (bus name, object path): what the host's element hints carry.
    std::uint64_t hash() const { return std::uint64_t(ref.elementHash()); }
    bool operator==(const AxElement& other) const { return ref.isSameElement(other.ref); }
};

// A value, absent (no value for this element, or a value of another type), or an error code.
template<typename T>
using OptionalRead = std::variant<std::optional<T>, AxErrorCode>;
// A value, or the ContextError the code maps to.
template<typename T>
using ContextRead = std::variant<T, ContextError>;

template<typename T>
const AxErrorCode* readError(const OptionalRead<T>& read)
{
    return std::get_if<AxErrorCode>(&read);
}
template<typename T>
std::optional<T> readValue(const OptionalRead<T>& read)
{
    const auto* value = std::get_if<std::optional<T>>(&read);
    return value ? *value : std::nullopt;
}

// The code's ContextError, naming the attribute that was being read.
ContextError mapAxError(AxErrorCode code, std::string_view attribute);
// The status code a kit failure stands for; a time-out is "cannot complete".
AxErrorCode statusOf(const AccessibilityKit::AXFailure& failure);

struct FrontmostApplication
{
    std::optional<std::string> name;
    std::int32_t pid = 0;
    std::optional<std::string> bundleId;
    bool operator==(const FrontmostApplication&) const = default;
};

// A process as first seen: its id and the start time /proc gives it, so that a reused id is not
// taken for the same application.
struct RunningProcess
{
    std::int32_t pid = 0;
    std::uint64_t startTime = 0;
    bool operator==(const RunningProcess&) const = default;

    // Nothing when no such process is alive (a zombie counts as gone).
    static std::optional<RunningProcess> observe(std::int32_t pid);
    bool isStillRunning() const;
};

// A DOM class that marks an empty editor showing its placeholder.
bool isPlaceholderClass(std::string_view name);
// Whether a value is only the placeholder shown again (zero-width characters and surrounding
// white space aside); never for an empty placeholder.
bool placeholderEqual(std::string_view text, std::string_view placeholder);

struct ElementPoint
{
    double x = 0;
    double y = 0;
    bool operator==(const ElementPoint&) const = default;
};
struct ElementSize
{
    double width = 0;
    double height = 0;
    bool operator==(const ElementSize&) const = default;
};
struct TextSpan
{
    std::int64_t location = 0;
    std::int64_t length = 0;
    bool operator==(const TextSpan&) const = default;
};

// The facts of one element read in one call; what cannot be read is absent.
struct ElementSummary
{
    std::optional<ElementPoint> position;
    std::optional<ElementSize> size;
    std::optional<std::string> role;
    std::optional<std::string> subrole;
    std::optional<std::string> title;
    std::optional<std::string> value;
    std::optional<std::string> placeholder;
    std::optional<std::string> description;
    bool operator==(const ElementSummary&) const = default;
};

class ElementAccess
{
public:
    static constexpr std::chrono::milliseconds messagingTimeout{250};
    using Frontmost = std::function<std::optional<FrontmostApplication>()>;

    // `core` reaches the bus; `frontmost` answers the desktop's active application; `isTrusted`
    // the trust answer.
    ElementAccess(AccessibilityKit::AXElementCore& core, Frontmost frontmost, std::function<bool()> isTrusted);

    bool processIsTrusted() const;
    std::optional<FrontmostApplication> frontmostApplication() const;
    std::optional<std::int32_t> frontmostPid() const;

    // The registry child whose connection belongs to `pid`.
    OptionalRead<AxElement> applicationElement(std::int32_t pid) const;
    // AXFocusedUIElement: absent when the value is no element.
    OptionalRead<AxElement> focusedElement(const AxElement& element) const;
    // Follows focused elements down at most ten steps, stopping at one that names itself.
    std::optional<AxElement> deepFocusedElement(const AxElement& application) const;

    OptionalRead<std::string> readOptionalString(const AxElement& element, std::string_view name) const;
    ContextRead<std::optional<std::string>> readContextString(const AxElement& element, std::string_view name) const;
    ContextRead<std::optional<std::string>> readRole(const AxElement& element) const;
    OptionalRead<bool> readBool(const AxElement& element, std::string_view name) const;

    // An element-valued attribute; a missing value is an AttributeError.
    ContextRead<AxElement> readElement(const AxElement& element, std::string_view name) const;
    std::vector<AxElement> readChildren(const AxElement& element) const;
    std::optional<TextSpan> readSelectedRange(const AxElement& element) const;
    std::optional<std::string> readSelectedText(const AxElement& element) const;
    std::optional<std::string> readPlaceholder(const AxElement& element) const;
    std::optional<std::string> readDocumentUrl(const AxElement& element) const;
    // The element's DOM classes (object attribute "class"): absent where the element has none,
    // which is how content outside a web page answers; an empty list still counts as readable.
    std::optional<std::vector<std::string>> readDomClasses(const AxElement& element) const;
    // The element's DOM id (object attribute "id").
    std::optional<std::string> readDomIdentifier(const AxElement& element) const;
    std::pair<std::optional<ElementPoint>, std::optional<ElementSize>> readFrame(const AxElement& element) const;
    // Role, subrole, title, value, description, frame, placeholder and DOM classes in one call;
    // a value that only repeats the placeholder, or that of an editor marked empty by its
    // classes, is absent.
    ElementSummary readElementSummary(const AxElement& element) const;

    // The element holding the start of the element's selection (or caret), in the bus's text
    // positions.
    std::optional<AxElement> selectionStartElement(const AxElement& element) const;

    // The watched field's value: the element's own for `direct`; for `scoped`, the candidate's
    // text through text positions of the focused element. A scoped read whose range call answers
    // without a value reports code 0, which callers treat as a read error.
    OptionalRead<std::string> readWatchedValue(CaptureValueSourceKind kind, const AxElement& focused,
                                               const AxElement& candidate) const;

    // A text role, or else a settable value.
    bool isTextInput(const AxElement& element) const;

private:
    template<typename R>
    std::optional<R> await(std::function<QCoro::Task<R>()> call) const;
    std::optional<AccessibilityKit::AXAttributeValues> readMultiple(
        const AxElement& element, const QList<AccessibilityKit::AXAttributeRequest>& requests) const;
    OptionalRead<AccessibilityKit::AXAttributeValue> readAttribute(const AxElement& element, const QString& name,
                                                                   AccessibilityKit::AXAttributeKind kind) const;

    AccessibilityKit::AXElementCore& m_core;
    Frontmost m_frontmost;
    std::function<bool()> m_isTrusted;
};

} // namespace oracle_core
