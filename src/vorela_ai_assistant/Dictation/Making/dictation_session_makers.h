#pragma once
// What the session factory builds through because it lives elsewhere: the cloud speech-to-text
// session, the speech-to-text service of one dictation and the session manager. Each record
// holds what the factory decides for one dictation; a maker only builds from it.

#include "Database/Cleanup/dictation_file_storages.h"
#include "Dictation/Recognition/DictionarySnapshot/dictionary_snapshot_providing.h"
#include "Dictation/Contracts/EditCapture/dictation_edit_capture_servicing.h"
#include "Dictation/Contracts/Manager/dictation_session_manager_configuration.h"
#include "Dictation/Contracts/Manager/dictation_session_managing.h"
#include "Dictation/Recognition/SpeechToText/stt_session.h"
#include "Dictation/Recognition/SpeechToText/stt_session_service.h"
#include "Dictation/Recognition/SpeechToText/speech_to_text_service.h"
#include "Dictation/Recognition/SpeechToText/stt_terminal_error_tracker.h"
#include "DictationSession/dictation_session_logger.h"
#include "Dictation/Input/Recording/record_session.h"
#include "Settings/setting.h"
#include "Network/network_monitoring.h"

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

// One dictation's speech-to-text service: its settings, with the application's network monitor
// and the fallback engine the maker turns into the service's network view and offline recovery.
// Its failure and voice-activity streams buffer without bound; everything else starts empty (no
// session log, source "Unknown", not started).
struct STTServiceMakingConfiguration : STTSessionServiceSettings
{
    std::shared_ptr<speech::NetworkMonitoring> networkMonitor{};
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

// Main thread.
class DictationSessionManagerMaking
{
public:
    virtual ~DictationSessionManagerMaking() = default;
    virtual std::shared_ptr<DictationSessionManaging> makeManager(
        DictationSessionManagerConfiguration configuration) = 0;
};

} // namespace vorela
