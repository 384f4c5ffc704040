#include "Foundation/idle_release.h"

#include "Foundation/task.h"

namespace fdn {

struct IdleRelease::State
{
    Clock* clock = nullptr;
    std::chrono::milliseconds after{};
    std::function<void()> release;
    UptimeInstant lastUse;
    bool waiting = false;
    std::optional<std::weak_ptr<void>> owner;
};

IdleRelease::IdleRelease(IdleReleaseTime time, std::function<void()> release) : m_state(std::make_shared<State>())
{
    m_state->clock = time.clock ? time.clock : &defaultClock();
    m_state->after = time.after;
    m_state->release = std::move(release);
}

IdleRelease::~IdleRelease()
{
    m_end.request_stop();
}

void IdleRelease::used(Executor& executor, std::optional<std::weak_ptr<void>> owner)
{
    State& state = *m_state;
    if (state.after == std::chrono::milliseconds::max())
        return;
    state.lastUse = state.clock->uptimeNow();
    if (state.waiting)
        return;
    state.waiting = true;
    state.owner = std::move(owner);
    auto wait = [weak = std::weak_ptr<State>(m_state), stop = m_end.get_token()] { return waitForIdle(weak, stop); };
    spawn(executor, std::move(wait));
}

QCoro::Task<void> IdleRelease::waitForIdle(std::weak_ptr<State> weak, std::stop_token stop)
{
    // The state is looked at only while it lives: the wait may start or wake after its owner went.
    for (;;) {
        Clock* clock = nullptr;
        Duration left{};
        {
            const std::shared_ptr<State> state = weak.lock();
            if (!state || stop.stop_requested())
                co_return;
            clock = state->clock;
            left = state->lastUse + state->after - clock->uptimeNow();
            if (left <= Duration::zero()) {
                state->waiting = false;
                std::shared_ptr<void> owner;
                if (state->owner) {
                    owner = state->owner->lock();
                    if (!owner)
                        co_return;
                }
                state->release();
                co_return;
            }
        }
        co_await clock->sleep(left, stop);
    }
}

} // namespace fdn
