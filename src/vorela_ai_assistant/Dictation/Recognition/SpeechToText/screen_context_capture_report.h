#pragma once
// What the cloud session reports of one screen-context capture, for telemetry only: counts,
// durations and outcomes, never the captured text.

#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace vorela {

struct ScreenContextCaptureMetrics
{
    enum class Outcome { succeeded, failed, skipped, deadlineExceeded, admissionDenied };

    Outcome outcome = Outcome::skipped;
    std::int64_t durationMs = 0;
    std::optional<QString> appBundleId{};
    std::int64_t visibleElements = 0;

    friend bool operator==(const ScreenContextCaptureMetrics&, const ScreenContextCaptureMetrics&) = default;
};

struct ScreenContextCaptureReport
{
    enum class Delivery { sent, sendFailed, skippedNotConnected, noPayload };
    enum class SessionState { active, finalizing, finalReceived };

    ScreenContextCaptureMetrics metrics{};
    std::int64_t payloadBytes = 0;
    Delivery delivery = Delivery::noPayload;
    SessionState sessionStateAtCapture = SessionState::active;
};

// The telemetry texts of the three enumerations.
constexpr std::array<std::string_view, 5> fdnRawValues(const ScreenContextCaptureMetrics::Outcome*)
{
    return {"succeeded", "failed", "skipped", "deadline_exceeded", "admission_denied"};
}
constexpr std::array<std::string_view, 4> fdnRawValues(const ScreenContextCaptureReport::Delivery*)
{
    return {"sent", "send_failed", "skipped_not_connected", "no_payload"};
}
constexpr std::array<std::string_view, 3> fdnRawValues(const ScreenContextCaptureReport::SessionState*)
{
    return {"active", "finalizing", "final_received"};
}

} // namespace vorela
