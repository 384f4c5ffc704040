#include "Dictation/Recognition/VoiceTyping/connect_timeout.h"

#include "Dictation/Recognition/SpeechToText/stt_values.h"
#include "Foundation/oneshot.h"
#include "Foundation/task.h"

namespace vorela {
namespace ConnectTimeout {

QCoro::Task<void> run(fdn::Duration timeout, Operation operation, OnTimeout onTimeout, fdn::Clock& clock,
                      std::stop_token outer)
{
    fdn::Executor* current = fdn::Executor::current();
    fdn::Executor& executor = current ? *current : fdn::mainExecutor();
    auto attempt = fdn::spawn(executor, std::move(operation));
    auto timer = fdn::spawn(executor, [&clock, timeout](std::stop_token token) -> QCoro::Task<void> {
        co_await clock.sleepContinuous(timeout, std::move(token));
    });
    std::stop_callback propagate(outer, [attempt, timer] {
        attempt.cancel();
        timer.cancel();
    });
    fdn::OneShot<bool> timerFirst;
    attempt.onFinished([timerFirst] { timerFirst.resolve(false); });
    timer.onFinished([timerFirst] { timerFirst.resolve(true); });
    // Stored before testing: g++ 12 miscompiles a co_await used directly in a condition.
    const std::optional<bool> first = co_await timerFirst.wait();
    std::exception_ptr failure;
    bool timedOut = false;
    if (*first) {
        failure = fdn::AnyTask(timer).failure();
        if (!failure) {
            timedOut = true;
            co_await onTimeout();
        }
        attempt.cancel();
        co_await attempt.finished();
    } else {
        failure = fdn::AnyTask(attempt).failure();
        timer.cancel();
        co_await timer.finished();
    }
    if (timedOut)
        throw STTError::timeout();
    if (failure)
        rethrowAsSTTError(failure);
}

} // namespace ConnectTimeout

void rethrowAsSTTError(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const STTError&) {
        throw;
    } catch (...) {
        throw STTError::connectionFailed(SessionErrorValue(std::current_exception()));
    }
}

} // namespace vorela
