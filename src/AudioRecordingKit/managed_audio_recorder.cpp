#include "AudioRecordingKit/managed_audio_recorder.h"

#include "AudioRecordingKit/audio_device_manager.h"

#include "Foundation/errors.h"
#include "Foundation/executor.h"
#include "Foundation/follow.h"
#include "Platform/Workspace/workspace_notifications.h"

namespace AudioRecordingKit {

namespace {

// A device's identity across listings: its persistent uid, else its id.
QString deviceKey(const AudioInputDevice& device)
{
    if (device.uid)
        return *device.uid;
    return QString::number(device.id);
}

bool sameDevice(const std::optional<AudioInputDevice>& a, const std::optional<AudioInputDevice>& b)
{
    if (!a || !b)
        return !a && !b;
    return deviceKey(*a) == deviceKey(*b);
}

// Events after which the prepared recorder may sit on the wrong device.
bool changesDevices(const DeviceChangeEvent& event)
{
    switch (event.eventCase()) {
    case DeviceChangeEvent::Case::deviceConnected:
    case DeviceChangeEvent::Case::deviceDisconnected:
    case DeviceChangeEvent::Case::defaultDeviceChanged:
    case DeviceChangeEvent::Case::audioServiceRestarted:
        return true;
    case DeviceChangeEvent::Case::recordingInterrupted:
    case DeviceChangeEvent::Case::dataSourceChanged:
    case DeviceChangeEvent::Case::recordingResumed:
        break;
    }
    return false;
}

QString describe(const std::exception& error)
{
    return QString::fromUtf8(error.what());
}

} // namespace

std::shared_ptr<ManagedAudioRecorder> ManagedAudioRecorder::create(
    std::shared_ptr<RecorderDeviceStrategy> strategy, std::shared_ptr<AudioRecordingLogging> logger,
    fdn::Duration rewarmDebounce, std::function<bool()> isMicrophoneAuthorized, RecorderFactory makeRecorder,
    std::shared_ptr<Platform::WorkspaceNotifications> workspace, fdn::Clock& clock)
{
    std::shared_ptr<ManagedAudioRecorder> managed(
        new ManagedAudioRecorder(std::move(strategy), std::move(logger), rewarmDebounce,
                                 std::move(isMicrophoneAuthorized), std::move(makeRecorder)));
    managed->m_workspace = workspace ? std::move(workspace) : Platform::systemWorkspaceNotifications();
    managed->m_clock = &clock;
    std::weak_ptr<ManagedAudioRecorder> weak = managed;
    managed->m_wakeObserver = managed->m_workspace->observe(Platform::WorkspaceNotification::didWake, [weak] {
        fdn::mainExecutor().post([weak] {
            if (auto self = weak.lock())
                self->scheduleRewarm();
        });
    });
    return managed;
}

ManagedAudioRecorder::ManagedAudioRecorder(std::shared_ptr<RecorderDeviceStrategy> strategy,
                                           std::shared_ptr<AudioRecordingLogging> logger, fdn::Duration rewarmDebounce,
                                           std::function<bool()> isMicrophoneAuthorized, RecorderFactory makeRecorder)
    : m_strategy(std::move(strategy))
    , m_makeRecorder(std::move(makeRecorder))
    , m_isMicrophoneAuthorized(std::move(isMicrophoneAuthorized))
    , m_logger(std::move(logger))
    , m_rewarmDebounce(rewarmDebounce)
{
}

ManagedAudioRecorder::~ManagedAudioRecorder()
{
    m_wakeObserver.cancel();
    m_deviceObservationTask.cancel();
    m_pendingRewarmTask.cancel();
    m_outgoingCancelTask.cancel();
}

void ManagedAudioRecorder::warmUp()
{
    if (!m_isMicrophoneAuthorized || !m_isMicrophoneAuthorized())
        return;
    std::weak_ptr<ManagedAudioRecorder> weak = weak_from_this();
    fdn::spawn(fdn::mainExecutor(), [weak]() -> QCoro::Task<void> {
        fdn::TaskHandle<Prepared> task;
        if (auto self = weak.lock())
            task = self->currentOrNewConfigure();
        else
            co_return;
        co_await task.finished();
    });
}

QCoro::Task<ManagedAudioRecorder::Prepared> ManagedAudioRecorder::prepare()
{
    fdn::TaskHandle<Prepared> task = currentOrNewConfigure();
    Prepared prepared = co_await task.value();
    co_return prepared;
}

QCoro::Task<std::shared_ptr<AudioRecorder>> ManagedAudioRecorder::currentRecorder()
{
    fdn::TaskHandle<Prepared> task = currentOrNewConfigure();
    Prepared prepared = co_await task.value();
    std::shared_ptr<AudioRecorder> recorder = prepared.recorder;
    co_return recorder;
}

QCoro::Task<void> ManagedAudioRecorder::beginPreroll(std::stop_token token)
{
    fdn::TaskHandle<Prepared> task = currentOrNewConfigure();
    const long long generation = m_configureGeneration;
    std::weak_ptr<ManagedAudioRecorder> weak = weak_from_this();
    Prepared prepared = co_await task.value();
    {
        auto self = weak.lock();
        if (!self || self->m_configureGeneration != generation || !self->m_configureTask || token.stop_requested())
            co_return;
    }
    co_await prepared.recorder->beginPreroll();
}

QCoro::Task<void> ManagedAudioRecorder::cancelPreroll()
{
    if (!m_configureTask)
        co_return;
    fdn::TaskHandle<Prepared> task = *m_configureTask;
    Prepared prepared = co_await task.value();
    co_await prepared.recorder->cancelPreroll();
}

void ManagedAudioRecorder::rewarm()
{
    std::optional<fdn::TaskHandle<Prepared>> old = m_configureTask;
    invalidate();
    if (old) {
        const QUuid id = QUuid::createUuid();
        m_outgoingCancelTaskId = id;
        std::weak_ptr<ManagedAudioRecorder> weak = weak_from_this();
        // Not cut short by a later rewarm: the replaced recorder's preroll ends either way.
        m_outgoingCancelTask = fdn::spawn(fdn::mainExecutor(), [weak, old = *old, id]() -> QCoro::Task<void> {
            Prepared prepared = co_await old.value();
            co_await prepared.recorder->cancelPreroll();
            if (auto self = weak.lock()) {
                if (self->m_outgoingCancelTaskId == id) {
                    self->m_outgoingCancelTask = {};
                    self->m_outgoingCancelTaskId.reset();
                }
            }
        });
    }
    startConfigure();
}

fdn::TaskHandle<ManagedAudioRecorder::Prepared> ManagedAudioRecorder::currentOrNewConfigure()
{
    if (m_configureTask)
        return *m_configureTask;
    return startConfigure();
}

fdn::TaskHandle<ManagedAudioRecorder::Prepared> ManagedAudioRecorder::startConfigure()
{
    const long long generation = ++m_configureGeneration;
    std::shared_ptr<ManagedAudioRecorder> self = shared_from_this();
    // Holds the object: a preparation always runs to its end.
    fdn::TaskHandle<Prepared> task = fdn::spawn(fdn::mainExecutor(), [self]() -> QCoro::Task<Prepared> {
        Prepared prepared = co_await self->configure();
        co_return prepared;
    });
    m_configureTask = task;
    std::weak_ptr<ManagedAudioRecorder> weak = self;
    fdn::spawn(fdn::mainExecutor(), [weak, task, generation]() -> QCoro::Task<void> {
        Prepared prepared = co_await task.value();
        if (auto owner = weak.lock())
            owner->observeDeviceChanges(prepared, generation);
    });
    return task;
}

QCoro::Task<ManagedAudioRecorder::Prepared> ManagedAudioRecorder::configure()
{
    std::shared_ptr<AudioRecorder> recorder = m_makeRecorder();
    std::vector<AudioInputDevice> devices = co_await recorder->availableDevices();
    if (devices.empty())
        log(QStringLiteral("no input devices enumerated"));
    else
        log(QStringLiteral("available devices"),
            {{QStringLiteral("count"), QString::number(qsizetype(devices.size()))}});

    DeviceSelectionOutcome outcome = co_await m_strategy->selectDevice(devices);
    if (outcome.device) {
        std::optional<QString> failure;
        try {
            AudioInputDevice chosen = *outcome.device;
            co_await recorder->selectDevice(chosen);
        } catch (const std::exception& error) {
            failure = describe(error);
        }
        if (failure) {
            log(QStringLiteral("device selection failed; using system default"), {{QStringLiteral("error"), *failure}});
            co_await selectSystemDefaultDevice(recorder);
        }
    }
    co_await recorder->prewarm();

    const bool autoSwitch = outcome.followsDeviceChanges || !sameDevice(recorder->currentDevice(), outcome.device);
    Prepared prepared{recorder, autoSwitch};
    co_return prepared;
}

QCoro::Task<void> ManagedAudioRecorder::selectSystemDefaultDevice(std::shared_ptr<AudioRecorder> recorder)
{
    std::vector<AudioInputDevice> devices = co_await recorder->availableDevices();
    std::optional<AudioInputDevice> systemDefault;
    for (const AudioInputDevice& device : devices) {
        if (device.isDefault) {
            systemDefault = device;
            break;
        }
    }
    if (!systemDefault) {
        log(QStringLiteral("no system default device available; clearing selection"));
        recorder->clearSelectedDevice();
        co_return;
    }
    std::optional<QString> failure;
    try {
        AudioInputDevice chosen = *systemDefault;
        co_await recorder->selectDevice(chosen);
    } catch (const std::exception& error) {
        failure = describe(error);
    }
    if (failure) {
        log(QStringLiteral("system default selection failed; clearing selection"),
            {{QStringLiteral("error"), *failure}});
        recorder->clearSelectedDevice();
        co_return;
    }
    log(QStringLiteral("selected system default device"),
        {{QStringLiteral("name"), AudioDeviceManager::loggedName(*systemDefault)}});
}

void ManagedAudioRecorder::observeDeviceChanges(const Prepared& prepared, long long generation)
{
    if (generation != m_configureGeneration)
        return;
    m_deviceObservationTask.cancel();
    std::weak_ptr<ManagedAudioRecorder> weak = weak_from_this();
    m_deviceObservationTask = fdn::followWhileAlive(fdn::mainExecutor(), weak, prepared.recorder->deviceChangeStream(),
                                                    [](ManagedAudioRecorder& self, const DeviceChangeEvent& event) {
        if (changesDevices(event))
            self.scheduleRewarm();
    });
}

void ManagedAudioRecorder::scheduleRewarm()
{
    m_pendingRewarmTask.cancel();
    std::weak_ptr<ManagedAudioRecorder> weak = weak_from_this();
    m_pendingRewarmTask = fdn::spawn(
        fdn::mainExecutor(),
        [weak, debounce = m_rewarmDebounce, clock = m_clock](std::stop_token token) -> QCoro::Task<void> {
            try {
                co_await clock->sleepContinuous(debounce, token);
            } catch (const fdn::CancellationError&) {
            }
            if (token.stop_requested())
                co_return;
            long long generation = 0;
            fdn::TaskHandle<Prepared> task;
            if (auto self = weak.lock(); self && self->m_configureTask) {
                generation = self->m_configureGeneration;
                task = *self->m_configureTask;
            } else {
                co_return;
            }
            fdn::spawn(fdn::mainExecutor(), [weak, generation, task]() -> QCoro::Task<void> {
                Prepared prepared = co_await task.value();
                auto self = weak.lock();
                if (!self || self->m_configureGeneration != generation)
                    co_return;
                // Never take the microphone away from a recording.
                if (prepared.recorder->isCapturing())
                    co_return;
                self->rewarm();
            });
        });
}

void ManagedAudioRecorder::invalidate()
{
    ++m_configureGeneration;
    m_pendingRewarmTask.cancel();
    m_pendingRewarmTask = {};
    m_deviceObservationTask.cancel();
    m_deviceObservationTask = {};
    m_configureTask.reset();
    m_outgoingCancelTask.cancel();
    m_outgoingCancelTask = {};
    m_outgoingCancelTaskId.reset();
}

void ManagedAudioRecorder::log(const QString& message, AudioRecordingLogMetadata metadata) const
{
    if (m_logger)
        m_logger->log(AudioRecordingLogCategory::selection, message, std::move(metadata));
}

} // namespace AudioRecordingKit
