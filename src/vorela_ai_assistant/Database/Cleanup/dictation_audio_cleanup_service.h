#pragma once

// Keeps the dictation media on this machine bounded. Once a day, for every user with a database
// in the storage root: drops the audio and logs of sessions finished more than 30 days ago
// (their rows stay, without audio paths), deletes sessions that never finished and started more
// than 30 days ago, and reclaims files no session row refers to. Each user's pass opens its own
// short-lived connection to that user's database. Lives on the main thread.

#include "Foundation/clock.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QStringList>

#include <chrono>
#include <memory>
#include <optional>

namespace vorela {

class StoredDataNotices;

class DictationAudioCleanupService
{
public:
    static constexpr int retentionDays = 30;
    static constexpr std::chrono::seconds passInterval{86'400};
    static constexpr double orphanMinimumAge = 3'600.0;

    // `notices` are told of a damaged history the clean-up finds first; absent, nobody is.
    explicit DictationAudioCleanupService(fdn::Clock& clock = fdn::defaultClock(),
                                          std::shared_ptr<StoredDataNotices> notices = nullptr);
    ~DictationAudioCleanupService();
    DictationAudioCleanupService(const DictationAudioCleanupService&) = delete;
    DictationAudioCleanupService& operator=(const DictationAudioCleanupService&) = delete;

    // Starts the daily loop on the main thread; the first pass begins at once. A second call
    // while a task is stored changes nothing.
    void start();
    // The periodic task; the owner cancels it and clears it with stop().
    const std::optional<fdn::TaskHandle<void>>& scheduledTask() const { return m_scheduledTask; }
    void stop();
    // The quit's wait: a pass under way (stop() leaves it to end normally) has ended and closed
    // its connection.
    QCoro::Task<void> finishPass();

    // One pass over every stored user, as the loop runs it.
    QCoro::Task<void> runPass();
    // The ids of the users that have a database, in listing order.
    QStringList storedUserIds() const;
    QCoro::Task<void> cleanupForUser(QString userId, QDateTime cutoffDate);

    // The date `retentionDays` calendar days before `now`, or none.
    static std::optional<QDateTime> cutoffDate(const QDateTime& now);

    class Core;

private:
    // The loop holds the core weakly and strongly only during a pass: a pass under way ends
    // normally when the service goes, and later wake-ups do nothing.
    std::shared_ptr<Core> m_core;
    std::optional<fdn::TaskHandle<void>> m_scheduledTask;
};

} // namespace vorela
