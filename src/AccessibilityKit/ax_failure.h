// How accessibility calls fail, how long they may take, and where their platform work runs.
#pragma once

#include "Foundation/clock.h"

#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <variant>

namespace AccessibilityKit {

class AXFailure
{
public:
    enum class Kind {
        unexpected,
        notTrusted,
        cannotComplete,
        timedOut,
        attributeUnsupported,
        noValue,
        invalidElement,
        staleReference,
        apiDisabled,
        illegalArgument,
        notImplemented,
        cancelled,
    };

    constexpr AXFailure() : m_kind(Kind::unexpected) {}
    constexpr AXFailure(Kind kind) : m_kind(kind) {} // NOLINT(google-explicit-constructor)
    static constexpr AXFailure unexpected(std::int32_t code) { return AXFailure(Kind::unexpected, code); }

    // Nothing for success (0); every other status code has exactly one failure.
    static std::optional<AXFailure> fromStatus(std::int32_t code);

    constexpr Kind kind() const { return m_kind; }
    // The status code of an unexpected failure; 0 otherwise.
    constexpr std::int32_t code() const { return m_code; }
    // The application or the accessibility interface was not reachable for the call.
    bool isTransportFailure() const;

    constexpr bool operator==(const AXFailure& other) const
    {
        return m_kind == other.m_kind && (m_kind != Kind::unexpected || m_code == other.m_code);
    }

private:
    constexpr AXFailure(Kind kind, std::int32_t code) : m_kind(kind), m_code(code) {}

    Kind m_kind;
    std::int32_t m_code = 0;
};

// Messaging time-outs are seconds as the call sites take them; budgets are durations.
namespace AXTimeouts {
constexpr float messaging = 0.25F;
constexpr float observationMessaging = 0.5F;
constexpr fdn::Duration operation = std::chrono::milliseconds(750);
constexpr fdn::Duration observation = std::chrono::milliseconds(750);
constexpr fdn::Duration immediateCall = std::chrono::milliseconds(100);
} // namespace AXTimeouts

// The program's own process id, read once.
qint32 ownProcessIdentifier();

// Where the platform work of one call runs: on the lane of the target application (its bus
// name), or on the main thread for the program's own process.
struct AXCallTarget
{
    struct Lane
    {
        QString application;
        bool operator==(const Lane&) const = default;
    };
    struct MainThread
    {
        bool operator==(const MainThread&) const = default;
    };
    using Placement = std::variant<Lane, MainThread>;

    Placement placement;

    static AXCallTarget forProcess(qint32 pid, const QString& application);
    bool operator==(const AXCallTarget&) const = default;
};

} // namespace AccessibilityKit
