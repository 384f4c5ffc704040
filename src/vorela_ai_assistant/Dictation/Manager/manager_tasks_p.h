#pragma once
// The session's background jobs besides the stop: the streams' consumers, the observers and the
// service's start-up. Each is started once per session, then cancelled or waited for and
// forgotten. Main thread only.

#include "Foundation/task.h"

#include <QCoro/QCoroTask>

#include <array>
#include <cstddef>
#include <initializer_list>

namespace vorela {

class ManagerTasks final
{
public:
    enum class Job {
        segmentConsumer,
        vadRelay,
        transportConsumer,
        recordingStateObserver,
        sttFailureObserver,
        sttStartup,
        liveAudioRelay,
        capturedAudioWriter
    };

    // Replaces the job's earlier task without cancelling it.
    void start(Job job, fdn::AnyTask task) { slot(job) = std::move(task); }
    bool isRunning(Job job) const { return m_tasks[index(job)].isValid(); }

    // Cancels and forgets the jobs, in the order given.
    void cancel(std::initializer_list<Job> jobs);
    // Every job, in the order of `Job`.
    void cancelAll();
    // Waits until the job's task has ended, then forgets it; at once when there is none.
    QCoro::Task<void> finish(Job job);

private:
    static std::size_t index(Job job) { return static_cast<std::size_t>(job); }
    fdn::AnyTask& slot(Job job) { return m_tasks[index(job)]; }

    std::array<fdn::AnyTask, 8> m_tasks;
};

} // namespace vorela
