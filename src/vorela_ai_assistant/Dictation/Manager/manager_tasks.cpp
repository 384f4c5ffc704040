#include "Dictation/Manager/manager_tasks_p.h"

namespace vorela {

void ManagerTasks::cancel(std::initializer_list<Job> jobs)
{
    for (const Job job : jobs) {
        slot(job).cancel();
        slot(job) = {};
    }
}

void ManagerTasks::cancelAll()
{
    cancel({Job::segmentConsumer, Job::vadRelay, Job::transportConsumer, Job::recordingStateObserver,
            Job::sttFailureObserver, Job::sttStartup, Job::liveAudioRelay, Job::capturedAudioWriter});
}

QCoro::Task<void> ManagerTasks::finish(Job job)
{
    if (!isRunning(job))
        co_return;
    // Held by value: the wait outlives any change of the slot.
    const fdn::AnyTask task = slot(job);
    co_await task.finished();
    slot(job) = {};
}

} // namespace vorela
