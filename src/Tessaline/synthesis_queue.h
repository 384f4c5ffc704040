// A queue that runs one asynchronous operation at a time, the waiting ones by priority and then
// in the order they came. A cancelled waiting operation finishes without running when its turn
// comes; a cancelled running one finishes at once, so the next can start while it winds down.
#pragma once

#include "Tessaline/async_operation.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace Tessaline {

enum class QueuePriority { veryLow = -8, low = -4, normal = 0, high = 4, veryHigh = 8 };

class SynthesisQueue
{
public:
    SynthesisQueue();
    ~SynthesisQueue();
    SynthesisQueue(const SynthesisQueue&) = delete;
    SynthesisQueue& operator=(const SynthesisQueue&) = delete;

    void addOperation(std::shared_ptr<AsyncOperation> operation, QueuePriority priority = QueuePriority::normal);
    void cancelAllOperations();
    // Waiting and running operations.
    qsizetype operationCount() const;
    // Tests and shutdown: true when the queue emptied within the time.
    bool waitUntilEmpty(int timeoutMs) const;

private:
    struct Shared;
    static void pump(const std::shared_ptr<Shared>& shared);
    std::shared_ptr<Shared> m_shared;
};

} // namespace Tessaline
