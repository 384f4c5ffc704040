#include "Tessaline/synthesis_queue.h"

#include <algorithm>
#include <chrono>

namespace Tessaline {

struct SynthesisQueue::Shared
{
    struct Waiting
    {
        std::shared_ptr<AsyncOperation> operation;
        int priority = 0;
        quint64 sequence = 0;
    };

    mutable std::mutex lock;
    mutable std::condition_variable changed;
    std::vector<Waiting> waiting;
    std::shared_ptr<AsyncOperation> running;
    quint64 nextSequence = 0;
    bool pumping = false;

    bool empty() const { return waiting.empty() && !running; }
};

SynthesisQueue::SynthesisQueue() : m_shared(std::make_shared<Shared>()) {}

SynthesisQueue::~SynthesisQueue()
{
    cancelAllOperations();
}

void SynthesisQueue::addOperation(std::shared_ptr<AsyncOperation> operation, QueuePriority priority)
{
    if (!operation)
        return;
    // The operation may outlive the queue; its observer then finds nothing to wake.
    std::weak_ptr<Shared> weakShared = m_shared;
    AsyncOperation* raw = operation.get();
    operation->addObserver([weakShared, raw](const QString& key, AsyncOperation::Change change) {
        if (change != AsyncOperation::Change::didChange
            || key != AsyncOperation::observationKey(AsyncOperation::State::finished))
            return;
        const auto shared = weakShared.lock();
        if (!shared)
            return;
        {
            std::lock_guard lock(shared->lock);
            // Finishing can be told twice (a cancel racing the work's own end); only the first counts.
            if (shared->running.get() != raw)
                return;
            shared->running.reset();
            shared->changed.notify_all();
        }
        pump(shared);
    });
    {
        std::lock_guard lock(m_shared->lock);
        m_shared->waiting.push_back({std::move(operation), static_cast<int>(priority), m_shared->nextSequence++});
    }
    pump(m_shared);
}

void SynthesisQueue::pump(const std::shared_ptr<Shared>& shared)
{
    std::unique_lock lock(shared->lock);
    // One thread starts operations at a time; a finish seen while it does is picked up by its loop.
    if (shared->pumping)
        return;
    shared->pumping = true;
    while (!shared->running && !shared->waiting.empty()) {
        const auto next = std::min_element(shared->waiting.begin(), shared->waiting.end(),
                                           [](const auto& a, const auto& b) {
            return a.priority != b.priority ? a.priority > b.priority : a.sequence < b.sequence;
        });
        std::shared_ptr<AsyncOperation> operation = std::move(next->operation);
        shared->waiting.erase(next);
        shared->running = operation;
        lock.unlock();
        operation->start();
        lock.lock();
    }
    shared->pumping = false;
    shared->changed.notify_all();
}

void SynthesisQueue::cancelAllOperations()
{
    std::vector<std::shared_ptr<AsyncOperation>> all;
    {
        std::lock_guard lock(m_shared->lock);
        for (const auto& waiting : m_shared->waiting)
            all.push_back(waiting.operation);
        if (m_shared->running)
            all.push_back(m_shared->running);
    }
    for (const auto& operation : all)
        operation->cancel();
    pump(m_shared);
}

qsizetype SynthesisQueue::operationCount() const
{
    std::lock_guard lock(m_shared->lock);
    return static_cast<qsizetype>(m_shared->waiting.size()) + (m_shared->running ? 1 : 0);
}

bool SynthesisQueue::waitUntilEmpty(int timeoutMs) const
{
    std::unique_lock lock(m_shared->lock);
    return m_shared->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_shared->empty(); });
}

} // namespace Tessaline
