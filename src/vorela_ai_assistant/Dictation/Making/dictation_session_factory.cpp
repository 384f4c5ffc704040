#include "Dictation/Making/dictation_session_factory.h"

#include "Database/DictationSessions/dictation_storage_error.h"
#include "Database/DictationSessions/held_history_rows.h"
#include "DictationSession/dictation_startup_trace.h"
#include "Settings/user_preferences_interactor.h"

#include "AuthenticationModule/auth_telemetry.h"
#include "VADKit/vad_factory.h"

#include "Foundation/attempt.h"
#include "Foundation/errors.h"
#include "Foundation/log.h"
#include "Foundation/task.h"
#include "Foundation/type_name.h"

#include <utility>

namespace vorela {

namespace {

using DictationFlow::DictationEngine;

const QString anonymousOwner = QStringLiteral("anonymous");

// Each on the trace current at that moment, if any. Labels come as plain text: string literals
// of Qt's kind do not compile inside the coroutine.
void mark(const char* label)
{
    if (const auto trace = DictationStartupTrace::current())
        trace->mark(QString::fromLatin1(label));
}

void beginSpan(const char* label)
{
    if (const auto trace = DictationStartupTrace::current())
        trace->beginSpan(QString::fromLatin1(label));
}

void endSpan(const char* label)
{
    if (const auto trace = DictationStartupTrace::current())
        trace->endSpan(QString::fromLatin1(label));
}

const QString strategyName = QStringLiteral("processedSTT");

QString engineName(DictationEngine engine)
{
    return engine == DictationEngine::parakeetMultilingual ? QStringLiteral("Vorela On Device")
                                                           : QStringLiteral("Vorela Cloud");
}

// The user's stores, made from the database that was opened for them, or with why it could not be.
struct Storages
{
    DatabaseAccessor::DatabasePtr database;
    std::exception_ptr databaseUnavailable;
    std::shared_ptr<DictationAudioFileStorage> audio;
    std::shared_ptr<DictationSessionLogStorage> logs;
};

void logDatabaseUnavailable(const std::exception_ptr& failure)
{
    const fdn::Logger logger(QStringLiteral("com.vorela.ai-assistant.DictationSessionFactory"));
    logger.error(QStringLiteral("The user's database could not be opened; the dictation's row is held until it "
                                "opens: ")
                 + DatabaseKit::errorDescription(failure));
}

QCoro::Task<Storages> openStorages(std::shared_ptr<DatabaseAccessor> accessor, QString owner)
{
    Storages storages;
    // A database that will not open (a full disk) keeps no words from being typed; the next
    // dictation asks again.
    auto databaseCall = [&] { return accessor->database(owner); };
    auto databaseAttempt = co_await fdn::attempt(databaseCall);
    std::exception_ptr failure = std::move(databaseAttempt).into(storages.database);
    if (failure && fdn::isCancellation(failure))
        std::rethrow_exception(failure);
    if (failure) {
        logDatabaseUnavailable(failure);
        storages.databaseUnavailable = failure;
    } else if (HeldHistoryRows::process().holdsAny(owner)) {
        // Rows held by a dictation that began before the database opened again.
        fdn::spawn(fdn::mainExecutor(), [database = storages.database, owner] {
            return HeldHistoryRows::process().storeInto(owner, database);
        });
    }
    // Refuses an owner that names no folder of its own.
    const DictationFolders folders = DictationFolders::forUser(owner);
    storages.audio = std::make_shared<DictationAudioFileStorage>(folders.audio);
    storages.logs = std::make_shared<DictationSessionLogStorage>(folders.logs);
    co_return storages;
}

RecordSessionConfiguration recordSessionConfiguration(const DictationSessionRequest& request, bool streaming)
{
    RecordSessionConfiguration configuration;
    AudioRecordingKit::AudioRecordingConfiguration& audio = configuration.audioConfiguration;
    audio.sampleRate = 16000.0;
    audio.channels = 1;
    audio.bitDepth = 16;
    audio.levelUpdateInterval = 0.1;
    audio.autoSwitchToDefaultOnDisconnect = false;
    audio.autoSwitchOnDeviceConnect = request.autoSwitchOnDeviceConnect;
    audio.autoSwitchOnDefaultChange = false;
    audio.pauseOnInterruption = true;
    audio.replaysPrerollLeadIn = true;
    audio.duckingConfiguration = AudioRecordingKit::AudioDuckingConfiguration::defaultValue();
    configuration.vadConfiguration = VADKit::VADConfiguration::defaultConfiguration();
    configuration.exportFormat = AudioRecordingKit::AudioExportFormat::wav;
    if (streaming)
        configuration.transportChunkInterval = 1.0;
    return configuration;
}

// The domain and code an error has as a platform error: the module-qualified type name and the
// case's position for errors with cases.
struct PlatformErrorFacts
{
    QString domain;
    qint64 code = 0;
};

PlatformErrorFacts platformErrorFacts(const std::exception& error)
{
    if (const auto* own = dynamic_cast<const AuthenticationModule::AuthError*>(&error))
        return {own->domain(), own->code()};
    QString domain = fdn::typeName(typeid(error));
    domain.replace(QStringLiteral("::"), QStringLiteral("."));
    if (const auto* file = dynamic_cast<const DictationFileError*>(&error))
        return {domain, static_cast<qint64>(file->kind())};
    if (const auto* storage = dynamic_cast<const DictationStorageError*>(&error))
        return {domain, static_cast<qint64>(storage->errorCase())};
    if (const auto* recording = dynamic_cast<const RecordSessionError*>(&error))
        return {domain, static_cast<qint64>(recording->errorCase())};
    return {domain, 1};
}

QString fileErrorReason(DictationFileError::Kind kind)
{
    switch (kind) {
    case DictationFileError::Kind::directoryCreationFailed:
        return QStringLiteral("directory_creation_failed");
    case DictationFileError::Kind::diskFull:
        return QStringLiteral("disk_full");
    case DictationFileError::Kind::permissionDenied:
        return QStringLiteral("permission_denied");
    case DictationFileError::Kind::writeFailed:
        return QStringLiteral("write_failed");
    case DictationFileError::Kind::readFailed:
        return QStringLiteral("read_failed");
    case DictationFileError::Kind::fileNotFound:
        return QStringLiteral("file_not_found");
    }
    return QStringLiteral("unclassified");
}

// What the launch's choices decide.
struct Decisions
{
    bool cloud = false;
    // The cloud engine on a reachable network: transport chunks, the backend's voice activity.
    bool streaming = false;
    // Stored and with a session log.
    bool persisting = false;
    QString owner;
};

Decisions decide(const DictationSessionRequest& request)
{
    Decisions decisions;
    decisions.cloud = request.engine == DictationEngine::vorelaCloud;
    decisions.streaming = decisions.cloud && request.isOnline;
    decisions.persisting = !request.skipPersistence && request.saveHistory;
    decisions.owner = request.userId.value_or(anonymousOwner);
    return decisions;
}

fdn::TaskHandle<std::shared_ptr<VADKit::VoiceActivityDetector>> spawnDetector(VoiceActivityDetectorProvider provider)
{
    return fdn::spawn(fdn::mainExecutor(), [provider = std::move(provider)] {
        return provider(VADKit::VADConfiguration::defaultConfiguration());
    });
}

fdn::TaskHandle<Storages> spawnStorages(std::shared_ptr<DatabaseAccessor> accessor, QString owner)
{
    return fdn::spawn(fdn::mainExecutor(), [accessor = std::move(accessor), owner = std::move(owner)] {
        return openStorages(accessor, owner);
    });
}

fdn::TaskHandle<std::shared_ptr<STTSession>> spawnOfflineSession(std::shared_ptr<OfflineSTTSessionProviding> provider,
                                                                 DictationEngine engine, QStringList languageCodes)
{
    return fdn::spawn(fdn::mainExecutor(), [provider = std::move(provider), engine, codes = std::move(languageCodes)] {
        if (engine == DictationEngine::parakeetMultilingual)
            return provider->forStrategy(OfflineSTTStrategy::parakeet, codes);
        return provider->makePreferredSession(codes);
    });
}

std::exception_ptr noDetectorError()
{
    return std::make_exception_ptr(DictationSessionError::recordingStartFailed(
        std::make_exception_ptr(RecordSessionError::vadInitializationFailed())));
}

// Cancels the work that has not delivered and waits for it to end, so nothing it builds
// outlives the failed call.
QCoro::Task<void> abandon(fdn::AnyTask first, fdn::AnyTask second)
{
    first.cancel();
    second.cancel();
    co_await first.finished();
    co_await second.finished();
}

struct ChosenStores
{
    DatabaseAccessor::DatabasePtr database;
    std::exception_ptr databaseUnavailable;
    std::shared_ptr<DictationAudioFileStorageProtocol> audio;
    std::shared_ptr<DictationSessionLogStorageProtocol> logs;
};

// A session that is not kept gets stores that keep nothing and no session log.
ChosenStores chooseStores(const Storages& storages, bool persisting)
{
    if (persisting)
        return {storages.database, storages.databaseUnavailable, storages.audio, storages.logs};
    return {nullptr, nullptr, std::make_shared<NoOpDictationAudioFileStorage>(), nullptr};
}

TranscriptFormatting::FormattingContext chooseFormattingContext(const DictationSessionRequest& request)
{
    if (request.formattingContextOverride)
        return *request.formattingContextOverride;
    TranscriptFormatting::FormattingContext context;
    context.kind = TranscriptFormatting::FormattingContext::Kind::auto_;
    context.bundleIdentifier = request.targetAppBundleId;
    return context;
}

CloudSTTSessionConfiguration cloudSessionConfiguration(const std::shared_ptr<CurrentUserObservingService>& auth,
                                                       const DictationSessionRequest& request,
                                                       const DictionaryContextSnapshot& snapshot, bool streaming)
{
    CloudSTTSessionConfiguration configuration;
    configuration.tokenProvider = [auth, userId = request.userId](std::stop_token stop) {
        return auth->fetchIdToken(userId, std::move(stop));
    };
    configuration.userDictionaryContext = snapshot;
    configuration.languageCodes = request.languageCodes;
    configuration.privacyMode = request.privacyMode;
    configuration.useBackendVAD = streaming;
    return configuration;
}

STTServiceMakingConfiguration serviceConfiguration(const DictationSessionFactoryServices& services,
                                                   const DictationSessionRequest& request, const Decisions& decisions,
                                                   std::shared_ptr<STTSession> cloudSession,
                                                   std::shared_ptr<STTSession> offlineSession,
                                                   const DictionaryContextSnapshot& snapshot,
                                                   const TranscriptFormatting::FormattingContext& formattingContext)
{
    STTServiceMakingConfiguration configuration;
    configuration.bundle = STTServiceBundle{std::move(cloudSession), std::move(offlineSession)};
    configuration.networkMonitor = services.networkMonitor;
    configuration.preferOnline = decisions.cloud;
    configuration.useBackendVAD = decisions.streaming;
    configuration.transportSendTimeout = std::chrono::seconds(5);
    configuration.userDictionaryContext = snapshot;
    configuration.formattingContext = formattingContext;
    configuration.sessionId = request.sessionID.rawValue;
    configuration.engineName = engineName(request.engine);
    configuration.strategyName = strategyName;
    configuration.observability = services.dictationSTTObservability;
    configuration.terminalErrorTracker = std::make_shared<STTTerminalErrorTracker>();
    configuration.fallbackEngine = STTFallbackEngineConfiguration{
        configuration.bundle, configuration.sessionId, configuration.observability, configuration.terminalErrorTracker};
    return configuration;
}

// The setting itself, unread: the stop reads its value.
SettingPtr<bool> autoCopy(const CurrentUserObservingService& auth)
{
    if (const auto interactor = auth.preferencesInteractor())
        return interactor->dictation()->autoCopy;
    return nullptr;
}

DictationSessionManagerConfiguration managerConfiguration(
    const DictationSessionFactoryServices& services, const DictationSessionRequest& request, const Decisions& decisions,
    std::shared_ptr<RecordSession> recordSession, const ChosenStores& stores,
    std::shared_ptr<STTSessionServicing> service, SettingPtr<bool> autoCopySetting, const CloudSTTSession& cloudSession)
{
    const QUuid sessionId = request.sessionID.rawValue;
    DictationSessionManagerConfiguration configuration;
    configuration.sessionId = sessionId;
    configuration.strategyType = DictationStrategyType::processedSTT;
    configuration.requiresProcessingPhase = true;
    configuration.persistsSession = decisions.persisting;
    configuration.recordSession = std::move(recordSession);
    configuration.database = stores.database;
    configuration.databaseUnavailable = stores.databaseUnavailable;
    configuration.databaseOwner = decisions.owner;
    configuration.audioFileStorage = stores.audio;
    configuration.logStorage = stores.logs;
    configuration.sttSessionService = std::move(service);
    configuration.autoCopySetting = std::move(autoCopySetting);
    configuration.minChunkDuration = 0.5;
    configuration.sttTimeoutDuration = 20;
    configuration.targetAppName = request.targetAppName;
    configuration.targetAppBundleId = request.targetAppBundleId;
    configuration.engine = request.engine;
    configuration.isOnline = request.isOnline;
    configuration.attachOnlineSTTLogger = cloudSession.attachSessionLogger;
    configuration.onWillPasteFinalTextProvider = [weak = std::weak_ptr(services.dictationEditCaptureService),
                                                  id = request.sessionID]() -> std::optional<CaptureBoundaryPreparer> {
        if (const auto editCapture = weak.lock())
            return editCapture->captureBoundaryPreparer(id);
        return std::nullopt;
    };
    configuration.reportCleanupFailure =
        [observability = services.appObservability, sessionId](const QString& artifact, std::exception_ptr error) {
        DictationSessionFactory::reportCleanupFailure(*observability, sessionId, artifact, std::move(error));
    };
    return configuration;
}

const ObservabilityEventSpec sessionPurgeFailed{TelemetryEventName(QStringLiteral("dictation.session_purge.failed")),
                                                TelemetrySeverity::error, TelemetryRoute::cloudSignal,
                                                TelemetryPrivacyClass::operational, TelemetryCardinality::low};

} // namespace

VoiceActivityDetectorProvider sharedVoiceActivityDetector()
{
    return [](VADKit::VADConfiguration configuration) -> QCoro::Task<std::shared_ptr<VADKit::VoiceActivityDetector>> {
        std::shared_ptr<VADKit::VoiceActivityDetector> detector = co_await VADKit::VADFactory::sharedSilero(
            configuration);
        co_return detector;
    };
}

DictationSessionFactory::DictationSessionFactory(DictationSessionFactoryServices services)
    : m_services(std::move(services))
{
}

QCoro::Task<std::shared_ptr<DictationSessionManaging>> DictationSessionFactory::makeSession(
    DictationSessionRequest request, std::stop_token stop)
{
    mark("factory.entry");

    const Decisions decisions = decide(request);

    // The three pieces of work start together and belong to this call.
    const fdn::TaskHandle<std::shared_ptr<VADKit::VoiceActivityDetector>> detectorTask = spawnDetector(
        m_services.detectorProvider);
    const fdn::TaskHandle<Storages> storagesTask = spawnStorages(m_services.databaseAccessor, decisions.owner);
    const fdn::TaskHandle<std::shared_ptr<STTSession>> offlineTask = spawnOfflineSession(
        m_services.offlineSessionProvider, request.engine, request.languageCodes);
    const std::stop_callback cancelWork(stop, [detectorTask, storagesTask, offlineTask] {
        detectorTask.cancel();
        storagesTask.cancel();
        offlineTask.cancel();
    });

    std::shared_ptr<VADKit::VoiceActivityDetector> detector;
    auto detectorAttempt = co_await fdn::attempt(detectorTask.value());
    std::exception_ptr failure = std::move(detectorAttempt).into(detector);
    if (!failure && stop.stop_requested())
        failure = std::make_exception_ptr(fdn::CancellationError());
    if (!failure && !detector)
        failure = noDetectorError();
    if (failure) {
        QCoro::Task<void> leaving = abandon(storagesTask, offlineTask);
        co_await std::move(leaving);
        std::rethrow_exception(failure);
    }
    mark("factory.vadReady");

    Storages storages;
    auto storagesAttempt = co_await fdn::attempt(storagesTask.value());
    failure = std::move(storagesAttempt).into(storages);
    if (!failure && stop.stop_requested())
        failure = std::make_exception_ptr(fdn::CancellationError());
    if (failure) {
        QCoro::Task<void> leaving = abandon(offlineTask, fdn::AnyTask());
        co_await std::move(leaving);
        std::rethrow_exception(failure);
    }
    mark("factory.storageReady");

    const ChosenStores stores = chooseStores(storages, decisions.persisting);
    const std::shared_ptr<RecordSession> recordSession = RecordSession::create(
        request.recorder, detector, recordSessionConfiguration(request, decisions.streaming));

    beginSpan("factory.dictionarySnapshot");
    const DictionaryContextSnapshot snapshot = co_await m_services.dictionarySnapshotProvider->makeDictionarySnapshot(
        request.userId);
    endSpan("factory.dictionarySnapshot");

    const TranscriptFormatting::FormattingContext formattingContext = chooseFormattingContext(request);

    const std::shared_ptr<STTSession> offlineSession = co_await offlineTask.value();
    if (stop.stop_requested())
        throw fdn::CancellationError();
    mark("factory.offlineSessionReady");

    beginSpan("factory.sttServiceBuild");
    const CloudSTTSession cloudSession = m_services.sttServiceMaker->makeCloudSession(
        cloudSessionConfiguration(m_services.authIntegration, request, snapshot, decisions.streaming));
    const std::shared_ptr<STTSessionServicing> service = m_services.sttServiceMaker->makeService(serviceConfiguration(
        m_services, request, decisions, cloudSession.session, offlineSession, snapshot, formattingContext));
    endSpan("factory.sttServiceBuild");

    const SettingPtr<bool> autoCopySetting = autoCopy(*m_services.authIntegration);

    mark("factory.managerConstructed");

    co_return m_services.managerMaker->makeManager(managerConfiguration(
        m_services, request, decisions, recordSession, stores, service, autoCopySetting, cloudSession));
}

QString DictationSessionFactory::cleanupFailureReason(std::exception_ptr error)
{
    try {
        std::rethrow_exception(std::move(error));
    } catch (const DictationAudioFileError& e) {
        return fileErrorReason(e.kind());
    } catch (const DictationSessionLogError& e) {
        return fileErrorReason(e.kind());
    } catch (const DictationStorageError& e) {
        return e.errorCase() == DictationStorageError::Case::sessionNotFound ? QStringLiteral("session_not_found")
                                                                             : QStringLiteral("database_error");
    } catch (...) {
    }
    return QStringLiteral("unclassified");
}

void DictationSessionFactory::reportCleanupFailure(const AppObservability& observability, const QUuid& sessionId,
                                                   const QString& artifact, std::exception_ptr error)
{
    QString typeName = QStringLiteral("unknown");
    PlatformErrorFacts facts{typeName, 1};
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        typeName = errorTypeName(e);
        facts = platformErrorFacts(e);
    } catch (...) {
    }
    const TelemetryAttributes attributes{
        {TelemetryAttributeKey("error.type"), TelemetryValue(typeName)},
        {TelemetryAttributeKey("error.domain"), TelemetryValue(facts.domain)},
        {TelemetryAttributeKey("error.code"), TelemetryValue(facts.code)},
        {TelemetryAttributeKey("cleanup.artifact"), TelemetryValue(artifact)},
        {TelemetryAttributeKey("cleanup.reason"), TelemetryValue(cleanupFailureReason(error))},
    };
    observability.makeScope(TelemetryFeatureArea::dictation, sessionId, {}).emit(sessionPurgeFailed, attributes);
}

} // namespace vorela
