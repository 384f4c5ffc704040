#include "Dictation/Manager/offline_recovery_p.h"

#include "Dictation/Manager/manager_log_p.h"
#include "Dictation/Manager/offline_fallback_timeout.h"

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

void OfflineRecovery::log(const QString& message, const SessionLogMetadata& metadata) const
{
    if (m_logger)
        m_logger->log(SessionLogCategory::stt, message, metadata);
}

QCoro::Task<std::optional<QString>> OfflineRecovery::run(std::vector<DictationChunkInfo> infos,
                                                         std::stop_token stop) const
{
    log(QStringLiteral("Attempting offline fallback in awaitSTTAndFinalize"),
        {{QStringLiteral("reason"), QStringLiteral("primary STT returned empty")},
         {QStringLiteral("chunkCount"), QString::number(infos.size())}});
    const double seconds = budget(infos.back().endTime);
    OfflineFallbackOperation recover = [service = m_service,
                                        infos](std::stop_token) -> QCoro::Task<std::optional<QString>> {
        std::optional<QString> text = co_await service->recoverOffline(infos);
        co_return text;
    };
    const OfflineFallbackOutcome outcome = co_await OfflineFallbackTimeout::run(seconds, std::move(recover), stop,
                                                                                *m_clock);
    std::optional<QString> text;
    if (outcome.isTimedOut()) {
        processLog().warning(QStringLiteral("Offline fallback exceeded ") + shortest(seconds)
                             + QStringLiteral("s budget - abandoning to avoid wedging finalize (MAC-3406)."));
        log(QStringLiteral("Offline fallback timed out - abandoning"), {{QStringLiteral("budget"), seconds1(seconds)}});
    } else {
        text = outcome.text();
    }
    log(QStringLiteral("Offline fallback result"),
        {{QStringLiteral("hasText"), boolText(text.has_value())},
         {QStringLiteral("textLength"), QString::number(text ? text->size() : 0)}});
    co_return text;
}

} // namespace vorela
