#include "Foundation/executor.h"

#include "Foundation/hand_over_p.h"
#include "Foundation/idle_thread_end.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>
#include <QTimerEvent>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <vector>

namespace fdn {

namespace {

const QEvent::Type kDrainEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
// Jobs run per event before yielding back to the Qt loop, so other events are not starved.
constexpr int kJobsPerEvent = 512;

struct Registry
{
    std::mutex m;
    std::unordered_map<QThread*, std::shared_ptr<Executor>> byThread;
};
Registry& registry()
{
    static Registry* r = new Registry; // outlives static destruction on purpose
    return *r;
}

// Every EventLoopThread alive, for the application's end; never destroyed, like the registry.
struct LiveThreads
{
    std::mutex m;
    std::vector<EventLoopThread*> all;
    bool endArranged = false;
};
LiveThreads& liveThreads()
{
    static auto* live = new LiveThreads;
    return *live;
}

// A thread still busy by then is left as it is: the exit is not held longer.
constexpr std::chrono::seconds kEndAtExitBound{2};

thread_local Executor* tlsExecutor = nullptr;
thread_local QThread* tlsThread = nullptr;
// The strand whose job runs on this thread right now, innermost first.
thread_local Executor* tlsStrand = nullptr;

// Qt deletes a posted event on the receiving thread: once delivered, with its receiver, or when
// that thread's data is cleaned up. Releasing in the constructor and acquiring in the destructor
// orders its allocation on the posting thread before any of these for the sanitizer.
class DrainEvent final : public QEvent
{
public:
    DrainEvent() : QEvent(kDrainEvent) { detail::handOverRelease(this); }
    ~DrainEvent() override { detail::handOverAcquire(this); }
};

} // namespace

class ExecutorReceiver final : public QObject
{
public:
    explicit ExecutorReceiver(Executor* ex) : ex_(ex) {}

    // The idle end of an executor's thread (the executor's friend holds it).
    static void endWhenIdle(Executor& ex, std::chrono::milliseconds after);
    static void armIdleEnd(Executor& ex, std::chrono::milliseconds after);
    static void endIfStillIdle(Executor& ex);
    static bool endedForIdle(Executor& ex);
    // On the queue's thread.
    static void stopIdleTimer(Executor::Queue& queue);
    // On the thread: quits its loop with no idle end after it.
    static void endForGood(Executor& ex);

protected:
    // Drain events are the only custom events posted here; Qt's own events stay with QObject.
    void customEvent(QEvent*) override { ex_->drain(); }
    // The only timer is the idle end's.
    void timerEvent(QTimerEvent*) override { endIfStillIdle(*ex_); }

private:
    Executor* ex_;
};

struct Executor::Queue
{
    std::mutex m;
    std::deque<Job> jobs;
    bool eventPending = false;
    bool closed = false;
    ExecutorReceiver* receiver = nullptr;
    Job start;
    // Ending the thread when idle: 0 keeps it. The timer (the receiver's, 0 when none runs) and
    // the depth are the thread's own. A timer id, not a QTimer: a QObject made on the thread
    // would keep pointers to the ended thread's own state.
    std::chrono::milliseconds idleEndAfter{0};
    bool endingForIdle = false;
    int idleTimer = 0;
    int runningJobs = 0;
};

Executor::Executor(Passkey, QThread* thread, QString name)
    : thread_(thread)
    , name_(std::move(name))
    , queue_(std::make_unique<Queue>())
{
    queue_->receiver = new ExecutorReceiver(this);
    queue_->receiver->moveToThread(thread);
}

Executor::Executor(Passkey, std::shared_ptr<Executor> base, QString name)
    : thread_(base->thread())
    , name_(std::move(name))
    , queue_(std::make_unique<Queue>())
    , base_(std::move(base))
{
}

// Marks a strand's job on the stack: isCurrent() and current() see it until it ends.
class StrandScope
{
public:
    explicit StrandScope(Executor& ex) : ex_(ex), outer_(tlsStrand)
    {
        ++ex_.strandDepth_;
        tlsStrand = &ex_;
    }
    ~StrandScope()
    {
        tlsStrand = outer_;
        --ex_.strandDepth_;
    }
    StrandScope(const StrandScope&) = delete;
    StrandScope& operator=(const StrandScope&) = delete;

private:
    Executor& ex_;
    Executor* outer_;
};

std::shared_ptr<Executor> Executor::strandOver(std::shared_ptr<Executor> base, QString name)
{
    // A strand of a strand takes turns on the same thread.
    while (base->base_)
        base = base->base_;
    return std::make_shared<Executor>(Passkey{}, std::move(base), std::move(name));
}

std::shared_ptr<Executor> Executor::strandOf(std::shared_ptr<EventLoopThread> thread, QString name)
{
    auto strand = strandOver(thread->sharedExecutor(), std::move(name));
    strand->keptThread_ = std::move(thread);
    return strand;
}

void detail::letGoOfThread(std::shared_ptr<EventLoopThread> thread)
{
    if (!thread || thread.use_count() > 1 || !thread->executor().onItsThread())
        return;
    if (QCoreApplication::instance())
        mainExecutor().post([thread = std::move(thread)] {});
    else
        new std::shared_ptr<EventLoopThread>(std::move(thread)); // the process is ending anyway
}

bool Executor::onItsThread() const noexcept
{
    return QThread::currentThread() == thread_;
}

void Executor::drainStrand()
{
    {
        std::lock_guard lock(queue_->m);
        queue_->eventPending = false;
    }
    StrandScope scope(*this);
    for (int i = 0; i < kJobsPerEvent; ++i) {
        Job job;
        {
            std::lock_guard lock(queue_->m);
            if (queue_->jobs.empty())
                return;
            job = std::move(queue_->jobs.front());
            queue_->jobs.pop_front();
            // The rest wait behind the base's other jobs: one queue never starves the others.
            if (!queue_->jobs.empty() && !queue_->eventPending) {
                queue_->eventPending = true;
                base_->post([self = weak_from_this()] {
                    if (auto strand = self.lock())
                        strand->drainStrand();
                });
            }
        }
        job();
    }
}

Executor::~Executor()
{
    close();
    detail::letGoOfThread(std::move(keptThread_));
    auto* receiver = queue_->receiver;
    if (!receiver)
        return;
    if (!threadGone_.load() && thread_->isRunning() && QThread::currentThread() != thread_)
        receiver->deleteLater();
    else
        delete receiver;
}

void Executor::post(Job job)
{
    if (base_) {
        std::unique_lock lock(queue_->m);
        if (queue_->closed)
            return;
        queue_->jobs.push_back(std::move(job));
        if (!queue_->eventPending) {
            queue_->eventPending = true;
            // Lock order is strand, then base: the base never takes a strand's lock.
            base_->post([self = weak_from_this()] {
                if (auto strand = self.lock())
                    strand->drainStrand();
            });
        }
        return;
    }
    Job start;
    {
        std::unique_lock lock(queue_->m);
        if (queue_->closed)
            return; // `job` is destroyed after the lock is released
        queue_->jobs.push_back(std::move(job));
        if (!queue_->eventPending) {
            queue_->eventPending = true;
            // Events posted before the thread runs wait for its loop.
            QCoreApplication::postEvent(queue_->receiver, new DrainEvent);
        }
        start = std::move(queue_->start);
    }
    if (start)
        start();
}

void Executor::startOnFirstPost(Job start)
{
    std::lock_guard lock(queue_->m);
    queue_->start = std::move(start);
}

bool Executor::withdrawStart()
{
    Job start;
    std::lock_guard lock(queue_->m);
    start = std::move(queue_->start);
    // Taken back, the thread stays ended: its end is for good.
    queue_->endingForIdle = false;
    return bool(start);
}

void Executor::drain()
{
    {
        std::lock_guard lock(queue_->m);
        queue_->eventPending = false;
    }
    ExecutorReceiver::stopIdleTimer(*queue_);
    for (int i = 0; i < kJobsPerEvent; ++i) {
        Job job;
        {
            std::lock_guard lock(queue_->m);
            if (queue_->jobs.empty()) {
                if (queue_->idleEndAfter.count() > 0 && queue_->runningJobs == 0)
                    ExecutorReceiver::armIdleEnd(*this, queue_->idleEndAfter);
                return;
            }
            job = std::move(queue_->jobs.front());
            queue_->jobs.pop_front();
            // Keep an event queued while jobs remain, so a nested event loop started by this
            // job still runs them, in order.
            if (!queue_->jobs.empty() && !queue_->eventPending) {
                queue_->eventPending = true;
                QCoreApplication::postEvent(queue_->receiver, new DrainEvent);
            }
        }
        ++queue_->runningJobs;
        job();
        --queue_->runningJobs;
    }
}

void ExecutorReceiver::endWhenIdle(Executor& ex, std::chrono::milliseconds after)
{
    std::lock_guard lock(ex.queue_->m);
    ex.queue_->idleEndAfter = after;
}

// On the thread, its queue locked.
void ExecutorReceiver::armIdleEnd(Executor& ex, std::chrono::milliseconds after)
{
    Executor::Queue& queue = *ex.queue_;
    stopIdleTimer(queue);
    queue.idleTimer = queue.receiver->startTimer(after, Qt::CoarseTimer);
}

// On the thread: ends it unless a job came meanwhile.
void ExecutorReceiver::endIfStillIdle(Executor& ex)
{
    Executor::Queue& queue = *ex.queue_;
    stopIdleTimer(queue);
    {
        std::lock_guard lock(queue.m);
        if (!queue.jobs.empty() || queue.eventPending || queue.closed || queue.runningJobs > 0)
            return;
        queue.endingForIdle = true;
        // The next post waits for this end, then starts the thread again; the event it posted
        // meanwhile waits for the new loop.
        queue.start = [&ex] {
            ex.thread_->wait();
            {
                std::lock_guard again(ex.queue_->m);
                ex.queue_->endingForIdle = false;
            }
            ex.thread_->start();
        };
    }
    ex.thread_->quit();
}

void ExecutorReceiver::stopIdleTimer(Executor::Queue& queue)
{
    if (queue.idleTimer == 0)
        return;
    queue.receiver->killTimer(queue.idleTimer);
    queue.idleTimer = 0;
}

void ExecutorReceiver::endForGood(Executor& ex)
{
    {
        std::lock_guard lock(ex.queue_->m);
        ex.queue_->idleEndAfter = std::chrono::milliseconds{0};
    }
    stopIdleTimer(*ex.queue_);
    ex.thread_->quit();
}

bool ExecutorReceiver::endedForIdle(Executor& ex)
{
    std::lock_guard lock(ex.queue_->m);
    return ex.queue_->endingForIdle;
}

void endThreadWhenIdle(Executor& executor, std::chrono::milliseconds after)
{
    ExecutorReceiver::endWhenIdle(executor, after);
}

std::size_t Executor::runPending()
{
    Q_ASSERT(onItsThread());
    std::optional<StrandScope> scope;
    if (base_)
        scope.emplace(*this);
    std::size_t ran = 0;
    for (;;) {
        Job job;
        {
            std::lock_guard lock(queue_->m);
            if (queue_->jobs.empty())
                return ran;
            job = std::move(queue_->jobs.front());
            queue_->jobs.pop_front();
        }
        job();
        ++ran;
    }
}

void Executor::close()
{
    std::deque<Job> dropped;
    {
        std::lock_guard lock(queue_->m);
        queue_->closed = true;
        dropped.swap(queue_->jobs);
    }
}

Executor* Executor::current() noexcept
{
    if (tlsStrand)
        return tlsStrand;
    QThread* self = QThread::currentThread();
    if (tlsThread == self && tlsExecutor)
        return tlsExecutor;
    Executor* found = nullptr;
    {
        auto& r = registry();
        std::lock_guard lock(r.m);
        auto it = r.byThread.find(self);
        if (it != r.byThread.end())
            found = it->second.get();
    }
    if (!found && QCoreApplication::instance() && QCoreApplication::instance()->thread() == self)
        found = &mainExecutor();
    if (found) {
        tlsThread = self;
        tlsExecutor = found;
    }
    return found;
}

std::shared_ptr<Executor> Executor::currentShared()
{
    Executor* ex = current();
    return ex ? ex->shared_from_this() : nullptr;
}

std::shared_ptr<Executor> Executor::forThread(QThread* thread, const QString& name)
{
    auto& r = registry();
    std::lock_guard lock(r.m);
    auto& slot = r.byThread[thread];
    if (!slot) {
        slot = std::make_shared<Executor>(Passkey{}, thread, name);
        // A finished thread runs nothing more; drop its executor so the pointer can be reused.
        QObject::connect(
            thread, &QThread::finished, thread, [thread] { retire(thread); }, Qt::DirectConnection);
    }
    return slot;
}

void Executor::retire(QThread* thread)
{
    std::shared_ptr<Executor> gone;
    {
        auto& reg = registry();
        std::lock_guard l(reg.m);
        auto it = reg.byThread.find(thread);
        if (it == reg.byThread.end())
            return;
        // Ended for idleness: the next job starts the same thread again.
        if (ExecutorReceiver::endedForIdle(*it->second))
            return;
        gone = std::move(it->second);
        reg.byThread.erase(it);
    }
    gone->close();
    if (tlsExecutor == gone.get()) {
        tlsExecutor = nullptr;
        tlsThread = nullptr;
    }
}

std::shared_ptr<Executor> Executor::bindCurrentThread(const QString& name)
{
    return forThread(QThread::currentThread(), name);
}

Executor& mainExecutor()
{
    static Executor* main = [] {
        auto* app = QCoreApplication::instance();
        if (!app)
            qFatal("mainExecutor() needs a QCoreApplication");
        return Executor::forThread(app->thread(), QStringLiteral("main")).get();
    }();
    return *main;
}

EventLoopThread::EventLoopThread(const QString& name, Start start) : thread_(std::make_unique<QThread>())
{
    thread_->setObjectName(name);
    {
        LiveThreads& live = liveThreads();
        std::lock_guard lock(live.m);
        live.all.push_back(this);
        if (!live.endArranged && QCoreApplication::instance()) {
            live.endArranged = true;
            qAddPostRoutine(&EventLoopThread::endAfterTheOtherRoutines);
        }
    }
    executor_ = Executor::forThread(thread_.get(), name);
    if (start == Start::now)
        thread_->start();
    else
        executor_->startOnFirstPost([t = thread_.get()] { t->start(); });
}

EventLoopThread::~EventLoopThread()
{
    {
        LiveThreads& live = liveThreads();
        std::lock_guard lock(live.m);
        std::erase(live.all, this);
    }
    stop();
    // Whoever still holds the executor posts into nothing from now on.
    executor_->close();
    executor_->threadGone_.store(true);
}

void EventLoopThread::stop()
{
    if (executor_->withdrawStart()) {
        // Never started, or ended while idle with nothing posted since: the thread's pointer
        // must not keep the entry.
        thread_->wait();
        Executor::retire(thread_.get());
        return;
    }
    if (!thread_->isRunning() && thread_->isFinished())
        return;
    Executor* ex = executor_.get();
    executor_->post([ex] { ExecutorReceiver::endForGood(*ex); });
    thread_->wait();
}

// Routines added while the application's end runs its routines run after all of those: the
// threads finish whatever those routines still asked of them.
void EventLoopThread::endAfterTheOtherRoutines()
{
    qAddPostRoutine(&EventLoopThread::parkStillRunning);
}

// Each running thread runs the jobs already asked of it, then waits in a last job for the process
// to end. Not ended: a sleeper on its timers would be left unreachable.
void EventLoopThread::parkStillRunning()
{
    struct Parked
    {
        std::mutex m;
        std::condition_variable cv;
        std::size_t count = 0;
    };
    // Held by the parked jobs, which never end.
    auto parked = std::make_shared<Parked>();
    std::size_t asked = 0;
    {
        LiveThreads& live = liveThreads();
        std::lock_guard lock(live.m);
        live.endArranged = false;
        for (EventLoopThread* each : live.all) {
            if (!each->thread_->isRunning() || each->thread_.get() == QThread::currentThread())
                continue;
            each->executor_->post([parked] {
                std::unique_lock parkedLock(parked->m);
                ++parked->count;
                parked->cv.notify_all();
                parked->cv.wait(parkedLock, [] { return false; });
            });
            ++asked;
        }
    }
    std::unique_lock lock(parked->m);
    parked->cv.wait_for(lock, kEndAtExitBound, [&] { return parked->count == asked; });
}

} // namespace fdn
