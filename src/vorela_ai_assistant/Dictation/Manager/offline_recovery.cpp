#include "Dictation/Manager/offline_recovery_p.h"

#include "Dictation/Manager/manager_log_p.h"
#include "Dictation/Manager/offline_fallback_timeout.h"

#include "Foundation/oneshot.h"
#include "Foundation/task.h"

#include <QDir>

#include <algorithm>

namespace vorela {

using namespace manager_detail;

OfflineRecovery::OfflineRecovery(std::shared_ptr<STTSessionServicing> service,
                                 std::shared_ptr<DictationSessionLogging> logger, fdn::Clock& clock)
    : m_service(std::move(service))
    , m_logger(std::move(logger))
    , m_clock(&clock)
{
}

double OfflineRecovery::budget(std::optional<double> lastEndTime)
{
    if (!lastEndTime)
        return 8;
    return std::min(std::max(1.5 * *lastEndTime, 8.0), 30.0);
}

std::vector<DictationChunkInfo> OfflineRecovery::chunkInfos(QList<DictationSession::Chunk> chunks, double sampleRate,
                                                            std::int64_t channels)
{
    std::stable_sort(chunks.begin(), chunks.end(),
                     [](const DictationSession::Chunk& a, const DictationSession::Chunk& b) {
        return a.index < b.index;
    });
    std::vector<DictationChunkInfo> infos;
    for (const DictationSession::Chunk& chunk : chunks) {
        // No file (a session that keeps none, or audio already cleaned up): nothing to read.
        if (chunk.audioFilePath.isEmpty())
            continue;
        DictationChunkInfo info;
        info.chunkId = chunk.id;
        info.index = chunk.index;
        info.audioFilePath = chunk.audioFilePath;
        info.startTime = chunk.startTime;
        info.endTime = chunk.endTime;
        info.sampleRate = sampleRate;
        info.channels = channels;
        infos.push_back(std::move(info));
    }
    return infos;
}

std::optional<DictationChunkInfo> OfflineRecovery::recordingInfo(const RecordSessionResult& recording,
                                                                 QTemporaryFile& file)
{
    if (recording.audioData.isEmpty())
        return std::nullopt;
    file.setFileTemplate(QDir::tempPath() + QStringLiteral("/vorela-replay-XXXXXX.wav"));
    if (!file.open() || file.write(recording.audioData) != recording.audioData.size() || !file.flush()) {
        processLog().warning(QStringLiteral("Offline replay could not write the recording: ") + file.errorString());
        return std::nullopt;
    }
    DictationChunkInfo info;
    info.chunkId = QUuid::createUuid();
    info.index = 0;
    info.audioFilePath = file.fileName();
    info.startTime = 0;
    info.endTime = recording.duration;
    info.sampleRate = recording.sampleRate;
    info.channels = recording.channels > 0 ? recording.channels : 1;
    return info;
}

void OfflineRecovery::log(const QString& message, const SessionLogMetadata& metadata) const
{
    if (m_logger)
        m_logger->log(SessionLogCategory::stt, message, metadata);
}

QCoro::Task<OfflineRecovery::Outcome> OfflineRecovery::recognize(std::vector<DictationChunkInfo> infos,
                                                                 std::stop_token stop) const
{
    const double seconds = budget(infos.back().endTime);
    const fdn::OneShot<std::optional<QString>> recovered;
    const fdn::TaskHandle<void> work = fdn::spawn([service = m_service, infos, recovered]() -> QCoro::Task<void> {
        std::optional<QString> text = co_await service->recoverOffline(infos);
        recovered.resolve(std::move(text));
    });
    Outcome outcome;
    double allowed = seconds;
    double spent = 0;
    std::int64_t progress = m_service->offlineRecoveryProgress();
    while (true) {
        // The answer stays in the shot: one that comes after a wait ended is taken by the next.
        OfflineFallbackOperation answer = [recovered](std::stop_token token) -> QCoro::Task<std::optional<QString>> {
            const std::optional<std::optional<QString>> text = co_await recovered.wait(token);
            co_return text.value_or(std::nullopt);
        };
        const OfflineFallbackOutcome waited = co_await OfflineFallbackTimeout::run(allowed, std::move(answer), stop,
                                                                                   *m_clock);
        if (!waited.isTimedOut()) {
            outcome.text = waited.text();
            break;
        }
        spent += allowed;
        const std::int64_t now = m_service->offlineRecoveryProgress();
        const bool hearing = now > progress;
        progress = now;
        if (stop.stop_requested() || !hearing || spent >= budgetCeiling) {
            abandoned(QStringLiteral("Offline fallback exceeded %1s budget - abandoning to avoid wedging finalize "
                                     "(MAC-3406)."),
                      QStringLiteral("Offline fallback timed out - abandoning"), spent);
            outcome.outOfTime = true;
            work.cancel();
            break;
        }
        allowed = std::min(progressCheck, budgetCeiling - spent);
        log(QStringLiteral("Offline fallback still hearing - more time given"),
            {{QStringLiteral("spent"), seconds1(spent)}, {QStringLiteral("more"), seconds1(allowed)}});
    }
    co_return outcome;
}

void OfflineRecovery::abandoned(const QString& warning, const QString& message, double seconds) const
{
    processLog().warning(warning.arg(shortest(seconds)));
    log(message, {{QStringLiteral("budget"), seconds1(seconds)}});
}

QCoro::Task<OfflineRecovery::Outcome> OfflineRecovery::run(std::vector<DictationChunkInfo> infos,
                                                           std::stop_token stop) const
{
    log(QStringLiteral("Attempting offline fallback in awaitSTTAndFinalize"),
        {{QStringLiteral("reason"), QStringLiteral("primary STT returned empty")},
         {QStringLiteral("chunkCount"), QString::number(infos.size())}});
    Outcome outcome;
    OfflineFallbackOperation load = [service = m_service](std::stop_token) -> QCoro::Task<std::optional<QString>> {
        co_await service->prepareOfflineRecovery();
        co_return std::nullopt;
    };
    const OfflineFallbackOutcome loaded = co_await OfflineFallbackTimeout::run(loadBudget, std::move(load), stop,
                                                                               *m_clock);
    if (loaded.isTimedOut()) {
        abandoned(QStringLiteral("Offline recognizer not loaded within %1s - abandoning the offline fallback."),
                  QStringLiteral("Offline recognizer load timed out - abandoning"), loadBudget);
        outcome.outOfTime = true;
    } else {
        outcome = co_await recognize(std::move(infos), stop);
    }
    log(QStringLiteral("Offline fallback result"),
        {{QStringLiteral("hasText"), boolText(outcome.text.has_value())},
         {QStringLiteral("textLength"), QString::number(outcome.text ? outcome.text->size() : 0)}});
    co_return outcome;
}

} // namespace vorela
