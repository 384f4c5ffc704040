#include "Foundation/executor.h"

#include "Foundation/hand_over_p.h"
#include "Foundation/idle_thread_end.h"
#include "Foundation/log.h"
#include "Foundation/thread_wait_p.h"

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

// Runs the jobs of executors whose thread could not start; the main thread when none is given or
// it is gone. Held weakly: the host's owner decides when it ends.
struct StrandedHost
{
    std::mutex m;
    std::weak_ptr<EventLoopThread> thread;
};
StrandedHost& strandedHost()
{
    static auto* host = new StrandedHost;
    return *host;
}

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

    // Starts the executor's thread; one that cannot start leaves its jobs to the host.
    static void startOrStrand(Executor& ex);
    // Runs what is queued to the end, on the host or here when this is the host; false when the
    // executor's jobs are not on a host.
    static bool finishStranded(Executor& ex);

    // The idle end of an executor's thread (the executor's friend holds it).
    static void endWhenIdle(Executor& ex, std::chrono::milliseconds after);
    static void armIdleEnd(Executor& ex, std::chrono::milliseconds after);
    static void endIfStillIdle(Executor& ex);
    static bool endedForIdle(Executor& ex);
    // On the queue's thread.
    static void stopIdleTimer(Executor::Queue& queue);
    // On the thread: quits its loop with no idle end after it.
    static void endForGood(Executor& ex);
    static void runAsJobOf(Executor& ex, Job job);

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
    // Also read without the lock by the executors this one hosts.
    std::atomic<bool> closed{false};
    ExecutorReceiver* receiver = nullptr;
    Job start;
    // Ending the thread when idle: 0 keeps it. The timer (the receiver's, 0 when none runs) and
    // the depth are the thread's own. A timer id, not a QTimer: a QObject made on the thread
    // would keep pointers to the ended thread's own state.
    std::chrono::milliseconds idleEndAfter{0};
    bool endingForIdle = false;
    int idleTimer = 0;
    int runningJobs = 0;
    // The thread could not start: the host runs the jobs, one drain of its at a time (posted or
    // running), until they run out; then a queue that ends its thread when idle tries its own
    // again at the next post, any other stays.
    std::shared_ptr<Executor> host;
    bool hostDrainPosted = false;
    bool hostDraining = false;
    std::condition_variable hostDrained;
    // Said once: a queue that ends its thread when idle may go to the host again at every post.
    bool hostLogged = false;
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

// Marks a job of `ex` on the stack of the thread running it (a strand's, or one of an executor
// whose thread could not start, on its host): isCurrent() and current() see it until it ends.
template<typename Depth>
class JobOnStack
{
public:
    JobOnStack(Executor& ex, Depth& depth) : depth_(depth), outer_(tlsStrand)
    {
        ++depth_;
        tlsStrand = &ex;
    }
    ~JobOnStack()
    {
        tlsStrand = outer_;
        --depth_;
    }
    JobOnStack(const JobOnStack&) = delete;
    JobOnStack& operator=(const JobOnStack&) = delete;

private:
    Depth& depth_;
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
    if (base_)
        return base_->onItsThread();
    QThread* self = QThread::currentThread();
    return self == thread_ || self == borrower_.load(std::memory_order_acquire);
}

bool Executor::isCurrent() const noexcept
{
    if (base_)
        return base_->onItsThread() && strandDepth_ > 0;
    QThread* self = QThread::currentThread();
    return self == thread_
        || (borrowDepth_.load(std::memory_order_relaxed) > 0 && self == borrower_.load(std::memory_order_relaxed));
}

void Executor::drainStrand()
{
    {
        std::lock_guard lock(queue_->m);
        queue_->eventPending = false;
    }
    JobOnStack scope(*this, strandDepth_);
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
    std::shared_ptr<Executor> host;
    bool hostGone = false;
    {
        std::unique_lock lock(queue_->m);
        if (queue_->closed)
            return; // `job` is destroyed after the lock is released
        queue_->jobs.push_back(std::move(job));
        if (queue_->host) {
            hostGone = queue_->host->queue_->closed.load();
            if (!hostGone && !queue_->hostDrainPosted && !queue_->hostDraining) {
                queue_->hostDrainPosted = true;
                host = queue_->host;
            }
        } else {
            if (!queue_->eventPending) {
                queue_->eventPending = true;
                // Events posted before the thread runs wait for its loop.
                QCoreApplication::postEvent(queue_->receiver, new DrainEvent);
            }
            start = std::move(queue_->start);
        }
    }
    if (hostGone)
        hostOnTheMainThread();
    if (host)
        postHostDrain(host);
    if (start)
        start();
}

void Executor::postHostDrain(const std::shared_ptr<Executor>& host)
{
    host->post([self = weak_from_this()] {
        if (auto ex = self.lock())
            ex->drainOnHost();
    });
}

// The host ended (its thread object is gone, and with it any drain posted there): the main
// thread takes its place.
void Executor::hostOnTheMainThread()
{
    if (!QCoreApplication::instance())
        return;
    std::shared_ptr<Executor> main = mainExecutor().shared_from_this();
    bool drain = false;
    {
        std::lock_guard lock(queue_->m);
        if (!queue_->host || !queue_->host->queue_->closed.load())
            return;
        queue_->host = main;
        borrower_.store(main->thread(), std::memory_order_release);
        drain = !queue_->jobs.empty() && !queue_->hostDraining;
        queue_->hostDrainPosted = drain;
    }
    if (drain)
        postHostDrain(main);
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

void Executor::drainOnHost()
{
    {
        std::lock_guard lock(queue_->m);
        queue_->hostDrainPosted = false;
        if (queue_->hostDraining || !queue_->host)
            return;
        queue_->hostDraining = true;
    }
    for (int i = 0;; ++i) {
        Job job;
        {
            std::unique_lock lock(queue_->m);
            if (queue_->jobs.empty() || i == kJobsPerEvent) {
                queue_->hostDraining = false;
                if (!queue_->jobs.empty()) {
                    // The rest wait behind the host's other jobs.
                    queue_->hostDrainPosted = true;
                    std::shared_ptr<Executor> host = queue_->host;
                    lock.unlock();
                    postHostDrain(host);
                    return;
                }
                if (queue_->idleEndAfter.count() > 0 && !queue_->closed) {
                    // Nothing was left on the host: the next post tries the thread again.
                    queue_->host.reset();
                    borrower_.store(nullptr, std::memory_order_release);
                    queue_->start = [this] { ExecutorReceiver::startOrStrand(*this); };
                }
                queue_->hostDrained.notify_all();
                return;
            }
            job = std::move(queue_->jobs.front());
            queue_->jobs.pop_front();
        }
        JobOnStack scope(*this, borrowDepth_);
        job();
    }
}

void ExecutorReceiver::startOrStrand(Executor& ex)
{
    ex.thread_->start();
    // A thread that failed to start is neither running nor finished (Qt has warned).
    if (ex.thread_->isRunning() || ex.thread_->isFinished())
        return;
    std::shared_ptr<Executor> host;
    {
        StrandedHost& given = strandedHost();
        std::lock_guard lock(given.m);
        if (const std::shared_ptr<EventLoopThread> thread = given.thread.lock();
            thread && &thread->executor() != &ex && thread->thread()->isRunning())
            host = thread->sharedExecutor();
    }
    if (!host && QCoreApplication::instance())
        host = mainExecutor().shared_from_this();
    if (!host)
        return; // nothing runs them, as before
    bool drainNow = false;
    bool firstTime = false;
    {
        std::lock_guard lock(ex.queue_->m);
        ex.queue_->host = host;
        ex.borrower_.store(host->thread(), std::memory_order_release);
        drainNow = !ex.queue_->jobs.empty() && !ex.queue_->hostDrainPosted;
        ex.queue_->hostDrainPosted = ex.queue_->hostDrainPosted || drainNow;
        firstTime = !std::exchange(ex.queue_->hostLogged, true);
    }
    if (firstTime)
        Logger(QStringLiteral("com.vorela.Foundation.threads"))
            .warning(QStringLiteral("Thread \"") + ex.name() + QStringLiteral("\" could not start; its jobs run on \"")
                     + host->name() + u'"');
    if (drainNow)
        ex.postHostDrain(host);
}

bool ExecutorReceiver::finishStranded(Executor& ex)
{
    std::unique_lock lock(ex.queue_->m);
    if (!ex.queue_->host)
        return false;
    if (ex.onItsThread()) {
        lock.unlock();
        ex.runPending();
        return true;
    }
    // A host that no longer runs (the application's end parked it) leaves them.
    ex.queue_->hostDrained.wait_for(lock, kEndAtExitBound, [&] {
        return !ex.queue_->host || (ex.queue_->jobs.empty() && !ex.queue_->hostDraining && !ex.queue_->hostDrainPosted);
    });
    // Back to its own thread meanwhile: ended as any other.
    return ex.queue_->host != nullptr;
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
        // A sleeper on the thread's timers keeps it: they would end with its loop.
        if (!queue.jobs.empty() || queue.eventPending || queue.closed || queue.runningJobs > 0
            || detail::waitsOn(ex.thread_) > 0)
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
            startOrStrand(ex);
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

void ExecutorReceiver::runAsJobOf(Executor& ex, Job job)
{
    if (ex.base_) {
        JobOnStack scope(ex, ex.strandDepth_);
        job();
        return;
    }
    if (ex.thread_ != QThread::currentThread()
        && ex.borrower_.load(std::memory_order_acquire) == QThread::currentThread()) {
        JobOnStack scope(ex, ex.borrowDepth_);
        job();
        return;
    }
    job();
}

void detail::runAsJobOf(Executor& executor, Job job)
{
    ExecutorReceiver::runAsJobOf(executor, std::move(job));
}

void endThreadWhenIdle(Executor& executor, std::chrono::milliseconds after)
{
    ExecutorReceiver::endWhenIdle(executor, after);
}

std::size_t Executor::runPending()
{
    Q_ASSERT(onItsThread());
    std::optional<JobOnStack<int>> scope;
    if (base_)
        scope.emplace(*this, strandDepth_);
    std::optional<JobOnStack<std::atomic<int>>> borrowed;
    {
        std::lock_guard lock(queue_->m);
        // On the host of a thread that could not start: its jobs are this thread's to run now.
        if (!base_ && queue_->host)
            borrowed.emplace(*this, borrowDepth_);
    }
    std::size_t ran = 0;
    for (;;) {
        Job job;
        {
            std::lock_guard lock(queue_->m);
            if (queue_->jobs.empty()) {
                if (borrowed)
                    queue_->hostDrained.notify_all();
                return ran;
            }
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
        queue_->hostDrained.notify_all();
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
        // Its work is handed to whoever waited for its end (QThread::wait's futex is unseen).
        QObject::connect(
            thread, &QThread::finished, thread,
            [thread] {
            detail::handOverRelease(thread);
            retire(thread);
            },
            Qt::DirectConnection);
    }
    return slot;
}

void Executor::retire(QThread* thread)
{
    // Its loop has ended: the sleepers on its timers would never wake.
    if (QThread::currentThread() == thread)
        detail::endWaitsOf(thread);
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
        ExecutorReceiver::startOrStrand(*executor_);
    else
        executor_->startOnFirstPost([ex = executor_.get()] { ExecutorReceiver::startOrStrand(*ex); });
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
    // A thread that never started: its host runs what is queued, then the executor ends.
    if (ExecutorReceiver::finishStranded(*executor_)) {
        Executor::retire(thread_.get());
        return;
    }
    if (executor_->withdrawStart()) {
        // Never started, or ended while idle with nothing posted since: the thread's pointer
        // must not keep the entry.
        thread_->wait();
        detail::handOverAcquire(thread_.get());
        Executor::retire(thread_.get());
        return;
    }
    if (!thread_->isRunning() && thread_->isFinished()) {
        detail::handOverAcquire(thread_.get());
        return;
    }
    Executor* ex = executor_.get();
    executor_->post([ex] { ExecutorReceiver::endForGood(*ex); });
    thread_->wait();
    // What the thread's jobs did is seen by whoever stopped it.
    detail::handOverAcquire(thread_.get());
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

void hostQueuesWhoseThreadCannotStart(const std::shared_ptr<EventLoopThread>& host)
{
    {
        StrandedHost& given = strandedHost();
        std::lock_guard lock(given.m);
        given.thread = host;
    }
    // One that starts with its first job starts now, while it still can.
    if (host)
        host->executor().post([] {});
}

} // namespace fdn
