#include "Foundation/serial_queue.h"

#include "Foundation/idle_thread_end.h"

namespace fdn {

struct SerialQueue::Private
{
    explicit Private(const QString& n)
        : name(n)
        , own(std::make_unique<EventLoopThread>(n, EventLoopThread::Start::onFirstJob))
        , executor(own->sharedExecutor())
    {
    }
    Private(const QString& n, std::shared_ptr<EventLoopThread> thread)
        : name(n)
        , shared(std::move(thread))
        , executor(Executor::strandOver(shared->sharedExecutor(), n))
    {
    }
    QString name;
    std::unique_ptr<EventLoopThread> own;
    std::shared_ptr<EventLoopThread> shared;
    std::shared_ptr<Executor> executor;
};

SerialQueue::SerialQueue(const QString& name) : d_(std::make_unique<Private>(name)) {}

SerialQueue::SerialQueue(const QString& name, std::shared_ptr<EventLoopThread> sharedThread)
    : d_(std::make_unique<Private>(name, std::move(sharedThread)))
{
}

SerialQueue::~SerialQueue()
{
    if (!d_->shared)
        return; // the own thread's end runs what is queued
    // The jobs already queued run, then later posts are dropped; the thread goes on for others.
    sync([] {});
    d_->executor->close();
    detail::letGoOfThread(std::move(d_->shared));
}

const QString& SerialQueue::name() const noexcept
{
    return d_->name;
}

Executor& SerialQueue::executor() const noexcept
{
    return *d_->executor;
}

void endThreadWhenIdle(SerialQueue& queue, std::chrono::milliseconds after)
{
    endThreadWhenIdle(queue.executor(), after);
}

} // namespace fdn
