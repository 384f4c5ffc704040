#include "Dictation/Manager/offline_recovery_p.h"

#include "Dictation/Manager/manager_log_p.h"
#include "Dictation/Manager/offline_fallback_timeout.h"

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
        const double seconds = budget(infos.back().endTime);
        OfflineFallbackOperation recover = [service = m_service,
                                            infos](std::stop_token) -> QCoro::Task<std::optional<QString>> {
            std::optional<QString> text = co_await service->recoverOffline(infos);
            co_return text;
        };
        const OfflineFallbackOutcome recovered = co_await OfflineFallbackTimeout::run(seconds, std::move(recover), stop,
                                                                                      *m_clock);
        if (recovered.isTimedOut()) {
            abandoned(QStringLiteral("Offline fallback exceeded %1s budget - abandoning to avoid wedging finalize "
                                     "(MAC-3406)."),
                      QStringLiteral("Offline fallback timed out - abandoning"), seconds);
            outcome.outOfTime = true;
        } else {
            outcome.text = recovered.text();
        }
    }
    log(QStringLiteral("Offline fallback result"),
        {{QStringLiteral("hasText"), boolText(outcome.text.has_value())},
         {QStringLiteral("textLength"), QString::number(outcome.text ? outcome.text->size() : 0)}});
    co_return outcome;
}

} // namespace vorela
