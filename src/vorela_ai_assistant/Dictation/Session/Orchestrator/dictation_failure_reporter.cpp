#include "Dictation/Session/Orchestrator/dictation_failure_reporter.h"

#include "Database/Cleanup/dictation_file_storages.h"
#include "Dictation/Contracts/Manager/dictation_session_managing.h"
#include "Dictation/Contracts/Manager/session_manager_values.h"
#include "Dictation/Input/Recording/record_session.h"
#include "Platform/ProcessInfo/process_info_source.h"
#include "Settings/current_user_observing_service.h"

#include "Foundation/executor.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <initializer_list>

namespace vorela {

namespace {

bool containsAny(const QString& text, std::initializer_list<const char*> phrases)
{
    return std::any_of(phrases.begin(), phrases.end(),
                       [&text](const char* phrase) { return text.contains(QLatin1String(phrase)); });
}

QString bundleText(const AppBundleInfo& bundle, const QString& key)
{
    if (!bundle.infoDictionary)
        return QStringLiteral("?");
    const QVariant value = bundle.infoDictionary->value(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QStringLiteral("?");
}

QString versionText(Platform::ProcessInfoSource& processInfo)
{
    const Platform::OperatingSystemVersion version = processInfo.operatingSystemVersion();
    return QStringLiteral("%1.%2.%3").arg(version.major).arg(version.minor).arg(version.patch);
}

struct ReportInputs
{
    QUuid sessionId;
    QString userId;
    std::exception_ptr error;
    std::shared_ptr<DictationSessionManaging> manager;
    std::optional<double> sessionDuration;
    std::optional<QString> appName;
    std::optional<QString> bundleId;
    QString engineName;
};

QCoro::Task<std::optional<QByteArray>> readSessionLog(std::shared_ptr<DictationSessionManaging> manager,
                                                      std::optional<DictationFolders> folders, QUuid sessionId)
{
    const std::shared_ptr<DictationSessionLogging> logger = manager ? manager->sessionLogger() : nullptr;
    if (!logger || !folders)
        co_return std::nullopt;
    co_await logger->finalize();
    const QString path = QDir(folders->logs).filePath(DictationSessionLogStorage::logFileName(sessionId));
    if (!QFileInfo(path).isFile())
        co_return std::nullopt;
    try {
        DictationSessionLogStorage storage(folders->logs);
        co_return co_await storage.readLog(sessionId);
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace

DictationFailureReporter::DictationFailureReporter(
    std::shared_ptr<DictationFailureReportServiceProtocol> failureReportService,
    std::shared_ptr<CurrentUserObservingService> authIntegration, Platform::ProcessInfoSource* processInfo,
    std::optional<AppBundleInfo> bundle)
    : m_failureReportService(std::move(failureReportService))
    , m_authIntegration(std::move(authIntegration))
    , m_processInfo(processInfo ? processInfo : &Platform::systemProcessInfo())
    , m_bundle(bundle ? std::move(*bundle) : AppBundleInfo::main())
{
}

QString DictationFailureReporter::categoryOf(const std::exception_ptr& error)
{
    const std::optional<RecordSessionError> recordError = DictationSessionError::wrapping(error);
    if (recordError && recordError->errorCase() == RecordSessionError::Case::noDevicesAvailable)
        return QStringLiteral("no_input_devices");
    const QString text = SessionErrorValue(error).text().toLower();
    if (containsAny(text, {"not determined", "not authorized"}))
        return QStringLiteral("no_permission");
    if (containsAny(text, {"permission", "denied"}))
        return QStringLiteral("permission_denied");
    if (containsAny(text, {"device", "microphone", "audio unit"}))
        return QStringLiteral("device_unavailable");
    if (containsAny(text, {"network", "url"}))
        return QStringLiteral("network");
    if (containsAny(text, {"timeout"}))
        return QStringLiteral("stt_timeout");
    if (containsAny(text, {"stt", "speech", "transcri"}))
        return QStringLiteral("stt_unavailable");
    if (containsAny(text, {"vad"}))
        return QStringLiteral("vad_failure");
    return QStringLiteral("unknown");
}

QStringList DictationFailureReporter::chunkFilePaths(const QString& sessionAudioFolder)
{
    const QDir folder(sessionAudioFolder);
    if (!folder.exists())
        return {};
    QStringList paths;
    const QFileInfoList entries = folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo& entry : entries) {
        if (entry.suffix() == QLatin1String("wav"))
            paths.append(entry.filePath());
    }
    return paths;
}

void DictationFailureReporter::report(std::optional<QUuid> sessionId, std::exception_ptr error,
                                      std::shared_ptr<DictationSessionManaging> manager, std::optional<QString> appName,
                                      std::optional<QString> bundleId, QString engineName)
{
    ReportInputs inputs;
    inputs.sessionId = sessionId ? *sessionId : manager ? manager->sessionId() : QUuid::createUuid();
    inputs.userId = QStringLiteral("anonymous");
    if (m_authIntegration) {
        if (const AuthenticationModule::UserPtr user = m_authIntegration->currentUser())
            inputs.userId = user->uid();
    }
    if (manager) {
        if (const std::shared_ptr<RecordSession> recording = manager->recordSession())
            inputs.sessionDuration = recording->currentDuration();
    }
    inputs.error = std::move(error);
    inputs.manager = std::move(manager);
    inputs.appName = std::move(appName);
    inputs.bundleId = std::move(bundleId);
    inputs.engineName = std::move(engineName);

    fdn::spawn(
        fdn::mainExecutor(),
        [inputs = std::move(inputs), service = m_failureReportService, processInfo = m_processInfo,
         bundle = m_bundle]() -> QCoro::Task<void> {
            // An id that names no folder of its own (a user id with a path in it) reads nothing.
            std::optional<DictationFolders> folders;
            try {
                folders = DictationFolders::forUser(inputs.userId);
            } catch (...) {
            }
            std::optional<QByteArray> logData = co_await readSessionLog(inputs.manager, folders, inputs.sessionId);
            const QStringList chunkPaths = folders
                ? chunkFilePaths(
                    QDir(folders->audio).filePath(QStringLiteral("sessions/") + sessionFolderName(inputs.sessionId)))
                : QStringList();

            DictationFailureReport::ReportMetadata metadata;
            metadata.macOSVersion = versionText(*processInfo);
            metadata.appVersion = bundleText(bundle, QStringLiteral("CFBundleShortVersionString"));
            metadata.buildNumber = bundleText(bundle, QStringLiteral("CFBundleVersion"));
            metadata.engine = inputs.engineName;
            metadata.sessionMode = QStringLiteral("processed");
            metadata.sessionDuration = inputs.sessionDuration;
            metadata.chunkCount = chunkPaths.size();
            metadata.targetApp = inputs.appName;
            metadata.targetBundleId = inputs.bundleId;
            if (service)
                co_await service->reportFailure(inputs.sessionId, inputs.userId, inputs.error, std::move(logData),
                                                chunkPaths, std::move(metadata));
        });
}

} // namespace vorela
