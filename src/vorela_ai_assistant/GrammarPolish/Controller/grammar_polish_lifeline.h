#pragma once
// What the controller's parts share to outlive nothing: the tasks and timers of a part hold it
// weakly through its lifeline and find it gone after its release. Main thread only.

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>

namespace vorela::grammarpolish {

template<class Owner>
class GrammarPolishLifeline
{
public:
    GrammarPolishLifeline(Owner* owner, fdn::Clock* clock) : m_self(std::make_shared<Owner*>(owner)), m_clock(clock) {}
    GrammarPolishLifeline(const GrammarPolishLifeline&) = delete;
    GrammarPolishLifeline& operator=(const GrammarPolishLifeline&) = delete;

    std::weak_ptr<Owner*> weak() const { return m_self; }
    // Before the owner's members go: nothing scheduled reaches it afterwards.
    void release() { m_self.reset(); }
    // The work begins its sleep only once the executor ran the task.
    fdn::TaskHandle<void> after(std::chrono::milliseconds delay, std::function<void()> work) const
    {
        return m_clock->after(delay, [weak = weak(), work = std::move(work)] {
            if (weak.lock())
                work();
        });
    }

private:
    std::shared_ptr<Owner*> m_self;
    fdn::Clock* m_clock;
};

// The task `start` makes of the part (a member coroutine), begun while the part lives and awaited
// without holding it: after each suspension the task finds the part gone through its own weak
// lifeline. (Held across the await, a released part stayed reachable, and the end of a write or a
// request under way as the controller went wrote into it.) For spawn, as the body a plain lambda
// returns.
template<class Owner, typename Start>
QCoro::Task<void> runWhileAlive(std::weak_ptr<Owner*> weak, Start start)
{
    std::optional<QCoro::Task<void>> task;
    if (const std::shared_ptr<Owner*> self = weak.lock())
        task.emplace(start(**self));
    if (task)
        co_await std::move(*task);
}

inline void cancelTask(std::optional<fdn::TaskHandle<void>>& task)
{
    if (task)
        task->cancel();
    task.reset();
}

} // namespace vorela::grammarpolish
