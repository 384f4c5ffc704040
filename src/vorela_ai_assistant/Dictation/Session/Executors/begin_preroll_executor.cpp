#include "Dictation/Session/Executors/begin_preroll_executor.h"

#include "Foundation/executor.h"
#include "Foundation/follow.h"

namespace vorela {

namespace {

using AudioRecordingKit::ManagedAudioRecorder;

fdn::TaskHandle<void> startPreroll(std::shared_ptr<DictationStartupTrace> trace,
                                   std::shared_ptr<ManagedAudioRecorder> recorder)
{
    return fdn::spawn(fdn::mainExecutor(), [trace, recorder](std::stop_token token) -> QCoro::Task<void> {
        if (trace)
            trace->beginSpan(QStringLiteral("preroll.beginPreroll"));
        if (recorder)
            co_await recorder->beginPreroll(token);
        if (trace)
            trace->endSpan(QStringLiteral("preroll.beginPreroll"));
    });
}

// Holds the orchestrator weakly: a level after it is gone ends the task.
fdn::TaskHandle<void> startLevelMirror(std::shared_ptr<ManagedAudioRecorder> recorder,
                                       std::weak_ptr<OrchestratorStateProviding> weakProvider)
{
    return fdn::spawn(fdn::mainExecutor(), [recorder, weakProvider](std::stop_token token) -> QCoro::Task<void> {
        if (!recorder)
            co_return;
        const std::shared_ptr<AudioRecordingKit::AudioRecorder> prepared = co_await recorder->currentRecorder();
        if (!prepared)
            co_return;
        fdn::AsyncStream<float> levels = prepared->audioLevelStream();
        auto mirror = [](OrchestratorStateProviding& provider, float level) {
            const auto state = provider.dictationSessionState();
            state->setAudioLevel(level);
            if (!state->isCaptureLive())
                state->setIsCaptureLive(true);
        };
        co_await fdn::forEachWhileAlive(weakProvider, std::move(levels), token, mirror);
    });
}

} // namespace

QCoro::Task<void> BeginPrerollExecutor::execute(SessionEffect effect)
{
    const auto* begin = effect.as<SessionEffect::BeginPreroll>();
    if (!begin)
        co_return;
    const std::shared_ptr<DictationStartupTrace> trace = m_stateProvider.startupTrace();
    const std::shared_ptr<ManagedAudioRecorder> recorder = m_stateProvider.managedRecorder();
    m_stateProvider.prerollTasks().insert_or_assign(begin->id, startPreroll(trace, recorder));
    m_stateProvider.audioLevelTasks().insert_or_assign(begin->id,
                                                       startLevelMirror(recorder, m_stateProvider.weakStateProvider()));
}

} // namespace vorela
