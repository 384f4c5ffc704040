#pragma once
// Wires one dictation session together for each launch: the shared voice-activity detector, the
// user's database and dictation folders, the dictionary snapshot, the on-device and cloud
// speech-to-text sessions, the recording session and the speech-to-text service, handed to a new
// session manager. Keeps no per-session state: one instance serves every launch. Main thread.

#include "Dictation/Making/dictation_session_makers.h"

#include "Authentication/Session/database_accessor_key.h"
#include "Database/database_accessor.h"
#include "Settings/current_user_observing_service.h"
#include "Telemetry/Service/observability.h"

#include "AudioRecordingKit/audio_recorder.h"
#include "VADKit/voice_activity_detector.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>

namespace vorela {

// What one launch asks for.
struct DictationSessionRequest
{
    SessionID sessionID{};
    DictationFlow::DictationEngine engine = DictationFlow::DictationEngine::vorelaCloud;
    // The cloud engine is chosen and the network was reachable.
    bool isOnline = false;
    // The launch must not store the session.
    bool skipPersistence = false;
    bool saveHistory = true;
    bool privacyMode = false;
    std::optional<QString> userId{};
    std::optional<QString> targetAppBundleId{};
    std::optional<QString> targetAppName{};
    std::optional<TranscriptFormatting::FormattingContext> formattingContextOverride{};
    // Already normalised.
    QStringList languageCodes{};
    // Prepared.
    std::shared_ptr<AudioRecordingKit::AudioRecorder> recorder{};
    bool autoSwitchOnDeviceConnect = false;
};

// The process's detector for a configuration, or null when none can be made.
using VoiceActivityDetectorProvider =
    std::function<QCoro::Task<std::shared_ptr<VADKit::VoiceActivityDetector>>(VADKit::VADConfiguration)>;

// The shared Silero detector.
VoiceActivityDetectorProvider sharedVoiceActivityDetector();

struct DictationSessionFactoryServices
{
    // ID tokens of the cloud session; the auto-copy setting.
    std::shared_ptr<CurrentUserObservingService> authIntegration{};
    std::shared_ptr<DatabaseAccessor> databaseAccessor{};
    std::shared_ptr<speech::NetworkMonitoring> networkMonitor{};
    std::shared_ptr<DictationSTTObservability> dictationSTTObservability{};
    // Telemetry of clean-up failures.
    std::shared_ptr<AppObservability> appObservability{};
    std::shared_ptr<DictationEditCaptureServicing> dictationEditCaptureService{};

    VoiceActivityDetectorProvider detectorProvider = sharedVoiceActivityDetector();
    std::shared_ptr<OfflineSTTSessionProviding> offlineSessionProvider{};
    std::shared_ptr<DictionarySnapshotProviding> dictionarySnapshotProvider{};
    std::shared_ptr<STTSessionServiceMaking> sttServiceMaker{};
    std::shared_ptr<DictationSessionManagerMaking> managerMaker{};
};

class DictationSessionFactory
{
public:
    // Every service must be set.
    explicit DictationSessionFactory(DictationSessionFactoryServices services);
    DictationSessionFactory(const DictationSessionFactory&) = delete;
    DictationSessionFactory& operator=(const DictationSessionFactory&) = delete;

    // Throws DictationSessionError recordingStartFailed(vadInitializationFailed) when there is no
    // detector, and whatever opening the user's database or folders throws, unchanged; once
    // `stop` has fired, fdn::CancellationError at the next step, so a cancelled launch builds no
    // manager. Before an error leaves, the work still running is cancelled and awaited and
    // nothing built survives.
    QCoro::Task<std::shared_ptr<DictationSessionManaging>> makeSession(DictationSessionRequest request,
                                                                       std::stop_token stop = {});

    // "dictation.session_purge.failed" for a session file the manager could not remove.
    static void reportCleanupFailure(const AppObservability& observability, const QUuid& sessionId,
                                     const QString& artifact, std::exception_ptr error);
    // "directory_creation_failed", ..., "session_not_found", "database_error" or "unclassified".
    static QString cleanupFailureReason(std::exception_ptr error);

private:
    DictationSessionFactoryServices m_services;
};

} // namespace vorela
