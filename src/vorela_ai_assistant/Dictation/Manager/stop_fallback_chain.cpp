#include "Dictation/Manager/stop_fallback_chain_p.h"

#include "Dictation/Manager/manager_log_p.h"
#include "Dictation/Manager/offline_recovery_p.h"

#include "Foundation/attempt.h"
#include "Foundation/errors.h"

#include <algorithm>

namespace vorela {

using namespace manager_detail;

StopFallbackChain::StopFallbackChain(std::shared_ptr<STTSessionServicing> service,
                                     std::shared_ptr<DictationSessionLogging> logger, fdn::Clock& clock)
    : m_service(std::move(service))
    , m_logger(std::move(logger))
    , m_clock(&clock)
{
}

double StopFallbackChain::raceTimeout(double seconds)
{
    return std::min(std::max(2 * seconds, 20.0), 120.0);
}

QCoro::Task<StopFallbackChain::Source> StopFallbackChain::run(HeldChunkSends held, double recordedSeconds,
                                                              std::stop_token stop, Steps steps) const
{
    const double timeout = raceTimeout(recordedSeconds);
    log(SessionLogCategory::session, QStringLiteral("awaitSTTAndFinalize start"),
        {{QStringLiteral("chunkCount"), QString::number(held.chunkSends.size())},
         {QStringLiteral("timeout"), seconds1(timeout)},
         {QStringLiteral("currentDuration"), seconds2(recordedSeconds)}});
    const fdn::AnyTask preparing = prepareRecoveryWhenLate();
    const FinalTranscriptRace race(m_service, m_logger, *m_clock);
    const std::optional<QString> transcript = co_await race.run(std::move(held), timeout, stop);
    // A load under way goes on; one not begun yet is left to the replay, if there is one.
    preparing.cancel();
    log(SessionLogCategory::session, QStringLiteral("awaitSTTAndFinalize STT result"),
        {{QStringLiteral("outcome"), transcript ? QStringLiteral("success") : QStringLiteral("timeout_or_fail")},
         {QStringLiteral("textLength"), QString::number(transcript ? transcript->size() : 0)}});
    const bool replay = m_service && m_service->requiresFullReplay();
    // Partial text is what the service heard before its final failed to come, not the recording's.
    const bool partialsOnly = transcript && m_service && m_service->lastFinishDegradedToPartials();

    if (transcript && !replay && !partialsOnly) {
        auto finishCall = [&] { return steps.finish(*transcript); };
        std::exception_ptr failure = co_await fdn::attempt(finishCall);
        if (failure)
            log(SessionLogCategory::session, QStringLiteral("finishSession failed with primary transcript"),
                {{QStringLiteral("error"), describe(failure)}});
        co_return Source::transcript;
    }
    if (partialsOnly && !replay) {
        processLog().warning(
            QStringLiteral("STT final transcription missing - replaying the recording on the device."));
        log(SessionLogCategory::stt,
            QStringLiteral("Final transcription missing - replaying the recording on the device"),
            {{QStringLiteral("partialTextLength"), QString::number(transcript->size())}});
        co_return co_await offlineFallback(stop, steps, transcript);
    }
    if (!replay) {
        processLog().warning(QStringLiteral("STT timed out or failed - attempting offline fallback."));
    } else {
        processLog().warning(QStringLiteral("Mid-session online STT failure detected - overriding partial "
                                            "transcript with full-session offline replay."));
        log(SessionLogCategory::stt, QStringLiteral("Overriding partial transcript - forcing offline replay"),
            {{QStringLiteral("hadPartialText"), boolText(transcript.has_value())},
             {QStringLiteral("partialTextLength"), QString::number(transcript ? transcript->size() : 0)}});
    }
    co_return co_await offlineFallback(stop, steps, std::nullopt);
}

QCoro::Task<StopFallbackChain::Source> StopFallbackChain::offlineFallback(std::stop_token stop, const Steps& steps,
                                                                          std::optional<QString> partials) const
{
    if (m_service)
        co_await m_service->cancel();
    std::vector<DictationChunkInfo> stored = steps.storedChunks();
    bool outOfTime = false;
    if (!stored.empty() && m_service) {
        const OfflineRecovery recovery(m_service, m_logger, *m_clock);
        const OfflineRecovery::Outcome recovered = co_await recovery.run(std::move(stored), stop);
        outOfTime = recovered.outOfTime;
        const std::optional<QString>& fallbackText = recovered.text;
        if (fallbackText && !fallbackText->isEmpty()) {
            auto finishCall = [&] { return steps.finish(*fallbackText); };
            std::exception_ptr failure = co_await fdn::attempt(finishCall);
            if (failure)
                log(SessionLogCategory::session, QStringLiteral("finishSession failed with offline fallback text"),
                    {{QStringLiteral("error"), describe(failure)}});
            co_return Source::transcript;
        }
    }
    // The partials are typed rather than nothing; the row keeps the recording for Retry.
    if (partials) {
        processLog().warning(QStringLiteral("Device replay gave nothing - typing the partial text; the recording "
                                            "is kept for Retry."));
        log(SessionLogCategory::stt,
            QStringLiteral("Device replay gave nothing - typing the partial text, recording kept for Retry"),
            {{QStringLiteral("partialTextLength"), QString::number(partials->size())}});
    } else {
        processLog().warning(
            QStringLiteral("Offline fallback also produced no text - falling back to assembled chunk text."));
    }
    auto finishCall = [&] { return steps.finish(partials); };
    std::exception_ptr failure = co_await fdn::attempt(finishCall);
    if (failure) {
        processLog().error(QStringLiteral("Fallback finishSession also failed: ") + describe(failure)
                           + QStringLiteral(". Force-finishing."));
        co_await steps.forceFinish();
        co_return Source::transcript;
    }
    if (partials)
        co_return Source::partialsOnly;
    co_return outOfTime ? Source::replayOutOfTime : Source::transcript;
}

fdn::AnyTask StopFallbackChain::prepareRecoveryWhenLate() const
{
    if (!m_service)
        return {};
    return fdn::spawn([service = m_service, clock = m_clock](std::stop_token token) -> QCoro::Task<void> {
        try {
            co_await clock->sleepContinuous(lateFinal, token);
        } catch (const fdn::CancellationError&) {
            co_return;
        }
        if (token.stop_requested())
            co_return;
        co_await service->prepareOfflineRecovery();
    });
}

void StopFallbackChain::log(SessionLogCategory category, const QString& message,
                            const SessionLogMetadata& metadata) const
{
    if (m_logger)
        m_logger->log(category, message, metadata);
}

} // namespace vorela
