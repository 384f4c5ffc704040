#include "Dictation/Session/Executors/testing/fake_orchestrator.h"

#include "AudioRecordingKit/intelligent_device_selection.h"

namespace vorela::testing {

namespace {

// Leaves the recorder on the system default.
class NoDeviceStrategy final : public AudioRecordingKit::RecorderDeviceStrategy
{
public:
    QCoro::Task<AudioRecordingKit::DeviceSelectionOutcome> selectDevice(
        std::vector<AudioRecordingKit::AudioInputDevice>) const override
    {
        co_return AudioRecordingKit::DeviceSelectionOutcome(std::nullopt, false);
    }
};

QCoro::Task<void> runThrough(std::weak_ptr<SessionEffectRunning> runner, SessionEffect effect)
{
    const std::shared_ptr<SessionEffectRunning> held = runner.lock();
    if (held)
        co_await held->runEffect(std::move(effect));
}

} // namespace

void FakeOrchestrator::setEffectRunner(std::weak_ptr<SessionEffectRunning> runner)
{
    m_runner = [runner = std::move(runner)](SessionEffect effect) { return runThrough(runner, std::move(effect)); };
}

std::shared_ptr<FakeOrchestrator> FakeOrchestrator::create(fdn::Clock& clock)
{
    std::shared_ptr<FakeOrchestrator> orchestrator(new FakeOrchestrator(clock));
    std::weak_ptr<FakeOrchestrator> weak = orchestrator;
    auto dispatcher = std::make_shared<EffectLaneDispatcher>([weak](SessionEffect effect) -> QCoro::Task<void> {
        auto self = weak.lock();
        if (!self)
            co_return;
        if (!self->m_runner) {
            self->dispatched.push_back(std::move(effect));
            co_return;
        }
        // The runner may release the last other reference; keep ours for the await.
        const EffectLaneDispatcher::Execute runner = self->m_runner;
        self.reset();
        co_await runner(std::move(effect));
    });
    orchestrator->m_coreLoop = SessionCoreLoop::create(
        SessionPhase::idle(DictationIdleContext::clean()), std::move(dispatcher),
        [weak](const SessionPhase& phase, const std::vector<SessionEffect>& effects) {
        auto self = weak.lock();
        if (!self)
            return;
        self->phaseChanges.emplace_back(phase, effects);
        // The orchestrator applies this effect itself, as the phase is reported.
        for (const SessionEffect& effect : effects) {
            if (const auto* last = effect.as<SessionEffect::SetLastTranscription>())
                self->m_state->setLastTranscription(last->text);
        }
        });
    return orchestrator;
}

FakeOrchestrator::FakeOrchestrator(fdn::Clock& clock)
    : m_clock(clock)
    , m_soundPlayer(sounds)
    , m_clipboard(clipboardDouble)
    , m_runtimeFactory(std::make_shared<RemoteFeatures>(flags), clock)
{
    events->telemetryValue = telemetry;
}

FakeOrchestrator::~FakeOrchestrator()
{
    for (auto& [id, task] : m_prerollTasks)
        task.cancel();
    for (auto& [id, task] : m_audioLevelTasks)
        task.cancel();
}

std::shared_ptr<AudioRecordingKit::ManagedAudioRecorder> FakeOrchestrator::managedRecorder()
{
    if (!m_managedRecorder && managedRecorderValue)
        m_managedRecorder = managedRecorderValue;
    if (!m_managedRecorder) {
        std::weak_ptr<FakeOrchestrator> weak = weak_from_this();
        m_managedRecorder = AudioRecordingKit::ManagedAudioRecorder::create(
            std::make_shared<NoDeviceStrategy>(), nullptr, std::chrono::seconds(1), [] { return true; },
            [weak, maker = recorderMaker]() -> std::shared_ptr<AudioRecordingKit::AudioRecorder> {
                std::shared_ptr<AudioRecordingKit::AudioRecorder> recorder;
                if (maker)
                    recorder = maker();
                else
                    recorder = std::make_shared<record_testing::FeedingAudioRecorder>();
                if (auto self = weak.lock()) {
                    self->madeRecorders.push_back(recorder);
                    if (auto feeding = std::dynamic_pointer_cast<record_testing::FeedingAudioRecorder>(recorder))
                        self->recorders.push_back(std::move(feeding));
                }
                return recorder;
            },
            nullptr, m_clock);
    }
    return m_managedRecorder;
}

void FakeOrchestrator::frontmostApplication()
{
    ++frontmostApplicationReads;
    m_state->setActiveAppName(frontmostAppName.value_or(QStringLiteral("Unknown")));
    m_state->setActiveAppBundleId(frontmostBundleId);
}

StateEventSnapshot FakeOrchestrator::makeStateEventSnapshot() const
{
    return vorela::makeStateEventSnapshot(
        *m_state, m_activeSession ? std::optional<QUuid>(m_activeSession->observabilityId) : std::nullopt);
}

std::shared_ptr<DictationResultProcessing> FakeOrchestrator::makeResultProcessor(ResultProcessorCallbacks callbacks)
{
    resultProcessorRequests.push_back(std::move(callbacks));
    return resultProcessorMaker ? resultProcessorMaker() : nullptr;
}

} // namespace vorela::testing
