#pragma once
// What the controller's parts share to outlive nothing: the tasks and timers of a part hold it
// weakly through its lifeline and find it gone after its release. Main thread only.

#include "Foundation/clock.h"
#include "Foundation/task.h"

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

inline void cancelTask(std::optional<fdn::TaskHandle<void>>& task)
{
    if (task)
        task->cancel();
    task.reset();
}

} // namespace vorela::grammarpolish
