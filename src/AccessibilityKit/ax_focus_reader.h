// Which element of an application has the keyboard focus, and what kind of element it is. One
// read looks the application up, asks it for its focused element on its lane, reads the
// element's role, subrole, editability, identifier and placeholder in one call and condenses
// them into a snapshot: does it take text, does it look like a password field, and a short
// fingerprint of its kind. Nothing read here (and no field's text) is ever logged.
//
// No AT-SPI call answers "the focused element of an application": the bus answers
// "AXFocusedUIElement" of an application by searching its showing tree, within a bound, for the
// element in the focused state. Whoever follows focus events can hand the reader the element an
// application last reported focused (`withLastReportedFocus`); the reader confirms it is still
// focused ("AXFocused") before it trusts it and searches otherwise. A page found so is asked
// again of its application's focused window, whose focused element of the same process stands in.
#pragma once

#include "AccessibilityKit/ax_backend.h"
#include "AccessibilityKit/ax_immediate_element_access.h"
#include "AccessibilityKit/ax_lane_registry.h"
#include "AccessibilityKit/ax_notification.h"
#include "AccessibilityKit/ax_wake_outcomes.h"
#include "AccessibilityKit/ax_write_target.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

namespace AccessibilityKit {

struct AXFocusReadRequest
{
    qint32 pid = 0;
    std::optional<QString> bundleId;

    bool operator==(const AXFocusReadRequest&) const = default;
};

// The focus of one application as one read found it.
struct AXFocusSnapshot
{
    qint32 pid = 0;
    std::optional<QString> bundleId;
    // The focused element with the application's process id and the reader's generation.
    std::optional<AXElementRef> element;
    bool hadFocusedElement = false;
    bool isEditable = false;
    // Never carries the system's secure input state: the reader does not look at it.
    AXSecureInputAssessment secureInput = AXSecureInputAssessment::notSecure();
    // 16 lowercase hex digits naming the element's kind within the application.
    std::optional<QString> focusedElementHash;
    // The label of the application's last wake.
    std::optional<QString> electronAXEnablement;

    // No application, no element: what is known before the first read.
    static AXFocusSnapshot empty() { return {}; }

    bool isPossiblySecure() const;
    // What the text writer is given when it writes into this focus.
    AXWriteTarget writeTarget() const;

    bool operator==(const AXFocusSnapshot&) const = default;
};

class AXFocusReadOutcome
{
public:
    enum class Kind { focused, unreadable };

    // Focused with the empty snapshot (QCoro::waitFor needs a default value).
    AXFocusReadOutcome() = default;
    static AXFocusReadOutcome focused(AXFocusSnapshot snapshot) { return AXFocusReadOutcome(std::move(snapshot)); }
    static AXFocusReadOutcome unreadable(AXFailure failure) { return AXFocusReadOutcome(failure); }

    Kind kind() const { return std::holds_alternative<AXFocusSnapshot>(m_value) ? Kind::focused : Kind::unreadable; }
    // Null when unreadable.
    const AXFocusSnapshot* snapshot() const { return std::get_if<AXFocusSnapshot>(&m_value); }
    std::optional<AXFailure> failure() const;

    bool operator==(const AXFocusReadOutcome&) const = default;

private:
    explicit AXFocusReadOutcome(std::variant<AXFocusSnapshot, AXFailure> value) : m_value(std::move(value)) {}

    std::variant<AXFocusSnapshot, AXFailure> m_value;
};

// How a focus refresh of the observation center went.
class AXFocusRefreshAssessment
{
public:
    enum class Kind { refreshed, unreadable, unobserved, frontmostMismatch };

    static AXFocusRefreshAssessment refreshed(AXFocusSnapshot snapshot)
    {
        return AXFocusRefreshAssessment(Kind::refreshed, std::move(snapshot));
    }
    static AXFocusRefreshAssessment unreadable(AXFailure failure)
    {
        return AXFocusRefreshAssessment(Kind::unreadable, failure);
    }
    // The center observes no such application.
    static AXFocusRefreshAssessment unobserved() { return AXFocusRefreshAssessment(Kind::unobserved, {}); }
    // The application is not, or no longer, frontmost.
    static AXFocusRefreshAssessment frontmostMismatch()
    {
        return AXFocusRefreshAssessment(Kind::frontmostMismatch, {});
    }

    Kind kind() const { return m_kind; }
    // Null unless refreshed.
    const AXFocusSnapshot* snapshot() const { return std::get_if<AXFocusSnapshot>(&m_payload); }
    // Set only when unreadable.
    std::optional<AXFailure> failure() const;

    bool operator==(const AXFocusRefreshAssessment&) const = default;

private:
    AXFocusRefreshAssessment(Kind kind, std::variant<std::monostate, AXFocusSnapshot, AXFailure> payload)
        : m_kind(kind)
        , m_payload(std::move(payload))
    {
    }

    Kind m_kind;
    std::variant<std::monostate, AXFocusSnapshot, AXFailure> m_payload;
};

// Copies share one generation counter: every focused element any of them returns gets a
// number of its own, from whichever thread reads.
class SystemAXFocusReader
{
public:
    // The element an application last reported focused, when somebody follows its focus events;
    // called on the reading task's thread, so it must be safe to call from any thread.
    using LastReportedFocus = std::function<std::optional<Platform::Accessibility::ElementHandle>(qint32 pid)>;

    static constexpr float defaultElementTimeout = AXTimeouts::observationMessaging;
    static constexpr fdn::Duration defaultBudget = AXTimeouts::observation;

    // `backend` reaches other applications; our own process is answered through
    // `ownProcessBus` on the main thread. `wakeOutcomes` holds the wakes' labels. `budget` bounds
    // the whole read, on `clock` (the clock the lanes' deadlines run on).
    SystemAXFocusReader(Platform::Accessibility::AccessibilityBus& backend, AXLaneRegistry& lanes,
                        Platform::Accessibility::AccessibilityBus& ownProcessBus, AXWakeOutcomeLedger& wakeOutcomes,
                        float elementTimeout = defaultElementTimeout, fdn::Duration budget = defaultBudget,
                        fdn::Clock& clock = fdn::defaultClock());

    // A copy that tries the last reported focus before it searches.
    SystemAXFocusReader withLastReportedFocus(LastReportedFocus lastReportedFocus) const;

    // Never fails: problems are unreadable outcomes; no focused element is a snapshot without one.
    QCoro::Task<AXFocusReadOutcome> read(AXFocusReadRequest request) const;

    float elementTimeout() const { return m_elementTimeout; }
    fdn::Duration budget() const { return m_budget; }

    // The five facts in one multiple-attribute read; a value of another kind counts as absent.
    // Fails only when the read as a whole fails.
    static QCoro::Task<AXResult<AXFocusedElementFacts>> readFocusedElementFacts(
        AXCallSite site, Platform::Accessibility::ElementHandle element);
    // Over "pid|role|subrole|identifier"; nothing when role, subrole and identifier are all absent.
    static std::optional<QString> focusedElementHash(qint32 pid, const AXFocusedElementFacts& facts);
    // Contains "password", "passcode", "pin code", "pincode", "secret", "cvv" or "cvc", ignoring case.
    static bool looksLikeSecret(const std::optional<QString>& text);

    // Whether the role or the subrole names a kind of element that takes text.
    static bool hasEditableRole(const std::optional<QString>& role, const std::optional<QString>& subrole);
    // Whether the facts leave editability open, so that settability must be probed.
    static bool needsSettabilityProbe(const AXFocusedElementFacts& facts);
    // A settable text outweighs a false editable flag; the flag outweighs role and subrole.
    static bool isEditable(const AXFocusedElementFacts& facts, std::optional<bool> textSettability);
    static AXSecureInputAssessment secureInput(const AXFocusedElementFacts& facts);

private:
    struct Counter
    {
        std::mutex mutex;
        quint64 value = 0;
        quint64 next();
    };
    struct AXFocusedElementReading
    {
        AXObservedElementKey key;
        AXFocusedElementFacts facts;
        std::optional<bool> textSettability;
    };
    // A failure, no focused element (nothing), or the element with what was learnt of it.
    using BodyResult = AXResult<std::optional<AXFocusedElementReading>>;

    static QCoro::Task<AXFocusReadOutcome> perform(SystemAXFocusReader reader, AXFocusReadRequest request);
    AXCallSite siteOn(Platform::Accessibility::AccessibilityBus* bus) const;
    QCoro::Task<AXFocusReadOutcome> readOther(AXFocusReadRequest request, std::optional<QString> label) const;
    QCoro::Task<AXFocusReadOutcome> runBody(AXFocusReadRequest request, std::optional<QString> label,
                                            AXCallTarget::Placement placement, fdn::Duration budget, AXCallSite site,
                                            std::optional<Platform::Accessibility::ElementHandle> application,
                                            std::optional<Platform::Accessibility::ElementHandle> reported) const;
    AXFocusReadOutcome outcomeOf(const AXFocusReadRequest& request, const std::optional<QString>& label,
                                 const std::optional<BodyResult>& result) const;

    static QCoro::Task<BodyResult> focusBody(AXCallSite site, qint32 pid,
                                             std::optional<Platform::Accessibility::ElementHandle> application,
                                             std::optional<Platform::Accessibility::ElementHandle> reported);
    static QCoro::Task<bool> isTextSettable(AXCallSite site, Platform::Accessibility::ElementHandle element);

    Platform::Accessibility::AccessibilityBus* m_backend;
    Platform::Accessibility::AccessibilityBus* m_ownProcessBus;
    AXLaneRegistry* m_lanes;
    float m_elementTimeout;
    fdn::Duration m_budget;
    AXWakeOutcomeLedger* m_wakeOutcomes;
    fdn::Clock* m_clock;
    LastReportedFocus m_lastReportedFocus;
    std::shared_ptr<Counter> m_generation = std::make_shared<Counter>();
};

} // namespace AccessibilityKit
