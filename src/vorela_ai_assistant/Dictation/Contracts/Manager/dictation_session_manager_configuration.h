#pragma once
// What the session factory decides for one dictation's session manager; the manager is built
// from it alone.

#include "Dictation/Contracts/EditCapture/dictation_edit_capture_servicing.h"
#include "Dictation/Contracts/Manager/session_manager_values.h"
#include "Dictation/Recognition/SpeechToText/stt_session_service.h"
#include "DictationSession/dictation_session_log_storage_protocol.h"
#include "Dictation/Input/Recording/record_session.h"
#include "Settings/setting.h"

#include "DatabaseKit/sqlite_database_manager.h"
#include "DictationFlow/dictation_setting_value_types.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace vorela {

// The audio store lives with the per-user files, above this folder; the record only holds it.
class DictationAudioFileStorageProtocol;

// Hands a session log to the cloud session, then to its WebSocket client, each on its own
// serialised object and in that order.
using AttachSessionLogger = std::function<QCoro::Task<void>(std::shared_ptr<DictationSessionLogging>)>;

// One dictation's session manager. Its state and voice-activity streams buffer without bound;
// everything else starts empty (no session log, no current session, indices 0, not stopping).
// The manager inserts the final text through its own standard insertion.
struct DictationSessionManagerConfiguration
{
    QUuid sessionId{};
    DictationStrategyType strategyType = DictationStrategyType::processedSTT;
    bool requiresProcessingPhase = true;
    bool persistsSession = false;
    std::shared_ptr<RecordSession> recordSession{};
    // The session's user's database, present only when the session is kept: the manager's
    // session store writes through it. Absent, the session store keeps nothing.
    std::shared_ptr<DatabaseKit::SQLiteDatabaseManager> database{};
    // Without a database for a session that is kept: why it could not be opened, and whose it is.
    // The session store then holds the rows for that user until the database opens, so that the
    // stop says why the dictation is not in the history yet.
    std::exception_ptr databaseUnavailable{};
    QString databaseOwner{};
    std::shared_ptr<DictationAudioFileStorageProtocol> audioFileStorage{};
    // Absent: the session writes no session log.
    std::shared_ptr<DictationSessionLogStorageProtocol> logStorage{};
    std::shared_ptr<STTSessionServicing> sttSessionService{};
    // Handed over unread; the stop reads it.
    SettingPtr<bool> autoCopySetting{};
    double minChunkDuration = 0.5;
    double sttTimeoutDuration = 20;
    std::optional<QString> targetAppName{};
    std::optional<QString> targetAppBundleId{};
    DictationFlow::DictationEngine engine = DictationFlow::DictationEngine::vorelaCloud;
    bool isOnline = false;
    AttachSessionLogger attachOnlineSTTLogger{};
    // Edit capture's hook for just before the final text is pasted, or none.
    std::function<std::optional<CaptureBoundaryPreparer>()> onWillPasteFinalTextProvider{};
    // A session file the manager failed to remove: the artifact's name and the error.
    std::function<void(const QString& artifact, std::exception_ptr error)> reportCleanupFailure{};
};

} // namespace vorela
