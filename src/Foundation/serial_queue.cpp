#include "Foundation/serial_queue.h"

#include "Foundation/idle_thread_end.h"

namespace fdn {

struct SerialQueue::Private
{
    explicit Private(const QString& n) : name(n), thread(n, EventLoopThread::Start::onFirstJob) {}
    QString name;
    EventLoopThread thread;
};

SerialQueue::SerialQueue(const QString& name) : d_(std::make_unique<Private>(name)) {}

SerialQueue::~SerialQueue() = default;

const QString& SerialQueue::name() const noexcept
{
    return d_->name;
}

Executor& SerialQueue::executor() const noexcept
{
    return d_->thread.executor();
}

void endThreadWhenIdle(SerialQueue& queue, std::chrono::milliseconds after)
{
    endThreadWhenIdle(queue.executor(), after);
}

} // namespace fdn
