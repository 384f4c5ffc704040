#pragma once

// The per-session diagnostic log: categorised, timestamped lines written to the session's log
// file in batches. Logging never blocks, fails or slows the caller: `log` only enqueues; a drain
// task on a background queue batches the entries and appends them through the storage.
//
// Entries carry counts and states, never what the user said: no transcript text goes in here.

#include "DictationSession/dictation_session_log_storage_protocol.h"
#include "Foundation/clock.h"
#include "Foundation/log.h"
#include "Foundation/raw_value.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QCoro/QCoroTask>
#include <QMap>
#include <QString>
#include <QUuid>

#include <array>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace Platform {
class ProcessInfoSource;
} // namespace Platform

namespace vorela {

enum class SessionLogCategory { session, network, stt, audio, chunk, processing, insertion, error, system, shortcut };

constexpr std::array<std::string_view, 10> fdnRawValues(const SessionLogCategory*)
{
    return {"SESSION", "NETWORK", "STT", "AUDIO", "CHUNK", "PROCESSING", "INSERTION", "ERROR", "SYSTEM", "SHORTCUT"};
}

// Key-value items of one entry; written sorted by key.
using SessionLogMetadata = QMap<QString, QString>;

struct SessionLogEntry
{
    // Wall-clock time of the `log` call, not of the write.
    std::chrono::system_clock::time_point timestamp;
    SessionLogCategory category = SessionLogCategory::session;
    QString message;
    SessionLogMetadata metadata;

    // "[2026-01-02T03:04:05.678Z] [AUDIO] message | a=1 b=2" and a line feed; nothing escaped.
    QString formattedLine() const;

    friend bool operator==(const SessionLogEntry&, const SessionLogEntry&) = default;
};

// "2026-01-02T03:04:05.678Z": UTC, milliseconds cut off, never rounded up.
QString sessionLogTimestamp(std::chrono::system_clock::time_point timestamp);

// What the header entry says of the build; a missing value is written "?".
struct SessionLogBuildFacts
{
    std::optional<QString> shortVersion;
    std::optional<QString> buildNumber;
    std::optional<QString> bundleIdentifier;

    // This program's, from fdn::Bundle.
    static SessionLogBuildFacts current();
};

// The metadata of the header entry: "os" (the running system's version, "major.minor.patch"),
// "device" (the hardware model, "Unknown" when none), "appVersion" ("2.3.1(456)") and "bundleId".
SessionLogMetadata sessionLogHeaderMetadata(Platform::ProcessInfoSource& process, const SessionLogBuildFacts& build);

// The background queue every logger's drain task runs on (a job posted here runs after the
// drain steps already due).
fdn::Executor& sessionLogDrainExecutor();

// Components hold it as std::shared_ptr<DictationSessionLogging> and skip logging when none is set.
class DictationSessionLogging
{
public:
    virtual ~DictationSessionLogging() = default;

    // From any thread; never blocks, never throws.
    virtual void log(SessionLogCategory category, const QString& message, const SessionLogMetadata& metadata) = 0;
    // On the main thread. Returns once every entry logged before the call has been handed to the
    // storage; later entries are dropped.
    virtual QCoro::Task<void> finalize() = 0;

    // The session's first entry: "Session logger initialized" with the system and build it runs on.
    void writeSessionLogHeader();
    void writeSessionLogHeader(Platform::ProcessInfoSource& process, const SessionLogBuildFacts& build);
    // "Action" with "action" and, when given, "detail".
    void logShortcutAction(const QString& action, const std::optional<QString>& detail = std::nullopt);
    // An `error` entry: "error" = the error's description, "type" = the name of its dynamic type.
    void logError(const QString& message, const std::exception_ptr& error);
};

class DictationSessionLogger final : public DictationSessionLogging
{
public:
    // What every creation site passes.
    static constexpr qint64 standardFlushThreshold = 20;
    static constexpr fdn::Duration standardFlushInterval = std::chrono::seconds(2);
    static constexpr qint64 standardBufferLimit = 10000;

    // Starts the drain task. `clock` times the flush interval (continuous) and stamps the
    // entries (wall time); it must outlive the drain task.
    DictationSessionLogger(QUuid sessionId, std::shared_ptr<DictationSessionLogStorageProtocol> storage,
                           qint64 flushThreshold, fdn::Duration flushInterval, qint64 bufferLimit,
                           fdn::Clock& clock = fdn::defaultClock());
    // Finishes the stream; the drain task writes what is left and ends on its own.
    ~DictationSessionLogger() override;
    DictationSessionLogger(const DictationSessionLogger&) = delete;
    DictationSessionLogger& operator=(const DictationSessionLogger&) = delete;

    const QUuid& sessionId() const { return m_sessionId; }

    void log(SessionLogCategory category, const QString& message, const SessionLogMetadata& metadata) override;
    QCoro::Task<void> finalize() override;

    // Puts an entry made elsewhere (its own timestamp) on the same road as logged ones.
    void enqueue(SessionLogEntry entry);

    // Blocks until every logger's drain task in the process has ended, at most `timeout`; false
    // when one is still running. Called once as the application object goes, so that what
    // sessions logged is on disk before the process tears its statics down under the drains.
    static bool waitForPendingWrites(std::chrono::milliseconds timeout);

    // Appends one batch; a failure costs the batch and one error line on `osLogger`. The caller
    // keeps `buffer`, `storage` and `osLogger` until the task ends: a finished task's frame goes
    // only after its awaiter has run on, so a holder in it would outlive the drain.
    static QCoro::Task<void> write(const std::vector<SessionLogEntry>& buffer,
                                   const std::shared_ptr<DictationSessionLogStorageProtocol>& storage, QUuid sessionId,
                                   const std::shared_ptr<const fdn::Logger>& osLogger);

private:
    QUuid m_sessionId;
    std::shared_ptr<const fdn::Logger> m_osLogger;
    fdn::StreamContinuation<SessionLogEntry> m_continuation;
    fdn::TaskHandle<void> m_drainTask;
    qint64 m_flushThreshold;
    fdn::Duration m_flushInterval;
    qint64 m_bufferLimit;
    fdn::Clock* m_clock;
};

} // namespace vorela
