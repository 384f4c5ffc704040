#pragma once
// Files a failure report for a dictation that failed at start, at commit or while its result was
// processed: the session, recording and user context, the session log and the chunk audio from
// disk, handed to the failure-report service. Also the short failure category the dictation
// analytics send as the error code. Main thread; nothing here fails towards its caller.

#include "Dictation/Contracts/Results/dictation_failure_reporting.h"
#include "Dictation/Contracts/Session/orchestrator_services.h"
#include "Telemetry/Service/app_environment.h"

#include <QString>
#include <QStringList>
#include <QUuid>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace Platform {
class ProcessInfoSource;
}

namespace vorela {

class CurrentUserObservingService;

class DictationFailureReporter final : public DictationFailureReporting
{
public:
    // `processInfo` and `bundle` give the system version and this program's version texts;
    // the running system and this program unless a test replaces them.
    DictationFailureReporter(std::shared_ptr<DictationFailureReportServiceProtocol> failureReportService,
                             std::shared_ptr<CurrentUserObservingService> authIntegration,
                             Platform::ProcessInfoSource* processInfo = nullptr,
                             std::optional<AppBundleInfo> bundle = std::nullopt);

    void report(std::optional<QUuid> sessionId, std::exception_ptr error,
                std::shared_ptr<DictationSessionManaging> manager, std::optional<QString> appName,
                std::optional<QString> bundleId, QString engineName) override;
    QString failureCategory(std::exception_ptr error) const override { return categoryOf(error); }

    // The first that matches: "no_input_devices" (no microphone, as a recording error or the
    // cause of a failed recording start), then by the error's lower-cased text "no_permission",
    // "permission_denied", "device_unavailable", "network", "stt_timeout", "stt_unavailable",
    // "vad_failure"; "unknown" otherwise.
    static QString categoryOf(const std::exception_ptr& error);

    // The ".wav" files of a session's audio folder in ascending name order; none when the
    // folder is missing or cannot be listed.
    static QStringList chunkFilePaths(const QString& sessionAudioFolder);

private:
    std::shared_ptr<DictationFailureReportServiceProtocol> m_failureReportService;
    std::shared_ptr<CurrentUserObservingService> m_authIntegration;
    Platform::ProcessInfoSource* m_processInfo;
    AppBundleInfo m_bundle;
};

} // namespace vorela
