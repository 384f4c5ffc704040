#pragma once
// A queue's thread that ends once it has had no job for a while and starts again with the next:
// a queue used now and then holds no thread in between. Only for queues whose jobs leave nothing
// on the thread (no QObject, timer or socket notifier): the next job may run on a new thread.
#include <chrono>

namespace fdn {

class Executor;
class SerialQueue;

constexpr std::chrono::milliseconds idleThreadEnd{10000};

// Before the queue's first job. The executor's thread must be one of an EventLoopThread or a
// SerialQueue: its end and start belong to them.
void endThreadWhenIdle(Executor& executor, std::chrono::milliseconds after = idleThreadEnd);
void endThreadWhenIdle(SerialQueue& queue, std::chrono::milliseconds after = idleThreadEnd);

} // namespace fdn
