#pragma once
// The meeting point of a finish and its time-out: the first outcome delivered wins and every
// later one is ignored. One gate serves one waiter. Main thread.

#include "Foundation/oneshot.h"

#include <QCoro/QCoroTask>
#include <QString>

#include <exception>

namespace vorela::retry_detail {

struct RetryFinishOutcome
{
    enum class Kind { finished, failed, timedOut };
    Kind kind = Kind::timedOut;
    // `finished`: the final text, possibly empty.
    QString text;
    // `failed`: the finish's error.
    std::exception_ptr error;

    static RetryFinishOutcome finished(QString text) { return {Kind::finished, std::move(text), nullptr}; }
    static RetryFinishOutcome failed(std::exception_ptr error) { return {Kind::failed, QString(), std::move(error)}; }
    static RetryFinishOutcome timedOut() { return {Kind::timedOut, QString(), nullptr}; }
};

class RetryFinishGate
{
public:
    // The first outcome, at once when one is already stored. Ignores cancellation of the waiter.
    QCoro::Task<RetryFinishOutcome> wait() const
    {
        const fdn::OneShot<RetryFinishOutcome> shot = m_resolved;
        std::optional<RetryFinishOutcome> outcome = co_await shot.wait();
        co_return outcome.value_or(RetryFinishOutcome::timedOut());
    }
    // False, and nothing changed, when an outcome is already stored.
    bool resolve(RetryFinishOutcome outcome) const { return m_resolved.resolve(std::move(outcome)); }
    std::optional<RetryFinishOutcome> resolved() const { return m_resolved.peek(); }

private:
    fdn::OneShot<RetryFinishOutcome> m_resolved;
};

} // namespace vorela::retry_detail
