#pragma once
// What processing a stopped dictation's transcript comes to; the stop path turns it into the
// idle state the user sees.

#include "DictationSession/dictation_state.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace vorela {

class DictationOutcome
{
public:
    struct EmptyTranscription
    {
        DictationIdleContext idleContext = DictationIdleContext::clean();

        friend bool operator==(const EmptyTranscription&, const EmptyTranscription&) = default;
    };

    struct Success
    {
        // Empty when the insertion was withheld for secure input.
        QString text;
        std::int64_t wordCount = 0;
        DictationIdleContext idleContext = DictationIdleContext::clean();
        bool usedClipboardFallback = false;
        // Seconds since the session started; 0 without a start time.
        double duration = 0;
        QString resolvedEngine;
        std::optional<double> sttDuration{};
        std::optional<double> textInsertionDuration{};
        std::optional<double> screenContextCaptureDuration{};

        friend bool operator==(const Success&, const Success&) = default;
    };

    DictationOutcome(EmptyTranscription value) : m_value(std::move(value)) {} // NOLINT(google-explicit-constructor)
    DictationOutcome(Success value) : m_value(std::move(value)) {} // NOLINT(google-explicit-constructor)

    bool isSuccess() const { return std::holds_alternative<Success>(m_value); }
    const Success* success() const { return std::get_if<Success>(&m_value); }
    const EmptyTranscription* emptyTranscription() const { return std::get_if<EmptyTranscription>(&m_value); }
    const DictationIdleContext& idleContext() const
    {
        return isSuccess() ? std::get<Success>(m_value).idleContext : std::get<EmptyTranscription>(m_value).idleContext;
    }

    friend bool operator==(const DictationOutcome&, const DictationOutcome&) = default;

private:
    std::variant<EmptyTranscription, Success> m_value;
};

} // namespace vorela
