#pragma once
// A coroutine suspended on a timer or socket notifier of its own thread. Such an object dies with
// the thread's event dispatcher: a sleeper still there when the loop ends for good would never
// wake, and nothing would free its frame (the whole chain of coroutines awaiting it). So the end
// of the thread (the application's end for the main thread) resumes each one there, cancelled.
#include "Foundation/executor.h"

#include <coroutine>
#include <cstddef>
#include <functional>
#include <memory>

class QThread;

namespace fdn::detail {

class ThreadWait
{
public:
    enum class Outcome {
        fired,
        stopped,
        // Its thread's loop ended for good first.
        threadEnded,
    };

    ThreadWait();
    ~ThreadWait();
    ThreadWait(const ThreadWait&) = delete;
    ThreadWait& operator=(const ThreadWait&) = delete;

    // Ends the wait with `outcome` (the first one given wins), from any thread; the coroutine
    // goes on on the executor it suspended on. Copies of the returned function may outlive this.
    std::function<void()> waker(Outcome outcome) const;

    struct State;

    // `co_await wait.ended()`: how the wait ended.
    class Awaiter
    {
    public:
        explicit Awaiter(std::shared_ptr<State> state) : m_state(std::move(state)) {}
        bool await_ready() const;
        bool await_suspend(std::coroutine_handle<> h);
        Outcome await_resume() const;

    private:
        std::shared_ptr<State> m_state;
    };
    Awaiter ended() const { return Awaiter(m_state); }

private:
    std::shared_ptr<State> m_state;
};

// On `thread`, as its loop ends for good: its waits go on there, cancelled, as jobs of the
// executors they suspended on. Waits that start meanwhile end at once.
void endWaitsOf(QThread* thread);
// The waits suspended on `thread` now.
std::size_t waitsOn(QThread* thread);

// Runs `job` here as one of `executor`'s (current() and isCurrent() answer for it), on the thread
// that runs its jobs: for work that cannot wait in its queue any more.
void runAsJobOf(Executor& executor, Job job);

} // namespace fdn::detail
