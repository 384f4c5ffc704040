#pragma once
// Runs an on-device re-transcription against a time budget and returns as soon as the first of
// the two ends, so a recognizer that hangs can never hold up the end of a dictation. Knows
// nothing of sessions or speech.

#include "Foundation/clock.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <functional>
#include <optional>
#include <stop_token>

namespace vorela {

class OfflineFallbackOutcome
{
public:
    enum class Kind { produced, timedOut };

    // The operation ended first; its answer, possibly no text.
    static OfflineFallbackOutcome produced(std::optional<QString> text)
    {
        return OfflineFallbackOutcome(Kind::produced, std::move(text));
    }
    // The budget ran out first, or the caller was cancelled first.
    static OfflineFallbackOutcome timedOut() { return OfflineFallbackOutcome(Kind::timedOut, std::nullopt); }

    Kind kind() const { return m_kind; }
    bool isTimedOut() const { return m_kind == Kind::timedOut; }
    // Of produced.
    const std::optional<QString>& text() const { return m_text; }

    friend bool operator==(const OfflineFallbackOutcome&, const OfflineFallbackOutcome&) = default;

private:
    OfflineFallbackOutcome(Kind kind, std::optional<QString> text) : m_kind(kind), m_text(std::move(text)) {}

    Kind m_kind;
    std::optional<QString> m_text;
};

// The operation sees its token fire once it has lost the race; what it returns then is dropped.
using OfflineFallbackOperation = std::function<QCoro::Task<std::optional<QString>>(std::stop_token)>;

class OfflineFallbackTimeout
{
public:
    // Starts the operation and a timer of `budgetSeconds` on the continuous clock, both on the
    // calling thread's executor, and returns the first to end. When `caller` fires the wait ends
    // with timedOut at once, unless the operation had already produced its answer. Never throws;
    // both tasks have been cancelled when it returns.
    static QCoro::Task<OfflineFallbackOutcome> run(double budgetSeconds, OfflineFallbackOperation operation,
                                                   std::stop_token caller = {},
                                                   fdn::Clock& clock = fdn::defaultClock());
};

} // namespace vorela
