#pragma once
// What the session factory builds through because it lives elsewhere: the cloud speech-to-text
// session, the speech-to-text service of one dictation and the session manager. Each record
// holds what the factory decides for one dictation; a maker only builds from it.

#include "Database/Cleanup/dictation_file_storages.h"
#include "Dictation/DictionarySnapshot/dictionary_snapshot_providing.h"
#include "Dictation/EditCapture/dictation_edit_capture_servicing.h"
#include "Dictation/SessionManager/dictation_session_managing.h"
#include "Dictation/SpeechToText/stt_session.h"
#include "Dictation/SpeechToText/stt_session_service.h"
#include "Dictation/SpeechToText/stt_terminal_error_tracker.h"
#include "Dictation/dictation_session_logger.h"
#include "Dictation/record_session.h"
#include "Settings/setting.h"
#include "SpeechEngines/Network/network_monitoring.h"

#include "DatabaseKit/sqlite_database_manager.h"
#include "DictationFlow/dictation_setting_value_types.h"
#include "TranscriptFormatting/transcript_formatter.h"

#include "Foundation/clock.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vorela {

// Hands a session log to the cloud session, then to its WebSocket client, each on its own
// serialised object and in that order.
using AttachSessionLogger = std::function<QCoro::Task<void>(std::shared_ptr<DictationSessionLogging>)>;

// The cloud session's inputs; everything not named here takes the session's defaults (a new
// WebSocket client, the default screen-context capture and Opus encoder).
struct CloudSTTSessionConfiguration
{
    // The signed-in user's ID token, refused (fdn::CancellationError) unless the dictation's
    // user is that user.
    std::function<QCoro::Task<QString>(std::stop_token)> tokenProvider{};
    DictionaryContextSnapshot userDictionaryContext{};
    QStringList languageCodes{};
    bool privacyMode = false;
    // The backend's voice-activity detection.
    bool useBackendVAD = false;
    QString loggerLabel = QStringLiteral("com.vorela.ai-assistant.VorelaSTTSession");
    fdn::Duration finalTranscriptionTimeout = std::chrono::seconds(8);
    fdn::Duration tokenFetchTimeout = std::chrono::seconds(5);
};

struct CloudSTTSession
{
    std::shared_ptr<STTSession> session{};
    AttachSessionLogger attachSessionLogger{};
};

// The engine that re-transcribes on the device when the cloud fails.
struct STTFallbackEngineConfiguration
{
    STTServiceBundle bundle{};
    QUuid sessionId{};
    std::shared_ptr<DictationSTTObservability> observability{};
    std::shared_ptr<STTTerminalErrorTracker> terminalErrorTracker{};
};

// One dictation's speech-to-text service. Its failure and voice-activity streams buffer without
// bound; everything else starts empty (no session log, source "Unknown", not started).
struct STTServiceMakingConfiguration
{
    STTServiceBundle bundle{};
    std::shared_ptr<speech::NetworkMonitoring> networkMonitor{};
    bool preferOnline = false;
    bool useBackendVAD = false;
    fdn::Duration transportSendTimeout = std::chrono::seconds(5);
    DictionaryContextSnapshot userDictionaryContext{};
    std::optional<TranscriptFormatting::FormattingContext> formattingContext{};
    QUuid sessionId{};
    // "Vorela Cloud" or "Vorela On Device".
    QString engineName{};
    QString strategyName = QStringLiteral("processedSTT");
    std::shared_ptr<DictationSTTObservability> observability{};
    std::shared_ptr<STTTerminalErrorTracker> terminalErrorTracker{};
    STTFallbackEngineConfiguration fallbackEngine{};
};

// Main thread.
class STTSessionServiceMaking
{
public:
    virtual ~STTSessionServiceMaking() = default;
    virtual CloudSTTSession makeCloudSession(CloudSTTSessionConfiguration configuration) = 0;
    virtual std::shared_ptr<STTSessionServicing> makeService(STTServiceMakingConfiguration configuration) = 0;
};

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

// Main thread.
class DictationSessionManagerMaking
{
public:
    virtual ~DictationSessionManagerMaking() = default;
    virtual std::shared_ptr<DictationSessionManaging> makeManager(
        DictationSessionManagerConfiguration configuration) = 0;
};

} // namespace vorela
