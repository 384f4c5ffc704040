#pragma once
// Executors: one FIFO job queue per thread, drained by that thread's Qt event loop.
#include <QString>
#include <QtGlobal>

#include <concepts>
#include <coroutine>
#include <atomic>
#include <memory>
#include <type_traits>
#include <utility>

class QThread;

namespace fdn {

class EventLoopThread;

// A move-only nullary callable (std::function needs copyable targets).
class Job
{
public:
    Job() = default;
    template<typename F>
    requires(!std::same_as<std::decay_t<F>, Job> && std::invocable<std::decay_t<F>&>)
        Job(F&& f) // NOLINT(google-explicit-constructor)
        : impl_(std::make_unique<Impl<std::decay_t<F>>>(std::forward<F>(f)))
    {
    }
    Job(Job&&) noexcept = default;
    Job& operator=(Job&&) noexcept = default;

    void operator()() { impl_->run(); }
    explicit operator bool() const noexcept { return impl_ != nullptr; }

private:
    struct Base
    {
        virtual ~Base() = default;
        virtual void run() = 0;
    };
    template<typename F>
    struct Impl final : Base
    {
        explicit Impl(F&& fn) : f(std::move(fn)) {}
        explicit Impl(const F& fn) : f(fn) {}
        void run() override { f(); }
        F f;
    };
    std::unique_ptr<Base> impl_;
};

// A thread's serial job queue. Jobs run in post order on the bound thread, one at a time.
// Bound to exactly one QThread for life; there is at most one executor per thread.
class Executor : public std::enable_shared_from_this<Executor>
{
    struct Passkey
    {
    };

public:
    Executor(Passkey, QThread* thread, QString name);
    Executor(Passkey, std::shared_ptr<Executor> base, QString name);
    ~Executor();
    Executor(const Executor&) = delete;
    Executor& operator=(const Executor&) = delete;

    // Thread-safe. Jobs posted after the thread finished are dropped.
    void post(Job job);
    bool isCurrent() const noexcept;
    QThread* thread() const noexcept { return thread_; }
    const QString& name() const noexcept { return name_; }

    // Runs the jobs queued right now (and those they post) on the calling thread, which must
    // be this executor's. Returns how many ran. For tests and nested loops.
    std::size_t runPending();

    // The executor bound to the calling thread, or null when the thread has none (threads get
    // one from mainExecutor(), EventLoopThread, SerialQueue or bindCurrentThread()).
    static Executor* current() noexcept;
    static std::shared_ptr<Executor> currentShared();
    // An executor of its own over `base`'s thread, for queues whose short jobs can share one
    // thread: its jobs keep their order among themselves and take turns with the base's others.
    // isCurrent() holds only while one of its jobs runs; current() is it meanwhile.
    static std::shared_ptr<Executor> strandOver(std::shared_ptr<Executor> base, QString name);
    // A strand over `thread`'s executor that keeps the thread for as long as it lives: for an
    // actor whose executor it is. Let go on that thread itself, the thread is handed to the
    // main thread to end (a thread cannot join itself).
    static std::shared_ptr<Executor> strandOf(std::shared_ptr<EventLoopThread> thread, QString name);
    bool isStrand() const noexcept { return base_ != nullptr; }
    // The caller runs on this executor's thread, inside one of its jobs or not; while that thread
    // cannot start, the thread that runs its jobs instead counts as its own.
    bool onItsThread() const noexcept;

    // Binds an executor to the calling thread (which must run a Qt event loop), or returns
    // the one it already has.
    static std::shared_ptr<Executor> bindCurrentThread(const QString& name);
    // The executor of `thread`, creating it if needed; the thread must run a Qt event loop.
    static std::shared_ptr<Executor> forThread(QThread* thread, const QString& name);

private:
    friend class EventLoopThread;
    friend class ExecutorReceiver;
    void drain();
    void drainStrand();
    void drainOnHost();
    void postHostDrain(const std::shared_ptr<Executor>& host);
    void hostOnTheMainThread();
    void close();
    // Called by the first post, outside the queue's lock; a thread started on demand sets it.
    void startOnFirstPost(Job start);
    // Takes the start back if no post has used it yet; true when it did.
    bool withdrawStart();
    // Drops the registry's entry of a thread that finished or never started.
    static void retire(QThread* thread);

    struct Queue;
    QThread* const thread_;
    // Set once the thread object is gone: a holder may keep the executor longer than its
    // EventLoopThread lives.
    std::atomic<bool> threadGone_{false};
    const QString name_;
    std::unique_ptr<Queue> queue_;
    // A strand's: the executor whose thread runs its jobs, and how many of its jobs are on that
    // thread's stack (touched on that thread only).
    const std::shared_ptr<Executor> base_;
    std::shared_ptr<EventLoopThread> keptThread_;
    int strandDepth_ = 0;
    // While the thread cannot start: the host's thread, which runs the jobs instead, and how
    // many of them are on its stack (changed on that thread only).
    std::atomic<QThread*> borrower_{nullptr};
    std::atomic<int> borrowDepth_{0};
    friend class SerialQueue;
};

// The executor of the QCoreApplication thread.
Executor& mainExecutor();

// A thread that cannot start when its first job comes, or again after an idle end (a machine out
// of processes), leaves its jobs to `host`, which runs them in order as the thread would have
// (isCurrent() and current() answer for them): a queue's waiters wait for work that gets done,
// not for a thread that never comes. The main thread is the host until one is given; the host is
// started now and held weakly. A queue whose thread ends when idle tries its thread again once
// its jobs ran out; any other stays with the host, which may hold what its jobs made.
void hostQueuesWhoseThreadCannotStart(const std::shared_ptr<EventLoopThread>& host);

// A named QThread running an event loop, with its executor. The destructor runs the jobs
// already posted, then stops and joins the thread. One still running when the application
// object goes runs the jobs asked of it until then (the other routines at its end included) and
// then takes no more: a worker delivering an event while that object goes reads it half destroyed.
class EventLoopThread
{
public:
    enum class Start {
        now,
        // The thread starts with the first job posted to its executor: a queue that a session
        // never uses costs no thread. Only for threads whose work all comes through the executor
        // (an object moved to a thread not started gets no events).
        onFirstJob,
    };
    explicit EventLoopThread(const QString& name, Start start = Start::now);
    ~EventLoopThread();
    EventLoopThread(const EventLoopThread&) = delete;
    EventLoopThread& operator=(const EventLoopThread&) = delete;

    Executor& executor() const noexcept { return *executor_; }
    std::shared_ptr<Executor> sharedExecutor() const noexcept { return executor_; }
    QThread* thread() const noexcept { return thread_.get(); }
    // Runs the queued jobs, then stops the loop and joins. Idempotent.
    void stop();

private:
    static void endAfterTheOtherRoutines();
    static void parkStillRunning();

    std::unique_ptr<QThread> thread_;
    std::shared_ptr<Executor> executor_;
};

namespace detail {
// Drops `thread`; when that ends it and the caller is that very thread, the main thread ends it
// instead (or, with no application left, it is never ended).
void letGoOfThread(std::shared_ptr<EventLoopThread> thread);

// Resumes `h` on `ex`, or right here when there is no executor to go back to.
inline void resumeOnExecutor(const std::shared_ptr<Executor>& ex, std::coroutine_handle<> h)
{
    if (ex)
        ex->post([h] { h.resume(); });
    else
        h.resume();
}
} // namespace detail

// `co_await resumeOn(ex)` continues the coroutine on `ex` (at once when already there).
class ResumeOn
{
public:
    explicit ResumeOn(Executor& ex) : ex_(ex) {}
    bool await_ready() const noexcept { return ex_.isCurrent(); }
    void await_suspend(std::coroutine_handle<> h)
    {
        ex_.post([h] { h.resume(); });
    }
    void await_resume() const noexcept {}

private:
    Executor& ex_;
};
inline ResumeOn resumeOn(Executor& ex)
{
    return ResumeOn(ex);
}

// `co_await yieldTo(ex)` always goes through the queue, even when already on `ex`.
class YieldTo
{
public:
    explicit YieldTo(Executor& ex) : ex_(ex) {}
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        ex_.post([h] { h.resume(); });
    }
    void await_resume() const noexcept {}

private:
    Executor& ex_;
};
inline YieldTo yieldTo(Executor& ex)
{
    return YieldTo(ex);
}

} // namespace fdn
