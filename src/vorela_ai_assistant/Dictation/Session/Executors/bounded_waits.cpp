#include "Dictation/Session/Executors/bounded_waits.h"

#include "Foundation/errors.h"
#include "Foundation/oneshot.h"

#include <chrono>
#include <optional>

namespace vorela {

namespace {

// Resolves `outcome` once the budget has passed, unless `token` fires first.
fdn::AnyTask startBudgetTimer(fdn::Clock& clock, fdn::Duration budget, fdn::OneShot<BoundedWaitOutcome> outcome)
{
    return fdn::spawn([&clock, budget, outcome](std::stop_token token) -> QCoro::Task<void> {
        bool expired = true;
        try {
            co_await clock.sleepContinuous(budget, token);
        } catch (const fdn::CancellationError&) {
            expired = false;
        }
        if (expired)
            outcome.resolve(BoundedWaitOutcome::timedOut);
    });
}

} // namespace

namespace {

std::string timeoutMessage(const QString& step, fdn::Duration budget)
{
    const double seconds = double(std::chrono::duration_cast<std::chrono::milliseconds>(budget).count()) / 1000.0;
    const QString text = QStringLiteral("Timed out after ") + QString::number(seconds)
        + QStringLiteral(" s waiting for ") + step;
    return text.toStdString();
}

} // namespace

LaunchStepTimeout::LaunchStepTimeout(const QString& step, fdn::Duration budget)
    : std::runtime_error(timeoutMessage(step, budget))
{
}

QCoro::Task<bool> withBoundedDrain(fdn::AnyTask task, fdn::Duration budget, fdn::Clock& clock)
{
    if (task.isFinished())
        co_return true;
    // The first resolve wins; the loser's resolve does nothing.
    fdn::OneShot<bool> resumer;
    fdn::spawn([task, resumer]() -> QCoro::Task<void> {
        co_await task.finished();
        resumer.resolve(true);
    });
    // The timer goes once the drain has won, so nothing sleeps on after the answer.
    const fdn::AnyTask timer = fdn::spawn([&clock, budget, resumer](std::stop_token token) -> QCoro::Task<void> {
        bool expired = true;
        try {
            co_await clock.sleepContinuous(budget, token);
        } catch (const fdn::CancellationError&) {
            expired = false;
        }
        if (expired)
            resumer.resolve(false);
    });
    const std::optional<bool> finished = co_await resumer.wait();
    timer.cancel();
    co_return finished.value_or(false);
}

QCoro::Task<BoundedWaitOutcome> awaitWithin(fdn::AnyTask task, fdn::Duration budget, std::stop_token stop,
                                            fdn::Clock& clock)
{
    if (task.isFinished())
        co_return BoundedWaitOutcome::finished;
    fdn::OneShot<BoundedWaitOutcome> outcome;
    task.onFinished([outcome] { outcome.resolve(BoundedWaitOutcome::finished); });
    const fdn::AnyTask timer = startBudgetTimer(clock, budget, outcome);
    std::optional<BoundedWaitOutcome> result;
    {
        std::stop_callback onStop(stop, [outcome] { outcome.resolve(BoundedWaitOutcome::cancelled); });
        result = co_await outcome.wait();
    }
    timer.cancel();
    const BoundedWaitOutcome settled = result.value_or(BoundedWaitOutcome::cancelled);
    if (settled != BoundedWaitOutcome::finished)
        task.cancel();
    co_return settled;
}

} // namespace vorela
