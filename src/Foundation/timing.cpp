#include "Foundation/timing.h"

#include "Foundation/attempt.h"

namespace fdn {

QCoro::Task<bool> detail::endsWithin(AnyTask task, Duration bound, Executor& ex, Clock& clock)
{
    auto timer = spawn(ex, [&clock, bound](std::stop_token token) -> QCoro::Task<void> {
        co_await clock.sleep(bound, std::move(token));
    });
    OneShot<bool> ended;
    task.onFinished([ended] { ended.resolve(true); });
    timer.onFinished([ended] { ended.resolve(false); });
    const std::optional<bool> inTime = co_await ended.wait();
    timer.cancel();
    co_await timer.finished();
    co_return *inTime;
}

void Debouncer::schedule(std::function<void()> action)
{
    Executor* current = Executor::current();
    slot_.replace(
        current ? *current : mainExecutor(),
        [clock = clock_, delay = delay_, action = std::move(action)](std::stop_token token) -> QCoro::Task<void> {
            co_await clock->sleep(delay, token);
            if (!token.stop_requested())
                action();
        });
}

struct Coalescer::State
{
    enum class Phase { Idle, Scheduled, Running, RunningDirty };
    State(Executor& ex, Action a, Duration d, Clock* c) : executor(ex), action(std::move(a)), delay(d), clock(c) {}
    Executor& executor;
    Action action;
    Duration delay;
    Clock* clock;
    std::mutex m;
    Phase phase = Phase::Idle;
    std::stop_source stop;
    std::vector<OneShot<bool>> idleWaiters;

    static QCoro::Task<void> loop(std::shared_ptr<State> self)
    {
        const auto token = self->stop.get_token();
        for (;;) {
            if (self->delay > Duration::zero()) {
                try {
                    co_await self->clock->sleep(self->delay, token);
                } catch (const CancellationError&) {
                    self->becomeIdle();
                    co_return;
                }
            }
            {
                std::lock_guard lock(self->m);
                self->phase = Phase::Running;
            }
            // A failed run must not stop later requests from running.
            auto actionCall = [&] { return self->action(); };
            co_await fdn::attempt(actionCall);
            {
                std::lock_guard lock(self->m);
                if (self->phase == Phase::RunningDirty && !token.stop_requested()) {
                    self->phase = Phase::Scheduled;
                    continue;
                }
            }
            self->becomeIdle();
            co_return;
        }
    }

    void becomeIdle()
    {
        std::vector<OneShot<bool>> waiters;
        {
            std::lock_guard lock(m);
            phase = Phase::Idle;
            waiters.swap(idleWaiters);
        }
        for (auto& w : waiters)
            w.resolve(true);
    }
};

Coalescer::Coalescer(Executor& executor, Action action, Duration delay, Clock& clock)
    : state_(std::make_shared<State>(executor, std::move(action), delay, &clock))
{
}

Coalescer::~Coalescer()
{
    state_->stop.request_stop();
}

void Coalescer::request()
{
    {
        std::lock_guard lock(state_->m);
        switch (state_->phase) {
        case State::Phase::Idle:
            state_->phase = State::Phase::Scheduled;
            break;
        case State::Phase::Running:
            state_->phase = State::Phase::RunningDirty;
            return;
        case State::Phase::Scheduled:
        case State::Phase::RunningDirty:
            return;
        }
    }
    state_->executor.post([self = state_] { State::loop(self); });
}

bool Coalescer::isIdle() const
{
    std::lock_guard lock(state_->m);
    return state_->phase == State::Phase::Idle;
}

QCoro::Task<void> Coalescer::waitIdle()
{
    OneShot<bool> idle;
    {
        std::lock_guard lock(state_->m);
        if (state_->phase == State::Phase::Idle)
            co_return;
        state_->idleWaiters.push_back(idle);
    }
    co_await idle.wait();
}

} // namespace fdn
