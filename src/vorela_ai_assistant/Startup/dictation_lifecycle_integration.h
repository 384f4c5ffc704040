#pragma once

// Ties dictation to the sign-in and onboarding gate: an opening gate warms the microphone and,
// once per user and process, sweeps the sessions a crash or a forced quit left unfinished; a
// closing gate cancels the dictation in progress without leaving it undoable.

#include "Startup/app_integration.h"

#include "Database/DictationSessions/live_dictation_sessions.h"

#include "DictationFlow/dictation_state_types.h"

#include "Foundation/log.h"
#include "Foundation/notification_center.h"
#include "Foundation/stream.h"
#include "Foundation/task.h"

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace DatabaseKit {
class SQLiteDatabaseManager;
}

namespace vorela {

class DictationAudioFileStorageProtocol;
class DictationSessionLogStorageProtocol;
class DictationSessionStorage;

// Sessions still "recording" or "processing" that no live session of this process claims are
// crash orphans: their process is gone, or they ended without closing their row. The speech its
// captured recording holds after its last chunk is saved as one more chunk first. One whose speech
// was saved is kept at once and offered on Home for retry, as a failed dictation is; any other
// goes, row first, then its files, once its start lies 60 s or more back.
namespace DictationOrphanSweeper {

inline constexpr qint64 minimumAgeSeconds = 60;

struct Result
{
    // Sessions whose row was deleted.
    int deleted = 0;
    // Sessions kept, now failed, with every file they left.
    int keptForRetry = 0;
};

// A recording Home can play and retry from: a WAVE file whose header reads and that holds at
// least one frame.
bool isWholeRecording(const std::optional<QString>& path);

// A deleted session goes with every file it left: its chunk folder, its whole recording and its
// session log (when a log storage is given). A kept one loses nothing; once failed no later sweep
// looks at it, and it leaves Home as any failed dictation does: retried into the history, or
// deleted with its files. Every failure is a warning and the sweep goes on; it never throws.
// `live`: the sessions this process runs, whose rows the sweep leaves alone.
QCoro::Task<Result> sweep(std::shared_ptr<DictationSessionStorage> storage,
                          std::shared_ptr<DictationAudioFileStorageProtocol> audioFileStorage, QDateTime now,
                          fdn::Logger logger, std::shared_ptr<DictationSessionLogStorageProtocol> logStorage = nullptr,
                          std::shared_ptr<const LiveDictationSessions> live = LiveDictationSessions::process());

} // namespace DictationOrphanSweeper

// Main thread.
class DictationLifecycleIntegration final : public AppIntegration,
                                            public std::enable_shared_from_this<DictationLifecycleIntegration>
{
public:
    struct Services
    {
        // A new stream of the gate's state, the current state first.
        std::function<fdn::AsyncStream<bool>()> gateStream;
        std::function<DictationFlow::DictationState::Case()> dictationState;
        // The orchestrator's shared recorder, prepared in the background.
        std::function<void()> prewarmRecorder;
        std::function<void()> cancelDictation;
        // The signed-in user's id; none when nobody is signed in.
        std::function<std::optional<QString>()> currentUserId;
        std::function<QCoro::Task<std::shared_ptr<DatabaseKit::SQLiteDatabaseManager>>()> currentUserDatabase;
        // The "DictationAudio" folder of a user key; throws when the key names no folder.
        std::function<QString(const QString& userKey)> audioFolder;
        std::function<QDateTime()> now;
        // Where kept sessions are announced to Home.
        std::shared_ptr<fdn::NotificationCenter> center;
    };

    explicit DictationLifecycleIntegration(Services services, std::shared_ptr<fdn::LogHandler> logHandler = nullptr);
    ~DictationLifecycleIntegration() override;

    QCoro::Task<void> onDelayedInit() override;
    // A sweep already under way goes on.
    void willTerminate() override;

    void applyGate(bool enabled);
    void sweepOrphanedSessionsOncePerUser();
    void cancelActiveDictationSkippingUndoWindow();

    const std::optional<bool>& previousEnabled() const { return m_previousEnabled; }
    const std::set<QString>& sweptUserIds() const { return m_sweptUserIds; }
    // Tests: the last sweep started.
    const fdn::TaskHandle<void>& lastSweep() const { return m_lastSweep; }

private:
    bool isSessionLive() const;
    QCoro::Task<void> runSweep(QString userKey);

    fdn::Logger m_logger;
    Services m_services;
    fdn::TaskHandle<void> m_gateSubscriptionTask;
    std::optional<bool> m_previousEnabled;
    std::set<QString> m_sweptUserIds;
    fdn::TaskHandle<void> m_lastSweep;
};

} // namespace vorela
